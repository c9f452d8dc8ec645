// Worksheet formulas: how deeply they may nest, translated and computed.
#include "runtime/office/internal/formula.h"

#include <gtest/gtest.h>

#include <string>

namespace rt::office {
namespace {

std::string Nested(int levels, const std::string& open, const std::string& core,
                   const std::string& close) {
  std::string text = "=";
  for (int i = 0; i < levels; ++i) text += open;
  text += core;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// Recursive descent without a bound crashed on 20,000 "(" and on 50,000 unary "-" (the stack
// ran out). Up to the limit a formula parses and computes; past it, it is refused with a
// reason, however deep it goes.
TEST(Formula, NestingPastTheLimitIsRefusedWithAReason) {
  const LanguageForms& english = FormsOf(1033);
  const SheetModel sheet;
  // Each nesting adds one level; the number itself takes the last one.
  const int deepest = kMaxFormulaDepth - 1;
  struct Case {
    const char* what;
    std::string open, close;
    double value_at_limit;
  } cases[] = {
      {"parentheses", "(", ")", 7},
      {"unary minus", "-", "", deepest % 2 == 0 ? 7 : -7},
      {"unary plus", "+", "", 7},
      {"nested functions", "SUM(", ")", 7},
      {"parentheses with blanks", " ( ", " ) ", 7},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<std::string> file =
        FormulaToFile(Nested(deepest, c.open, "7", c.close), english, &error);
    ASSERT_TRUE(file) << c.what << ": " << error;
    const std::optional<double> value = ComputeFormula(*file, sheet, &error);
    ASSERT_TRUE(value) << c.what << ": " << error;
    EXPECT_EQ(*value, c.value_at_limit) << c.what;

    for (int levels : {deepest + 1, 20000, 50000}) {
      const std::string text = Nested(levels, c.open, "7", c.close);
      EXPECT_FALSE(FormulaToFile(text, english, &error)) << c.what << " " << levels;
      EXPECT_EQ(error, "the formula nests deeper than 256 levels") << c.what << " " << levels;
      EXPECT_FALSE(ComputeFormula(text.substr(1), sheet, &error)) << c.what << " " << levels;
      EXPECT_EQ(error, "the formula nests deeper than 256 levels") << c.what << " " << levels;
    }
  }
  // Depth, not length: a long flat formula is fine.
  std::string flat = "=1";
  for (int i = 0; i < 20000; ++i) flat += "+1";
  std::string error;
  const std::optional<std::string> file = FormulaToFile(flat, english, &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(ComputeFormula(*file, sheet, &error), 20001.0);
}

}  // namespace
}  // namespace rt::office
