// A worksheet's content as the spreadsheet object model keeps it: cells by row and column,
// their styles, column widths and row and column formats. Compact, because an export holds
// every cell of a result until SaveAs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rt::office {

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;
// The most characters a cell's text holds in the file format.
inline constexpr std::size_t kMaxCellText = 32767;

// Border line of one edge, in the file format's kinds.
enum class Line : std::int8_t {
  kNone = 0,
  kThin,
  kMedium,
  kThick,
  kHair,
  kDashed,
  kMediumDashed,
  kDotted,
  kDouble,
  kDashDot,
};
enum Edge : int { kEdgeLeft = 0, kEdgeTop, kEdgeBottom, kEdgeRight };
enum class HAlign : std::int8_t { kGeneral = 0, kLeft, kCenter, kRight };

// -1 (or an empty format) means "not set": the cell shows the default.
struct Style {
  std::string number_format;  // the file format's form; "" not set
  std::int8_t halign = -1;
  std::int8_t wrap = -1;
  std::int8_t bold = -1;
  std::int8_t border[4] = {-1, -1, -1, -1};
  bool operator==(const Style&) const = default;
};

enum class CellKind : std::uint8_t { kAbsent = 0, kBlank, kNumber, kText, kBool, kDate, kFormula };

// 16 bytes. A date holds its spreadsheet serial day in `number`; a formula the index of its
// text (file form, without "=") and computed value in `text`.
struct Cell {
  CellKind kind = CellKind::kAbsent;
  std::uint32_t style = 0;
  union {
    double number = 0;
    std::uint32_t text;
  };
};

class SheetModel {
 public:
  SheetModel() { styles_.emplace_back(); }

  int last_row() const noexcept { return static_cast<int>(rows_.size()); }
  int last_column() const noexcept { return last_column_; }

  // The cell, or nullptr when the sheet holds none there. 1-based.
  const Cell* Find(int row, int column) const noexcept {
    if (row < 1 || row > last_row()) return nullptr;
    const std::vector<Cell>& r = rows_[row - 1];
    if (column < 1 || column > static_cast<int>(r.size())) return nullptr;
    const Cell& c = r[column - 1];
    return c.kind == CellKind::kAbsent ? nullptr : &c;
  }
  // The cell to write, made with the row's and column's formats when new.
  // REQUIRES: 1 <= row <= kMaxRows, 1 <= column <= kMaxColumns.
  Cell& At(int row, int column);
  // Reserves room for a row's cells, for writers that know how many come.
  void ReserveRow(int row, int columns);

  void SetNumber(Cell& c, double v) {
    c.kind = CellKind::kNumber;
    c.number = v;
  }
  void SetDate(Cell& c, double serial) {
    c.kind = CellKind::kDate;
    c.number = serial;
  }
  void SetBool(Cell& c, bool v) {
    c.kind = CellKind::kBool;
    c.number = v ? 1 : 0;
  }
  // REQUIRES: text.size() <= kMaxCellText.
  void SetText(Cell& c, std::string_view text) {
    c.kind = CellKind::kText;
    c.text = AddText(text);
  }
  void SetFormula(Cell& c, std::string_view file_text, double value) {
    c.kind = CellKind::kFormula;
    formulas_.push_back({AddText(file_text), value});
    c.text = static_cast<std::uint32_t>(formulas_.size() - 1);
  }
  void Clear(Cell& c) { c.kind = CellKind::kBlank; }

  std::string_view Text(std::uint32_t id) const noexcept {
    const std::uint64_t packed = texts_[id];
    return std::string_view(pool_).substr(packed >> 24, packed & 0xFFFFFF);
  }
  // The same text, zero-terminated (a zero byte inside it ends it there).
  const char* CText(std::uint32_t id) const noexcept { return pool_.data() + (texts_[id] >> 24); }
  // REQUIRES: c.kind == CellKind::kFormula.
  std::string_view FormulaText(const Cell& c) const noexcept {
    return Text(formulas_[c.text].text);
  }
  const char* FormulaCText(const Cell& c) const noexcept { return CText(formulas_[c.text].text); }
  double FormulaValue(const Cell& c) const noexcept { return formulas_[c.text].value; }
  void SetFormulaValue(const Cell& c, double v) noexcept { formulas_[c.text].value = v; }
  // A cell's numeric worth in a sum: numbers, dates and formula values; false otherwise.
  bool NumberOf(const Cell& c, double* out) const noexcept {
    if (c.kind == CellKind::kNumber || c.kind == CellKind::kDate) {
      *out = c.number;
      return true;
    }
    if (c.kind == CellKind::kFormula) {
      *out = FormulaValue(c);
      return true;
    }
    return false;
  }

  // Styles: index 0 is the default style.
  const Style& StyleOf(std::uint32_t index) const noexcept { return styles_[index]; }
  std::size_t style_count() const noexcept { return styles_.size(); }
  std::uint32_t Intern(const Style& s);

  // Applies `change` to the cells of a rectangle (making blank cells where none are), to whole
  // columns or to whole rows (their formats and every cell they hold).
  template <class F>
  void StyleCells(int r1, int c1, int r2, int c2, F change);
  template <class F>
  void StyleColumns(int c1, int c2, F change);
  template <class F>
  void StyleRows(int r1, int r2, F change);

  // Column width in characters, -1 for the default.
  double ColumnWidth(int column) const noexcept {
    return column <= static_cast<int>(columns_.size()) ? columns_[column - 1].width : -1;
  }
  void SetColumnWidth(int column, double width) { Column(column).width = width; }
  std::uint32_t ColumnStyle(int column) const noexcept {
    return column <= static_cast<int>(columns_.size()) ? columns_[column - 1].style : 0;
  }
  int column_info_count() const noexcept { return static_cast<int>(columns_.size()); }
  std::uint32_t RowStyle(int row) const noexcept {
    const auto it = row_styles_.find(row);
    return it == row_styles_.end() ? 0 : it->second;
  }
  const std::unordered_map<int, std::uint32_t>& row_styles() const noexcept { return row_styles_; }
  const std::vector<Cell>& Row(int row) const noexcept { return rows_[row - 1]; }

 private:
  struct ColumnInfo {
    double width = -1;
    std::uint32_t style = 0;
  };
  ColumnInfo& Column(int column) {
    if (column > static_cast<int>(columns_.size())) columns_.resize(column);
    return columns_[column - 1];
  }
  std::uint32_t AddText(std::string_view text) {
    texts_.push_back(static_cast<std::uint64_t>(pool_.size()) << 24 | text.size());
    pool_.append(text);
    pool_.push_back('\0');  // so the file writer can hand the text on without a copy
    return static_cast<std::uint32_t>(texts_.size() - 1);
  }
  template <class F>
  std::uint32_t Changed(std::unordered_map<std::uint32_t, std::uint32_t>& memo, std::uint32_t from,
                        F& change) {
    const auto it = memo.find(from);
    if (it != memo.end()) return it->second;
    Style s = styles_[from];
    change(s);
    return memo[from] = Intern(s);
  }

  std::vector<std::vector<Cell>> rows_;
  int last_column_ = 0;
  std::vector<ColumnInfo> columns_;
  std::unordered_map<int, std::uint32_t> row_styles_;
  std::vector<Style> styles_;
  // The merged style of a new cell, by (row style, column style).
  std::unordered_map<std::uint64_t, std::uint32_t> merged_;
  std::string pool_;
  std::vector<std::uint64_t> texts_;  // offset << 24 | length into pool_
  struct Formula {
    std::uint32_t text;
    double value;
  };
  std::vector<Formula> formulas_;
};

template <class F>
void SheetModel::StyleCells(int r1, int c1, int r2, int c2, F change) {
  std::unordered_map<std::uint32_t, std::uint32_t> memo;
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) {
      Cell& cell = At(r, c);
      if (cell.kind == CellKind::kAbsent) cell.kind = CellKind::kBlank;
      cell.style = Changed(memo, cell.style, change);
    }
}

// Whole rows and columns: where a formatted row crosses a formatted column a cell holds the two
// formats together, as the application makes one there.
template <class F>
void SheetModel::StyleColumns(int c1, int c2, F change) {
  std::unordered_map<std::uint32_t, std::uint32_t> memo;
  for (const auto& [r, style] : row_styles_)
    if (style != 0)
      for (int c = c1; c <= c2; ++c) At(r, c);
  for (int c = c1; c <= c2; ++c) Column(c).style = Changed(memo, Column(c).style, change);
  for (std::vector<Cell>& row : rows_)
    for (int c = c1; c <= c2 && c <= static_cast<int>(row.size()); ++c)
      if (row[c - 1].kind != CellKind::kAbsent)
        row[c - 1].style = Changed(memo, row[c - 1].style, change);
  merged_.clear();
}

template <class F>
void SheetModel::StyleRows(int r1, int r2, F change) {
  std::unordered_map<std::uint32_t, std::uint32_t> memo;
  for (int c = 1; c <= static_cast<int>(columns_.size()); ++c)
    if (columns_[c - 1].style != 0)
      for (int r = r1; r <= r2; ++r) At(r, c);
  for (int r = r1; r <= r2; ++r) {
    row_styles_[r] = Changed(memo, RowStyle(r), change);
    if (r <= last_row())
      for (Cell& cell : rows_[r - 1])
        if (cell.kind != CellKind::kAbsent) cell.style = Changed(memo, cell.style, change);
  }
  merged_.clear();
}

}  // namespace rt::office
