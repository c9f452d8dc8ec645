// The worksheet model: new cells with their row's and column's formats, and interned styles.
#include "runtime/office/internal/sheet_model.h"

namespace rt::office {

Cell& SheetModel::At(int row, int column) {
  if (row > last_row()) rows_.resize(row);
  std::vector<Cell>& r = rows_[row - 1];
  if (column > static_cast<int>(r.size())) r.resize(column);
  if (column > last_column_) last_column_ = column;
  Cell& c = r[column - 1];
  if (c.kind == CellKind::kAbsent) {
    const std::uint32_t row_style = row_styles_.empty() ? 0 : RowStyle(row);
    const std::uint32_t column_style = ColumnStyle(column);
    if (row_style == 0 || column_style == 0) {
      c.style = row_style ? row_style : column_style;
    } else {
      // Where a formatted row crosses a formatted column, the row's settings come on top.
      const std::uint64_t key = static_cast<std::uint64_t>(row_style) << 32 | column_style;
      auto it = merged_.find(key);
      if (it == merged_.end()) {
        Style s = styles_[column_style];
        const Style& over = styles_[row_style];
        if (!over.number_format.empty()) s.number_format = over.number_format;
        if (over.halign >= 0) s.halign = over.halign;
        if (over.wrap >= 0) s.wrap = over.wrap;
        if (over.bold >= 0) s.bold = over.bold;
        for (int e = 0; e < 4; ++e)
          if (over.border[e] >= 0) s.border[e] = over.border[e];
        it = merged_.emplace(key, Intern(s)).first;
      }
      c.style = it->second;
    }
    c.kind = CellKind::kBlank;
  }
  return c;
}

void SheetModel::ReserveRow(int row, int columns) {
  if (row > last_row()) rows_.resize(row);
  rows_[row - 1].reserve(columns);
}

std::uint32_t SheetModel::Intern(const Style& s) {
  // Few distinct styles exist (a handful per column), so a linear scan is enough.
  for (std::size_t i = 0; i < styles_.size(); ++i)
    if (styles_[i] == s) return static_cast<std::uint32_t>(i);
  styles_.push_back(s);
  return static_cast<std::uint32_t>(styles_.size() - 1);
}

}  // namespace rt::office
