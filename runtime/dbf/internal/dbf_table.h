// One open DBF table with its DBT memo file: the file format of the DBFNTX driver (dBASE III+).
// Failures are values here; the work-area functions turn them into runtime errors.
//
// What reaches the files, and when. Records appended in a row and the memos they hold are
// gathered in memory and written in large pieces; the header's record count and the memo file's
// next free block are written at sound points only: at DBCOMMIT, at the close, and whenever the
// gathered records go to the file (every kFlushBytes of them). The order is always memo blocks,
// memo header, records, record count. So a program that stops at any moment (killed, or out of
// power) leaves a table that every reader opens whole: its count names only records that are in
// the file, every memo those records point to is in the memo file, and the memo header points
// past all of them. What it holds is the table as of the last of those points; records appended
// after it are not seen (bytes past the counted records are ignored by readers and overwritten by
// the next append). A record edited in place is written when it goes cold (a move, an append, a
// commit or the close), after the memos it points to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"
#include "runtime/dbf/internal/seam_file.h"
#include "runtime/rtl/text_buffer.h"

namespace rt::dbf {

struct FieldDesc {
  std::string name;  // upper case, at most 10 bytes
  char type = 'C';   // C N F D L M; other letters of foreign files read as text
  int length = 0;
  int decimals = 0;
  std::size_t offset = 0;  // within the record, after the deletion flag
};

// What went wrong, with the errno of the failing call (0 when none).
enum class Fault { kNone, kCreate, kOpen, kRead, kWrite, kCorrupt, kReadOnly };
struct Status {
  Fault fault = Fault::kNone;
  int os_error = 0;
  bool in_memo = false;  // the fault is the memo file's
  explicit operator bool() const noexcept { return fault == Fault::kNone; }
};

enum class PutResult { kDone, kTypeMismatch, kWidth, kReadOnly, kWriteFailed };

// The largest record and header the format's 16-bit lengths can state.
inline constexpr std::size_t kMaxRecordLength = 65535;
inline constexpr std::size_t kMaxHeaderLength = 65535;

class DbfTable {
 public:
  // How many bytes of appended records (and of new memo blocks) are gathered before they are
  // written.
  static constexpr std::size_t kFlushBytes = 256 * 1024;

  // Writes an empty table (and its memo file when a field is a memo), replacing what exists.
  // REQUIRES: the record and header lengths of fields fit kMaxRecordLength / kMaxHeaderLength.
  [[nodiscard]] static Status Create(const std::string& path, const std::string& memo_path,
                                     const std::vector<FieldDesc>& fields);
  // Opens a table; nullptr with *status set when it cannot be opened or read as a DBF table.
  // A header whose values do not fit the file (lengths, record count, field widths, the memo
  // file's next block) is refused as corrupt: nothing is ever read or written through it.
  [[nodiscard]] static std::unique_ptr<DbfTable> Open(const std::string& path,
                                                      const std::string& memo_path, bool read_only,
                                                      Status* status);
  // Only Open makes tables; the key keeps the constructor usable by make_unique alone.
  class Key {
    friend class DbfTable;
    Key() = default;
  };
  explicit DbfTable(Key) {}
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;
  // Writes what is pending; a failure here can only be lost (Close reports it).
  ~DbfTable();

  // Writes every pending record and memo, then the memo header and the record count.
  [[nodiscard]] Status Commit();
  // Commit, then closes both files. The table is unusable afterwards.
  [[nodiscard]] Status Close();

  // Whether this table's file is the file at path (the same file, under any name).
  bool IsFile(const std::string& path) const noexcept;
  const std::string& path() const noexcept { return path_; }
  const std::string& memo_path() const noexcept { return memo_path_; }

  const std::vector<FieldDesc>& fields() const noexcept { return fields_; }
  std::uint32_t RecCount() const noexcept { return count_; }
  std::uint32_t RecNo() const noexcept { return recno_; }
  bool Eof() const noexcept { return eof_; }
  bool Bof() const noexcept { return bof_; }

  // Positioning: a number outside 1..RecCount stands on the phantom record past the end.
  [[nodiscard]] Status GoTo(std::int64_t recno);
  [[nodiscard]] Status GoTop();
  [[nodiscard]] Status GoBottom();
  [[nodiscard]] Status Skip(std::int64_t n);
  // A blank record at the end, made current.
  [[nodiscard]] Status Append();

  // Field by 0-based index (REQUIRES: index < fields().size()). A memo that cannot be read (its
  // block past the memo file's end, a failed read) is a failure, never an empty text.
  [[nodiscard]] Status Get(std::size_t index, Value* out);
  // NIL leaves the field blank. Character text longer than the field is cut at a character
  // boundary; a number that does not fit is stored as asterisks and answers kWidth.
  [[nodiscard]] PutResult Put(std::size_t index, const Value& value);
  // The errno of the last kWriteFailed of Put.
  int put_error() const noexcept { return put_error_; }

 private:
  Status Load(std::uint32_t recno);
  Status Store();
  Status Sync();
  Status FlushMemo(bool header);
  Status ReadMemo(std::string_view block_field, std::string* text);
  int WriteMemo(std::string_view text, std::uint32_t* block);
  std::uint64_t RecordOffset(std::uint32_t recno) const noexcept {
    return header_length_ + static_cast<std::uint64_t>(recno - 1) * record_.size();
  }

  std::string path_;
  std::string memo_path_;
  SeamFile file_;
  SeamFile memo_;
  std::vector<FieldDesc> fields_;
  std::vector<char> record_;  // the current record, deletion flag first
  std::size_t header_length_ = 0;
  std::uint32_t count_ = 0;         // records of the table
  std::uint32_t disk_records_ = 0;  // of which in the file; the rest are in tail_
  std::uint32_t header_count_ = 0;  // the count the file's header states
  std::string tail_;                // records disk_records_ + 1 .. count_
  std::uint32_t recno_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  bool dirty_ = false;  // record_ differs from its copy in the file or in tail_
  bool read_only_ = false;
  // The memo file: blocks in the file, the next free block (past the gathered ones), and the next
  // free block its header states.
  std::uint32_t memo_disk_blocks_ = 0;
  std::uint32_t memo_next_ = 0;
  std::uint32_t memo_header_next_ = 0;
  std::string memo_tail_;  // whole blocks from memo_disk_blocks_ on
  int put_error_ = 0;
  TextBuffer number_text_;  // STR of the number being put, reused
};

}  // namespace rt::dbf
