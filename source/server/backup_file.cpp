// Reading a backup file as Restore does: lines, the first pass's check, runnable lines.
#include "source/server/internal/backup_file.h"

#include <algorithm>

#include "runtime/rtl/files.h"

namespace talvern::internal {

bool LineReader::Next(std::string& line) {
  if (done_) return false;
  line.clear();
  for (;;) {
    const std::size_t lf = block_.find('\n', at_);
    const std::size_t end = lf == std::string::npos ? block_.size() : lf;
    // The CR before the LF is not the line's.
    if (line.size() + (end - at_) > longest_ + 1) {
      too_long_ = done_ = true;
      line.clear();
      return false;
    }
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

void LineReader::Rewind() {
  (void)rt::FSEEK(handle_, 0, rt::FS_SET);
  block_.clear();
  at_ = 0;
  done_ = too_long_ = false;
}

BackupCheck CheckBackup(LineReader& reader) {
  BackupCheck check;
  std::string line;
  std::int64_t listed = 0, begun = 0, ended = 0;
  while (reader.Next(line)) {
    ++check.lines;
    if (line.starts_with(kTableListed)) ++listed;
    if (listed == 0) continue;  // the header
    // Markers open their line: a data line may hold "** END" inside a literal.
    if (line.starts_with(kBegin)) {
      ++begun;
      check.last_begun = line.substr(std::min(line.size(), kBegin.size() + 1));
    } else if (line.starts_with(kEnd)) {
      ++ended;
    } else if (!check.statements && Runnable(line)) {
      check.statements = true;
    }
  }
  if (reader.too_long()) check.too_long = check.lines + 1;
  check.statements = check.statements && listed > 0;
  check.table_cut = begun != ended;
  check.tables_missing = listed > 0 && begun < listed;
  return check;
}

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

bool Runnable(std::string_view line) {
  // A marker line is never a statement: "INSERT INTO" there is part of a table's name.
  if (line.starts_with("**")) return false;
  static constexpr std::string_view kPhrases[] = {"DROP TABLE", "CREATE TABLE", "LOCK TABLES",
                                                  "INSERT INTO", "UNLOCK TABLES"};
  for (std::string_view phrase : kPhrases)
    if (line.find(phrase) != std::string_view::npos) return true;
  return line.starts_with("CREATE ") || line.starts_with("DROP VIEW ") ||
         line.starts_with(kExecute) || line.starts_with(kSessionPrefix);
}

}  // namespace talvern::internal
