// Colour strings against the reference's hb_ColorToN results (color_strings.tsv).
#include "runtime/console/color.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

struct ColorCase {
  const char* spec;
  int attr;
  const char* canonical;
};

TEST(ColorToN, MatchesTheReference) {
  const ColorCase cases[] = {
      {"W+/B", 31, "W+/B"},    {"N/BG", 48, "N/BG"},     {"W+/G+", 47, "W+/G"},
      {"GR+/R+", 78, "GR+/R"}, {"W+/R+", 79, "W+/R"},    {"W/N", 7, "W/N"},
      {"W+/B*", 159, "W+/B*"}, {"N/W", 112, "N/W"},      {"GR+/B", 30, "GR+/B"},
      {"W/B", 23, "W/B"},      {"N*/W", 240, "N/W*"},    {"w+/b", 31, "W+/B"},
      {"BG/N", 3, "BG/N"},     {"B/W", 113, "B/W"},      {"X/Y", 0, "N/N"},
      {"", -1, "U+/U*"},       {"I", 112, "N/W"},        {"N/W,W+/B", 112, "N/W"},
      {" W+/B", 31, "W+/B"},   {"RB/GR", 101, "RB/GR"},  {"BR/N", 5, "RB/N"},
      {"15/1", 31, "W+/B"},
  };
  for (const ColorCase& c : cases) {
    EXPECT_EQ(ColorToN(c.spec), c.attr) << c.spec;
    EXPECT_EQ(NToColor(ColorToN(c.spec)), c.canonical) << c.spec;
  }
  EXPECT_EQ(ColorToN("U/N"), 2049);  // underline flag above the colour bits
}

// 99999999999/N overflowed an int while its digits were gathered, and digits on both sides of a
// letter were read as one number ("1B2" as 12).
TEST(ColorToN, NumbersAreRunsOfDigitsOfAnyLength) {
  const struct {
    const char* spec;
    int attr;
  } cases[] = {
      {"99999999999/N", 15},               // 99999999999 = 0x174876E7FF: its low bits count
      {"1/99999999999999999999999", 1 + 16 * 15},
      {"1 2/N", 2},
      {"1B2/N", 2},
      {"0012/3", 12 + 16 * 3},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorToN(c.spec), c.attr) << c.spec;
}

TEST(ColorList, PairsByPositionWithFallbacks) {
  ColorList list("W+/B, N/BG,,GR+/R");
  EXPECT_EQ(list.size(), 4u);
  EXPECT_EQ(list.At(0, -5), 31);
  EXPECT_EQ(list.At(1, -5), 48);
  EXPECT_EQ(list.At(2, -5), -5);  // empty pair
  EXPECT_EQ(list.At(3, -5), 78);
  EXPECT_EQ(list.At(4, -5), -5);  // past the end
}

}  // namespace
}  // namespace rt
