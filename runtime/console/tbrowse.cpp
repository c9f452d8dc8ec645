// The browse: configuration (widths from the first row), row movement through the data
// source's blocks, column panning, and drawing on the console's screen.
#include "runtime/console/tbrowse.h"

#include <algorithm>

#include "runtime/console/color.h"
#include "runtime/console/console.h"
#include "runtime/console/internal/format.h"
#include "runtime/console/screen.h"
#include "runtime/console/tbcolumn.h"
#include "runtime/core/array.h"
#include "runtime/core/no_destructor.h"

namespace rt {

namespace {

// The browse shows a window of rows read through a skip block that moves the data source and
// reports how far it got. Movement methods first call Prepare or PrepareRows, which configure the
// columns and refill the cached rows when these are out of date, then move the source or the
// column cursor. Between calls the source is expected to stand on the row shown at row_pos_, and
// the row arithmetic depends on that. Drawing is left to Stabilize, except that Hilite and
// DeHilite redraw a stable browse at once. The class table at the end maps message names to these
// methods.
int IntOf(const Value& v, int fallback) {
  return v.IsNumeric() ? static_cast<int>(v.AsInt()) : fallback;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  // Empty text gives no lines at all, not one empty line, so a column without a heading reserves
  // no screen row.
  if (text.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    // Empty pieces count as lines: "A;" gives "A" and "", which lifts the heading by one row.
    std::size_t semi = text.find(';', start);
    lines.emplace_back(text.substr(start, semi == std::string_view::npos ? text.npos : semi - start));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return lines;
}

int WidestLine(const std::vector<std::string>& lines) {
  int w = 0;
  for (const std::string& l : lines) w = std::max(w, DisplayWidth(l));
  return w;
}

// The cells a column needs for a value's text: its display width, and at least one cell per
// character. Text padded to a count of characters (as a query pads its values) then fits its
// column whatever the first row holds: a first value with 6 combining marks among its 30
// characters shows in 24 cells, and would have cut every other row's 30 to 24.
int TextWidth(std::string_view text) {
  return std::max(DisplayWidth(text), static_cast<int>(DisplayChars(text).size()));
}

// `text` repeated to fill exactly `width` cells (a separator line).
std::string RepeatToWidth(std::string_view text, int width) {
  std::string out;
  if (text.empty()) return std::string(static_cast<std::size_t>(std::max(width, 0)), ' ');
  int w = 0;
  // Text made only of marks has width 0; counting it as at least 1 lets the loop below end.
  const int unit = std::max(1, DisplayWidth(text));
  while (w + unit <= width) {
    out += text;
    w += unit;
  }
  // The rest is filled with a cut copy: "ab" over 5 cells gives "abab" and then "a".
  return out + PadToWidth(text, width - w);
}

// Writes text at row/x clipped to column `limit` (inclusive).
void PutClipped(Screen& screen, int row, int x, int limit, std::string_view text, int attr) {
  // The limit is inclusive, so x == limit still leaves one cell to write.
  if (x > limit) return;
  screen.Write(row, x, CutToWidth(text, limit - x + 1), attr);
}

// Reads the members of a TBColumn directly; any other object, and names not listed here, are asked
// by message, so a column need not be a TBColumn.
Value Field(const Value& column, std::string_view name) {
  if (auto* col = dynamic_cast<TBColumn*>(column.object())) {
    if (name == "block") return col->block;
    if (name == "picture") return col->picture;
    if (name == "heading") return col->heading;
    if (name == "footing") return col->footing;
    if (name == "colSep") return col->colSep;
    if (name == "width") return col->width;
    if (name == "headSep") return col->headSep;
    if (name == "footSep") return col->footSep;
  }
  return Send(column, name);
}

}  // namespace

Ref<TBrowse> TBrowse::New(int top, int left, int bottom, int right) {
  Ref<TBrowse> b = MakeRef<TBrowse>();
  b->nTop = top;
  b->nLeft = left;
  b->nBottom = bottom;
  b->nRight = right;
  return b;
}

// ---- columns --------------------------------------------------------------------------------

TBrowse& TBrowse::AddColumn(const Value& column) {
  Column c;
  c.object = column;
  columns_.push_back(std::move(c));
  // Only marks the work: widths are measured by the next call that goes through Prepare, when the
  // source stands on the row to measure from.
  configured_ = false;
  return *this;
}

TBrowse& TBrowse::InsColumn(int pos, const Value& column) {
  // Positions out of range are moved to the nearest end instead of refused: 0 inserts in front,
  // and anything past the last column appends.
  pos = std::clamp(pos, 1, ColCount() + 1);
  Column c;
  c.object = column;
  columns_.insert(columns_.begin() + (pos - 1), std::move(c));
  configured_ = false;
  return *this;
}

Value TBrowse::DelColumn(int pos) {
  if (pos < 1 || pos > ColCount()) return Value();
  Value old = columns_[pos - 1].object;
  columns_.erase(columns_.begin() + (pos - 1));
  // The column cursor and the left visible column may now point past the end; ConfigureNow puts
  // both right before they are used.
  configured_ = false;
  return old;
}

Value TBrowse::GetColumn(int pos) const {
  if (pos < 1 || pos > ColCount()) return Value();
  return columns_[pos - 1].object;
}

Value TBrowse::SetColumn(int pos, const Value& column) {
  if (pos < 1 || pos > ColCount()) return Value();
  Value old = columns_[pos - 1].object;
  columns_[pos - 1].object = column;
  configured_ = false;
  return old;
}

TBrowse& TBrowse::SetWidthsFromRows(int max_width) {
  // Zero or less switches fitting off.
  fit_width_ = std::max(0, max_width);
  // The two width modes fill different fields of the cached cells, so the columns are configured
  // anew, which also discards the rows.
  configured_ = false;
  stable_ = false;
  return *this;
}

int TBrowse::ColWidth(int pos) const noexcept {
  // Gives the stored width without configuring first, so a column added since then has not been
  // measured. 0 also stands for a column that is not shown.
  if (pos < 1 || pos > ColCount()) return 0;
  return columns_[pos - 1].width;
}

// ---- configuration --------------------------------------------------------------------------

int TBrowse::Skip(int n) {
  if (n == 0) return 0;
  Value moved = EVAL(skipBlock, Value(n));
  return IntOf(moved, 0);
}

void TBrowse::ConfigureNow() {
  // Runtime rule: a column's width is fixed from the row current at configuration: the widest
  // of its heading lines and the first value's text; a first value of another type (NIL, an
  // array) makes a column that is never shown.
  UpdateSeps();
  for (Column& c : columns_) {
    c.block = Field(c.object, "block");
    c.picture = Field(c.object, "picture");
    Value heading = Field(c.object, "heading");
    Value footing = Field(c.object, "footing");
    c.heading = SplitLines(heading.AsStringView());
    c.footing = SplitLines(footing.AsStringView());
    // Evaluated on the source's current row, so the row it stands on at this moment decides the
    // widths.
    Value first = c.block.IsBlock() ? Eval(c.block) : Value();
    c.cell_width = internal::IsShownType(first) ? TextWidth(internal::CellText(first, c.picture)) : 0;
    Value width = Field(c.object, "width");
    if (fit_width_ > 0) {
      // Set from the rows once they are read; every column is shown.
      c.width = c.cell_width = std::max({1, WidestLine(c.heading), WidestLine(c.footing)});
    } else if (width.IsNumeric() && width.AsInt() > 0) {
      c.width = static_cast<int>(width.AsInt());
      // A column narrower than its first value cuts the cells; a wider one keeps the cells at the
      // value's width and leaves room for alignment.
      c.cell_width = std::min(c.cell_width, c.width);
    } else if (!internal::IsShownType(first)) {
      c.width = 0;
    } else {
      // With a first value of 5 cells under an 8-cell heading the column is 8 wide, but its cells
      // stay 5; FetchRow places them within the 8.
      c.width = std::max({c.cell_width, WidestLine(c.heading), WidestLine(c.footing)});
    }
  }
  configured_ = true;
  // Cached rows hold text cut to the former widths and one cell per former column, so they must be
  // read again.
  rows_valid_ = false;
  // A cursor out of range or on a hidden column moves to the first shown one, or to 1 when there
  // is none. The range tests come first because they guard the index.
  if (col_pos_ < 1 || col_pos_ > ColCount() || (ColCount() > 0 && columns_[col_pos_ - 1].width == 0))
    col_pos_ = std::max(NextShown(0, 1), 1);
  if (left_visible_ < 1 || left_visible_ > ColCount() ||
      (ColCount() > 0 && columns_[left_visible_ - 1].width == 0))
    left_visible_ = std::max(NextShown(0, 1), 1);
  // Needs the widths and separators set above, as visibility is worked out from both.
  if (!IsVisible(col_pos_)) ShowEndingAt(col_pos_);
}

// Uses the heading and footing lines split by ConfigureNow, so the columns must be configured
// first. Top 2, bottom 20, one heading line and a heading separator put the data at row 4 and
// leave 17 rows.
TBrowse::Geometry TBrowse::ComputeGeometry() const {
  Geometry g;
  // One separator line is reserved when the browse or any single column has one.
  bool any_head_sep = !headSep.AsStringView().empty();
  bool any_foot_sep = !footSep.AsStringView().empty();
  for (const Column& c : columns_) {
    g.heading_lines = std::max(g.heading_lines, static_cast<int>(c.heading.size()));
    g.footing_lines = std::max(g.footing_lines, static_cast<int>(c.footing.size()));
    if (!Field(c.object, "headSep").AsStringView().empty()) any_head_sep = true;
    if (!Field(c.object, "footSep").AsStringView().empty()) any_foot_sep = true;
  }
  g.head_sep = any_head_sep;
  g.foot_sep = any_foot_sep;
  int top = IntOf(nTop, 0), bottom = IntOf(nBottom, 0);
  g.data_top = top + g.heading_lines + (g.head_sep ? 1 : 0);
  int data_bottom = bottom - g.footing_lines - (g.foot_sep ? 1 : 0);
  // Headings and footings taller than the window leave 0 rows, a case the row methods have to
  // allow for.
  g.row_count = std::max(0, data_bottom - g.data_top + 1);
  return g;
}

int TBrowse::RowCount() {
  // Prepare picks up a window size assigned since the last call.
  Prepare();
  return row_count_;
}

// ---- rows -----------------------------------------------------------------------------------

void TBrowse::FetchRow(int index) {
  // Cell here is the browse's own, holding ready text and an offset, not the screen's cell.
  std::vector<Cell>& row = rows_[index];
  row.assign(columns_.size(), Cell{});
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const Column& c = columns_[i];
    // The blocks of hidden columns are not evaluated for the rows.
    if (c.width == 0) continue;
    Value v = c.block.IsBlock() ? Eval(c.block) : Value();
    Cell& cell = row[i];
    if (fit_width_ > 0) {
      cell.blank = false;
      // The full text is kept because the width is not known until all rows are read; FitToRows
      // cuts it and sets the offset.
      cell.full = internal::IsShownType(v) ? internal::CellText(v, c.picture) : std::string();
      cell.align = v.IsNumeric() ? 'r' : v.IsLogical() ? 'c' : 'l';
      // A number without the blanks its picture pads it with: the column fits the widest.
      if (v.IsNumeric()) cell.full.erase(0, cell.full.find_first_not_of(' '));
      continue;
    }
    if (!internal::IsShownType(v)) {
      // Blanks as wide as the cell, so the highlight still has something to cover.
      cell.text = std::string(static_cast<std::size_t>(c.cell_width), ' ');
      continue;
    }
    // Runtime rule: the cell keeps the first row's width: longer text is cut, shorter padded;
    // numbers align right, logicals in the middle, the rest left.
    cell.text = PadToWidth(internal::CellText(v, c.picture), c.cell_width);
    cell.blank = false;
    // In an 8-cell column with 5-cell values the room is 3: numbers start at offset 3, logicals at
    // 1, text at 0.
    int room = c.width - c.cell_width;
    cell.offset = v.IsNumeric() ? room : v.IsLogical() ? room / 2 : 0;
  }
}

// Fills the window around the current row, wanting it on screen row `cursor_row`; with fewer
// rows above, the cursor goes up. Rows past the end stay empty.
void TBrowse::Refresh(int cursor_row) {
  rows_.assign(static_cast<std::size_t>(row_count_), {});
  filled_ = 0;
  // Without data rows the source is not moved, and row_pos_ keeps its value.
  if (row_count_ == 0) {
    rows_valid_ = true;
    return;
  }
  cursor_row = std::clamp(cursor_row, 1, row_count_);
  // Wanting row 5, it asks for 4 rows up. If only 2 exist, back is 2 and the cursor ends on row 3.
  int back = -Skip(-(cursor_row - 1));
  // Keeps row_pos_ inside the window even when the block reports an odd count.
  back = std::clamp(back, 0, cursor_row - 1);
  row_pos_ = back + 1;
  FetchRow(0);
  filled_ = 1;
  while (filled_ < row_count_ && Skip(1) == 1) FetchRow(filled_++);
  // The source now stands on the last row read. With 10 rows filled and the cursor on 3 it goes
  // back 7, returning to the current row.
  Skip(row_pos_ - filled_);
  rows_valid_ = true;
  refresh_current_ = false;
}

// Shifts the window's rows up by `by` (down when negative); the new row is read by the caller.
void TBrowse::ScrollRows(int by) {
  if (by > 0) {
    // The top row wraps round to the bottom, where the caller overwrites it. filled_ stays, as
    // Down scrolls only from the last window row.
    std::rotate(rows_.begin(), rows_.begin() + by, rows_.end());
  } else {
    std::rotate(rows_.rbegin(), rows_.rbegin() - by, rows_.rend());
    // Here by is negative, so the count grows: scrolling down by 1 with 3 of 10 rows filled gives
    // 4, and a full window stays full.
    filled_ = std::min(filled_ - by, row_count_);
  }
}

TBrowse& TBrowse::Down() {
  // The rows must be current before the source moves, since a refill starts from the row it stands
  // on.
  PrepareRows();
  stable_ = false;
  hit_top_ = false;
  // At the end neither source nor cursor moves; only the flag tells the caller.
  if (Skip(1) != 1) {
    hit_bottom_ = true;
    return *this;
  }
  hit_bottom_ = false;
  if (row_pos_ < row_count_) {
    ++row_pos_;
    // The source had a row beyond those read into the window, for instance one added since the
    // last refill, so it is read now.
    if (row_pos_ > filled_) {
      FetchRow(row_pos_ - 1);
      filled_ = row_pos_;
    }
  } else if (row_count_ > 0) {
    ScrollRows(1);
    FetchRow(row_count_ - 1);
  }
  return *this;
}

TBrowse& TBrowse::Up() {
  PrepareRows();
  stable_ = false;
  hit_bottom_ = false;
  if (Skip(-1) != -1) {
    hit_top_ = true;
    return *this;
  }
  hit_top_ = false;
  if (row_pos_ > 1) {
    --row_pos_;
  } else if (row_count_ > 0) {
    // Already on the top line: the window shifts down and the new row is read into the freed first
    // slot.
    ScrollRows(-1);
    FetchRow(0);
  }
  return *this;
}

TBrowse& TBrowse::PageDown() {
  PrepareRows();
  stable_ = false;
  hit_top_ = false;
  // The source is moved first, so both branches below start with it on the new current row.
  int moved = Skip(row_count_);
  if (moved <= 0) {
    hit_bottom_ = true;
    return *this;
  }
  hit_bottom_ = false;
  // A short move met the end. From row 4 with 3 rows moved and 10 filled, the cursor just goes to
  // row 7 and nothing is read again.
  if (moved < row_count_ && row_pos_ + moved <= filled_) {
    row_pos_ += moved;  // the last row was already on the screen
  } else {
    // A full page keeps the cursor on its screen row; a short one puts it on the last, and Refresh
    // fills in the rows above.
    Refresh(moved < row_count_ ? row_count_ : row_pos_);
  }
  return *this;
}

TBrowse& TBrowse::PageUp() {
  PrepareRows();
  stable_ = false;
  hit_bottom_ = false;
  int moved = -Skip(-row_count_);
  if (moved <= 0) {
    hit_top_ = true;
    return *this;
  }
  hit_top_ = false;
  // The mirror of PageDown: a short move whose target is still in the window only moves the
  // cursor, as from row 4 up 3 to row 1.
  if (moved < row_count_ && row_pos_ - moved >= 1) {
    row_pos_ -= moved;
  } else {
    Refresh(moved < row_count_ ? 1 : row_pos_);
  }
  return *this;
}

TBrowse& TBrowse::GoTop() {
  // Prepare is enough here: the rows are read again in any case, so refilling them beforehand
  // would be wasted.
  Prepare();
  stable_ = false;
  hit_top_ = hit_bottom_ = false;
  Eval(goTopBlock);
  Refresh(1);
  return *this;
}

TBrowse& TBrowse::GoBottom() {
  Prepare();
  stable_ = false;
  hit_top_ = hit_bottom_ = false;
  Eval(goBottomBlock);
  // Asks for the last window row; with 3 rows of data in a window of 10, Refresh puts the cursor
  // on row 3.
  Refresh(row_count_);
  return *this;
}

TBrowse& TBrowse::SetRowPos(int row) {
  PrepareRows();
  // Limited to rows that hold data, so the cursor cannot land on the empty part of the window.
  row = std::clamp(row, 1, std::max(1, filled_));
  // Moves the source by the same distance as the cursor, to keep the two on one row.
  Skip(row - row_pos_);
  row_pos_ = row;
  stable_ = false;
  return *this;
}

// ---- columns: panning -----------------------------------------------------------------------

int TBrowse::Width() const noexcept { return IntOf(nRight, 0) - IntOf(nLeft, 0) + 1; }

// Searches from beside `from`, which may be 0 or ColCount() + 1 to begin outside either end.
// Returns 0 when no shown column lies that way; step must not be 0.
int TBrowse::NextShown(int from, int step) const noexcept {
  for (int c = from + step; c >= 1 && c <= ColCount(); c += step)
    if (columns_[c - 1].width > 0) return c;
  return 0;
}

std::vector<int> TBrowse::VisibleFrom(int left) const {
  std::vector<int> visible;
  int used = 0, width = Width();
  for (int c = left; c >= 1 && c <= ColCount(); ++c) {
    const Column& col = columns_[c - 1];
    if (col.width == 0) continue;
    // A separator belongs to the column on its right, so the first visible column needs none.
    int need = col.width + (visible.empty() ? 0 : DisplayWidth(col.sep));
    // The first column is taken even when wider than the window, so there is something to show;
    // drawing clips it. In 20 cells, widths 8, 8 and 5 with 1-cell separators use 8, 17, then 23,
    // so two fit.
    if (!visible.empty() && used + need > width) break;
    visible.push_back(c);
    used += need;
  }
  return visible;
}

int TBrowse::RightVisible() const noexcept {
  std::vector<int> v = VisibleFrom(left_visible_);
  return v.empty() ? 0 : v.back();
}

bool TBrowse::IsVisible(int col) const {
  std::vector<int> v = VisibleFrom(left_visible_);
  return std::find(v.begin(), v.end(), col) != v.end();
}

// Runtime rule (panning): the column, then as many columns to its left as fit, then any further
// columns to its right that still fit.
void TBrowse::ShowEndingAt(int col) {
  if (col < 1 || col > ColCount()) return;
  int left = col;
  while (true) {
    int prev = NextShown(left, -1);
    if (prev == 0) break;
    // With widths 8, 8 and 5 in 20 cells, ending at column 3: starting at 2 needs 14 and still
    // shows it, but starting at 1 does not, so 2 becomes the left column.
    std::vector<int> v = VisibleFrom(prev);
    if (std::find(v.begin(), v.end(), col) == v.end()) break;
    left = prev;
  }
  left_visible_ = left;
}

// The mirror of ShowEndingAt for moves to the left: the column first, columns to its right,
// then columns to its left while everything still fits.
void TBrowse::ShowStartingAt(int col) {
  if (col < 1 || col > ColCount()) return;
  left_visible_ = col;
  std::vector<int> v = VisibleFrom(col);
  int last = v.empty() ? col : v.back();
  // More columns wait on the right, so the window is already full. Otherwise there may be free
  // space, and the call below draws in columns from the left.
  if (NextShown(last, 1) != 0) return;
  ShowEndingAt(last);
}

TBrowse& TBrowse::SetColPos(int col) {
  Prepare();
  // A position out of range or a hidden column is ignored, leaving cursor and stable state as they
  // were.
  if (col < 1 || col > ColCount() || columns_[col - 1].width == 0) return *this;
  col_pos_ = col;
  if (!IsVisible(col)) ShowEndingAt(col);
  stable_ = false;
  return *this;
}

TBrowse& TBrowse::Right() {
  Prepare();
  stable_ = false;
  int next = NextShown(col_pos_, 1);
  if (next == 0) return *this;
  col_pos_ = next;
  // Pans only when needed, so moving among visible columns leaves the window where it is.
  if (!IsVisible(next)) ShowEndingAt(next);
  return *this;
}

TBrowse& TBrowse::Left() {
  Prepare();
  stable_ = false;
  int prev = NextShown(col_pos_, -1);
  if (prev == 0) return *this;
  col_pos_ = prev;
  if (!IsVisible(prev)) ShowStartingAt(prev);
  return *this;
}

TBrowse& TBrowse::Home() {
  Prepare();
  stable_ = false;
  std::vector<int> v = VisibleFrom(left_visible_);
  // Moves within the columns now on screen; PanHome is the one that goes to the first column of
  // all.
  if (!v.empty()) col_pos_ = v.front();
  return *this;
}

TBrowse& TBrowse::End() {
  Prepare();
  stable_ = false;
  std::vector<int> v = VisibleFrom(left_visible_);
  if (!v.empty()) col_pos_ = v.back();
  return *this;
}

TBrowse& TBrowse::PanHome() {
  Prepare();
  stable_ = false;
  int first = NextShown(0, 1);
  if (first == 0) return *this;
  col_pos_ = first;
  if (!IsVisible(first)) ShowStartingAt(first);
  return *this;
}

TBrowse& TBrowse::PanEnd() {
  Prepare();
  stable_ = false;
  // Starting one past the end lets the last column itself be found, while hidden ones are passed
  // over.
  int last = NextShown(ColCount() + 1, -1);
  if (last == 0) return *this;
  col_pos_ = last;
  if (!IsVisible(last)) ShowEndingAt(last);
  return *this;
}

TBrowse& TBrowse::PanLeft() {
  Prepare();
  stable_ = false;
  int prev = NextShown(left_visible_, -1);
  if (prev == 0) return *this;
  left_visible_ = prev;
  std::vector<int> v = VisibleFrom(prev);
  // Panning left may push columns off the right side; the cursor then moves to the last one still
  // visible.
  if (!v.empty() && col_pos_ > v.back()) col_pos_ = v.back();
  return *this;
}

TBrowse& TBrowse::PanRight() {
  Prepare();
  stable_ = false;
  if (NextShown(RightVisible(), 1) == 0) return *this;  // the last column is already shown
  int next = NextShown(left_visible_, 1);
  if (next == 0) return *this;
  left_visible_ = next;
  // The former left column has gone off screen, and a cursor on it moves to the new left one.
  if (col_pos_ < next) col_pos_ = next;
  return *this;
}

// ---- stabilisation and drawing -------------------------------------------------------------

TBrowse& TBrowse::RefreshAll() {
  // Nothing is read yet; the next call of PrepareRows refills the window around the row the source
  // then stands on.
  rows_valid_ = false;
  stable_ = false;
  return *this;
}

TBrowse& TBrowse::RefreshCurrent() {
  // Stabilize does the reading, so it applies to the row that is current by then. A full Refresh
  // clears the request, having read that row anyway.
  refresh_current_ = true;
  stable_ = false;
  return *this;
}

TBrowse& TBrowse::Configure() {
  configured_ = false;
  stable_ = false;
  return *this;
}

TBrowse& TBrowse::Invalidate() {
  // Leaves the cached rows valid: the next Stabilize draws them without reading the source again.
  stable_ = false;
  return *this;
}

TBrowse& TBrowse::Hilite() {
  hilite_ = true;
  // On an unstable browse only the flag changes, and the next Stabilize shows it.
  if (stable_) Draw();
  return *this;
}

TBrowse& TBrowse::DeHilite() {
  hilite_ = false;
  if (stable_) Draw();
  return *this;
}

// Window bounds and separators are plain members that can be assigned without notice, so they are
// examined again on each call.
void TBrowse::Prepare() {
  if (!configured_) ConfigureNow();
  UpdateSeps();
  Geometry g = ComputeGeometry();
  if (g.row_count != row_count_) {
    row_count_ = g.row_count;
    // The cache is sized by row count, so a change of height means reading the rows again.
    rows_valid_ = false;
  }
}

void TBrowse::PrepareRows() {
  Prepare();
  if (!rows_valid_) Refresh(row_pos_);
}

void TBrowse::UpdateSeps() {
  for (Column& c : columns_) {
    Value sep = Field(c.object, "colSep");
    // A column's own separator wins when it is a string, even an empty one; otherwise the browse's
    // is used.
    c.sep = sep.IsString() ? sep.AsString() : colSep.AsString();
  }
}

void TBrowse::FitToRows() {
  // No column may be wider than the window, whatever maximum was set, and none narrower than 1.
  const int most = std::max(1, std::min(fit_width_, Width()));
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    Column& c = columns_[i];
    // Starts from the headings again, not from the last width, so columns can shrink as well as
    // grow when other rows come into the window.
    int w = std::max({1, WidestLine(c.heading), WidestLine(c.footing)});
    for (int r = 0; r < filled_; ++r)
      if (i < rows_[r].size()) w = std::max(w, TextWidth(rows_[r][i].full));
    c.width = c.cell_width = std::min(w, most);
    for (int r = 0; r < filled_; ++r) {
      if (i >= rows_[r].size()) continue;
      Cell& cell = rows_[r][i];
      int shown = 0;
      // Cut from the full text, so a later, wider fit loses nothing.
      cell.text = std::string(CutToWidth(cell.full, c.width, &shown));
      // Text showing 4 cells in a column of 10 leaves 6: offset 6 for right alignment, 3 for
      // centred.
      const int room = c.width - shown;
      cell.offset = cell.align == 'r' ? room : cell.align == 'c' ? room / 2 : 0;
    }
  }
}

bool TBrowse::Stabilize() {
  PrepareRows();
  // The source stands on the cursor's row, so that single row can be read without moving it.
  if (refresh_current_ && row_pos_ <= filled_) {
    FetchRow(row_pos_ - 1);
    refresh_current_ = false;
  }
  if (fit_width_ > 0) FitToRows();
  // Fitting may have widened columns and pushed the current one out, so this check has to come
  // after it and before drawing.
  if (!IsVisible(col_pos_)) ShowEndingAt(col_pos_);
  Draw();
  stable_ = true;
  // All work is done in one call, so a caller looping until true stops after the first.
  return true;
}

TBrowse& TBrowse::ForceStable() {
  Stabilize();
  return *this;
}

void TBrowse::Draw() {
  Console& con = CurrentConsole();
  Screen& screen = con.screen();
  ColorList colors(colorSpec.IsString() ? colorSpec.AsStringView() : con.colors());
  const int standard = colors.At(0, con.standard_attr());
  const int enhanced = colors.At(1, con.enhanced_attr());
  const int left = IntOf(nLeft, 0), right = IntOf(nRight, 0);
  const int top = IntOf(nTop, 0), bottom = IntOf(nBottom, 0);
  Geometry g = ComputeGeometry();

  // Visible columns and their x positions; the free space is split around them.
  std::vector<int> visible = VisibleFrom(left_visible_);
  std::vector<int> xs;
  int used = 0;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const Column& c = columns_[visible[i] - 1];
    if (i > 0) used += DisplayWidth(c.sep);
    // The position is taken after the separator's width is added, so xs holds where the column's
    // own cells begin.
    xs.push_back(used);
    used += c.width;
  }
  // With 71 of 80 cells used the margin is 4, and the odd cell stays on the right. A column wider
  // than the window gives margin 0.
  const int margin = std::max(0, (Width() - used) / 2);
  for (int& x : xs) x += left + margin;

  // Clears the whole rectangle first; margins, empty rows and blank heading lines then need no
  // drawing of their own.
  screen.Fill(top, left, bottom, right, standard);
  // Headings: single-line headings sit on the last heading line, all left-aligned.
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const Column& c = columns_[visible[i] - 1];
    // With 2 heading lines in all, a one-line heading starts at top + 1. Footings start at their
    // first line instead.
    int first_line = top + g.heading_lines - static_cast<int>(c.heading.size());
    for (std::size_t k = 0; k < c.heading.size(); ++k)
      PutClipped(screen, first_line + static_cast<int>(k), xs[i], std::min(right, xs[i] + c.width - 1),
                 c.heading[k], standard);
    int foot_first = bottom - g.footing_lines + 1;
    for (std::size_t k = 0; k < c.footing.size(); ++k)
      PutClipped(screen, foot_first + static_cast<int>(k), xs[i],
                 std::min(right, xs[i] + c.width - 1), c.footing[k], standard);
  }
  // Runtime rule: the separator lines fill the whole width, margins included, without junctions.
  if (g.head_sep)
    PutClipped(screen, top + g.heading_lines, left, right,
               RepeatToWidth(headSep.AsStringView(), Width()), standard);
  if (g.foot_sep)
    PutClipped(screen, bottom - g.footing_lines, left, right,
               RepeatToWidth(footSep.AsStringView(), Width()), standard);

  // Stays -1 when the current cell is not drawn, and the console's cursor is then left alone.
  int cursor_row = -1, cursor_col = -1;
  for (int r = 0; r < row_count_; ++r) {
    const int y = g.data_top + r;
    for (std::size_t i = 0; i < visible.size(); ++i) {
      const int ci = visible[i] - 1;
      const Column& c = columns_[ci];
      if (i > 0) PutClipped(screen, y, xs[i] - DisplayWidth(c.sep), right, c.sep, standard);
      // Checked after the separator is drawn, so separators run down through rows without data.
      // The size test protects the index into the row.
      if (r >= filled_ || static_cast<std::size_t>(ci) >= rows_[r].size()) continue;
      const Cell& cell = rows_[r][ci];
      const int x = xs[i] + cell.offset;
      const int limit = std::min(right, xs[i] + c.width - 1);
      bool current = r == row_pos_ - 1 && visible[i] == col_pos_;
      // Runtime rule: the highlight covers the cell's text only, not the column's padding.
      PutClipped(screen, y, x, limit, cell.text,
                 current && hilite_ && autoLite.AsBool() ? enhanced : standard);
      if (current) {
        cursor_row = y;
        // The cursor goes to the start of the text, past any alignment offset.
        cursor_col = x;
      }
    }
  }
  if (cursor_row >= 0) con.SetPos(cursor_row, cursor_col);
}

// ---- the class table -------------------------------------------------------------------------

namespace {

// Turns a movement method without arguments into a message handler. It returns the object itself,
// so calls can be chained.
template <TBrowse& (TBrowse::*M)()>
Value Move(Object& self, Args) {
  (static_cast<TBrowse&>(self).*M)();
  return Value(Ref<Object>(&self));
}

// The cast is not checked: handlers using it must only be called on a TBrowse.
TBrowse& Self(Object& o) { return static_cast<TBrowse&>(o); }

}  // namespace

const ClassDef& TBrowse::GetClass() const noexcept {
  // The table is built on the first call and shared by all browses.
  static const NoDestructor<ClassDef> def([] {
    ClassDef d("TBrowse", &HBObjectClass(), false);
    d.AddMember("autoLite", SlotOf<&TBrowse::autoLite>)
        .AddMember("cargo", SlotOf<&TBrowse::cargo>)
        .AddMember("colorSpec", SlotOf<&TBrowse::colorSpec>)
        .AddMember("colSep", SlotOf<&TBrowse::colSep>)
        .AddMember("footSep", SlotOf<&TBrowse::footSep>)
        .AddMember("goBottomBlock", SlotOf<&TBrowse::goBottomBlock>)
        .AddMember("goTopBlock", SlotOf<&TBrowse::goTopBlock>)
        .AddMember("headSep", SlotOf<&TBrowse::headSep>)
        .AddMember("nBottom", SlotOf<&TBrowse::nBottom>)
        .AddMember("nLeft", SlotOf<&TBrowse::nLeft>)
        .AddMember("nRight", SlotOf<&TBrowse::nRight>)
        .AddMember("nTop", SlotOf<&TBrowse::nTop>)
        .AddMember("skipBlock", SlotOf<&TBrowse::skipBlock>);
    d.AddMethod("addColumn",
                 [](Object& o, Args a) -> Value {
                   Self(o).AddColumn(Arg(a, 0));
                   return Value(Ref<Object>(&o));
                 })
        .AddMethod("insColumn",
                   [](Object& o, Args a) -> Value {
                     // A position that is not a number becomes 0, which InsColumn moves to 1,
                     // inserting in front.
                     Self(o).InsColumn(IntOf(Arg(a, 0), 0), Arg(a, 1));
                     return Value(Ref<Object>(&o));
                   })
        .AddMethod("delColumn",
                   [](Object& o, Args a) { return Self(o).DelColumn(IntOf(Arg(a, 0), 0)); })
        .AddMethod("getColumn",
                   [](Object& o, Args a) { return Self(o).GetColumn(IntOf(Arg(a, 0), 0)); })
        .AddMethod("setColumn",
                   [](Object& o, Args a) {
                     // Here 0 is out of range, so without a numeric position nothing is replaced
                     // and an empty value comes back.
                     return Self(o).SetColumn(IntOf(Arg(a, 0), 0), Arg(a, 1));
                   })
        .AddMethod("colCount", [](Object& o, Args) { return Value(Self(o).ColCount()); })
        .AddMethod("colWidth",
                   [](Object& o, Args a) { return Value(Self(o).ColWidth(IntOf(Arg(a, 0), 0))); })
        .AddMethod("down", Move<&TBrowse::Down>)
        .AddMethod("up", Move<&TBrowse::Up>)
        .AddMethod("pageDown", Move<&TBrowse::PageDown>)
        .AddMethod("pageUp", Move<&TBrowse::PageUp>)
        .AddMethod("goTop", Move<&TBrowse::GoTop>)
        .AddMethod("goBottom", Move<&TBrowse::GoBottom>)
        .AddMethod("left", Move<&TBrowse::Left>)
        .AddMethod("right", Move<&TBrowse::Right>)
        .AddMethod("home", Move<&TBrowse::Home>)
        .AddMethod("end", Move<&TBrowse::End>)
        .AddMethod("panLeft", Move<&TBrowse::PanLeft>)
        .AddMethod("panRight", Move<&TBrowse::PanRight>)
        .AddMethod("panHome", Move<&TBrowse::PanHome>)
        .AddMethod("panEnd", Move<&TBrowse::PanEnd>)
        .AddMethod("forceStable", Move<&TBrowse::ForceStable>)
        .AddMethod("stabilize", [](Object& o, Args) { return Value(Self(o).Stabilize()); })
        .AddMethod("refreshAll", Move<&TBrowse::RefreshAll>)
        .AddMethod("refreshCurrent", Move<&TBrowse::RefreshCurrent>)
        .AddMethod("configure", Move<&TBrowse::Configure>)
        .AddMethod("invalidate", Move<&TBrowse::Invalidate>)
        .AddMethod("hilite", Move<&TBrowse::Hilite>)
        .AddMethod("deHilite", Move<&TBrowse::DeHilite>)
        .AddMethod("rowPos", [](Object& o, Args) { return Value(Self(o).RowPos()); })
        .AddMethod("_rowPos",
                   [](Object& o, Args a) {
                     Self(o).SetRowPos(IntOf(Arg(a, 0), 1));
                     // Answers with the row really reached: asking for 50 with 10 rows filled
                     // gives 10.
                     return Value(Self(o).RowPos());
                   })
        .AddMethod("colPos", [](Object& o, Args) { return Value(Self(o).ColPos()); })
        .AddMethod("_colPos",
                   [](Object& o, Args a) {
                     Self(o).SetColPos(IntOf(Arg(a, 0), 1));
                     // A refused column leaves the cursor alone, so the former position is
                     // returned.
                     return Value(Self(o).ColPos());
                   })
        .AddMethod("leftVisible", [](Object& o, Args) { return Value(Self(o).LeftVisible()); })
        .AddMethod("rightVisible", [](Object& o, Args) { return Value(Self(o).RightVisible()); })
        .AddMethod("rowCount", [](Object& o, Args) { return Value(Self(o).RowCount()); })
        .AddMethod("hitTop", [](Object& o, Args) { return Value(Self(o).HitTop()); })
        .AddMethod("hitBottom", [](Object& o, Args) { return Value(Self(o).HitBottom()); })
        .AddMethod("stable", [](Object& o, Args) { return Value(Self(o).IsStable()); });
    return d;
  }());
  return *def;
}

Value TBROWSENEW(const Value& top, const Value& left, const Value& bottom, const Value& right) {
  // Bounds that are not numbers fall back to the console's limits, so a call without any browses
  // the full screen.
  Console& con = CurrentConsole();
  return Value(TBrowse::New(IntOf(top, 0), IntOf(left, 0), IntOf(bottom, con.max_row()),
                            IntOf(right, con.max_col())));
}

}  // namespace rt
