// TRANSFORM where the reference vectors do not reach: exact decimals, the picture functions'
// less common paths, SET FIXED, long pictures, and the allocation-free TransformInto.
#include "runtime/rtl/transform.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/settings.h"

namespace rt {
namespace {

// Several tests write straight into CurrentSettings(), which outlives them; the resets on both
// sides keep those writes from reaching other tests.
class Transform : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
};

std::string T(const Value& v, const char* picture) { return TRANSFORM(v, picture).AsString(); }

// Powers are built in 128 bits because 10^29 is far beyond a 64-bit integer. Int128 holds them up
// to n = 38.
Int128 Pow10(int n) {
  Int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The unscaled integer has 30 digits, too many for a literal, so it is put together from three
// parts: the leading 1 at 10^29, the next 17 digits times 10^12, and the last 12 digits. Scale 10
// then places the point.
TEST_F(Transform, ExactDecimalsKeepEveryDigit) {
  // DECIMAL(30,10) 12345678901234567890.1234567890
  const Value big =
      Value::Decimal(Pow10(29) + 23456789012345678 * Pow10(12) + 901234567890LL, 10, 20);
  EXPECT_EQ(T(big, ""), "12345678901234567890.1234567890");
  EXPECT_EQ(T(big, "@E 99,999,999,999,999,999,999.9999999999"),
            "12.345.678.901.234.567.890,1234567890");
  EXPECT_EQ(T(big, "99999999999999999999.999"), "12345678901234567890.123");
  EXPECT_EQ(T(Value::Decimal(12345, 3, 10), "99.99"), "12.35");  // half away, exactly
  // -0.5 rounds away from zero to 1, and the negative sign shows as DB.
  EXPECT_EQ(T(Value::Decimal(-5, 1, 10), "@X 9"), "1 DB");
}

TEST_F(Transform, NumberPictureFunctions) {
  // The two parenthesis functions differ in placement: "@(" puts it in the first column, "( 5)",
  // and "@)" next to the digits, " (5)". A comma with no digit before it becomes a blank or the
  // fill character. The zero under "@ZC 999" blanks the three places and the three of " CR" as
  // well.
  struct Case {
    Value value;
    const char* picture;
    const char* expected;
  } cases[] = {
      {1234.5, "@C 9999.99", "1234.50 CR"},
      {1234.5, "@X 9999.99", "1234.50"},
      {-1234.5, "@( 9999.99", "(***.**)"},  // no place left for the parenthesis
      {-5, "@) 999", " (5)"},
      {-5, "@( 999", "( 5)"},
      {42, "@0 9999", "0042"},
      {-3.5, "@L 999.99", "-03.50"},
      {12.5, "$$$,$$9.99", "$$$$$12.50"},
      {1234.5, "***,**9.99", "**1,234.50"},
      {-5, "9,999", "   -5"},
      {1234, "9999.", "1234."},
      {0, "@ZC 999", "      "},
      {-0.001, "@X 9.99", "0.00 DB"},  // the sign is the value's, not the rounded text's
  };
  for (const Case& c : cases) EXPECT_EQ(T(c.value, c.picture), c.expected) << c.picture;
}

TEST_F(Transform, SetFixedAppliesOnlyWithoutATemplate) {
  CurrentSettings().fixed = true;
  // The width is 13: ten places, the point and two decimals. With decimals at 0 below, it is just
  // ten and 3.5 rounds to 4.
  EXPECT_EQ(T(3.5, ""), "         3.50");
  EXPECT_EQ(T(42, "@B"), "42.00        ");
  EXPECT_EQ(T(3.5, "99.9"), " 3.5");
  CurrentSettings().decimals = 0;
  EXPECT_EQ(T(3.5, ""), "         4");
}

TEST_F(Transform, LongPicturesSpillOutOfTheInlineBuffer) {
  const std::string nines(150, '9');
  EXPECT_EQ(T(1, nines.c_str()), std::string(149, ' ') + "1");
  const std::string text(200, 'a');
  std::string upper = TRANSFORM(Value(text), "@!").AsString();
  EXPECT_EQ(upper, std::string(200, 'A'));
  // The picture has ten more places than the text has characters; the unfilled ones come out as
  // blanks.
  EXPECT_EQ(T(Value(text), ("@R " + std::string(210, 'X')).c_str()), text + std::string(10, ' '));
}

TEST_F(Transform, FunctionsOnTextDatesAndLogicals) {
  const Value day = Value(Date::FromYmd(2010, 9, 22));
  // S cuts the finished text, not the input: "abc" first becomes "a-b-c" and S4 keeps "a-b-". S0
  // cuts nothing.
  struct Case {
    Value value;
    const char* picture;
    const char* expected;
  } cases[] = {
      {"abc", "@RS4 X-X-X", "a-b-"},
      {"abc", "@S0", "abc"},
      {day, "@Z", "        "},  // blanks for any date
      {day, "@S3", "09/"},
      {false, "@Z", " "},
      {true, "@Z", "T"},
      {true, "@S0 Y", "Y"},
  };
  for (const Case& c : cases) EXPECT_EQ(T(c.value, c.picture), c.expected) << c.picture;
}

TEST_F(Transform, BritishDatesFollowTheSetSeparatorAndCentury) {
  const Value day = Value(Date::FromYmd(2010, 9, 22));
  CurrentSettings().date_format = "dd.mm.yyyy";
  EXPECT_EQ(T(day, "@E"), "22.09.2010");
  EXPECT_EQ(T(day, ""), "22.09.2010");
  // "@E" fixes the order as day, month, year, but takes the separator and the year's length from
  // the set format, even one that starts with the year.
  CurrentSettings().date_format = "yyyy/mm/dd";
  EXPECT_EQ(T(Value(Date{}), "@E"), "  /  /    ");
  EXPECT_EQ(T(day, "@E"), "22/09/2010");
  CurrentSettings().date_format = "yy-mm-dd";
  EXPECT_EQ(T(day, "@E"), "22-09-10");
}

TEST_F(Transform, TransformIntoReusesTheBufferAndRefusesWhatTransformRejects) {
  TextBuffer buf;
  std::optional<std::string_view> text = TransformInto(Value(1234.5), "@E 9,999.99", buf);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "1.234,50");
  // The view points into buf; the address is kept to show that the next call writes to the same
  // place.
  const char* inline_data = text->data();
  text = TransformInto(Value(true), "Y", buf);
  EXPECT_EQ(*text, "Y");
  EXPECT_EQ(text->data(), inline_data);
  // Text the picture leaves alone is not copied.
  const Value long_text(std::string(300, 'x'));
  text = TransformInto(long_text, "", buf);
  // Here the view refers to long_text itself, so it is valid only as long as that value lives.
  EXPECT_EQ(text->data(), long_text.AsStringView().data());
  EXPECT_FALSE(TransformInto(Value(), "", buf).has_value());
  EXPECT_FALSE(TransformInto(Value(std::vector<Value>{}), "@!", buf).has_value());
}

TEST_F(Transform, CxxCallReportsTheArgumentsGiven) {
  Value broken;
  ASSERT_FALSE(Sequence([] { TRANSFORM(Value()); }, &broken));
  auto* err = dynamic_cast<Error*>(broken.object());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->subCode.AsInt(), 1122);
  EXPECT_TRUE(err->args.IsNil());
  // This call overwrites broken, which owned the object err points to, so err must not be used
  // from here on.
  ASSERT_FALSE(Sequence([] { TRANSFORM(Value(std::vector<Value>{}), "@!"); }, &broken));
  EXPECT_EQ(dynamic_cast<Error*>(broken.object())->args.items().size(), 2u);
}

}  // namespace
}  // namespace rt
