// StoredResult: a result set held whole in client memory, behind a result handle, with an index
// of its row offsets so that any row is reached in constant time. Also the C++ fast path of the
// query layer: cells read in place as views, without runtime values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

struct st_mysql_res;
struct st_mysql_rows;

namespace talvern {

// A reader that holds views into a result's rows beyond one call (a query whose row hashes
// wait for their cells): told before the result's memory goes.
class ResultWatcher {
 public:
  virtual void ResultEnding() = 0;

 protected:
  ~ResultWatcher() = default;
};

// How the server compares one column's values, where the result's field record cannot say:
// a text column's field carries the connection's collation, not the column's own.
struct ColumnRule {
  std::string collation;                 // the column's collation ("utf8mb4_bin"); "": unknown
  bool is_enum = false;                  // an ENUM, ordered by the position of its values
  std::vector<std::string> enum_values;  // its values in order
  // The collation's number, looked up by name on the first search (each search makes its
  // comparison again, and a lookup by number is an index).
  mutable unsigned collation_number = 0;
};

class StoredResult {
 public:
  // Takes ownership of a stored result. `bytes_per_char` is the widest character of the
  // connection's character set when the result was stored (4 for utf8mb4): the client library
  // reports text widths in those bytes. The room for the row index is taken here, so that no
  // later move or pass over the rows allocates; std::bad_alloc when it cannot be had, and the
  // result is freed.
  StoredResult(st_mysql_res* res, unsigned bytes_per_char);
  StoredResult(const StoredResult&) = delete;
  StoredResult& operator=(const StoredResult&) = delete;
  ~StoredResult();

  std::uint64_t RowCount() const noexcept { return row_count_; }
  unsigned FieldCount() const noexcept { return field_count_; }
  unsigned bytes_per_char() const noexcept { return bytes_per_char_; }

  // Sets the row cursor at 0-based `row` in constant time (the index of row offsets is built on
  // the first call). A row >= RowCount() sets it past the last row. There is no current row
  // until the next Fetch.
  void Seek(std::uint64_t row) noexcept;
  // Reads the row at the cursor into the current row and advances the cursor. False, and no
  // current row, past the last row.
  bool Fetch() noexcept;
  // Seek(row) and Fetch(): the walk of the query layer, one call per row move. A walk's next
  // row is where the cursor is already, and is fetched without a seek.
  bool FetchAt(std::uint64_t row) noexcept {
    if (row != cursor_) Seek(row);
    return Fetch();
  }

  // The cell at 0-based `row` and `column` (a search's probe), read without making the row
  // current: there is no current row afterwards. False past the last row; a SQL NULL reads as
  // an empty view. The view stays valid until the result is destroyed.
  // REQUIRES: column < FieldCount().
  bool PeekCell(std::uint64_t row, unsigned column, std::string_view* cell) noexcept;

  // Hands every row, in order, to `visit` with the row's cells and lengths (valid during the
  // call only), building the row index on the way when it is not built yet: a pass over the
  // rows that also indexes them saves one. The cursor and the current row stay as they were.
  using RowVisitor = void (*)(void* context, char** cells, const unsigned long* lengths);
  void VisitRows(RowVisitor visit, void* context) noexcept;

  // The columns' own comparison rules (by column; a shorter list leaves the rest to their
  // field records), as the searches use them. Set once the table's definition was read.
  void SetColumnRules(std::vector<ColumnRule> rules) {
    rules_ = std::move(rules);
    ruled_ = true;
  }
  bool HasColumnRules() const noexcept { return ruled_; }
  const ColumnRule* RuleOf(unsigned column) const noexcept {
    return column < rules_.size() ? &rules_[column] : nullptr;
  }

  // One watcher at a time, told once in the destructor; nullptr stops watching.
  void Watch(ResultWatcher* watcher) noexcept { watcher_ = watcher; }
  const ResultWatcher* watcher() const noexcept { return watcher_; }

  bool HasRow() const noexcept { return row_ != nullptr; }
  // The current row's cells and lengths, valid until the next fetch (the cells until the result
  // is destroyed). REQUIRES: HasRow().
  char* const* Cells() const noexcept { return row_; }
  const unsigned long* Lengths() const noexcept { return lengths_.data(); }
  // Cells of the current row. REQUIRES: HasRow() and column < FieldCount().
  // A view stays valid until the result is destroyed (the rows live in the result's memory);
  // a SQL NULL reads as an empty view with IsNull true.
  std::string_view Text(unsigned column) const noexcept {
    return row_[column] ? std::string_view(row_[column], lengths_[column]) : std::string_view();
  }
  bool IsNull(unsigned column) const noexcept { return row_[column] == nullptr; }

  // The client library's record, for the bridge's own functions (field records, searches).
  st_mysql_res* native() const noexcept { return res_; }

 private:
  void BuildIndex() noexcept;
  void SeekTo(std::uint64_t row) noexcept;

  st_mysql_res* res_;
  std::uint64_t row_count_;
  unsigned field_count_;
  unsigned bytes_per_char_;
  bool indexed_ = false;
  std::vector<st_mysql_rows*> row_offsets_;  // row i starts at row_offsets_[i]
  char** row_ = nullptr;                     // current row, in the result's memory
  // Copied per fetch: the library's own lengths array is rewritten by any later fetch,
  // including the walks that describe columns.
  std::vector<unsigned long> lengths_;
  ResultWatcher* watcher_ = nullptr;
  std::vector<ColumnRule> rules_;
  bool ruled_ = false;
  // The row the cursor is at, or kNoCursor when that is not known.
  static constexpr std::uint64_t kNoCursor = ~std::uint64_t{0};
  std::uint64_t cursor_ = kNoCursor;
};

// The stored result behind a result handle; nullptr for 0, a freed handle or a handle of a
// connection. Borrowed: valid until MYSQLFREERESULT of that handle.
StoredResult* FindStoredResult(const rt::Value& hResult) noexcept;

}  // namespace talvern

TALVERN_PUBLIC_END
