// The browse over plain C++ arrays: row movement over 3 and 100 rows, panning, layout rules.
#include "runtime/console/tbrowse.h"

#include <gtest/gtest.h>

#include "runtime/console/color.h"
#include "runtime/console/keys.h"
#include "runtime/core/error.h"
#include "runtime/console/screen.h"
#include "runtime/console/tbcolumn.h"
#include "runtime/core/array.h"
#include "runtime/core/object.h"
#include "tests/runtime/console/browse_fixture.h"

namespace rt {
namespace {

using testing::ArraySource;

// Cuts or pads to exactly n bytes. A column takes its width from its first row, so an unpadded
// "Row 1" would be 5 wide and would cut "Row 100" to "Row 1"; padding to 10 leaves room for each
// number used here.
std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// Record i holds "Row i" and a logical that is true for even i. Numbering starts at 1, so the
// number read back from the screen can be compared with recno() directly.
std::vector<std::vector<Value>> NamedRows(int n) {
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({Value(Pad("Row " + std::to_string(i), 10)), Value(i % 2 == 0)});
  return rows;
}

class BrowseTest : public ::testing::Test {
 protected:
  // Sets up console, data and browse in that order and leaves the browse fully drawn. The browse
  // spans screen rows 1 to 23: heading on row 1, separator on row 2, data from row 3, foot
  // separator last.
  void Build(int rows, int cols, std::vector<std::vector<Value>> data,
             std::vector<std::string> headings) {
    // Ends the old scope first. Without this, make_unique would construct the new scope before the
    // assignment destroyed the old one, and the two would overlap.
    scope_.reset();
    scope_ = std::make_unique<ConsoleScope>(std::make_unique<MemoryBackend>(rows, cols));
    source_ = std::make_unique<ArraySource>(std::move(data));
    browse_ = TBrowse::New(1, 0, 23, cols - 1);
    browse_->colorSpec = "W+/B, N/BG";
    browse_->colSep = "|";
    browse_->headSep = "=";
    browse_->footSep = "=";
    source_->Attach(*browse_);
    // The loop counts from 0, but fields are numbered from 1, hence the + 1 passed to FieldBlock.
    for (std::size_t i = 0; i < headings.size(); ++i)
      browse_->AddColumn(TBCOLUMNNEW(headings[i], source_->FieldBlock(static_cast<int>(i) + 1)));
    browse_->ForceStable();
  }
  Screen& screen() { return scope_->console().screen(); }
  std::string Row(int r) { return screen().RowText(r); }
  // The record shown on the first data row (screen row 3), read back from the text.
  int TopRecord() {
    // stoi stops at the first character that is not a digit, so "Row 21    |" gives 21. A row
    // without "Row " gives 0, which no record has.
    std::string text = Row(3);
    std::size_t at = text.find("Row ");
    return at == std::string::npos ? 0 : std::stoi(text.substr(at + 4));
  }

  // Members are destroyed in reverse order: the browse reference goes first, then the data it was
  // attached to, and the console scope last.
  std::unique_ptr<ConsoleScope> scope_;
  std::unique_ptr<ArraySource> source_;
  Ref<TBrowse> browse_;
};

TEST_F(BrowseTest, ThreeRowsStopAtBothEnds) {
  Build(25, 80, NamedRows(3), {"NAME", "FLAG"});
  // 23 screen rows less one heading line and two separator lines.
  EXPECT_EQ(browse_->RowCount(), 20);
  EXPECT_EQ(source_->recno(), 1);
  // Only the first two moves can advance, from record 1 to 3; the other three run into the end and
  // must leave the position alone.
  for (int i = 0; i < 5; ++i) browse_->Down().ForceStable();
  EXPECT_EQ(source_->recno(), 3);
  EXPECT_EQ(browse_->RowPos(), 3);
  EXPECT_TRUE(browse_->HitBottom());
  // Past the data the rows keep the column separators and nothing else.
  EXPECT_EQ(Row(6).find("Row"), std::string::npos);
  EXPECT_NE(Row(6).find('|'), std::string::npos);
  browse_->PageDown().ForceStable();
  EXPECT_EQ(source_->recno(), 3);
  browse_->PageUp().ForceStable();
  EXPECT_EQ(source_->recno(), 1);
  EXPECT_EQ(browse_->RowPos(), 1);
  browse_->Up().ForceStable();
  EXPECT_TRUE(browse_->HitTop());
  browse_->GoBottom().ForceStable();
  EXPECT_EQ(source_->recno(), 3);
  EXPECT_EQ(browse_->RowPos(), 3);  // fewer rows than the window: the last row stays in place
  EXPECT_EQ(TopRecord(), 1);
  browse_->GoTop().ForceStable();
  EXPECT_EQ(browse_->RowPos(), 1);
}

TEST_F(BrowseTest, HundredRowsPageScrollAndEnds) {
  Build(25, 80, NamedRows(100), {"NAME", "FLAG"});
  struct Step {
    const char* what;
    // A pointer to member lets the table name the move. The "start" step has a null one, which is
    // never called because its times is 0.
    TBrowse& (TBrowse::*move)();
    int times, recno, row_pos, top;
  };
  // Steps build on each other, so their order matters. In each, recno = top + row_pos - 1. A page
  // is 20 rows and keeps the row position: 24 on row 4 goes to 84 after three pages. With only 16
  // records left, the next page goes to record 100 on row 20. In "up20", 19 moves climb from row
  // 20 to row 1 and the twentieth scrolls the top from 62 to 61.
  const Step steps[] = {
      {"start", nullptr, 0, 1, 1, 1},
      {"pgdn", &TBrowse::PageDown, 1, 21, 1, 21},
      {"down3", &TBrowse::Down, 3, 24, 4, 21},
      {"pgdn3", &TBrowse::PageDown, 3, 84, 4, 81},
      {"pgdn to the last row on screen", &TBrowse::PageDown, 1, 100, 20, 81},
      {"pgdn at the end", &TBrowse::PageDown, 1, 100, 20, 81},
      {"up", &TBrowse::Up, 1, 99, 19, 81},
      {"gotop", &TBrowse::GoTop, 1, 1, 1, 1},
      {"gobottom", &TBrowse::GoBottom, 1, 100, 20, 81},
      {"pgup", &TBrowse::PageUp, 1, 80, 20, 61},
      {"down scrolls", &TBrowse::Down, 1, 81, 20, 62},
      {"up20", &TBrowse::Up, 20, 61, 1, 61},
      {"pgup", &TBrowse::PageUp, 1, 41, 1, 41},
      {"pgup3 to the first row", &TBrowse::PageUp, 3, 1, 1, 1},
  };
  for (const Step& s : steps) {
    for (int i = 0; i < s.times; ++i) (browse_.get()->*s.move)().ForceStable();
    EXPECT_EQ(source_->recno(), s.recno) << s.what;
    EXPECT_EQ(browse_->RowPos(), s.row_pos) << s.what;
    EXPECT_EQ(TopRecord(), s.top) << s.what;
    // The highlighted cell is the current record's.
    EXPECT_NE(Row(2 + browse_->RowPos()).find("Row " + std::to_string(s.recno) + " "),
              std::string::npos)
        << s.what;
  }
}

TEST_F(BrowseTest, ScrollingOneRowReadsOneRow) {
  Build(25, 80, NamedRows(100), {"NAME", "FLAG"});
  browse_->GoBottom().ForceStable();
  // Leaves record 80 on the last screen row with 61 at the top, so the next Down has to fetch a
  // record that is not on the screen.
  browse_->PageUp().ForceStable();
  int before = source_->skips();
  browse_->Down().ForceStable();  // on the last screen row: scrolls
  EXPECT_EQ(source_->skips() - before, 1);
}

TEST_F(BrowseTest, EmptySourceShowsEmptyRows) {
  Build(25, 80, {}, {"NAME"});
  // With no records at all, Down has nowhere to go and must report the bottom rather than loop or
  // fail.
  browse_->Down().ForceStable();
  EXPECT_TRUE(browse_->HitBottom());
  EXPECT_EQ(Row(3).find("Row"), std::string::npos);
}

// The reference's panning at 50 columns (browsepan_50x25: cursor x after each key) with
// columns as wide as the reference's ID 10, NAME 20, BORN 8, AMOUNT 13, FLAG 4.
TEST_F(BrowseTest, PanningByWholeColumnsAsTheReference) {
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 40; ++i)
    rows.push_back({Value(Pad(std::to_string(i), 10)), Value(Pad("Person", 20)),
                    Value("01/01/80"), Value(Pad("1.00", 13)), Value(i % 2 == 0)});
  Build(25, 50, rows, {"ID", "NAME", "BORN", "AMOUNT", "FLAG"});
  struct Step {
    TBrowse& (TBrowse::*move)();
    int cursor_x, left_visible, col_pos;
  };
  // From ID, three columns fit: 10 + 1 + 20 + 1 + 8 = 40 of 50, a margin of 5, so NAME starts at
  // 16 and BORN at 37. Moving on to AMOUNT drops ID: 20 + 8 + 13 + 4 and three separators make 48,
  // a margin of 1, with AMOUNT at 31 and FLAG at 45. The cursor stands at 46 because the
  // one-letter logical is centred in its 4 cells.
  const Step steps[] = {
      {&TBrowse::Right, 16, 1, 2},   {&TBrowse::Right, 37, 1, 3},    {&TBrowse::Right, 31, 2, 4},
      {&TBrowse::Right, 46, 2, 5},   {&TBrowse::Right, 46, 2, 5},    {&TBrowse::Home, 1, 2, 2},
      {&TBrowse::PanRight, 1, 2, 2}, {&TBrowse::PanRight, 1, 2, 2},  {&TBrowse::PanLeft, 16, 1, 2},
      {&TBrowse::PanEnd, 46, 2, 5},  {&TBrowse::PanHome, 5, 1, 1},   {&TBrowse::Up, 5, 1, 1},
      {&TBrowse::GoTop, 5, 1, 1},    {&TBrowse::PageUp, 5, 1, 1},    {&TBrowse::Left, 5, 1, 1},
  };
  EXPECT_EQ(scope_->console().col(), 5);
  int n = 0;
  for (const Step& s : steps) {
    (browse_.get()->*s.move)().ForceStable();
    ++n;
    EXPECT_EQ(scope_->console().col(), s.cursor_x) << "step " << n;
    // The moves either go sideways or try to go above record 1, so the cursor stays on the first
    // data row.
    EXPECT_EQ(scope_->console().row(), 3) << "step " << n;
    EXPECT_EQ(browse_->LeftVisible(), s.left_visible) << "step " << n;
    EXPECT_EQ(browse_->ColPos(), s.col_pos) << "step " << n;
  }
}

TEST_F(BrowseTest, WidthsFromTheFirstRowCutAndPadLaterCells) {
  // The first row decides the widths: "ab" and "v" are narrower than their headings, and the NIL
  // hides the third column although later rows have text there.
  std::vector<std::vector<Value>> rows = {
      {Value("ab"), Value("v"), Value()},
      {Value("zzzzzz"), Value(), Value("later")},
      {Value("y"), Value("v"), Value("later")},
  };
  Build(25, 40, rows, {"VAR", "NILCOL", "NILFIRST"});
  EXPECT_EQ(browse_->ColWidth(1), 3);  // heading wider than "ab"
  EXPECT_EQ(browse_->ColWidth(2), 6);
  EXPECT_EQ(browse_->ColWidth(3), 0);  // first value NIL: never shown
  // 3 + 1 + 6 = 10 wide in 40 columns: a margin of 15.
  EXPECT_EQ(Row(1), std::string(15, ' ') + "VAR NILCOL" + std::string(15, ' '));
  EXPECT_EQ(Row(3).substr(15, 10), "ab |v     ");
  EXPECT_EQ(Row(4).substr(15, 10), "zz |      ");  // cut to the first row's 2, NIL blank
  EXPECT_EQ(Row(5).substr(15, 10), "y  |v     ");
  // The highlight covers the 2 cells of the text, not the column's padding.
  EXPECT_EQ(screen().at(3, 15).attr, ColorToN("N/BG"));
  EXPECT_EQ(screen().at(3, 16).attr, ColorToN("N/BG"));
  // Cell 17 is the blank that pads "ab" to the heading's 3 cells, so it keeps the first colour
  // pair.
  EXPECT_EQ(screen().at(3, 17).attr, ColorToN("W+/B"));
  browse_->Right().ForceStable();
  EXPECT_EQ(browse_->ColPos(), 2);
  browse_->Right().ForceStable();
  EXPECT_EQ(browse_->ColPos(), 2);  // the hidden column is never reached
}

// Values padded to a count of characters, as a query pads them: a first row with combining marks
// shows in fewer cells than it has characters, and the column must still hold the rows after it.
TEST_F(BrowseTest, PaddedTextFitsWhateverTheFirstRowHolds) {
  std::vector<std::vector<Value>> rows = {
      {Value("Jose\u0301 Pe\u0301rez")},  // 12 characters, 10 cells
      {Value("ABCDEFGHIJKL")},
  };
  Build(25, 40, rows, {"NAME"});
  EXPECT_EQ(browse_->ColWidth(1), 12);
  EXPECT_NE(Row(4).find("ABCDEFGHIJKL"), std::string::npos) << Row(4);
}

// Widths from the rows on the screen: the widest value shown (numbers without their picture's
// blanks), bounded, and following the rows as they scroll.
TEST(TBrowseWidthsFromRows, TheWidestValueShownBounded) {
  ConsoleScope scope(std::make_unique<MemoryBackend>(8, 40));
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 10; ++i)
    rows.push_back({Value(i), Value(i == 9 ? std::string(30, 'W') : std::string(i, 'x'))});
  testing::ArraySource source(rows);
  Ref<TBrowse> browse = TBrowse::New(0, 0, 7, 39);
  browse->colSep = "|";
  source.Attach(*browse);
  browse->AddColumn(TBCOLUMNNEW("N", source.FieldBlock(1)));
  browse->AddColumn(TBCOLUMNNEW("TEXT", source.FieldBlock(2)));
  browse->SetWidthsFromRows(20).ForceStable();
  Screen& screen = scope.console().screen();
  // Rows 1 to 7 shown: "xxxxxxx" is the widest text, "N" and the numbers one cell wide.
  EXPECT_EQ(browse->ColWidth(1), 1);
  EXPECT_EQ(browse->ColWidth(2), 7);
  EXPECT_EQ(screen.RowText(1).substr(15, 9), "1|x      ");
  browse->GoBottom().ForceStable();
  // Rows 4 to 10: the 30 W of row 9 cut to the bound, 10 two cells wide.
  EXPECT_EQ(browse->ColWidth(1), 2);
  EXPECT_EQ(browse->ColWidth(2), 20);
  EXPECT_EQ(screen.RowText(6), std::string(8, ' ') + " 9|" + std::string(20, 'W') + std::string(9, ' '));
}

TEST_F(BrowseTest, MultiLineHeadingsAndWideText) {
  std::vector<std::vector<Value>> rows = {
      {Value("Zoë"), Value("東京都")},
      {Value("Ñandú largo"), Value("x")},
  };
  Build(25, 30, rows, {"NAME", "TWO;LINES"});
  // The semicolon splits the heading in two, which costs one data row: 23 - 2 - 2 = 19.
  EXPECT_EQ(browse_->RowCount(), 19);  // two heading lines
  // NAME is 4 wide ("Zoë" counts 3), CITY 9 ("LINES" 5 vs 東京都 6): 4 + 1 + 6 = 11, margin 9.
  EXPECT_EQ(Row(1), std::string(14, ' ') + "TWO" + std::string(13, ' '));
  // Headings are aligned at the bottom: the one-line NAME shares this row with LINES, while TWO
  // stands alone above.
  EXPECT_EQ(Row(2), std::string(9, ' ') + "NAME LINES" + std::string(11, ' '));
  EXPECT_EQ(Row(4), std::string(9, ' ') + "Zoë |東京都" + std::string(10, ' '));
  // The cut counts screen cells, not UTF-8 bytes: "Ñan" is 3 cells in 4 bytes.
  EXPECT_EQ(Row(5), std::string(9, ' ') + "Ñan |x     " + std::string(10, ' '));
}

TEST(TBrowseMessages, ByNameAsTheRuntime) {
  ConsoleScope scope(std::make_unique<MemoryBackend>(25, 80));
  Value b = TBROWSENEW(1, 0, 23, 79);
  EXPECT_EQ(Send(b, "ClassName").AsString(), "TBROWSE");
  // A leading underscore makes the message an assignment; the same name without it reads the value
  // back.
  Send(b, "_colorSpec", "W+/B, N/BG");
  EXPECT_EQ(Send(b, "colorSpec").AsString(), "W+/B, N/BG");
  Value col = TBCOLUMNNEW("ID", NewBlock([](Args) { return Value(1); }));
  Send(col, "_picture", "9999");
  EXPECT_EQ(Send(col, "picture").AsString(), "9999");
  EXPECT_EQ(Send(col, "heading").AsString(), "ID");
  // Adding a column answers with the browse itself, not a copy.
  EXPECT_TRUE(Send(b, "addColumn", col).Same(b));
  EXPECT_EQ(Send(b, "colCount").AsInt(), 1);
  EXPECT_EQ(Send(b, "rowCount").AsInt(), 22);  // one heading line, no separator lines
  // An unknown message is the runtime's error for built-in classes.
  try {
    Send(b, "nosuch");
    FAIL() << "no error";
  } catch (const Failure& f) {
    EXPECT_EQ(f.Description(), "No exported method");
    // The message was sent in lower case, but the error reports it in upper case.
    EXPECT_EQ(f.Operation(), "NOSUCH");
  }
}

}  // namespace
}  // namespace rt
