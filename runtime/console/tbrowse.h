// TBrowse: the runtime's browse class (TBROWSENEW). It shows rows of a data source that it
// moves only through three blocks (goTopBlock, goBottomBlock, skipBlock), in columns (TBColumn)
// laid out as the runtime does: widths from the first row, visible columns centred, panning by
// whole columns, the current cell in the second colour of colorSpec.
#pragma once

#include <string>
#include <vector>

#include "../core/object.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

class TBrowse final : public Object {
 public:
  // A browse over the screen rectangle top..bottom, left..right (inclusive).
  static Ref<TBrowse> New(int top, int left, int bottom, int right);
  const ClassDef& GetClass() const noexcept override;

  // ---- data members (by name as in the runtime; read at every stabilisation) --------------
  Value autoLite = true;  // highlight the current cell
  Value cargo;
  Value colorSpec;        // "standard, enhanced"; NIL: the console's SETCOLOR
  Value colSep = " ";
  Value footSep = "";
  Value goBottomBlock;    // {|| ...} moves the data source to its last row
  Value goTopBlock;       // {|| ...} moves it to its first row
  Value headSep = "";
  Value nBottom, nLeft, nRight, nTop;
  Value skipBlock;        // {|n| ...} moves n rows and returns how many it moved (signed)

  // ---- columns ------------------------------------------------------------------------------
  // Columns are TBColumn objects (or any object answering block, heading, picture...). Changes
  // take effect at the next stabilisation; widths are fixed then from the current row.
  TBrowse& AddColumn(const Value& column);
  TBrowse& InsColumn(int pos, const Value& column);
  Value DelColumn(int pos);
  Value GetColumn(int pos) const;
  Value SetColumn(int pos, const Value& column);
  int ColCount() const noexcept { return static_cast<int>(columns_.size()); }
  // Width of column pos once configured (0 for a column that is never shown).
  int ColWidth(int pos) const noexcept;
  // Not in the runtime: widths from the rows on the screen instead of the first row. Each
  // column is as wide as its heading and the widest text among the rows shown (a value of a
  // type no column shows is blank, a number has no leading blanks), at most max_width cells and
  // the browse's width, and
  // follows the rows as they change; longer text is cut. 0 (the default) keeps the runtime's
  // rule.
  TBrowse& SetWidthsFromRows(int max_width);

  // ---- movement (the browse's messages; each returns the browse) --------------------------
  // Rows: the data source moves at once through the blocks; the screen at the next stabilise.
  TBrowse& Down();
  TBrowse& Up();
  TBrowse& PageDown();
  TBrowse& PageUp();
  TBrowse& GoTop();
  TBrowse& GoBottom();
  // Columns: Left/Right move one column, panning when it is hidden; Home/End go to the first
  // and last visible column; PanLeft/PanRight shift the view by one column; PanHome/PanEnd go
  // to the first and last column.
  TBrowse& Left();
  TBrowse& Right();
  TBrowse& Home();
  TBrowse& End();
  TBrowse& PanLeft();
  TBrowse& PanRight();
  TBrowse& PanHome();
  TBrowse& PanEnd();

  // ---- stabilisation ------------------------------------------------------------------------
  // Reads the rows that are due and draws the browse on the console's screen. The data source
  // is left on the current row. Returns true (the whole work is done in one call).
  bool Stabilize();
  TBrowse& ForceStable();
  // Rereads every row (RefreshAll) or the current one (RefreshCurrent) at the next stabilise.
  TBrowse& RefreshAll();
  TBrowse& RefreshCurrent();
  // Recomputes widths and layout (after columns or their pictures changed) at the next stabilise.
  TBrowse& Configure();
  TBrowse& Invalidate();
  TBrowse& Hilite();
  TBrowse& DeHilite();

  // ---- state (1-based, as the runtime reports it) --------------------------------------------
  int RowPos() const noexcept { return row_pos_; }
  int ColPos() const noexcept { return col_pos_; }
  TBrowse& SetRowPos(int row);
  TBrowse& SetColPos(int col);
  int LeftVisible() const noexcept { return left_visible_; }
  int RightVisible() const noexcept;
  int RowCount();
  bool HitTop() const noexcept { return hit_top_; }
  bool HitBottom() const noexcept { return hit_bottom_; }
  bool IsStable() const noexcept { return stable_; }

 private:
  struct Column {
    Value object;
    Value block;
    Value picture;
    std::vector<std::string> heading;  // lines
    std::vector<std::string> footing;
    std::string sep;                   // separator drawn on its left
    int width = 0;                     // 0: never shown
    int cell_width = 0;                // width of the first row's text
  };
  struct Cell {
    std::string text;  // cut or padded to the column's cell width
    int offset = 0;    // from the column's left edge (alignment)
    bool blank = true;
    // With widths from the rows: the whole text, and how it aligns (numbers right, logicals
    // in the middle).
    std::string full;
    char align = 'l';
  };
  struct Geometry {
    int heading_lines = 0, footing_lines = 0;
    bool head_sep = false, foot_sep = false;
    int data_top = 0, row_count = 0;
  };

  int Skip(int n);
  void ConfigureNow();
  void UpdateSeps();
  // Configuration and geometry brought up to date; PrepareRows also reads the rows when due.
  void Prepare();
  void PrepareRows();
  Geometry ComputeGeometry() const;
  void FetchRow(int index);  // the data source's current row into rows_[index]
  void Refresh(int cursor_row);
  // With widths from the rows: the widths, and each cell's text and offset, from the rows.
  void FitToRows();
  void ScrollRows(int by);

  int Width() const noexcept;
  int NextShown(int from, int step) const noexcept;  // 0 when none
  // Visible columns when the view starts at `left`.
  std::vector<int> VisibleFrom(int left) const;
  void ShowEndingAt(int col);
  void ShowStartingAt(int col);
  bool IsVisible(int col) const;
  void Draw();

  std::vector<Column> columns_;
  std::vector<std::vector<Cell>> rows_;
  int filled_ = 0;  // rows_[0, filled_) hold data rows; the rest are past the end
  int row_pos_ = 1, col_pos_ = 1, left_visible_ = 1;
  bool hit_top_ = false, hit_bottom_ = false, stable_ = false;
  bool configured_ = false, rows_valid_ = false, refresh_current_ = false;
  bool hilite_ = true;
  int row_count_ = 0;
  int fit_width_ = 0;  // SetWidthsFromRows
};

// TBROWSENEW([nTop], [nLeft], [nBottom], [nRight]): a new browse; missing corners are the
// screen's (0, 0, MAXROW(), MAXCOL()).
Value TBROWSENEW(const Value& top = {}, const Value& left = {}, const Value& bottom = {},
                 const Value& right = {});

}  // namespace rt

TALVERN_PUBLIC_END
