// TTalvernSrv: Backup writes tables of the current database to a script file of the library's
// own line format (one statement per line, markers and comments between); Restore runs such a
// file line by line. Also the module functions _BACKUPMYSQL and _RESTOREMYSQL.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/files.h"
#include "runtime/rtl/numbers.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/connection.h"
#include "source/bridge/escape.h"
#include "source/bridge/utility.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/common/settings.h"
#include "source/query/ttalvernqry.h"
#include "source/server/internal/query_scope.h"
#include "source/server/ttalvernsrv.h"

namespace talvern {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::int64_t kDefaultStep = 500;

bool Cancelled(const rt::Value* flag) {
  return flag != nullptr && flag->IsLogical() && flag->AsBool();
}

// Events go to the block only: with no callback installed there is nobody to tell.
template <class... A>
void Notify(const rt::Value& block, const A&... args) {
  if (block.IsBlock()) rt::EVAL(block, args...);
}

// Closes the backup file on every path; an error report that throws must not leak the handle.
class FileCloser {
 public:
  explicit FileCloser(rt::Value handle) : handle_(std::move(handle)) {}
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  ~FileCloser() { Close(); }
  void Close() noexcept {
    if (open_) (void)rt::FCLOSE(handle_);
    open_ = false;
  }
  const rt::Value& handle() const { return handle_; }

 private:
  rt::Value handle_;
  bool open_ = true;
};

// Client library type numbers of the date and time columns (TIMESTAMP, DATE, TIME, DATETIME,
// NEWDATE).
bool IsTemporal(std::int64_t type) {
  return type == 7 || type == 10 || type == 11 || type == 12 || type == 14;
}

// Turns the logical-value setting off for its scope and puts the caller's back on every path.
class NumbersNotLogicals {
 public:
  NumbersNotLogicals() : saved_(T_LOGICALVALUE(std::vector<rt::Value>{rt::Value(false)})) {}
  NumbersNotLogicals(const NumbersNotLogicals&) = delete;
  NumbersNotLogicals& operator=(const NumbersNotLogicals&) = delete;
  ~NumbersNotLogicals() { (void)T_LOGICALVALUE(std::vector<rt::Value>{saved_}); }

 private:
  rt::Value saved_;
};

// The literal of one cell of a data line, by the column's type letter.
void AppendCell(std::string& out, TTalvernSrv& srv, const rt::Value& value,
                std::string_view letter, bool temporal) {
  // A NULL or zero date reaches the backup as a blank date or empty text, which the server's
  // default strict mode refuses as a date ("Incorrect date value"), so the restore would lose
  // the row. The number 0 is the zero value of every date and time column.
  if (temporal && rt::EMPTY(value).AsBool()) {
    out += '0';
    return;
  }
  if (letter == "D") {
    out += '\'';
    out += rt::DTOS(value).AsStringView();  // eight blanks for the blank date
    out += '\'';
  } else if (letter == "N") {
    out += rt::ALLTRIM(rt::STR(value)).AsStringView();
  } else if (letter == "L") {
    out += value.AsBool() ? '1' : '0';
  } else {
    // Escaped through the connection: it sees NO_BACKSLASH_ESCAPES, and line breaks become
    // escape sequences, so the data line stays one line.
    const rt::Value text = rt::ALLTRIM(value.IsString() ? value : CLIP2STR(value));
    const rt::Value escaped = MYSQLESCAPE(text, srv.hMysql);
    const std::string_view bytes = escaped.AsStringView();
    if (bytes.find_first_of("\r\n") == std::string_view::npos) {
      out += '\'';
      out += bytes;
      out += '\'';
      return;
    }
    // Under NO_BACKSLASH_ESCAPES the connection leaves line breaks as they are, which would
    // split the data line and lose the row on restore; a hex literal has no line break.
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "X'";
    for (unsigned char c : text.AsStringView()) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    out += '\'';
  }
}

}  // namespace

bool TTalvernSrv::Backup(const rt::Value& aTables, const rt::Value& cFile,
                         const rt::Value& lDropCreate, const rt::Value& lOverwrite,
                         const rt::Value& nStep, const rt::Value& cHeader,
                         const rt::Value& cFooter, rt::Value* lCancel,
                         const rt::Value& on_backup) {
  if (!on_backup.IsNil()) bOnBackUp = on_backup;
  const rt::Value callback = bOnBackUp;  // kept alive if the block replaces the member
  const rt::Value tables = CHECKARRAY(aTables);
  const bool drop_create = lDropCreate.IsLogical() && lDropCreate.AsBool();
  const bool overwrite = lOverwrite.IsLogical() && lOverwrite.AsBool();
  // A step below 1 would read offset 0 for ever; it takes the default like NIL.
  const std::int64_t step =
      nStep.IsNumeric() && nStep.AsInt() >= 1 ? nStep.AsInt() : kDefaultStep;

  if (rt::EMPTY(cDBName).AsBool()) {
    RaiseInternal(kErrNoDatabase);
    return false;
  }
  const bool exists = rt::FILE(cFile).AsBool();
  if (exists && !overwrite) {
    RaiseInternal(kErrFile);
    return false;
  }
  if (!tables.IsArray() || tables.items().empty()) {
    RaiseInternal(kErrNoTables);
    return false;
  }
  if (exists && rt::FERASE(cFile).AsInt() != 0) {
    RaiseInternal(kErrBackupErase);
    return false;
  }
  if (rt::Value made = rt::FCREATE(cFile); made.AsInt() != rt::F_ERROR) (void)rt::FCLOSE(made);
  rt::Value handle = rt::FOPEN(cFile, rt::FO_WRITE);
  if (handle.AsInt() == rt::F_ERROR) {
    RaiseInternal(kErrBackupOpen);
    return false;
  }
  FileCloser file(handle);
  (void)rt::FSEEK(handle, 0, rt::FS_END);

  // A short write (a full disk) is reported instead of returning a cut backup as complete.
  auto write = [&](std::string& text) {
    const auto size = static_cast<std::int64_t>(text.size());
    const bool whole = size == 0 || rt::FWRITE(handle, rt::Value(text)).AsInt() == size;
    text.clear();
    if (!whole) {
      file.Close();
      RaiseInternal(kErrBackupWrite, cFile);
    }
    return whole;
  };

  Notify(callback, 1);

  std::string pending =
      cHeader.IsString() ? cHeader.AsString()
                         : std::string("-- CLASS TTalvern, for [x]Harbour\r\n") +
                               std::string(33, '-') + std::string(kCrLf);
  pending += kCrLf;
  for (const rt::Value& name : tables.items()) {
    pending += "** Table: ";
    pending += name.IsString() ? name.AsStringView() : std::string_view();
    pending += kCrLf;
  }
  if (drop_create) {
    pending += "\r\n\r\n** Create database **\r\nCREATE DATABASE IF NOT EXISTS ";
    pending += cDBName.AsStringView();
  }
  if (!write(pending)) return false;

  const auto count = static_cast<std::int64_t>(tables.items().size());
  // By position: a callback may change the caller's array under the loop.
  for (std::int64_t position = 1; position <= count; ++position) {
    pending += "\r\n\r\n";
    if (Cancelled(lCancel)) break;
    if (static_cast<std::int64_t>(tables.items().size()) < position) break;
    const rt::Value name = T_LOWERCASE(tables.items()[position - 1]);
    tables.items()[position - 1] = name;
    const std::string table = name.AsString();
    Notify(callback, 2, name, count, position);

    const std::int64_t rows = GetRowsFromTable(name).AsInt();
    pending += "** BEGIN " + table + "\r\n";
    if (drop_create) {
      pending += "DROP TABLE IF EXISTS " + table + "\r\n";
      pending += CreateInfo(name).AsString() + "\r\n";
    }
    std::string head;
    std::vector<std::string> letters;
    std::vector<bool> temporal;
    if (rows > 0) {
      const rt::Ref<TTalvernQry> first = TTalvernQry::Create();
      const internal::EndOnExit end(*first);
      first->New("SELECT * FROM " + table + " LIMIT 1", rt::Value(rt::Ref<TTalvernSrv>(this)));
      pending += "\r\n\r\n--\r\n-- Dumping data for table " + table + "\r\n--\r\n\r\n\r\n";
      pending += "LOCK TABLES " + table + " WRITE;\r\n";
      head = "INSERT INTO " + table + " (";
      for (std::int64_t i = 1; i <= first->FCount(); ++i) {
        if (i > 1) head += ',';
        head += first->FieldName(i).AsStringView();
      }
      head += ") VALUES ";
    }
    if (!write(pending)) return false;

    std::int64_t offset = 0;
    for (; offset <= rows; offset += step) {
      if (Cancelled(lCancel)) break;
      Notify(callback, 4, name, count, position, offset);
      const rt::Ref<TTalvernQry> batch = TTalvernQry::Create();
      const internal::EndOnExit end(*batch);
      // With the setting on, every TINYINT would be read as a logical and written as 1 or 0,
      // whatever number it holds; the letters are fixed at load.
      const NumbersNotLogicals exact;
      batch->New("SELECT * FROM " + table + " LIMIT " + std::to_string(offset) + ", " +
                     std::to_string(step),
                 rt::Value(rt::Ref<TTalvernSrv>(this)));
      const std::int64_t columns = batch->FCount();
      // The letters are the batch query's own: a failed batch has none and writes nothing.
      letters.clear();
      temporal.clear();
      for (std::int64_t i = 1; i <= columns; ++i) {
        letters.push_back(batch->FieldType(i).AsString());
        const rt::Value& descriptor = batch->aStructure.items()[i - 1];
        temporal.push_back(IsTemporal(descriptor.at(4).AsInt()));
      }
      std::string tuples;
      while (!batch->Eof() && !Cancelled(lCancel)) {
        tuples += '(';
        for (std::int64_t i = 1; i <= columns; ++i) {
          if (i > 1) tuples += ',';
          AppendCell(tuples, *this, batch->FieldGet(i), letters[i - 1], temporal[i - 1]);
        }
        tuples += "),";
        batch->Skip();
        if (batch->Eof()) {
          tuples.pop_back();
          tuples += kCrLf;
        }
      }
      if (rows > offset && !tuples.empty()) {
        // A cancelled batch is written as far as it got, ending in a comma.
        pending = head + tuples;
        if (!write(pending)) return false;
      }
      pending.clear();
    }
    Notify(callback, 4, name, count, position, std::min(offset, rows));
    pending = "\r\nUNLOCK TABLES\r\n\r\n** END " + table + "\r\n\r\n\r\n";
  }

  if (!Cancelled(lCancel)) {
    // The default footer is dated when it is written.
    pending += cFooter.IsString() ? cFooter.AsString()
                                  : "-- Dump completed on " + rt::DTOC(rt::DATE()).AsString() +
                                        " " + rt::TIME().AsString() + "\r\n";
    Notify(callback, 3, cFile);
    if (!write(pending)) return false;
    file.Close();
    return false;
  }
  file.Close();
  Notify(callback, 0);
  return true;
}

bool TTalvernSrv::Restore(const rt::Value& cFile, rt::Value* lCancel,
                          const rt::Value& on_restore) {
  if (!on_restore.IsNil()) bOnRestore = on_restore;
  const rt::Value callback = bOnRestore;
  if (!rt::FILE(cFile).AsBool()) {
    RaiseInternal(kErrFile);
    return false;
  }
  Notify(callback, 1);
  const rt::Value lines = rt::HB_ATOKENS(T_READFILE(cFile), "\r\n");
  const auto total = static_cast<std::int64_t>(lines.items().size());
  static constexpr std::string_view kPhrases[] = {"DROP TABLE", "CREATE TABLE", "LOCK TABLES",
                                                  "INSERT INTO", "UNLOCK TABLES"};
  rt::Value table = "";
  if (!Cancelled(lCancel)) {
    for (std::int64_t position = 1; position <= total; ++position) {
      if (Cancelled(lCancel)) break;
      Notify(callback, 3, table, total, position);
      std::string line = lines.items()[position - 1].AsString();
      const auto run = [&](const std::string& statement) {
        // Rows or further results nobody reads would put the connection out of step.
        if (SqlQuery(statement) && DrainResults(hMysql) != 0) CheckError();
      };
      if (line.find("CREATE DATABASE IF NOT EXISTS") != std::string::npos) {
        run(line);
        SelectDB(line.substr(line.rfind(' ') + 1));
        continue;
      }
      if (auto marker = line.find("** BEGIN"); marker != std::string::npos)
        table = line.size() > marker + 9 ? line.substr(marker + 9) : std::string();
      if (!line.empty() && line.back() == ';') line.pop_back();
      for (std::string_view phrase : kPhrases) {
        if (line.find(phrase) != std::string::npos) {
          run(line);  // once, however many phrases the line holds
          break;
        }
      }
    }
  }
  const bool cancelled = Cancelled(lCancel);
  Notify(callback, cancelled ? 0 : 4);
  return !cancelled;
}

// ---- module functions -------------------------------------------------------------------------

rt::Value _BACKUPMYSQL(const rt::Value& oServer, const rt::Value& aTables,
                       const rt::Value& cFile, const rt::Value& lDropCreate,
                       const rt::Value& lOverwrite, const rt::Value& nStep,
                       const rt::Value& cHeader, const rt::Value& cFooter, rt::Value* lCancel,
                       const rt::Value& bOnBackUp) {
  const rt::Value server = oServer.IsNil() ? GETSERVERDEFAULT() : oServer;
  if (TTalvernSrv* srv = AsServer(server)) {
    srv->Backup(aTables, cFile, lDropCreate, lOverwrite, nStep, cHeader, cFooter, lCancel,
                bOnBackUp);
  } else {
    // Not a server (NIL when none is registered): the runtime's error for the message.
    rt::Send(server, "Backup", aTables, cFile, lDropCreate, lOverwrite, nStep, cHeader, cFooter,
             lCancel != nullptr ? *lCancel : rt::Value(), bOnBackUp);
  }
  return rt::Value();
}

rt::Value _RESTOREMYSQL(const rt::Value& oServer, const rt::Value& cFile, rt::Value* lCancel,
                        const rt::Value& bOnRestore) {
  const rt::Value server = oServer.IsNil() ? GETSERVERDEFAULT() : oServer;
  if (TTalvernSrv* srv = AsServer(server))
    srv->Restore(cFile, lCancel, bOnRestore);
  else
    rt::Send(server, "Restore", cFile, lCancel != nullptr ? *lCancel : rt::Value(), bOnRestore);
  return rt::Value();
}

rt::Value BackupMessage(rt::Object& self, rt::Args args) {
  // A caller by name has no variable to lend: its flag is read as it was passed.
  rt::Value cancel = rt::Arg(args, 7);
  return static_cast<TTalvernSrv&>(self).Backup(rt::Arg(args, 0), rt::Arg(args, 1),
                                                rt::Arg(args, 2), rt::Arg(args, 3),
                                                rt::Arg(args, 4), rt::Arg(args, 5),
                                                rt::Arg(args, 6), &cancel, rt::Arg(args, 8));
}

rt::Value RestoreMessage(rt::Object& self, rt::Args args) {
  rt::Value cancel = rt::Arg(args, 1);
  return static_cast<TTalvernSrv&>(self).Restore(rt::Arg(args, 0), &cancel, rt::Arg(args, 2));
}

rt::Value BackupFunction(rt::Args args) {
  rt::Value cancel = rt::Arg(args, 8);
  return _BACKUPMYSQL(rt::Arg(args, 0), rt::Arg(args, 1), rt::Arg(args, 2), rt::Arg(args, 3),
                      rt::Arg(args, 4), rt::Arg(args, 5), rt::Arg(args, 6), rt::Arg(args, 7),
                      &cancel, rt::Arg(args, 9));
}

rt::Value RestoreFunction(rt::Args args) {
  rt::Value cancel = rt::Arg(args, 2);
  return _RESTOREMYSQL(rt::Arg(args, 0), rt::Arg(args, 1), &cancel, rt::Arg(args, 3));
}

}  // namespace talvern
