// StreamedResult: the rows of one statement read from the connection one at a time
// (mysql_use_result), so that a pass over a table of any size holds one row in memory. The
// reader of Backup; cells are read in place as the server sent their text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

struct st_mysql_res;

namespace talvern {

TALVERN_INTERNAL_BEGIN
namespace internal {
struct Connection;
}
TALVERN_INTERNAL_END

class StreamedResult {
 public:
  // How a cell's text becomes an SQL literal that gives the same value back.
  enum class Kind : unsigned char {
    kNumber,  // integer, decimal and floating columns: the text as it stands
    kText,    // character, date and time columns: a quoted, escaped literal
    kBinary,  // binary strings, blobs and geometry: a hexadecimal literal of the bytes
    kBit,     // BIT: the bytes as a hexadecimal number
  };

  // Sends `sql` on the connection and opens its rows. nullptr when there is no connection or
  // the statement failed, or gave no rows: the connection then holds the error (MYSQLGETERRNO;
  // 0 for a statement without rows).
  // REQUIRES while the result lives: no other statement on that connection (the client library
  // refuses it with "Commands out of sync").
  static std::unique_ptr<StreamedResult> Open(const rt::Value& hMysql, std::string_view sql);
  StreamedResult(const StreamedResult&) = delete;
  StreamedResult& operator=(const StreamedResult&) = delete;
  // Reads and drops the rows not fetched, so the connection can take the next statement.
  ~StreamedResult();

  unsigned FieldCount() const noexcept { return static_cast<unsigned>(kinds_.size()); }
  Kind KindOf(unsigned column) const noexcept { return kinds_[column]; }
  const std::string& Name(unsigned column) const noexcept { return names_[column]; }

  // Reads the next row. False at the end of the rows, or when reading failed: Error() then
  // tells which (a connection lost mid-read gives 2013).
  bool Fetch() noexcept;
  // The client library's error that ended the rows; 0 when they ran to their end.
  unsigned Error() const noexcept { return error_; }

  // Cells of the current row. REQUIRES: the last Fetch gave a row; column < FieldCount().
  // Views stay valid until the next Fetch.
  bool IsNull(unsigned column) const noexcept { return row_[column] == nullptr; }
  std::string_view Text(unsigned column) const noexcept {
    return row_[column] ? std::string_view(row_[column], lengths_[column]) : std::string_view();
  }

 private:
  TALVERN_HIDDEN StreamedResult(std::int64_t handle, internal::Connection* c, st_mysql_res* res);
  // The connection, or nullptr once its handle was closed.
  TALVERN_HIDDEN internal::Connection* Live() const noexcept;

  std::int64_t handle_;
  internal::Connection* connection_;
  st_mysql_res* res_;
  std::vector<Kind> kinds_;
  std::vector<std::string> names_;
  char** row_ = nullptr;
  const unsigned long* lengths_ = nullptr;
  unsigned error_ = 0;
};

}  // namespace talvern

TALVERN_PUBLIC_END
