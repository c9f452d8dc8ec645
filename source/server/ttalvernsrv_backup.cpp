// TTalvernSrv: Backup writes tables of the current database to a script file of the library's
// own line format (one statement per line, markers and comments between), reading each table
// in one streamed pass. Also the module functions _BACKUPMYSQL and _RESTOREMYSQL.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/safe_file.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/connection.h"
#include "source/bridge/escape.h"
#include "source/bridge/streamed_result.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/common/sql_text.h"
#include "source/server/internal/backup_run.h"
#include "source/server/internal/schema.h"
#include "source/server/ttalvernsrv.h"

namespace talvern {

namespace internal {

bool ConnectionLost(const TTalvernSrv& srv) {
  const std::int64_t number = MYSQLGETERRNO(srv.hMysql).AsInt();
  return number == kServerGoneAway || number == kServerLost;
}

}  // namespace internal

namespace {

using internal::Cancelled;
using internal::Notify;

constexpr std::string_view kCrLf = "\r\n";
constexpr std::int64_t kDefaultStep = 500;
// Room left in a packet beside a data line: the command byte and the protocol's header.
constexpr std::int64_t kPacketSlack = 1024;
// The client library's default, for a server that does not say.
constexpr std::int64_t kDefaultPacket = 16 * 1024 * 1024;

// The tables and views of the current database, by name as the server keeps it.
struct Listed {
  std::string name;
  bool view = false;
};

// The table a caller's name stands for: the name exactly as given (trimmed) or as normalised
// when the server has one of these, else the one table whose name differs only in letter
// case. So capitals survive a case-sensitive server whatever the case-sensitivity setting.
std::optional<Listed> Resolve(const std::vector<Listed>& listed, std::string_view given,
                              std::string_view normalised) {
  for (std::string_view want : {given, normalised})
    for (const Listed& l : listed)
      if (l.name == want) return l;
  std::optional<Listed> found;
  for (const Listed& l : listed) {
    if (!rt::EqualsNoCase(l.name, normalised)) continue;
    if (found) return std::nullopt;  // two candidates: the server's own error will tell
    found = l;
  }
  return found;
}

// Appends one cell as the literal that gives the server the same value back: from the text the
// server sent, never through a conversion that could round or trim it. Always one line: a
// line break inside a text is escaped, or the text goes hex.
void AppendCell(std::string& out, const StreamedResult& rows, unsigned column,
                const sql::Dialect& dialect) {
  if (rows.IsNull(column)) {
    out += "NULL";
    return;
  }
  static constexpr sql::CellKind kKinds[] = {sql::CellKind::kNumber, sql::CellKind::kText,
                                             sql::CellKind::kBinary, sql::CellKind::kBit};
  static_assert(static_cast<int>(StreamedResult::Kind::kNumber) == 0 &&
                static_cast<int>(StreamedResult::Kind::kText) == 1 &&
                static_cast<int>(StreamedResult::Kind::kBinary) == 2 &&
                static_cast<int>(StreamedResult::Kind::kBit) == 3);
  sql::AppendCell(out, rows.Text(column), kKinds[static_cast<int>(rows.KindOf(column))], dialect);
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
  const std::string target = cFile.IsString() ? cFile.AsString() : std::string();
  struct stat st;
  const bool exists = !target.empty() && ::lstat(target.c_str(), &st) == 0;
  if (exists && !overwrite) {
    RaiseInternal(kErrFile);
    return false;
  }
  if (!tables.IsArray() || tables.items().empty()) {
    RaiseInternal(kErrNoTables);
    return false;
  }
  // The earlier file is replaced only by a finished run (or by a cancelled one where no file
  // stood); a device, a directory or a link is never replaced. A new backup holds a whole
  // database: 0600, whatever the umask.
  rt::SafeFile file;
  rt::SafeFileOptions options;
  options.private_new = true;
  if (!file.Open(target, options)) {
    RaiseInternal(file.failed_stage() == rt::SafeFile::Stage::kRefused ? kErrBackupErase
                                                                       : kErrBackupOpen,
                  file.error());
    return false;
  }
  auto write = [&](std::string& text) {
    const bool whole = file.Write(text);
    text.clear();
    if (!whole) {
      file.Discard();
      RaiseInternal(kErrBackupWrite, file.error());
    }
    return whole;
  };
  // A statement of the run that failed: reported (a lost connection too, after the reconnect
  // when the server allows one), and the run abandoned with its file.
  auto failed = [&]() {
    file.Discard();
    CheckError();
    return false;
  };

  Notify(callback, 1);

  // The tables as the server names them, and the largest statement it takes.
  std::vector<Listed> listed;
  std::int64_t packet = kDefaultPacket;
  {
    auto rows = StreamedResult::Open(hMysql, "SHOW FULL TABLES");
    if (!rows) return failed();
    while (rows->Fetch())
      listed.push_back({std::string(rows->Text(0)), rows->Text(1) == "VIEW"});
    if (rows->Error() != 0) return failed();
  }
  {
    auto rows = StreamedResult::Open(hMysql, "SELECT @@max_allowed_packet");
    if (!rows) return failed();
    if (rows->Fetch() && !rows->IsNull(0)) packet = std::stoll(std::string(rows->Text(0)));
    while (rows->Fetch()) {
    }
    if (rows->Error() != 0) return failed();
  }
  const std::int64_t line_limit = std::max<std::int64_t>(packet - kPacketSlack, 1);
  // How this connection reads literals, asked while no rows are being read.
  const sql::Dialect dialect = DialectOf(hMysql);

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
    pending += sql::Name(cDBName.AsStringView());
  }
  if (!write(pending)) return false;

  const auto count = static_cast<std::int64_t>(tables.items().size());
  // By position: a callback may change the caller's array under the loop.
  for (std::int64_t position = 1; position <= count; ++position) {
    pending += "\r\n\r\n";
    if (Cancelled(lCancel)) break;
    if (static_cast<std::int64_t>(tables.items().size()) < position) break;
    const rt::Value given = tables.items()[position - 1];
    const rt::Value normalised = T_LOWERCASE(given);
    const std::optional<Listed> found =
        Resolve(listed, rt::ALLTRIM(given.IsString() ? given : rt::Value("")).AsStringView(),
                normalised.AsStringView());
    const std::string table = found ? found->name : normalised.AsString();
    const bool view = found && found->view;
    const std::string quoted = sql::Name(table);
    const rt::Value name(table);
    tables.mutable_items()[position - 1] = name;
    Notify(callback, 2, name, count, position);

    // The columns the data lines carry: a generated column takes no value. A table that does
    // not exist fails here, with the server's own error.
    std::vector<std::string> columns;
    {
      auto rows = StreamedResult::Open(hMysql, "SHOW COLUMNS FROM " + quoted);
      if (!rows) return failed();
      while (rows->Fetch())
        if (rows->Text(5).find("GENERATED") == std::string_view::npos)
          columns.emplace_back(rows->Text(0));
      if (rows->Error() != 0) return failed();
    }
    pending += "** BEGIN " + table + "\r\n";
    if (drop_create) {
      pending += (view ? "DROP VIEW IF EXISTS " : "DROP TABLE IF EXISTS ") + quoted + "\r\n";
      auto rows = StreamedResult::Open(hMysql, "SHOW CREATE TABLE " + quoted);
      if (!rows) return failed();
      std::string create;
      if (rows->Fetch()) create = CreationOnOneLine(rows->Text(1));
      while (rows->Fetch()) {
      }
      if (rows->Error() != 0) return failed();
      pending += create + "\r\n";
    }

    // One pass over the table. Its first row, read ahead, tells whether the table has rows
    // (the count the batches once were read by would cost InnoDB a pass of its own); the rows
    // streamed are the table's rows for the events. A view's rows belong to its tables: it is
    // rebuilt, never refilled.
    std::string head = "INSERT INTO " + quoted + " (";
    std::string select = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) {
        head += ',';
        select += ',';
      }
      head += sql::Name(columns[i]);
      select += sql::Name(columns[i]);
    }
    head += ") VALUES ";
    select += " FROM " + quoted;
    std::unique_ptr<StreamedResult> stream;
    bool ended = true;
    if (!view) {
      stream = StreamedResult::Open(hMysql, select);
      if (!stream) return failed();
      ended = !stream->Fetch();
      if (ended && stream->Error() != 0) {
        stream.reset();  // the rows left are dropped before the report
        return failed();
      }
    }
    bool ahead = !ended;  // the row read ahead is still to be written
    if (ahead) {
      pending += "\r\n\r\n--\r\n-- Dumping data for table " + table + "\r\n--\r\n\r\n\r\n";
      pending += "LOCK TABLES " + quoted + " WRITE;\r\n";
    }
    if (!write(pending)) return false;

    // Cut into the batches the file has always had: each batch is one data line, and a batch
    // whose line would not fit in the server's packet is closed early and goes on in another.
    std::int64_t offset = 0, streamed = 0;
    std::string line;
    for (; offset == 0 || !ended; offset += step) {
      if (Cancelled(lCancel)) break;
      Notify(callback, 4, name, count, position, offset);
      line = head;
      for (std::int64_t read = 0; read < step && !ended && !Cancelled(lCancel); ++read) {
        if (!ahead && !stream->Fetch()) {
          ended = true;
          break;
        }
        ahead = false;
        ++streamed;
        const std::size_t mark = line.size();
        line += '(';
        for (unsigned i = 0; i < stream->FieldCount(); ++i) {
          if (i > 0) line += ',';
          AppendCell(line, *stream, i, dialect);
        }
        line += "),";
        if (mark > head.size() && static_cast<std::int64_t>(line.size()) > line_limit) {
          std::string rest = head + line.substr(mark);
          line.resize(mark - 1);
          line += kCrLf;
          if (!write(line)) return false;
          line = std::move(rest);
        }
      }
      if (stream && stream->Error() != 0) {
        stream.reset();
        return failed();
      }
      if (line.size() > head.size()) {
        // A batch cut short by the cancel flag is written as far as it got, ending in a comma.
        if (!Cancelled(lCancel)) {
          line.pop_back();
          line += kCrLf;
        }
        if (!write(line)) return false;
      }
    }
    stream.reset();
    Notify(callback, 4, name, count, position, std::min(offset, streamed));
    pending = "\r\nUNLOCK TABLES\r\n\r\n** END " + table + "\r\n\r\n\r\n";
  }

  if (!Cancelled(lCancel)) {
    // The default footer is dated when it is written.
    pending += cFooter.IsString() ? cFooter.AsString()
                                  : "-- Dump completed on " + rt::DTOC(rt::DATE()).AsString() +
                                        " " + rt::TIME().AsString() + "\r\n";
    Notify(callback, 3, cFile);
    if (!write(pending)) return false;
  }
  // A cancelled run keeps its file only where it costs no earlier one.
  if (Cancelled(lCancel) && file.replaces()) {
    file.Discard();
  } else if (!file.Commit()) {
    RaiseInternal(file.failed_stage() == rt::SafeFile::Stage::kWrite ? kErrBackupWrite
                                                                      : kErrBackupErase,
                  file.error());
    return false;
  }
  if (!Cancelled(lCancel)) return false;
  Notify(callback, 0);
  return true;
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
