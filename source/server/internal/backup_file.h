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

// The lines of a file opened by FOPEN, read a block at a time so that memory holds one line
// whatever the file's size. A line ends at LF, a CR before it dropped: files with CR LF (as
// Backup writes them) and with LF alone read alike. The text after the last line end is the last
// line, so the count is that of the runtime's HB_ATOKENS at the line ends. The handle is
// borrowed: the caller closes it.
class LineReader {
 public:
  explicit LineReader(const rt::Value& handle) : handle_(handle) {}
  // The next line into `line`; false after the last one.
  bool Next(std::string& line);
  // Back to the first line.
  void Rewind();

 private:
  static constexpr long long kBlock = 1 << 20;
  rt::Value handle_;
  std::string block_;
  std::size_t at_ = 0;
  bool done_ = false;
};

// What the first pass over a backup finds.
struct BackupCheck {
  std::int64_t lines = 0;
  bool statements = false;       // a line holds a statement of the format: a backup at all
  bool table_cut = false;        // a table is begun more often than ended
  bool tables_missing = false;   // tables are listed that are never begun
  std::string last_begun;        // the last table begun, for the message of a cut table
  bool whole() const noexcept { return !table_cut && !tables_missing; }
};
// Reads every line from the reader's position (the caller rewinds before the second pass).
BackupCheck CheckBackup(LineReader& reader);

// The database a database line names after the phrase: between backticks (as Backup writes it
// now), or the text after the line's last blank (as it wrote it before).
std::string DatabaseOfLine(std::string_view line);

// Whether the line holds a statement of the format. The table phrases count anywhere in the
// line (a line is run once, whatever and however many it holds); the database line and a
// view's lines only at the start, since a text value may hold any of these words.
bool Runnable(std::string_view line);

}  // namespace talvern::internal
