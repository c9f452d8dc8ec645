// The cell readers: numbers read without VAL's losses but with its width and decimals, the SQL
// date rule, and padding counted in characters.
#include "source/query/internal/cell_text.h"

#include <gtest/gtest.h>

#include <string>

namespace talvern::internal {
namespace {

using rt::Int128;
using rt::NumKind;

// Gives 1 for n of zero or less; n must stay at 38 or below to fit an Int128. C++ has no 128-bit
// literals, so the 30-digit mantissa below is built by shifting 12345678901234567890 ten places
// and adding the fraction 1234567890.
Int128 Pow10(int n) {
  Int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The kind decides which expectation counts: mantissa for integers and decimals, value for
// doubles, and the other is left 0. A decimal is its mantissa scaled by its decimals, so 1250 with
// 2 decimals is 12.50.
struct NumberCase {
  const char* id;
  const char* text;
  NumberForm form;
  NumKind kind;
  Int128 mantissa;  // the integer, or the decimal's mantissa
  double value;     // for doubles
  // For plain text with fraction digits, width counts the characters before the point, sign
  // included: 12.50 gives 2 and -12345678.9012345678 gives 9. With more than ten such characters
  // it is 20, as for the eleven digits of case 1.17. Empty text gives 10.
  int width, decimals;
};

TEST(ReadNumber, ReadsEveryServerTextWithoutLoss) {
  const Int128 uint64_max = static_cast<Int128>(UINT64_MAX);
  // 30 digits of DECIMAL(30,10)
  const Int128 decimal30 = static_cast<Int128>(12345678901234567890ULL) * Pow10(10) + 1234567890;
  // Size moves a number from kind to kind: 9223372036854775807 is still an integer,
  // 18446744073709551615 no longer fits int64 and becomes a decimal with no decimals, and the 40
  // digits of case 2.5 become a double. An exponent gives a double even under kExact, while
  // kDouble makes one of a plain 42.
  const NumberCase cases[] = {
      {"1.1 decimal keeps its digits", "12.50", NumberForm::kExact, NumKind::kDecimal, 1250, 0, 2, 2},
      {"1.2 integer", "-7", NumberForm::kExact, NumKind::kInt, -7, 0, 2, 0},
      {"1.3 NULL reads as 0", "", NumberForm::kExact, NumKind::kInt, 0, 0, 10, 0},
      {"1.4 BIGINT max", "9223372036854775807", NumberForm::kExact, NumKind::kInt, INT64_MAX, 0, 20, 0},
      {"1.5 BIGINT min", "-9223372036854775808", NumberForm::kExact, NumKind::kInt, INT64_MIN, 0, 20, 0},
      {"1.6 BIGINT UNSIGNED max", "18446744073709551615", NumberForm::kExact, NumKind::kDecimal,
       uint64_max, 0, 20, 0},
      {"1.7 DECIMAL(30,10)", "12345678901234567890.1234567890", NumberForm::kExact,
       NumKind::kDecimal, decimal30, 0, 20, 10},
      {"1.8 small fraction", "0.05", NumberForm::kExact, NumKind::kDecimal, 5, 0, 1, 2},
      {"1.9 VAL's leading number", " 3 4", NumberForm::kExact, NumKind::kInt, 3, 0, 4, 0},
      {"1.10 VAL stops at a letter", "12abc", NumberForm::kExact, NumKind::kInt, 12, 0, 5, 0},
      {"1.11 point without fraction", "5.", NumberForm::kExact, NumKind::kDecimal, 5, 0, 2, 0},
      {"1.12 fraction without integer", "-.5", NumberForm::kExact, NumKind::kDecimal, -5, 0, 1, 1},
      {"1.13 leading zeros", "007", NumberForm::kExact, NumKind::kInt, 7, 0, 3, 0},
      {"1.14 negative zero", "-0", NumberForm::kExact, NumKind::kInt, 0, 0, 2, 0},
      {"1.15 18 digits", "-12345678.9012345678", NumberForm::kExact, NumKind::kDecimal,
       -123456789012345678, 0, 9, 10},
      {"1.16 19 digits", "1234567890.123456789", NumberForm::kExact, NumKind::kDecimal,
       1234567890123456789, 0, 10, 9},
      {"1.17 wide integer part", "12345678901.5", NumberForm::kExact, NumKind::kDecimal,
       123456789015, 0, 20, 1},
      {"1.18 a sign alone", "-", NumberForm::kExact, NumKind::kInt, 0, 0, 1, 0},
      {"2.1 exponent, which VAL stops at", "1e+20", NumberForm::kExact, NumKind::kDouble, 0, 1e20,
       21, 0},
      {"2.2 negative exponent", "-2.5E-7", NumberForm::kDouble, NumKind::kDouble, 0, -2.5e-7, 10, 8},
      {"2.3 DOUBLE text", "3.14", NumberForm::kDouble, NumKind::kDouble, 0, 3.14, 1, 2},
      {"2.4 DOUBLE integral text", "42", NumberForm::kDouble, NumKind::kDouble, 0, 42, 2, 0},
      {"2.5 past 38 digits a double", "123456789012345678901234567890.1234567890",
       NumberForm::kExact, NumKind::kDouble, 0, 123456789012345678901234567890.1234567890, 20, 10},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.id);
    const rt::Value v = ReadNumber(c.text, c.form);
    ASSERT_TRUE(v.IsNumeric());
    // An assertion, since the switch reads the value by the expected kind. A mismatch ends the
    // whole test, so later cases do not run.
    ASSERT_EQ(v.num_kind(), c.kind);
    switch (c.kind) {
      case NumKind::kInt:
        EXPECT_EQ(v.AsInt(), static_cast<std::int64_t>(c.mantissa));
        break;
      case NumKind::kDecimal:
        // Compared inside EXPECT_TRUE, so gtest need not print an Int128; a failure is identified
        // by the case id in the trace.
        EXPECT_TRUE(v.DecimalMantissa() == c.mantissa);
        break;
      case NumKind::kDouble:
        EXPECT_DOUBLE_EQ(v.AsDouble(), c.value);
        break;
    }
    EXPECT_EQ(v.width(), c.width);
    EXPECT_EQ(v.decimals(), c.decimals);
  }
}

TEST(ReadNumber, LogicalRuleIsZeroOfTheLeadingNumber) {
  // Text with no leading number, such as "abc" or the empty string, counts as zero, and " 0 1" is
  // judged by its first number alone.
  for (const char* zero : {"0", "", "0.00", "-0", "abc", " 0 1"}) EXPECT_TRUE(LeadingNumberIsZero(zero)) << zero;
  // The fraction counts too: 0.01 is not zero although its integer part is.
  for (const char* nonzero : {"1", "2", "-1", "0.01", " 3"}) EXPECT_FALSE(LeadingNumberIsZero(nonzero)) << nonzero;
}

TEST(ReadSqlDate, FollowsTheSqlDateRule) {
  EXPECT_EQ(ReadSqlDate("2010-09-22"), rt::Date::FromYmd(2010, 9, 22));
  EXPECT_EQ(ReadSqlDate("1999-12-31"), rt::Date::FromYmd(1999, 12, 31));
  // 2010-02-30 is well formed but no calendar day; it reads as blank and does not roll over into
  // March.
  for (const char* blank : {"", "0000-00-00", "2010-02-30", "abcd-ef-gh", "2010"})
    EXPECT_TRUE(ReadSqlDate(blank).IsBlank()) << blank;
}

// The in-line reading of "YYYY-MM-DD" tests its eight digits as one word: every byte next to
// the digits in code order, and a high-bit byte, in every digit's place must be refused.
TEST(ReadIsoDate, TakesEightDigitsAndNothingElse) {
  rt::Date d;
  ASSERT_TRUE(ReadIsoDate("2024-02-29", &d));
  EXPECT_EQ(d, rt::Date::FromYmd(2024, 2, 29));
  // Success means the text has the right form, not that it names a day: all zeros are accepted and
  // give a blank date.
  ASSERT_TRUE(ReadIsoDate("0000-00-00", &d));
  EXPECT_TRUE(d.IsBlank());
  // Places 4 and 7 hold the hyphens and are left out here; the slashes in the check after the loop
  // cover them.
  for (const int at : {0, 1, 2, 3, 5, 6, 8, 9}) {
    // '/' is 0x2F, just below '0', and ':' is 0x3A, just above '9'. '?' shares the digits' high
    // half-byte 3, and 0xB5 is '5' with its top bit set.
    for (const char bad : {'/', ':', '?', ' ', 'a', '\xB5', '\0'}) {
      std::string text = "2019-07-14";
      // Overwriting one byte keeps the length at ten, even for the NUL, so a refusal comes from
      // the byte itself.
      text[static_cast<std::size_t>(at)] = bad;
      EXPECT_FALSE(ReadIsoDate(text, &d)) << text;
    }
  }
  EXPECT_FALSE(ReadIsoDate("2019/07/14", &d));
  EXPECT_FALSE(ReadIsoDate("2019-07-141", &d));
}

TEST(PadToChars, CountsCharactersAndNeverCuts) {
  std::string scratch;
  // The name is four characters in five bytes, so it takes six blanks to reach ten; counting bytes
  // would add only five.
  EXPECT_EQ(PadToChars("Jos\xC3\xA9", 10, scratch).AsString(), "Jos\xC3\xA9      ");
  EXPECT_EQ(PadToChars("abcdef", 3, scratch).AsString(), "abcdef");
  EXPECT_EQ(PadToChars("abc", 0, scratch).AsString(), "abc");
  EXPECT_EQ(PadToChars("", 2, scratch).AsString(), "  ");
  // At width 5 the byte count already matches, yet one character is lacking, so padding is needed.
  EXPECT_TRUE(NeedsPadding("Jos\xC3\xA9", 5));
  EXPECT_FALSE(NeedsPadding("Jos\xC3\xA9", 4));
  EXPECT_FALSE(NeedsPadding("abc", 0));
}

}  // namespace
}  // namespace talvern::internal
