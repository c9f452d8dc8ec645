// TTalvernExport: creation and the choice of worker, Start, Write and Close, the forwarding of
// other messages to the worker, the helpers the workers share, and the class functions.
#include "source/export/ttalvernexport.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/core/registry.h"
#include "runtime/rtl/files.h"
#include "runtime/rtl/safe_file.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/connection.h"
#include "source/common/errors.h"
#include "source/server/internal/server_link.h"
#include "source/export/internal/export_query.h"
#include "source/export/ttalverntoexcel.h"
#include "source/export/ttalverntoword.h"

namespace talvern {

namespace internal {

// Scans the descriptors in order and answers element `n`, counted from 1, of the first whose name
// (element 1) equals `name` without regard to ASCII case, so "ID" finds "id".
rt::Value DescriptorOf(const rt::Value& structure, std::string_view name, std::size_t n) {
  for (const rt::Value& d : structure.items()) {
    const std::string_view col = d.at(1).AsStringView();
    // The sizes are compared first because std::equal takes no end for `name`: a shorter `name`
    // would be read past its end.
    if (col.size() == name.size() &&
        std::equal(col.begin(), col.end(), name.begin(), [](char a, char b) {
          // The casts matter for bytes above 0x7F, as in UTF-8 names: where char is signed they
          // are negative, and std::tolower is undefined for those.
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return d.at(n);
  }
  return {};
}

}  // namespace internal

rt::Ref<TTalvernExport> TTalvernExport::Create() { return rt::MakeRef<TTalvernExport>(); }

TTalvernExport::TTalvernExport() = default;
TTalvernExport::~TTalvernExport() = default;

const rt::ClassDef& TTalvernExport::GetClass() const noexcept { return ExportClass(); }

// The cast gives nullptr when oMain holds an object of another class. The pointer carries no
// reference, so it is good only while something else keeps the export object alive.
TTalvernExport* TTalvernExport::Main() const noexcept {
  return oMain.IsObject() ? dynamic_cast<TTalvernExport*>(oMain.object()) : nullptr;
}

void TTalvernExport::RaiseInternal(const rt::Value& query, int code, const rt::Value& extra) {
  rt::Value server;
  if (query.IsObject()) server = internal::ExportQuery(query).Server();
  // The qualifier is needed: the bare name would find this member function, not the free one.
  internal::RaiseInternal(server, code, extra);
}

rt::Ref<TTalvernExport> TTalvernExport::New(const rt::Value& type, const rt::Value& query,
                                            const rt::Value& file_name, const rt::Value& columns,
                                            const rt::Value& pictures) {
  rt::Ref<TTalvernExport> self(this);
  nType = type.IsNil() ? rt::Value(1) : type;
  oQuery = query;
  aColumns = columns;
  aPictures = pictures;
  // The type test comes first, so ALLTRIM only sees strings.
  if (!file_name.IsString() || rt::ALLTRIM(file_name).StringLength() == 0)
    RaiseInternal(oQuery, kErrExportFileName);
  // Stored as given, blanks included, and before the worker is made, because a worker's New may
  // change it: the DBF worker turns "out" into "out.dbf".
  cFileName = file_name;

  const rt::Value me(self);
  // Clears the worker of an earlier New, which an unknown type would otherwise leave in place.
  oExport = rt::Value();
  // Only whole numbers choose a worker: 3.0 makes the DBF one, while 2.5 differs from its integer
  // value and leaves oExport NIL.
  if (nType.IsNumeric() && nType.AsDouble() == static_cast<double>(nType.AsInt())) {
    switch (nType.AsInt()) {
      case 1:
        oExport = rt::Value(TTalvernToText::Create()->New(me));
        break;
      case 3:
        oExport = rt::Value(TTalvernToDbf::Create()->New(me));
        break;
      case 4:
        oExport = rt::Value(TTalvernToHtml::Create()->New(me));
        break;
      case 6:
        oExport = rt::Value(TTalvernToSql::Create()->New(me));
        break;
      case 2:
        oExport = rt::Value(TTalvernToExcel::Create()->New(me));
        break;
      case 5:
        oExport = rt::Value(TTalvernToWord::Create()->New(me));
        break;
      default:
        break;
    }
  }
  // The worker keeps no lasting link back (see the header); it has this object again whenever
  // this object runs it.
  lends_main_ = false;
  // Lending is switched on only for a worker that accepted this object. The SQL worker keeps no
  // oMain when it refuses the query, and lending it one later would undo that refusal.
  if (auto* worker = dynamic_cast<TTalvernExport*>(oExport.object());
      worker != nullptr && worker->oMain.Same(me)) {
    worker->oMain = rt::Value();
    lends_main_ = true;
  }
  return self;
}

template <class... A>
rt::Value TTalvernExport::SendToWorker(std::string_view message, const A&... args) {
  auto* worker = dynamic_cast<TTalvernExport*>(oExport.object());
  // With nothing to lend, the message goes out as it is and the worker's oMain is left alone.
  if (!lends_main_ || worker == nullptr) return rt::Send(oExport, message, args...);
  // Held for the call: a hook may drop the application's last reference to either object.
  const rt::Value keep_worker = oExport;
  const rt::Value me(rt::Ref<TTalvernExport>(this));
  // The destructor takes the link back on a normal return and on an exception alike. Being
  // declared last, `lend` is destroyed first, while `keep_worker` still holds the worker it writes
  // to.
  struct Lend {
    TTalvernExport& worker;
    ~Lend() { worker.oMain = rt::Value(); }
  } lend{*worker};
  worker->oMain = me;
  return rt::Send(keep_worker, message, args...);
}

rt::Value TTalvernExport::Start() {
  try {
    return SendToWorker("Export");
  } catch (const std::bad_alloc&) {
    // The worker's output is discarded, so the target is as it was; the query's server reports
    // it as the client library's own shortage (2008), with the operation.
    if (auto* worker = dynamic_cast<TTalvernExport*>(oExport.object())) worker->DiscardOutput();
    const rt::Value server = internal::ExportQuery(oQuery).Server();
    // The mark has to be set before CheckError runs, since that call makes the report from it.
    MarkOutOfMemory(internal::ServerLink(server).Connection());
    internal::ServerLink(server).CheckError(rt::Value(), "TTalvernExport:Start");
    return rt::Value();
  } catch (...) {
    // The discard is sent to the worker because its own output_ and pending_ hold the unfinished
    // file and text, not this object's. The exception then goes on unchanged.
    if (auto* worker = dynamic_cast<TTalvernExport*>(oExport.object())) worker->DiscardOutput();
    throw;
  }
}

// Has no effect on the files of the DBF worker, which are locals of its Export and not output_.
void TTalvernExport::DiscardOutput() noexcept {
  if (output_) output_->Discard();
  output_.reset();
  pending_.clear();
}

void TTalvernExport::Write(const rt::Value& cText, const rt::Value& lNoLineEnd) {
  // After the first failure further rows are dropped, so a full disk is reported once and not once
  // per row.
  if (output_failed_) return;
  pending_ += cText.AsStringView();
  // "NIL counts as false": only a logical .T. drops the line end.
  if (!lNoLineEnd.AsBool()) pending_ += "\r\n";
  // Usually only a size test: with lines of 100 bytes plus CR LF, the 2571st brings the text to
  // 262242 bytes, past the 262144 of one piece, and causes the first write.
  FlushOutput();
}

void TTalvernExport::FlushOutput(bool force) {
  // One write per piece rather than per line: a write per row was half the text export's time.
  constexpr std::size_t kPiece = 256 * 1024;
  // `force` lowers the limit to one byte, so even a forced flush of an empty buffer writes
  // nothing.
  if (pending_.size() < (force ? 1 : kPiece)) return;
  if (output_failed_ || !hFile.IsNumeric() || hFile.AsInt() < 0) {
    // Text with nowhere to go is dropped, or the buffer would grow with every row.
    pending_.clear();
    return;
  }
  // Cleared so that an error left by an earlier call is not given as the reason for this one.
  errno = 0;
  const long long written = rt::FWRITE(hFile, rt::Value(pending_)).AsInt();
  // Read at once, before building the message can change it.
  const int os_error = errno;
  // A short write counts as a failure too. It may set no errno, and the reason given is then a
  // full disk.
  if (written != static_cast<long long>(pending_.size()))
    ReportOutputFailure("cannot write " + output_name_.AsString() + ": " +
                        rt::SystemReason(os_error != 0 ? os_error : ENOSPC));
  pending_.clear();
}

void TTalvernExport::Close() {
  // Runs before the tests below because this last write can itself fail and set output_failed_,
  // which decides whether the file may be committed.
  FlushOutput(true);
  pending_.clear();
  if (output_) {
    // Taken first: a report that throws must not find it again.
    const std::unique_ptr<rt::SafeFile> file = std::move(output_);
    if (output_failed_) return;  // discarded with `file`; the earlier file stays
    if (!file->Commit()) ReportOutputFailure(file->error());
    return;
  }
  // A handle the application put in hFile itself.
  if (!hFile.IsNumeric() || hFile.AsInt() < 0) return;
  errno = 0;
  const bool closed = rt::FCLOSE(hFile).AsBool();
  const int os_error = errno;
  // A close that fails after a failed write is not reported a second time.
  if (!closed && !output_failed_)
    ReportOutputFailure("cannot close " + output_name_.AsString() + ": " +
                        rt::SystemReason(os_error));
}

void TTalvernExport::ReportOutputFailure(const std::string& text) {
  // Set before raising, since the report may throw and later writes must still find the flag.
  output_failed_ = true;
  const TTalvernExport* main = Main();
  // A worker reports on the query of its export object; without one, its own oQuery is used.
  const rt::Value query = main ? main->oQuery : oQuery;
  RaiseInternal(query, kErrExportFile, rt::Value(text));
}

rt::Value TTalvernExport::OnError(std::string_view message, rt::Args args) {
  const rt::Value& first = rt::Arg(args, 0);
  // A NIL argument cannot be told from a missing one: both forward the bare message.
  if (first.IsNil()) return SendToWorker(message);
  return SendToWorker(message, first);
}

// An empty aColumns counts as none given and yields every column name of the query's structure, in
// order. Without a query the list is empty.
rt::Value TTalvernExport::ColumnList(const TTalvernExport& main) {
  if (main.aColumns.IsArray() && !main.aColumns.items().empty()) return main.aColumns;
  std::vector<rt::Value> names;
  if (main.oQuery.IsObject()) {
    const rt::Value structure = internal::ExportQuery(main.oQuery).Structure();
    names.reserve(structure.items().size());
    for (const rt::Value& d : structure.items()) names.push_back(d.at(1));
  }
  return rt::Value(std::move(names));
}

// Gives one entry per column: two pictures for five columns become five entries, and seven
// pictures lose the last two.
rt::Value TTalvernExport::PictureList(TTalvernExport& main, std::size_t columns) {
  if (main.aPictures.IsArray()) {
    main.aPictures.mutable_items().resize(columns);  // in place: the application sees the new length
    return main.aPictures;
  }
  return rt::NewArray(columns);
}

bool TTalvernExport::OpenOutput(const rt::Value& file_name, bool append) {
  // Clears the state of an earlier run, so a worker whose last export failed can write again.
  output_failed_ = false;
  pending_.clear();
  output_name_ = file_name;
  output_ = std::make_unique<rt::SafeFile>();
  rt::SafeFileOptions options;
  options.keep_content = append;
  if (!output_->Open(file_name.IsString() ? file_name.AsString() : std::string(), options)) {
    // Set before the report, which may throw: later writes then find a handle that is not open.
    hFile = rt::F_ERROR;
    // Moved out so that a later Close finds no file to commit, while the local keeps the error
    // text alive for the report.
    const std::unique_ptr<rt::SafeFile> failed = std::move(output_);
    ReportOutputFailure(failed->error());
    return false;
  }
  // Write sends its text through this handle, but Close ends the file through output_ and does not
  // reach FCLOSE.
  hFile = output_->Handle();
  return true;
}

const rt::ClassDef& TTalvernExport::ExportClass() {
  // Built on the first call and never deleted, so the reference stays good for the worker tables
  // that name it as their parent.
  static const rt::ClassDef* def = [] {
    using E = TTalvernExport;
    auto* d = new rt::ClassDef("TTalvernExport", &rt::HBObjectClass(), true);
    d->AddMember("oQuery", rt::SlotOf<&E::oQuery>)
        .AddMember("aColumns", rt::SlotOf<&E::aColumns>)
        .AddMember("aPictures", rt::SlotOf<&E::aPictures>)
        .AddMember("cFileName", rt::SlotOf<&E::cFileName>)
        .AddMember("hFile", rt::SlotOf<&E::hFile>)
        .AddMember("lAddHeader", rt::SlotOf<&E::lAddHeader>)
        .AddMember("nType", rt::SlotOf<&E::nType>)
        .AddMember("bOnRow", rt::SlotOf<&E::bOnRow>)
        .AddMember("bOnStart", rt::SlotOf<&E::bOnStart>)
        .AddMember("bOnEnd", rt::SlotOf<&E::bOnEnd>)
        .AddMember("oExport", rt::SlotOf<&E::oExport>)
        .AddMember("oMain", rt::SlotOf<&E::oMain>);
    d->AddMethod("New", rt::MethodOf<&E::New>)
        .AddMethod("Start", rt::MethodOf<&E::Start>)
        .AddMethod("Write", rt::MethodOf<&E::Write>)
        .AddMethod("Close", rt::MethodOf<&E::Close>);
    // Receives the messages the table does not define and hands them to OnError, which is how an
    // option of the worker can be set on the export object.
    d->SetErrorHandler([](rt::Object& self, std::string_view message, rt::Args args) {
      return static_cast<E&>(self).OnError(message, args);
    });
    return d;
  }();
  return *def;
}

void RegisterExportFunctions() {
  // The static is built on the first call and skipped afterwards. Each function answers an object
  // on which New has not run yet, so the application sends New itself.
  static const rt::FunctionTable table({
      {"TTALVERNEXPORT", [](rt::Args) { return rt::Value(TTalvernExport::Create()); }},
      {"TTALVERNTOTEXT", [](rt::Args) { return rt::Value(TTalvernToText::Create()); }},
      {"TTALVERNTOSQL", [](rt::Args) { return rt::Value(TTalvernToSql::Create()); }},
      {"TTALVERNTOHTML", [](rt::Args) { return rt::Value(TTalvernToHtml::Create()); }},
      {"TTALVERNTODBF", [](rt::Args) { return rt::Value(TTalvernToDbf::Create()); }},
      {"TTALVERNTOEXCEL", [](rt::Args) { return rt::Value(TTalvernToExcel::Create()); }},
      {"TTALVERNTOWORD", [](rt::Args) { return rt::Value(TTalvernToWord::Create()); }},
  });
  (void)table;
}

}  // namespace talvern
