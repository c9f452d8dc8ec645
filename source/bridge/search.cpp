// MYSEEK2, MYLOCATE and MYFIND over the stored rows, positioned through the row index.
#include "source/bridge/search.h"

#include <string>
#include <vector>

#include "runtime/rtl/strings.h"  // Utf8Length, Utf8Prefix
#include "source/bridge/internal/args.h"
#include "source/bridge/internal/cell_order.h"
#include "source/bridge/internal/client.h"
#include "source/bridge/stored_result.h"

namespace talvern {

namespace {

using internal::CellOrder;
using internal::NumArg;

// The rows a search covers, 0-based [lo, hi), from nStart and nEnd.
struct Range {
  std::int64_t lo;
  std::int64_t hi;
};

Range RangeOf(const StoredResult& r, const rt::Value& nStart, const rt::Value& nEnd) {
  const auto rows = static_cast<std::int64_t>(r.RowCount());
  Range range{NumArg(nStart, 1) - 1, NumArg(nEnd, rows)};
  if (range.lo < 0) range.lo = 0;
  if (range.hi > rows) range.hi = rows;
  return range;
}

// Reads row i (0-based) into the result's current row.
bool ReadRow(StoredResult& r, std::int64_t i) {
  internal::CountSearchRowRead();
  return r.FetchAt(static_cast<std::uint64_t>(i));
}

// The halving search shared by MYSEEK2 and MYLOCATE; `compare` gives the row's -1/0/1 against
// the sought values. Row lo is compared first because the halving never probes it.
template <class CompareRow>
std::int64_t HalvingSearch(StoredResult& r, Range range, CompareRow compare) {
  if (range.lo >= static_cast<std::int64_t>(r.RowCount())) return 0;
  std::int64_t lo = range.lo;
  std::int64_t hi = range.hi;
  std::int64_t found = compare(lo) == 0 ? lo : -1;
  std::int64_t mid = (lo + hi) / 2;
  while (mid > lo && found < 0) {
    const int c = compare(mid);
    if (c < 0) {
      lo = mid;
    } else if (c > 0) {
      hi = mid;
    } else {
      // The first of several equal rows, even below the range's start.
      found = mid;
      while (found > 0 && compare(found - 1) == 0) --found;
      break;
    }
    mid = (lo + hi) / 2;
  }
  return found + 1;
}

// The checked column and value lists of MYLOCATE and MYFIND.
struct ValueList {
  std::vector<unsigned> columns;         // 0-based
  std::vector<std::string_view> values;  // views into the caller's array, alive for the call
  std::vector<CellOrder> orders;         // each column's comparison
};

bool ReadLists(const StoredResult& r, const rt::Value& aColumns, const rt::Value& aValues,
               ValueList* list) {
  const std::vector<rt::Value>& columns = aColumns.items();
  const std::vector<rt::Value>& values = aValues.items();
  if (columns.empty() || columns.size() != values.size()) return false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::int64_t column = NumArg(columns[i]);
    if (column < 1 || column > r.FieldCount()) return false;
    list->columns.push_back(static_cast<unsigned>(column - 1));
    list->values.push_back(values[i].AsStringView());
    list->orders.push_back(CellOrder::Of(r, static_cast<unsigned>(column - 1)));
  }
  return true;
}

// The current row against the list: the first comparison that is not 0.
int CompareCurrentRow(const StoredResult& r, ValueList& list) {
  for (std::size_t i = 0; i < list.columns.size(); ++i) {
    const int c = list.orders[i].Compare(r.Text(list.columns[i]), list.values[i]);
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace

rt::Value MYSEEK2(const rt::Value& hResult, const rt::Value& nColumn, const rt::Value& cKey,
                  const rt::Value& nStart, const rt::Value& nEnd, const rt::Value& lSoft) {
  StoredResult* r = FindStoredResult(hResult);
  if (!r) return 0;
  const std::int64_t column1 = NumArg(nColumn);
  if (column1 < 1 || column1 > r->FieldCount()) return 0;
  const auto column = static_cast<unsigned>(column1 - 1);
  const bool soft = internal::LogicalArg(lSoft);
  // The caller's text, alive for the call; a soft search compares a lowered copy.
  const std::string lowered = soft ? internal::AsciiLower(cKey.AsStringView()) : std::string();
  const std::string_view key = soft ? std::string_view(lowered) : cKey.AsStringView();
  const std::size_t key_chars = soft ? rt::Utf8Length(key) : 0;
  CellOrder order = CellOrder::Of(*r, column);
  std::string prefix;

  const std::int64_t row = HalvingSearch(*r, RangeOf(*r, nStart, nEnd), [&](std::int64_t i) {
    internal::CountSearchRowRead();
    std::string_view cell;
    if (!r->PeekCell(static_cast<std::uint64_t>(i), column, &cell)) return 1;
    if (!soft) return order.Compare(cell, key);
    if (cell.data() == nullptr) return -1;  // SQL NULL: first, and equal to no key
    // Soft: a case-blind comparison of the cell's first characters with the key.
    prefix.assign(cell.substr(0, rt::Utf8Prefix(cell, key_chars)));
    for (char& c : prefix) c = internal::AsciiLower(c);
    return order.CompareAsText(prefix, key);
  });
  return row;
}

rt::Value MYLOCATE(const rt::Value& hResult, const rt::Value& aColumns, const rt::Value& aValues,
                   const rt::Value& nStart, const rt::Value& nEnd) {
  StoredResult* r = FindStoredResult(hResult);
  ValueList list;
  if (!r || !ReadLists(*r, aColumns, aValues, &list)) return 0;
  return HalvingSearch(*r, RangeOf(*r, nStart, nEnd), [&](std::int64_t i) {
    return ReadRow(*r, i) ? CompareCurrentRow(*r, list) : 1;
  });
}

rt::Value MYFIND(const rt::Value& hResult, const rt::Value& aColumns, const rt::Value& aValues,
                 const rt::Value& nStart, const rt::Value& nEnd) {
  StoredResult* r = FindStoredResult(hResult);
  ValueList list;
  if (!r || !ReadLists(*r, aColumns, aValues, &list)) return 0;
  const Range range = RangeOf(*r, nStart, nEnd);
  if (range.lo >= range.hi) return 0;
  r->Seek(static_cast<std::uint64_t>(range.lo));
  // Rows in order: one seek, then plain fetches.
  for (std::int64_t i = range.lo; i < range.hi; ++i) {
    internal::CountSearchRowRead();
    if (!r->Fetch()) break;
    if (CompareCurrentRow(*r, list) == 0) return i + 1;
  }
  return 0;
}

}  // namespace talvern
