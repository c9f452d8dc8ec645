// TTalvernSrv: Restore runs a file of Backup's line format, line by line: the lines that hold a
// statement of the format are run, every other line is passed over.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/array.h"
#include "runtime/rtl/files.h"
#include "source/bridge/connection.h"
#include "source/common/errors.h"
#include "source/server/internal/backup_run.h"
#include "source/server/ttalvernsrv.h"

namespace talvern {

namespace {

using internal::Cancelled;
using internal::Notify;

constexpr std::string_view kCreateDatabase = "CREATE DATABASE IF NOT EXISTS";
constexpr std::string_view kBegin = "** BEGIN";
constexpr std::string_view kEnd = "** END";
constexpr std::string_view kTableListed = "** Table: ";

// The lines of a file, read a block at a time so that memory holds one line whatever the
// file's size. A line ends at LF, a CR before it dropped: files with CR LF (as Backup writes
// them) and with LF alone read alike. The text after the last line end is the last line, so
// the count is that of the runtime's HB_ATOKENS at the line ends.
class LineReader {
 public:
  explicit LineReader(const rt::Value& handle) : handle_(handle) {}
  bool Next(std::string& line) {
    if (done_) return false;
    line.clear();
    for (;;) {
      const std::size_t lf = block_.find('\n', at_);
      if (lf != std::string::npos) {
        line.append(block_, at_, lf - at_);
        at_ = lf + 1;
        break;
      }
      line.append(block_, at_, std::string::npos);
      at_ = 0;
      if (rt::FReadInto(handle_, &block_, kBlock) <= 0) {
        block_.clear();
        done_ = true;  // the text after the last line end
        return true;
      }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  void Rewind() {
    (void)rt::FSEEK(handle_, 0, rt::FS_SET);
    block_.clear();
    at_ = 0;
    done_ = false;
  }

 private:
  static constexpr long long kBlock = 1 << 20;
  rt::Value handle_;
  std::string block_;
  std::size_t at_ = 0;
  bool done_ = false;
};

class FileCloser {
 public:
  explicit FileCloser(const rt::Value& handle) : handle_(handle) {}
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  ~FileCloser() { (void)rt::FCLOSE(handle_); }

 private:
  rt::Value handle_;
};

// The database line names its database after the phrase: between backticks (as Backup writes
// it now), or as the text after the line's last blank (as it wrote it before).
std::string DatabaseOfLine(std::string_view line) {
  std::string_view rest = line.substr(kCreateDatabase.size());
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.size() >= 2 && rest.front() == '`') {
    std::string name;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] == '`') {
        if (i + 1 < rest.size() && rest[i + 1] == '`') {
          name += '`';
          ++i;
          continue;
        }
        return name;
      }
      name += rest[i];
    }
  }
  return std::string(line.substr(line.rfind(' ') + 1));
}

// Whether the line holds a statement of the format. The table phrases count anywhere in the
// line (a line is run once, whatever and however many it holds); the database line and a
// view's lines only at the start, since a text value may hold any of these words.
bool Runnable(std::string_view line) {
  static constexpr std::string_view kPhrases[] = {"DROP TABLE", "CREATE TABLE", "LOCK TABLES",
                                                  "INSERT INTO", "UNLOCK TABLES"};
  for (std::string_view phrase : kPhrases)
    if (line.find(phrase) != std::string_view::npos) return true;
  return line.starts_with("CREATE ") || line.starts_with("DROP VIEW ");
}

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
  std::string line;
  std::int64_t total = 0, listed = 0, begun = 0, ended = 0;
  bool statements = false;
  std::string open_table;
  while (reader.Next(line)) {
    ++total;
    if (line.starts_with(kTableListed)) ++listed;
    if (line.find(kBegin) != std::string::npos) {
      ++begun;
      open_table = line.substr(std::min(line.size(), line.find(kBegin) + kBegin.size() + 1));
    } else if (line.find(kEnd) != std::string::npos) {
      ++ended;
    } else if (!statements && Runnable(line)) {
      statements = true;
    }
  }
  if (!statements) {
    RaiseInternal(kErrNotABackup, cFile);
    return false;
  }
  // A backup cut short (cancelled, or a copy broken off) begins a table it never ends, or lists
  // tables it never begins.
  if (begun != ended || (listed > 0 && begun < listed)) {
    RaiseInternal(kErrBackupIncomplete, begun != ended ? "table " + open_table : cFile.AsString());
    return false;
  }

  reader.Rewind();
  UnlockOnExit unlock(*this);
  bool failed = false, last_ok = true;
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
      if (auto marker = line.find(kBegin); marker != std::string::npos)
        table = line.size() > marker + 9 ? line.substr(marker + 9) : std::string();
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
