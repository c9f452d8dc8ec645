// TTalvernToDbf: the DBF table worker, writing through the runtime's table driver. Entry point:
// Export.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/dbf/workareas.h"
#include "runtime/rtl/arrays.h"
#include "runtime/rtl/numbers.h"
#include "runtime/rtl/safe_file.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/stored_result.h"
#include "source/common/client_codes.h"
#include "source/common/errors.h"
#include "source/export/internal/export_query.h"
#include "source/export/ttalvernexport.h"

namespace talvern {

namespace {

// Field widths and decimals the DBF format holds (see DBCREATE).
constexpr std::int64_t kMaxCharacter = 65535;
constexpr std::int64_t kMaxNumber = 255;
// A floating column's field: every double's shortest exact text fits 24 characters
// ("-2.2250738585072014e-308").
constexpr std::int64_t kFloatWidth = 24;
constexpr std::int64_t kNotFixed = 31;  // the server's decimals of a FLOAT or DOUBLE without them
constexpr std::int64_t kFloatDecimals = 15;
constexpr std::int64_t kBytesPerChar = 4;  // utf8mb4, the connection's character set

// Per exported column: how many bytes its longest text takes beyond its characters, over the
// rows of the stored result; -1 when the query has none to look at.
std::vector<std::int64_t> ExtraBytes(internal::ExportQuery& query,
                                     const std::vector<std::int64_t>& positions) {
  std::vector<std::int64_t> extra(positions.size(), -1);
  StoredResult* result = FindStoredResult(query.Member("hResult"));
  if (result == nullptr) return extra;
  struct Context {
    const std::vector<std::int64_t>* positions;
    std::vector<std::int64_t>* extra;
    unsigned fields;
  } context{&positions, &extra, result->FieldCount()};
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (positions[i] > 0 && positions[i] <= context.fields) extra[i] = 0;
  result->VisitRows(
      [](void* c, char** cells, const unsigned long* lengths) {
        auto& [pos, more, fields] = *static_cast<Context*>(c);
        for (std::size_t i = 0; i < pos->size(); ++i) {
          const std::int64_t p = (*pos)[i];
          if (p <= 0 || p > fields) continue;
          const unsigned long n = lengths[p - 1];
          // A cell cannot have more extra bytes than bytes: most are skipped unread.
          if (cells[p - 1] == nullptr || static_cast<std::int64_t>(n) <= (*more)[i]) continue;
          const std::int64_t e =
              static_cast<std::int64_t>(n) -
              static_cast<std::int64_t>(rt::Utf8Length(std::string_view(cells[p - 1], n)));
          if (e > (*more)[i]) (*more)[i] = e;
        }
      },
      &context);
  return extra;
}

// The table structure row of a column descriptor: name, type letter, length, decimals, made so
// that every value the column holds fits its field:
// - text (C, and the timestamp and undefined columns, read as text) gets a character field in
//   bytes: its width in characters plus the most bytes beyond its characters that any of its
//   values takes (`extra`), or four bytes a character when the values cannot be looked at;
// - a FLOAT or DOUBLE gets a floating field that holds every double exactly;
// - a DECIMAL or integer keeps its width and decimals (up to 255 and width - 2).
rt::Value FieldOf(const rt::Value& d, const std::string& name, std::int64_t extra) {
  rt::Value type = d.at(9);
  std::int64_t length = d.at(5).AsInt();
  std::int64_t decimals = d.at(8).AsInt();
  const std::int64_t type_number = d.at(4).AsInt();
  const std::string_view letter = type.AsStringView();
  if (letter == "C" || letter == "T" || letter == "U") {
    type = "C";
    // The widest value counts too: an expression's declared width may be short of its values.
    length = std::max<std::int64_t>(length, d.at(6).AsInt());
    length = extra >= 0 ? length + extra : length * kBytesPerChar;
    length = std::clamp<std::int64_t>(length, 1, kMaxCharacter);
    decimals = 0;
  } else if (letter == "N" && (type_number == kTypeFloat || type_number == kTypeDouble)) {
    type = "F";
    length = kFloatWidth;
    decimals = decimals >= 0 && decimals < kNotFixed ? std::min(decimals, kFloatWidth - 2)
                                                     : kFloatDecimals;
  } else if (letter == "N") {
    length = std::clamp<std::int64_t>(length, 1, kMaxNumber);
    decimals = std::clamp<std::int64_t>(decimals, 0, std::max<std::int64_t>(length - 2, 0));
  }
  return rt::ArrayOf(rt::Value(name), type, length, decimals);
}

// The name in ASCII, which is all a field name may hold: a Latin-1 letter becomes its base
// letter (ñ n, ú u, ß s), any other character that is not ASCII "_".
std::string AsciiName(std::string_view name) {
  static constexpr char kLatin1[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo_ouuuuyty";
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      out += name[i++];
      continue;
    }
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (i + n > name.size()) n = name.size() - i;
    const auto next = n == 2 ? static_cast<unsigned char>(name[i + 1]) : 0;
    out += b == 0xC3 && next >= 0x80 && next <= 0xBF ? kLatin1[next - 0x80] : '_';
    i += n;
  }
  return out;
}

// Ten bytes of the name in ASCII, upper case as the driver keeps it.
std::string FieldName(std::string_view name, std::size_t room = 10) {
  std::string out = AsciiName(name);
  out.resize(std::min(out.size(), room));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Field names that the columns' names keep unique: each column gets its name's ten bytes as
// before, and a column whose ten bytes another column before it already has (description_long
// and description_short) gets them shortened with "_2", "_3"... instead, never a name another
// column has of its own.
std::vector<std::string> UniqueNames(const std::vector<std::string>& names) {
  std::vector<std::string> natural, out;
  for (const std::string& n : names) natural.push_back(FieldName(n));
  std::vector<std::string> taken;
  auto is_taken = [&taken](const std::string& n) {
    return std::find(taken.begin(), taken.end(), n) != taken.end();
  };
  for (const std::string& n : natural)
    if (!is_taken(n)) taken.push_back(n);
  std::vector<std::string> given;
  for (std::size_t i = 0; i < natural.size(); ++i) {
    const std::string& n = natural[i];
    const bool first = std::find(given.begin(), given.end(), n) == given.end();
    if (first) {
      given.push_back(n);
      out.push_back(n);
      continue;
    }
    for (int k = 2;; ++k) {
      const std::string suffix = "_" + std::to_string(k);
      std::string candidate = FieldName(names[i], 10 - suffix.size()) + suffix;
      if (!is_taken(candidate)) {
        taken.push_back(candidate);
        out.push_back(candidate);
        break;
      }
    }
  }
  return out;
}

}  // namespace

rt::Ref<TTalvernToDbf> TTalvernToDbf::Create() { return rt::MakeRef<TTalvernToDbf>(); }

rt::Ref<TTalvernToDbf> TTalvernToDbf::New(const rt::Value& main_export) {
  oMain = main_export;
  cAlias = rt::Value("TEMP" + rt::STRZERO(rt::ROUND(rt::HB_RANDOM(100, 999), 2), 4, 0).AsString());
  if (TTalvernExport* main = Main()) {
    if (rt::LOWER(main->cFileName).AsString().find(".dbf") == std::string::npos)
      main->cFileName = rt::Value(main->cFileName.AsString() + ".dbf");
  }
  return rt::Ref<TTalvernToDbf>(this);
}

void TTalvernToDbf::Write(const rt::Value&, const rt::Value&) {}
void TTalvernToDbf::Close() {}

rt::Value TTalvernToDbf::Export() {
  rt::Ref<TTalvernToDbf> keep(this);
  TTalvernExport* main = Main();
  if (!main || !main->oQuery.IsObject()) return {};
  const rt::Value query_value = main->oQuery;
  internal::ExportQuery query(query_value);
  if (cDriver.IsNil()) cDriver = "DBFNTX";
  const rt::Value me(keep);
  if (main->bOnStart.IsBlock()) rt::EVAL(main->bOnStart, me);

  // The exported columns: their descriptors and result positions.
  const rt::Value structure = query.Structure();
  std::vector<rt::Value> descriptors;
  std::vector<std::int64_t> positions;
  if (main->aColumns.IsArray() && !main->aColumns.items().empty()) {
    for (const rt::Value& name : main->aColumns.items()) {
      // A name the query lacks has been reported by FieldPos (9012) and gets no field.
      const std::int64_t pos = query.FieldPos(name);
      if (pos > 0 && static_cast<std::size_t>(pos) <= structure.items().size()) {
        descriptors.push_back(structure.at(pos));
        positions.push_back(pos);
      }
    }
  } else {
    for (std::size_t i = 0; i < structure.items().size(); ++i) {
      descriptors.push_back(structure.at(i + 1));
      positions.push_back(static_cast<std::int64_t>(i + 1));
    }
  }
  std::vector<std::string> names;
  for (const rt::Value& d : descriptors) names.push_back(rt::LOWER(d.at(1)).AsString());
  const std::vector<std::string> field_names = UniqueNames(names);
  const std::vector<std::int64_t> extra = ExtraBytes(query, positions);
  std::vector<rt::Value> fields;
  for (std::size_t i = 0; i < descriptors.size(); ++i)
    fields.push_back(
        FieldOf(descriptors[i], rt::LOWER(rt::Value(field_names[i])).AsString(), extra[i]));
  const rt::Value table_structure(std::move(fields));
  // The table and its memo file are written under temporary names beside them and take their
  // names only once whole (safe_file.h): a failed or interrupted export leaves the earlier files
  // as they were, and a target that is not a regular file is refused.
  const std::string table_path = rt::DbfTablePath(main->cFileName.AsStringView());
  const std::string memo_path = rt::DbfMemoPath(table_path);
  bool memo = false;
  for (const rt::Value& f : table_structure.items()) memo = memo || f.at(2).AsStringView() == "M";
  rt::SafeFile table_file, memo_file;
  {
    rt::SafeFileOptions options;
    // The driver derives the memo file's name from the table's, so the table's temporary name
    // keeps its extension and the memo's is the same with ".dbt".
    const std::string extension = table_path.substr(table_path.rfind('.'));
    options.suffix = extension;
    const bool opened = table_file.Open(table_path, options) &&
                        (!memo || memo_file.OpenBeside(table_file, memo_path, ".dbt"));
    if (!opened) {
      RaiseInternal(main->oQuery, kErrExportFile,
                    rt::Value(table_file.error().empty() ? memo_file.error() : table_file.error()));
      return {};
    }
  }
  const std::string temp_table = table_file.temp_path();
  // The driver reports its own failures (with the file's name and the system's reason) on the
  // runtime's error road; the export sees them pass, so that it stops at the first one when the
  // report returns, rather than write on into a table that lost rows. A report names the file
  // the user asked for, not its temporary name.
  bool driver_failed = false;
  const rt::Value outer = rt::ERRORBLOCK();
  const rt::ErrorBlockGuard watch(rt::NewBlock([&, outer](rt::Args args) {
    const rt::Value& error = rt::Arg(args, 0);
    if (auto* e = error.IsObject() ? dynamic_cast<rt::Error*>(error.object()) : nullptr) {
      const std::string_view subsystem = e->subSystem.AsStringView();
      if (subsystem == "DBFNTX" || subsystem == "DBCMD") driver_failed = true;
      if (e->filename.IsString() && e->filename.AsStringView() == temp_table)
        e->filename = rt::Value(table_path);
      if (e->filename.IsString() && memo && e->filename.AsStringView() == memo_file.temp_path())
        e->filename = rt::Value(memo_path);
    }
    return rt::EVAL(outer, error);
  }));
  if (!rt::DBCREATE(rt::Value(temp_table), table_structure, cDriver).AsBool()) return {};
  // The open uses cDriver too, so a table made by one driver is not read by another.
  rt::DBUSEAREA(false, cDriver, rt::Value(temp_table), cAlias, false, false);
  // A run that stops early (a driver error, a hook that throws) closes the table it opened, so
  // that nothing later writes to files that are no longer anyone's; what that close reports
  // after the first error is not told again.
  struct Abandon {
    std::int64_t area;
    bool done = false;
    ~Abandon() {
      if (done || area <= 0) return;
      const rt::ErrorBlockGuard quiet(rt::NewBlock([](rt::Args) { return rt::Value(); }));
      const rt::Value selected = rt::SELECT();
      rt::DBSELECTAREA(area);
      rt::DBCLOSEAREA();
      rt::DBSELECTAREA(selected);
    }
  } abandon{rt::USED().AsBool() ? rt::SELECT().AsInt() : 0};
  if (driver_failed) return {};

  // Each field takes its column's value of the current row (the hRow entry), read by the
  // column's position rather than by its "_name" key: a lookup by name per cell was a tenth of
  // the export's time.
  std::vector<rt::Value> columns;
  columns.reserve(positions.size());
  for (std::int64_t p : positions) columns.emplace_back(static_cast<long long>(p));
  std::vector<bool> memo_field;
  for (const rt::Value& f : table_structure.items())
    memo_field.push_back(f.at(2).AsStringView() == "M");
  const bool on_row = main->bOnRow.IsBlock();
  while (!query.Eof() && !driver_failed) {
    rt::DBAPPEND();
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const rt::Value value = query.FieldGet(columns[k]);
      // A DBT memo ends at its first 0x1A: such a value would come back cut, so it is refused.
      if (k < memo_field.size() && memo_field[k] &&
          value.AsStringView().find('\x1A') != std::string_view::npos) {
        RaiseInternal(main->oQuery, kErrExportValue,
                      rt::Value("column " + descriptors[k].at(1).AsString() + ", row " +
                                std::to_string(query.RecNo().AsInt()) +
                                ": a memo cannot hold the byte 0x1A"));
        return {};
      }
      rt::FIELDPUT(static_cast<long long>(k + 1), value);
    }
    if (on_row) rt::EVAL(main->bOnRow, me, query.RecNo());
    query.Skip();
  }
  // Whole and counted (a write the disk refuses is reported here), closed, and then put in
  // place, the memo file first.
  if (!driver_failed) rt::DBCOMMIT();
  if (driver_failed) return {};
  abandon.done = true;
  rt::DBCLOSEAREA();
  if (driver_failed) return {};
  // Both are made ready before either takes its name: a disk that fills at the last sync must
  // not leave the earlier table beside a new memo file.
  for (auto place : {&rt::SafeFile::Prepare, &rt::SafeFile::Place})
    for (rt::SafeFile* f : {&memo_file, &table_file}) {
      if (!f->is_open() || (f->*place)()) continue;
      RaiseInternal(main->oQuery, kErrExportFile, rt::Value(f->error()));
      return {};
    }
  // The table stays open under its alias when the export ends, as it always has, now under its
  // own name. The open is under the very name it was created with: a name with ".dbf" inside
  // and another extension after it ("a.dbf.bak") cut at its last "." would open another file.
  rt::DBUSEAREA(false, cDriver, main->cFileName, cAlias, false, false);
  if (driver_failed) return {};

  if (main->bOnEnd.IsBlock()) rt::EVAL(main->bOnEnd, me);
  return {};
}

const rt::ClassDef& TTalvernToDbf::GetClass() const noexcept {
  static const rt::ClassDef* def = [] {
    using W = TTalvernToDbf;
    auto* d = new rt::ClassDef("TTalvernToDbf", &ExportClass(), true);
    d->AddMember("cDriver", rt::SlotOf<&W::cDriver>).AddMember("cAlias", rt::SlotOf<&W::cAlias>);
    d->AddMethod("New", rt::MethodOf<&W::New>)
        .AddMethod("Export", rt::MethodOf<&W::Export>)
        .AddMethod("Write", rt::MethodOf<&W::Write>)
        .AddMethod("Close", rt::MethodOf<&W::Close>);
    return d;
  }();
  return *def;
}

}  // namespace talvern
