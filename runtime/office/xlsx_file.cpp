// The .xlsx writer: the sheet model handed to libxlsxwriter row by row, in its constant-memory
// mode, since the model already holds every cell and a second copy would double the peak.
#include "runtime/office/internal/xlsx_file.h"

#include <xlsxwriter.h>
#include <unistd.h>  // dup
#include <zip.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "runtime/office/internal/utf8_text.h"
#include "runtime/rtl/safe_file.h"

namespace rt::office {

namespace {

// A workbook given up on is freed, not closed: workbook_close would write the package to the
// temporary name after the file there was discarded, and leave it behind.
struct WorkbookFree {
  void operator()(lxw_workbook* wb) const noexcept {
    if (wb) lxw_workbook_free(wb);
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

// libxlsxwriter does not see every failure of its own temporary files: a folder that fills up
// gave a package whose parts were all empty, reported as written. So the package is read back
// before it may replace anything: it must open as a zip file, and no part may be empty.
std::string CheckPackage(const std::string& path) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string why = std::string("the workbook came out unreadable (") + zip_error_strerror(&e) + ")";
    zip_error_fini(&e);
    return why;
  }
  std::string why;
  const zip_int64_t parts = zip_get_num_entries(z, 0);
  if (parts <= 0) why = "the workbook came out empty";
  for (zip_int64_t i = 0; i < parts && why.empty(); ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE) || st.size == 0)
      why = std::string("a part of the workbook came out empty (") +
            (zip_get_name(z, static_cast<zip_uint64_t>(i), 0) ?: "?") +
            "): its temporary files could not be written";
  }
  zip_discard(z);
  return why;
}

}  // namespace

bool WriteXlsx(const SheetModel& m, const std::string& sheet_name, const std::string& path,
               std::string* error) {
  rt::SafeFile file;
  rt::SafeFileOptions file_options;
  file_options.suffix = ".xlsx";
  if (!file.Open(path, file_options)) {
    *error = file.reason();
    return false;
  }
  auto fail = [&](std::string_view why, int e = 0) {
    file.Fail("write", why, e);
    *error = file.reason();
    return false;
  };
  // libxlsxwriter opens files of its own, by name, and fails on a null handle where it checks
  // none (a process out of descriptors crashed in workbook_close): a few are asked for first.
  {
    int spare[6];
    int got = 0;
    for (; got < 6; ++got)
      if ((spare[got] = ::dup(file.fd())) < 0) break;
    const int e = errno;
    for (int i = 0; i < got; ++i) ::close(spare[i]);
    if (got < 6) return fail(rt::SystemReason(e), e);
  }
  // Its temporary files go beside the target, not to /tmp: a full /tmp must not spoil the
  // workbook, and the target's disk is the one that has to hold the result anyway.
  std::string tmpdir = file.folder();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir.data();
  options.use_zip64 = LXW_TRUE;  // a large export may pass 4 GiB of XML before compression
  std::unique_ptr<lxw_workbook, WorkbookFree> wb(
      workbook_new_opt(file.temp_path().c_str(), &options));
  if (!wb) return fail("the workbook cannot be made");
  lxw_worksheet* ws = workbook_add_worksheet(wb.get(), sheet_name.c_str());
  if (!ws) return fail("the sheet cannot be made (its temporary file cannot be created)");
  Formats formats(wb.get(), m);
  for (int c = 1; c <= m.column_info_count(); ++c) {
    const double width = m.ColumnWidth(c);
    const std::uint32_t style = m.ColumnStyle(c);
    if (width < 0 && style == 0) continue;
    const lxw_error e =
        worksheet_set_column(ws, static_cast<lxw_col_t>(c - 1), static_cast<lxw_col_t>(c - 1),
                             width < 0 ? LXW_DEF_COL_WIDTH : width, formats.Of(style, false));
    if (e != LXW_NO_ERROR) return fail(lxw_strerror(e));
  }
  int last = m.last_row();
  for (const auto& [row, style] : m.row_styles())
    if (style != 0 && row > last) last = row;
  std::string scratch;
  for (int r = 1; r <= last; ++r) {
    const lxw_row_t row = static_cast<lxw_row_t>(r - 1);
    if (const std::uint32_t style = m.RowStyle(r); style != 0) {
      const lxw_error e = worksheet_set_row(ws, row, LXW_DEF_ROW_HEIGHT, formats.Of(style, false));
      if (e != LXW_NO_ERROR) return fail(lxw_strerror(e));
    }
    if (r > m.last_row()) continue;
    const std::vector<Cell>& cells = m.Row(r);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const lxw_error e =
          WriteCell(ws, m, cells[c], row, static_cast<lxw_col_t>(c), formats, scratch);
      if (e != LXW_NO_ERROR) return fail(lxw_strerror(e));
    }
  }
  const lxw_error closed = workbook_close(wb.release());
  if (closed != LXW_NO_ERROR) return fail(lxw_strerror(closed));
  if (const std::string why = CheckPackage(file.temp_path()); !why.empty()) return fail(why);
  if (!file.Commit()) {
    *error = file.reason();
    return false;
  }
  return true;
}

}  // namespace rt::office
