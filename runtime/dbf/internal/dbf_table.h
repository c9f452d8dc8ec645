// One open DBF table with its DBT memo file: the file format of the DBFNTX driver (dBASE III+).
// Failures are values here; the work-area functions turn them into runtime errors.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"

namespace rt::dbf {

struct FieldDesc {
  std::string name;  // upper case, at most 10 bytes
  char type = 'C';   // C N D L M
  int length = 0;
  int decimals = 0;
  std::size_t offset = 0;  // within the record, after the deletion flag
};

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// What went wrong, with the errno of the failing call (0 when none).
enum class Fault { kNone, kCreate, kOpen, kRead, kWrite, kCorrupt, kReadOnly };
struct Status {
  Fault fault = Fault::kNone;
  int os_error = 0;
  bool in_memo = false;  // the fault is the memo file's
  explicit operator bool() const noexcept { return fault == Fault::kNone; }
};

enum class PutResult { kDone, kTypeMismatch, kWidth, kReadOnly, kWriteFailed };

class DbfTable {
 public:
  // Writes an empty table (and its memo file when a field is a memo), replacing what exists.
  [[nodiscard]] static Status Create(const std::string& path, const std::string& memo_path,
                                     const std::vector<FieldDesc>& fields);
  // Opens a table; nullptr with *status set when it cannot be opened or read as a DBF table.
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
  // Writes a pending record; a failure here can only be recorded, not reported.
  ~DbfTable();

  // Writes the pending record and the header.
  [[nodiscard]] Status Commit();

  // Whether this table's file is the file at path (the same file, under any name).
  bool IsFile(const std::string& path) const noexcept;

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

  // Field by 0-based index (REQUIRES: index < fields().size()).
  Value Get(std::size_t index);
  [[nodiscard]] PutResult Put(std::size_t index, const Value& value);

 private:
  Status Load(std::uint32_t recno);
  Status Store();
  Status WriteHeader();
  std::string ReadMemo(std::string_view block_field);
  bool WriteMemo(std::string_view text, std::uint32_t* block);

  FilePtr file_;
  FilePtr memo_;
  std::vector<FieldDesc> fields_;
  std::vector<char> record_;  // the current record, deletion flag first
  std::size_t header_length_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t recno_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  bool dirty_ = false;         // record_ differs from the file
  bool header_dirty_ = false;  // count_ differs from the file's header
  bool read_only_ = false;
};

}  // namespace rt::dbf
