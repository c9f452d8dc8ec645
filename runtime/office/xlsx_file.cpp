// The .xlsx writer: the sheet model handed to libxlsxwriter row by row, in its constant-memory
// mode, since the model already holds every cell and a second copy would double the peak.
#include "runtime/office/internal/xlsx_file.h"

#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "runtime/office/internal/file_place.h"
#include "runtime/office/internal/utf8_text.h"

namespace rt::office {

namespace {

// Closes the workbook when WriteXlsx leaves early. The normal path releases the pointer first,
// because it needs the result of workbook_close, which a deleter cannot hand back.
struct WorkbookCloser {
  void operator()(lxw_workbook* wb) const noexcept {
    if (wb) workbook_close(wb);
  }
};

// Maps the model's line code to the library's border constant. A code outside the listed kinds
// gives no border.
std::uint8_t BorderKind(std::int8_t line) {
  switch (static_cast<Line>(line)) {
    case Line::kThin:
      return LXW_BORDER_THIN;
    case Line::kMedium:
      return LXW_BORDER_MEDIUM;
    case Line::kThick:
      return LXW_BORDER_THICK;
    case Line::kHair:
      return LXW_BORDER_HAIR;
    case Line::kDashed:
      return LXW_BORDER_DASHED;
    case Line::kMediumDashed:
      return LXW_BORDER_MEDIUM_DASHED;
    case Line::kDotted:
      return LXW_BORDER_DOTTED;
    case Line::kDouble:
      return LXW_BORDER_DOUBLE;
    case Line::kDashDot:
      return LXW_BORDER_DASH_DOT;
    default:
      return LXW_BORDER_NONE;
  }
}

// The formats of the sheet's styles, made when first used; a date in a cell without a number
// format shows as yyyy-mm-dd.
class Formats {
 public:
  // Both caches get one empty slot per style, so a style number must be below style_count() to
  // index them.
  Formats(lxw_workbook* wb, const SheetModel& sheet)
      : wb_(wb),
        sheet_(sheet),
        plain_(sheet.style_count(), nullptr),
        dated_(sheet.style_count(), nullptr) {}

  // Gives the format for a style, building it on first use. Dates have a cache of their own
  // because one style can need two formats: style 3 without a number format stays general for a
  // number but gets yyyy-mm-dd for a date. The workbook owns the formats, so the cached pointers
  // are good only until it is closed.
  lxw_format* Of(std::uint32_t style, bool date) {
    std::vector<lxw_format*>& cache = date ? dated_ : plain_;
    if (cache[style]) return cache[style];
    const Style& s = sheet_.StyleOf(style);
    const bool needs_date = date && s.number_format.empty();
    // Style 0 adds nothing to a cell, and a null format means the library's default. A date in
    // style 0 still goes on, as it needs the date format.
    if (style == 0 && !needs_date) return nullptr;
    lxw_format* f = workbook_add_format(wb_);
    if (!s.number_format.empty()) format_set_num_format(f, s.number_format.c_str());
    if (needs_date) format_set_num_format(f, "yyyy-mm-dd");
    switch (static_cast<HAlign>(s.halign)) {
      case HAlign::kLeft:
        format_set_align(f, LXW_ALIGN_LEFT);
        break;
      case HAlign::kCenter:
        format_set_align(f, LXW_ALIGN_CENTER);
        break;
      case HAlign::kRight:
        format_set_align(f, LXW_ALIGN_RIGHT);
        break;
      default:
        break;
    }
    if (s.wrap == 1) format_set_text_wrap(f);
    if (s.bold == 1) format_set_bold(f);
    if (s.border[kEdgeLeft] > 0) format_set_left(f, BorderKind(s.border[kEdgeLeft]));
    if (s.border[kEdgeTop] > 0) format_set_top(f, BorderKind(s.border[kEdgeTop]));
    if (s.border[kEdgeBottom] > 0) format_set_bottom(f, BorderKind(s.border[kEdgeBottom]));
    if (s.border[kEdgeRight] > 0) format_set_right(f, BorderKind(s.border[kEdgeRight]));
    return cache[style] = f;
  }

 private:
  lxw_workbook* wb_;
  const SheetModel& sheet_;
  std::vector<lxw_format*> plain_, dated_;
};

// Writes one cell by its kind and passes on the library's error code; r and col count from 0.
lxw_error WriteCell(lxw_worksheet* ws, const SheetModel& m, const Cell& c, lxw_row_t r,
                    lxw_col_t col, Formats& formats, std::string& scratch) {
  switch (c.kind) {
    case CellKind::kNumber:
      return worksheet_write_number(ws, r, col, c.number, formats.Of(c.style, false));
    case CellKind::kDate:
      // A date goes out as a plain number; only its format makes it show as a date.
      return worksheet_write_number(ws, r, col, c.number, formats.Of(c.style, true));
    case CellKind::kBool:
      return worksheet_write_boolean(ws, r, col, c.number != 0, formats.Of(c.style, false));
    case CellKind::kText: {
      const std::string_view t = m.Text(c.text);
      if (IsValidUtf8(t))
        return worksheet_write_string(ws, r, col, m.CText(c.text), formats.Of(c.style, false));
      // The repaired text lives in the caller's string, so its buffer can be reused from cell to
      // cell.
      scratch = RepairUtf8(t);
      return worksheet_write_string(ws, r, col, scratch.c_str(), formats.Of(c.style, false));
    }
    case CellKind::kFormula:
      // The model's stored value is written beside the formula, so a reader that does not
      // recalculate still has a result to show.
      return worksheet_write_formula_num(ws, r, col, m.FormulaCText(c), formats.Of(c.style, false),
                                         m.FormulaValue(c));
    case CellKind::kBlank:
      // An empty cell matters only for its style, so an unstyled one is left out of the file.
      if (c.style == 0) return LXW_NO_ERROR;
      return worksheet_write_blank(ws, r, col, formats.Of(c.style, false));
    default:
      return LXW_NO_ERROR;
  }
}

}  // namespace

bool WriteXlsx(const SheetModel& m, const std::string& sheet_name, const std::string& path,
               std::string* error) {
  namespace fs = std::filesystem;
  // The workbook is built under a temporary name; path itself is first touched by PutInPlace,
  // after a successful close.
  const std::string temp = TemporaryBeside(path);
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;  // a large export may pass 4 GiB of XML before compression
  std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new_opt(temp.c_str(), &options));
  if (!wb) {
    *error = "the workbook cannot be made";
    return false;
  }
  lxw_worksheet* ws = workbook_add_worksheet(wb.get(), sheet_name.c_str());
  if (!ws) {
    *error = "the sheet cannot be made";
    return false;
  }
  Formats formats(wb.get(), m);
  // Model columns count from 1 and the library's from 0, so column 1 becomes 0.
  for (int c = 1; c <= m.column_info_count(); ++c) {
    const double width = m.ColumnWidth(c);
    const std::uint32_t style = m.ColumnStyle(c);
    // A negative width means none was set. With a style the column is still written, at the
    // default width.
    if (width < 0 && style == 0) continue;
    worksheet_set_column(ws, static_cast<lxw_col_t>(c - 1), static_cast<lxw_col_t>(c - 1),
                         width < 0 ? LXW_DEF_COL_WIDTH : width, formats.Of(style, false));
  }
  // Styled rows may lie below the last row with cells. With cells up to row 5 and a style on row
  // 9, the loop runs to 9, and rows 6 to 9 get at most a row format.
  int last = m.last_row();
  for (const auto& [row, style] : m.row_styles())
    if (style != 0 && row > last) last = row;
  std::string scratch;
  // Rows must go out in ascending order: in constant-memory mode the library flushes a row once a
  // later one begins and cannot return to it.
  for (int r = 1; r <= last; ++r) {
    const lxw_row_t row = static_cast<lxw_row_t>(r - 1);
    if (const std::uint32_t style = m.RowStyle(r); style != 0)
      worksheet_set_row(ws, row, LXW_DEF_ROW_HEIGHT, formats.Of(style, false));
    if (r > m.last_row()) continue;
    const std::vector<Cell>& cells = m.Row(r);
    // Unlike rows and column settings, the cell index already counts from 0.
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const lxw_error e =
          WriteCell(ws, m, cells[c], row, static_cast<lxw_col_t>(c), formats, scratch);
      if (e != LXW_NO_ERROR) {
        *error = lxw_strerror(e);
        return false;
      }
    }
  }
  // Ownership is given up before the call because workbook_close frees the workbook even when it
  // fails; the deleter would otherwise close it twice.
  const lxw_error closed = workbook_close(wb.release());
  std::error_code ec;
  if (closed != LXW_NO_ERROR) {
    // The removal's own result is ignored, so the caller gets the error from closing.
    fs::remove(temp, ec);
    *error = lxw_strerror(closed);
    return false;
  }
  return PutInPlace(temp, path, error);
}

}  // namespace rt::office
