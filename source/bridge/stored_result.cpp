// StoredResult: positioning through the index of row offsets.
#include "source/bridge/stored_result.h"

#include <algorithm>

#include "source/bridge/internal/client.h"
#include "source/bridge/internal/client_rows.h"

namespace talvern {

using internal::client::FetchLengths;
using internal::client::FetchRow;

StoredResult::StoredResult(st_mysql_res* res, unsigned bytes_per_char)
    : res_(res),
      row_count_(internal::client::NumRows(res)),
      field_count_(internal::client::NumFields(res)),
      bytes_per_char_(bytes_per_char ? bytes_per_char : 1) {
  try {
    lengths_.resize(field_count_);
    row_offsets_.reserve(row_count_);
  } catch (...) {
    internal::client::FreeResult(res_);  // no destructor runs for an object never made
    throw;
  }
}

StoredResult::~StoredResult() {
  if (ResultWatcher* w = watcher_) {
    watcher_ = nullptr;
    w->ResultEnding();
  }
  internal::client::FreeResult(res_);
}

// mysql_data_seek walks the row list from the first row on every call, which makes a walk that
// seeks each row O(n^2) (1000 times slower at 100,000 rows); one walk here makes every later
// seek a lookup.
void StoredResult::BuildIndex() noexcept {
  VisitRows([](void*, char**, const unsigned long*) {}, nullptr);
}

void StoredResult::VisitRows(RowVisitor visit, void* context) noexcept {
  namespace client = internal::client;
  st_mysql_rows* cursor = client::RowTell(res_);
  const bool index = !indexed_;
  if (index) row_offsets_.clear();  // within the room the constructor took
  client::DataSeek(res_, 0);
  for (;;) {
    st_mysql_rows* offset = client::RowTell(res_);
    char** cells = FetchRow(res_);
    if (!cells) break;
    if (index && row_offsets_.size() < row_offsets_.capacity()) row_offsets_.push_back(offset);
    visit(context, cells, FetchLengths(res_));
  }
  indexed_ = true;
  client::RowSeek(res_, cursor);
}

// Seek, in line in the probes of PeekCell.
[[gnu::always_inline]] inline void StoredResult::SeekTo(std::uint64_t row) noexcept {
  if (!indexed_) [[unlikely]] BuildIndex();
  // Past the last row the cursor is the end of the list, where a fetch finds nothing.
  internal::client::RowSeek(res_, row < row_offsets_.size() ? row_offsets_[row] : nullptr);
  row_ = nullptr;
  cursor_ = row;
}

void StoredResult::Seek(std::uint64_t row) noexcept { SeekTo(row); }

bool StoredResult::Fetch() noexcept {
  row_ = FetchRow(res_);
  if (!row_) {
    cursor_ = kNoCursor;
    return false;
  }
  if (cursor_ != kNoCursor) ++cursor_;
  const unsigned long* lengths = FetchLengths(res_);
  std::copy(lengths, lengths + field_count_, lengths_.begin());
  return true;
}

bool StoredResult::PeekCell(std::uint64_t row, unsigned column, std::string_view* cell) noexcept {
  SeekTo(row);
  char** cells = FetchRow(res_);
  cursor_ = cells ? row + 1 : kNoCursor;
  if (!cells) return false;
  *cell = cells[column] ? std::string_view(cells[column], FetchLengths(res_)[column])
                        : std::string_view();
  return true;
}

}  // namespace talvern
