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
#include "source/server/internal/backup_file.h"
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
  const StreamedResult::Kind kind = rows.KindOf(column);
  const std::string_view text = rows.Text(column);
  // Bytes as an escaped string where the reader takes backslashes and no character of its set
  // can hide one (half the size of hex, as mariadb-dump writes them): a large blob then fits
  // the packet a restore sends it in.
  if (kind == StreamedResult::Kind::kBinary && !text.empty() &&
      dialect.backslash() == sql::Dialect::Backslash::kEscapes &&
      dialect.high_bytes() != sql::Dialect::HighBytes::kHex) {
    out += "_binary '";
    sql::AppendBackslashEscaped(out, text);
    out += '\'';
    return;
  }
  sql::AppendCell(out, text, kKinds[static_cast<int>(kind)], dialect);
}

// One statement of the run on the backup's connection, its result (if any) read and dropped.
[[nodiscard]] bool Run(const rt::Value& hMysql, std::string_view statement) {
  if (MYSQLQUERY(hMysql, rt::Value(statement), rt::Value(static_cast<long long>(statement.size())))
          .AsInt() != 0)
    return false;
  return DrainResults(hMysql) == 0;
}

// The first row of a statement as texts ("" for NULL); nullopt when it fails.
std::optional<std::vector<std::string>> FirstRow(const rt::Value& hMysql, const std::string& sql) {
  auto rows = StreamedResult::Open(hMysql, sql);
  if (!rows) return std::nullopt;
  std::vector<std::string> row;
  if (rows->Fetch())
    for (unsigned i = 0; i < rows->FieldCount(); ++i) row.emplace_back(rows->Text(i));
  while (rows->Fetch()) {
  }
  if (rows->Error() != 0) return std::nullopt;
  return row;
}

// The backup's own session for the run, given back on every exit: it reads as the file is
// written for (SHOW CREATE in backticks without mode-specific text, TIMESTAMPs in UTC), and a
// callback that keeps the streamed rows waiting (a dialog) does not lose the connection to
// net_write_timeout. With a snapshot, every table is read in one transaction.
class BackupSession {
 public:
  explicit BackupSession(const rt::Value& hMysql) : hMysql_(hMysql) {}
  BackupSession(const BackupSession&) = delete;
  BackupSession& operator=(const BackupSession&) = delete;
  ~BackupSession() {
    // Not reported: the run's own failure was, and the settings end with a lost connection.
    if (snapshot_) (void)Run(hMysql_, "COMMIT");
    if (!restore_.empty()) (void)Run(hMysql_, restore_);
  }

  [[nodiscard]] bool Begin(bool snapshot) {
    const auto saved = FirstRow(
        hMysql_, "SELECT @@SESSION.SQL_MODE, @@SESSION.TIME_ZONE, @@SESSION.NET_WRITE_TIMEOUT");
    if (!saved || saved->size() != 3) return false;
    const sql::Dialect dialect = DialectOf(hMysql_);
    std::string restore = "SET SESSION SQL_MODE=" + sql::Text((*saved)[0], dialect) +
                          ", TIME_ZONE=" + sql::Text((*saved)[1], dialect) +
                          ", NET_WRITE_TIMEOUT=" +
                          (sql::IsPlainNumber((*saved)[2]) ? (*saved)[2] : std::string("60"));
    if (!Run(hMysql_,
             "SET SESSION SQL_MODE='NO_AUTO_VALUE_ON_ZERO', TIME_ZONE='+00:00', "
             "NET_WRITE_TIMEOUT=31536000"))
      return false;
    restore_ = std::move(restore);
    if (!snapshot) return true;
    // As mariadb-dump --single-transaction: InnoDB tables as of one moment.
    if (!Run(hMysql_, "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ") ||
        !Run(hMysql_, "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"))
      return false;
    snapshot_ = true;
    return true;
  }

 private:
  rt::Value hMysql_;
  std::string restore_;
  bool snapshot_ = false;
};

// The sections' order: tables in the list's order, then views, each after the views it reads,
// so a restore never creates a view before what it selects from. Positions are 1-based.
std::vector<std::int64_t> SectionOrder(const std::vector<std::optional<Listed>>& found,
                                       const std::vector<std::string>& creates) {
  std::vector<std::int64_t> order;
  std::vector<std::int64_t> views;
  for (std::size_t i = 0; i < found.size(); ++i)
    (found[i] && found[i]->view ? views : order).push_back(static_cast<std::int64_t>(i + 1));
  while (!views.empty()) {
    std::size_t pick = 0;  // a cycle (impossible in the server) keeps the list's order
    for (std::size_t v = 0; v < views.size(); ++v) {
      const std::string& create = creates[views[v] - 1];
      bool waits = false;
      for (std::size_t w = 0; w < views.size() && !waits; ++w)
        waits = w != v && create.find(sql::Name(found[views[w] - 1]->name)) != std::string::npos;
      if (!waits) {
        pick = v;
        break;
      }
    }
    order.push_back(views[pick]);
    views.erase(views.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  return order;
}

}  // namespace

bool TTalvernSrv::Backup(const rt::Value& aTables, const rt::Value& cFile,
                         const rt::Value& lDropCreate, const rt::Value& lOverwrite,
                         const rt::Value& nStep, const rt::Value& cHeader,
                         const rt::Value& cFooter, rt::Value* lCancel,
                         const rt::Value& on_backup, const rt::Value& lSnapshot) {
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
  const bool snapshot = lSnapshot.IsLogical() && lSnapshot.AsBool();
  if (snapshot && InTransaction(hMysql)) {
    RaiseInternal(kErrBackupInTransaction, "a consistent snapshot would commit the transaction");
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

  BackupSession session(hMysql);
  if (!session.Begin(snapshot)) return failed();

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
  // The literals are written for the session the file's header sets: backslashes escape, the
  // connection's character set.
  const std::string charset(DialectOf(hMysql).charset());
  const sql::Dialect dialect = sql::Dialect::ForConnection(charset, false);

  // Each name of the list as the server has it, and the creation texts of the views, for the
  // sections' order.
  std::vector<std::optional<Listed>> resolved;
  std::vector<std::string> view_creates;
  for (const rt::Value& given : tables.items()) {
    resolved.push_back(Resolve(listed,
                            rt::ALLTRIM(given.IsString() ? given : rt::Value("")).AsStringView(),
                            T_LOWERCASE(given).AsStringView()));
    std::string create;
    if (resolved.back() && resolved.back()->view) {
      const auto row = FirstRow(hMysql, "SHOW CREATE VIEW " + sql::Name(resolved.back()->name));
      if (!row) return failed();
      if (row->size() > 1) create = (*row)[1];
    }
    view_creates.push_back(std::move(create));
  }
  const std::vector<std::int64_t> order = SectionOrder(resolved, view_creates);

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
  pending += internal::kSessionSave;
  pending += kCrLf;
  pending += internal::kSessionSetHead;
  pending += charset;
  pending += kCrLf;
  if (drop_create) {
    pending += "\r\n\r\n** Create database **\r\nCREATE DATABASE IF NOT EXISTS ";
    pending += sql::Name(cDBName.AsStringView());
  }
  if (!write(pending)) return false;

  const auto count = static_cast<std::int64_t>(tables.items().size());
  // By position: a callback may change the caller's array under the loop.
  for (const std::int64_t position : order) {
    pending += "\r\n\r\n";
    if (Cancelled(lCancel)) break;
    if (static_cast<std::int64_t>(tables.items().size()) < position) continue;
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
    // The table's triggers, created after its rows are in (so they do not fire on them).
    std::string triggers;
    if (drop_create && !view) {
      std::vector<std::string> names;
      {
        auto rows = StreamedResult::Open(
            hMysql,
            "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE "
            "EVENT_OBJECT_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = " +
                sql::Text(table, DialectOf(hMysql)) + " ORDER BY ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER");
        if (!rows) return failed();
        while (rows->Fetch()) names.emplace_back(rows->Text(0));
        if (rows->Error() != 0) return failed();
      }
      for (const std::string& trigger : names) {
        const auto row = FirstRow(hMysql, "SHOW CREATE TRIGGER " + sql::Name(trigger));
        if (!row) return failed();
        if (row->size() < 3) continue;
        triggers += internal::kExecute;
        sql::AppendHexText(triggers, (*row)[2], charset);
        triggers += kCrLf;
      }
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
        if (static_cast<std::int64_t>(line.size()) <= line_limit) continue;
        if (mark > head.size()) {
          std::string rest = head + line.substr(mark);
          line.resize(mark - 1);
          line += kCrLf;
          if (!write(line)) return false;
          line = std::move(rest);
        }
        // Alone in its statement and still too long: no restore could send it.
        if (static_cast<std::int64_t>(line.size()) > line_limit) {
          stream.reset();
          file.Discard();
          RaiseInternal(kErrBackupRowTooLarge,
                        "table " + table + ", row " + std::to_string(streamed) + ": " +
                            std::to_string(line.size()) + " bytes, max_allowed_packet " +
                            std::to_string(packet));
          return false;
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
    pending = "\r\nUNLOCK TABLES\r\n" + triggers + "\r\n** END " + table + "\r\n\r\n\r\n";
  }

  if (!Cancelled(lCancel)) {
    pending += internal::kSessionRestore;
    pending += kCrLf;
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
                                                rt::Arg(args, 6), &cancel, rt::Arg(args, 8),
                                                rt::Arg(args, 9));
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
