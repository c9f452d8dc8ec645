// TTalvernSrv: Restore runs a file of Backup's line format, line by line: the lines that hold a
// statement of the format are run, every other line is passed over.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/array.h"
#include "runtime/rtl/files.h"
#include "source/bridge/connection.h"
#include "source/bridge/streamed_result.h"
#include "source/common/errors.h"
#include "source/server/internal/backup_file.h"
#include "source/server/internal/backup_run.h"
#include "source/server/ttalvernsrv.h"

namespace talvern {

namespace {

using internal::Cancelled;
using internal::DatabaseOfLine;
using internal::kBegin;
using internal::kCreateDatabase;
using internal::LineReader;
using internal::Notify;
using internal::Runnable;

class FileCloser {
 public:
  explicit FileCloser(const rt::Value& handle) : handle_(handle) {}
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  ~FileCloser() { (void)rt::FCLOSE(handle_); }

 private:
  rt::Value handle_;
};

// On every path out of the run (a report that throws included): sends UNLOCK TABLES when
// tables are still locked (later statements on other tables would fail, 1100), and gives the
// session its own settings back when the file's session line ran and its closing one did not
// (a cancelled or failed run would leave the application's session in the backup's mode).
class TidyOnExit {
 public:
  explicit TidyOnExit(TTalvernSrv& srv) : srv_(srv) {}
  TidyOnExit(const TidyOnExit&) = delete;
  TidyOnExit& operator=(const TidyOnExit&) = delete;
  ~TidyOnExit() {
    // Not reported: the run's own failure was, and a lost connection holds no locks.
    if (locked) Send("UNLOCK TABLES");
    if (session) Send(internal::kSessionRestore);
  }
  bool locked = false;
  bool session = false;

 private:
  void Send(std::string_view statement) {
    (void)MYSQLQUERY(srv_.hMysql, rt::Value(statement),
                     rt::Value(static_cast<long long>(statement.size())));
  }
  TTalvernSrv& srv_;
};

// The longest statement the server takes: a longer line is refused before anything runs, and
// never held in memory whole (a file of one endless line, /dev/zero, included).
std::size_t LongestLine(const rt::Value& hMysql) {
  constexpr std::size_t kClientDefault = 16 * 1024 * 1024;
  auto rows = StreamedResult::Open(hMysql, "SELECT @@max_allowed_packet");
  if (!rows) return kClientDefault;
  std::size_t longest = kClientDefault;
  if (rows->Fetch() && !rows->IsNull(0)) longest = std::stoull(std::string(rows->Text(0)));
  while (rows->Fetch()) {
  }
  return longest;
}

}  // namespace

bool TTalvernSrv::Restore(const rt::Value& cFile, rt::Value* lCancel,
                          const rt::Value& on_restore) {
  if (!on_restore.IsNil()) bOnRestore = on_restore;
  const rt::Value callback = bOnRestore;
  if (!rt::FILE(cFile).AsBool()) {
    RaiseInternal(kErrFile);
    return false;
  }
  const rt::Value handle = rt::FOPEN(cFile, rt::FO_READ);
  if (handle.AsInt() == rt::F_ERROR) {
    RaiseInternal(kErrFile, cFile);
    return false;
  }
  const FileCloser close(handle);
  Notify(callback, 1);

  // A first pass: the number of lines for the callback, and whether the file is a backup at
  // all and whole. Nothing is run from a file that is not, so no table is half rebuilt.
  LineReader reader(handle, LongestLine(hMysql));
  const internal::BackupCheck check = internal::CheckBackup(reader);
  if (check.too_long != 0) {
    RaiseInternal(kErrBackupLineTooLong,
                  "line " + std::to_string(check.too_long) + " of " + cFile.AsString() +
                      " is longer than the server's max_allowed_packet");
    return false;
  }
  const std::int64_t total = check.lines;
  if (!check.statements) {
    RaiseInternal(kErrNotABackup, cFile);
    return false;
  }
  // A backup cut short (cancelled, or a copy broken off) begins a table it never ends, or lists
  // tables it never begins.
  if (!check.whole()) {
    RaiseInternal(kErrBackupIncomplete,
                  check.table_cut ? "table " + check.last_begun : cFile.AsString());
    return false;
  }

  reader.Rewind();
  TidyOnExit tidy(*this);
  bool header = true;  // the caller's text before the table list never runs
  bool failed = false, last_ok = true;
  std::string line;
  rt::Value table = "";
  // A statement that fails is reported (by SqlQuery) and the run goes on; a lost connection
  // ends it: the lines after it would run on a new connection, outside the locks.
  const auto run = [&](const std::string& statement) {
    bool ok;
    {
      const internal::NoReconnect report_only(*this);
      ok = SqlQuery(statement);
      // Rows or further results nobody reads would put the connection out of step.
      if (ok && DrainResults(hMysql) != 0) {
        CheckError();
        ok = false;
      }
    }
    last_ok = ok;
    if (!ok) failed = true;
    return ok || !internal::ConnectionLost(*this);
  };
  bool lost = false;
  if (!Cancelled(lCancel)) {
    for (std::int64_t position = 1; reader.Next(line); ++position) {
      if (Cancelled(lCancel)) break;
      Notify(callback, 3, table, total, position);
      if (header && !line.starts_with(internal::kTableListed)) continue;
      header = false;
      if (line.starts_with(kCreateDatabase)) {
        if (!run(line)) {
          lost = true;
          break;
        }
        SelectDB(DatabaseOfLine(line));
        continue;
      }
      if (line.starts_with(kBegin))
        table = line.size() > kBegin.size() + 1 ? line.substr(kBegin.size() + 1) : std::string();
      if (!line.empty() && line.back() == ';') line.pop_back();
      if (!Runnable(line)) continue;
      const bool unlocking = line.starts_with("UNLOCK TABLES");
      const bool locking = !unlocking && line.starts_with("LOCK TABLES");
      const bool session_set = line.starts_with(internal::kSessionSetMark);
      const bool session_end = line.starts_with(internal::kSessionEndMark);
      if (!run(line)) {
        lost = true;
        break;
      }
      if (locking && last_ok) tidy.locked = true;
      if (unlocking) tidy.locked = false;
      if (session_set && last_ok) tidy.session = true;
      if (session_end && last_ok) tidy.session = false;
    }
  }
  if (lost) {
    // The server let the locks and the session go with the connection.
    tidy.locked = tidy.session = false;
    if (lReConnect.AsBool()) ReConnect();
    return false;
  }
  const bool cancelled = Cancelled(lCancel);
  Notify(callback, cancelled ? 0 : 4);
  return !cancelled && !failed;
}

}  // namespace talvern
