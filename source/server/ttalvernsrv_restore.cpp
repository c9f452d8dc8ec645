// TTalvernSrv: Restore runs a file of Backup's line format, line by line: the lines that hold a
// statement of the format are run, every other line is passed over.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/array.h"
#include "runtime/rtl/files.h"
#include "source/bridge/connection.h"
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

// Sends UNLOCK TABLES when the run leaves with tables still locked, on every path (a report
// that throws included): later statements on other tables would fail (1100).
class UnlockOnExit {
 public:
  explicit UnlockOnExit(TTalvernSrv& srv) : srv_(srv) {}
  UnlockOnExit(const UnlockOnExit&) = delete;
  UnlockOnExit& operator=(const UnlockOnExit&) = delete;
  ~UnlockOnExit() {
    if (!locked) return;
    // Not reported: the run's own failure was, and a lost connection holds no locks.
    static constexpr std::string_view kUnlock = "UNLOCK TABLES";
    (void)MYSQLQUERY(srv_.hMysql, rt::Value(kUnlock),
                     rt::Value(static_cast<long long>(kUnlock.size())));
  }
  bool locked = false;

 private:
  TTalvernSrv& srv_;
};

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
  LineReader reader(handle);
  const internal::BackupCheck check = internal::CheckBackup(reader);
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
  UnlockOnExit unlock(*this);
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
      if (!run(line)) {
        lost = true;
        break;
      }
      if (locking && last_ok) unlock.locked = true;
      if (unlocking) unlock.locked = false;
    }
  }
  if (lost) {
    unlock.locked = false;  // the server let the locks go with the connection
    if (lReConnect.AsBool()) ReConnect();
    return false;
  }
  const bool cancelled = Cancelled(lCancel);
  Notify(callback, cancelled ? 0 : 4);
  return !cancelled && !failed;
}

}  // namespace talvern
