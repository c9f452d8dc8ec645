// Reading a backup file as Restore does: its lines, the check that it is a whole backup before
// anything runs, and which lines hold a statement of the format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace talvern::internal {

inline constexpr std::string_view kCreateDatabase = "CREATE DATABASE IF NOT EXISTS";
inline constexpr std::string_view kBegin = "** BEGIN";
inline constexpr std::string_view kEnd = "** END";
inline constexpr std::string_view kTableListed = "** Table: ";

// The session a backup is written for and read in, so that its file means the same to every
// session that restores it: the first line keeps the restoring session's settings, the second
// sets the backup's (the character set name follows), the last, written before the trailer and
// run by Restore on every exit, gives the restoring session its own back. SQL_MODE is the
// backup's alone: no NO_BACKSLASH_ESCAPES (the literals use backslashes), no strict or zero-date
// checks (a zero date the table holds goes back in), NO_AUTO_VALUE_ON_ZERO (a 0 in an
// AUTO_INCREMENT column stays 0). TIMESTAMPs are read and written in UTC. Foreign keys and
// unique checks are off while loading, so tables restore in any order.
inline constexpr std::string_view kSessionPrefix = "SET @TALVERN_";
inline constexpr std::string_view kSessionSave =
    "SET @TALVERN_SQL_MODE=@@SQL_MODE, @TALVERN_TIME_ZONE=@@TIME_ZONE, "
    "@TALVERN_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, @TALVERN_UNIQUE_CHECKS=@@UNIQUE_CHECKS, "
    "@TALVERN_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT, "
    "@TALVERN_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS, "
    "@TALVERN_COLLATION_CONNECTION=@@COLLATION_CONNECTION";
inline constexpr std::string_view kSessionSetHead =
    "SET @TALVERN_SESSION=1, SQL_MODE='NO_AUTO_VALUE_ON_ZERO', TIME_ZONE='+00:00', "
    "FOREIGN_KEY_CHECKS=0, UNIQUE_CHECKS=0, NAMES ";
inline constexpr std::string_view kSessionRestore =
    "SET @TALVERN_SESSION=0, SQL_MODE=@TALVERN_SQL_MODE, TIME_ZONE=@TALVERN_TIME_ZONE, "
    "FOREIGN_KEY_CHECKS=@TALVERN_FOREIGN_KEY_CHECKS, UNIQUE_CHECKS=@TALVERN_UNIQUE_CHECKS, "
    "CHARACTER_SET_CLIENT=@TALVERN_CHARACTER_SET_CLIENT, "
    "CHARACTER_SET_RESULTS=@TALVERN_CHARACTER_SET_RESULTS, "
    "COLLATION_CONNECTION=@TALVERN_COLLATION_CONNECTION";
// How Restore tells the setting line and the closing line.
inline constexpr std::string_view kSessionSetMark = "SET @TALVERN_SESSION=1,";
inline constexpr std::string_view kSessionEndMark = "SET @TALVERN_SESSION=0,";
// A trigger's statement goes as hex text through EXECUTE IMMEDIATE: its body may span lines,
// hold comments and literals, none of which survive being joined into one line.
inline constexpr std::string_view kExecute = "EXECUTE IMMEDIATE ";

// The lines of a file opened by FOPEN, read a block at a time so that memory holds one line
// whatever the file's size. A line ends at LF, a CR before it dropped: files with CR LF (as
// Backup writes them) and with LF alone read alike. The text after the last line end is the last
// line, so the count is that of the runtime's HB_ATOKENS at the line ends. The handle is
// borrowed: the caller closes it.
class LineReader {
 public:
  // A line longer than `longest` bytes is never held: Next stops there (see too_long).
  explicit LineReader(const rt::Value& handle, std::size_t longest = SIZE_MAX)
      : handle_(handle), longest_(longest) {}
  // The next line into `line`; false after the last one, and at a line longer than the limit.
  bool Next(std::string& line);
  // Whether reading stopped at a line longer than the limit.
  bool too_long() const noexcept { return too_long_; }
  // Back to the first line.
  void Rewind();

 private:
  static constexpr long long kBlock = 1 << 20;
  rt::Value handle_;
  std::size_t longest_;
  std::string block_;
  std::size_t at_ = 0;
  bool done_ = false;
  bool too_long_ = false;
};

// What the first pass over a backup finds.
struct BackupCheck {
  std::int64_t lines = 0;
  // A backup at all: it lists its tables ("** Table: "), and a line after the list holds a
  // statement of the format. The header before the list is the caller's text and never runs.
  bool statements = false;
  std::int64_t too_long = 0;     // the number of a line longer than the reader's limit, or 0
  bool table_cut = false;        // a table is begun more often than ended
  bool tables_missing = false;   // tables are listed that are never begun
  std::string last_begun;        // the last table begun, for the message of a cut table
  bool whole() const noexcept { return !table_cut && !tables_missing && too_long == 0; }
};
// Reads every line from the reader's position (the caller rewinds before the second pass).
BackupCheck CheckBackup(LineReader& reader);

// The database a database line names after the phrase: between backticks (as Backup writes it
// now), or the text after the line's last blank (as it wrote it before).
std::string DatabaseOfLine(std::string_view line);

// Whether the line holds a statement of the format. The table phrases count anywhere in the
// line (a line is run once, whatever and however many it holds); the database line, a view's
// and a trigger's lines and the session lines only at the start, since a text value may hold
// any of these words.
bool Runnable(std::string_view line);

}  // namespace talvern::internal
