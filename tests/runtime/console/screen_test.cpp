// The cell grid: characters of width 0 (combining marks) stay with the character before them.
#include "runtime/console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/console/console.h"

namespace rt {
namespace {

constexpr char32_t kAcute = U'\u0301';

TEST(ScreenMarks, ACombiningMarkBelongsToTheCellBeforeIt) {
  struct Case {
    const char* what;
    const char* text;  // written at column 0 of a 1 x 6 screen
    int end_col;       // Write's result
    const char* row;   // RowText afterwards
  };
  const Case cases[] = {
      {"decomposed café", "cafe\u0301", 4, "cafe\u0301  "},
      {"two marks on one letter", "e\u0301\u0302x", 2, "e\u0301\u0302x    "},
      {"after a wide character", "\u5C71\u0301x", 3, "\u5C71\u0301x   "},
      {"nothing before it", "\u0301ab", 2, "ab    "},
      {"its letter in the last column", "abcdef\u0301g", 7, "abcdef\u0301"},
      {"its letter cut at the right edge", "abcdefg\u0301", 7, "abcdef"},
      {"its wide letter blanked at the edge", "abcde\u5C71\u0301", 7, "abcde "},
  };
  for (const Case& c : cases) {
    Screen s(1, 6);
    EXPECT_EQ(s.Write(0, 0, c.text, 7), c.end_col) << c.what;
    EXPECT_EQ(s.RowText(0), c.row) << c.what;
  }
}

TEST(ScreenMarks, MarksGoWithTheirCellAndNoFurther) {
  Screen s(2, 6);
  s.Write(0, 0, "cafe", 7);
  s.Write(0, 4, "\u0301", 7);  // a later write: still the cell before it
  EXPECT_EQ(s.at(0, 3).ch, U'e');
  EXPECT_EQ(s.at(0, 3).marks[0], kAcute);
  EXPECT_EQ(s.at(0, 4), Cell{});

  s.Write(0, 3, "o", 7);  // the cell written anew loses the old letter's marks
  EXPECT_EQ(s.RowText(0), "cafo  ");

  s.Write(1, 0, "e\u0301", 7);
  s.Scroll(0, 0, 1, 5, 1, 0, 7);  // moved up with its letter
  EXPECT_EQ(s.RowText(0), "e\u0301     ");

  // The terminal keeps four marks in a cell; more are dropped, the letter stays.
  s.Write(1, 0, "a\u0300\u0301\u0302\u0303\u0304b", 7);
  EXPECT_EQ(s.RowText(1), "a\u0300\u0301\u0302\u0303b    ");
}

// Terminals join or restyle the characters around a zero-width joiner, a variation selector or
// an emoji modifier, each in its own way (tmux drew a family of three, 6 cells by wcwidth, in 2):
// they count 0 and stay as marks, so each character keeps the cells every terminal gives it.
TEST(ScreenMarks, PresentationMarksCountNothing) {
  struct Case {
    const char* what;
    const char* text;
    int width;
  };
  const Case cases[] = {
      {"a family joined by ZWJ", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 6},
      {"a heart with VS16", "\u2764\uFE0F", 1},
      {"a thumb with a skin tone", "\U0001F44D\U0001F3FD", 2},
      {"a flag of two regional indicators", "\U0001F1EA\U0001F1F8", 2},
      {"a decomposed accent", "e\u0301", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayWidth(c.text), c.width) << c.what;
    Screen s(1, 8);
    EXPECT_EQ(s.Write(0, 0, c.text, 7), c.width) << c.what;
  }
}

TEST(ScreenMarks, DevoutOfDecomposedText) {
  ConsoleScope scope(std::make_unique<MemoryBackend>(3, 10));
  DEVPOS(1, 2);
  DEVOUT("cafe\u0301!");
  EXPECT_EQ(COL().AsInt(), 7);
  EXPECT_EQ(scope.console().screen().RowText(1), "  cafe\u0301!   ");
}

}  // namespace
}  // namespace rt
