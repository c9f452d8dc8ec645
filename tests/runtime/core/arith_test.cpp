// The operators where the reference vectors do not reach: exact decimals, overflow into doubles,
// result widths, every operator's error and its substitution, text and date arithmetic, and the
// comparison rules for NIL, references and SET EXACT.
#include "runtime/core/arith.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/core/settings.h"

namespace rt {
namespace {

// Fixture that puts the runtime settings back to their defaults on both sides of a test. The
// settings are shared state: two tests below change the decimals or the exact flag, while others
// rely on defaults such as two decimals for a quotient and the prefix rule for "=".
class Arith : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
};

// The error object a call raises (NIL when it raises none).
Value Raised(const std::function<Value()>& call) {
  // Sequence returns true when the call ran to its end, and the call's own result is dropped.
  // Otherwise it has left the error object in broken, which the caller gets as an ordinary value
  // to inspect.
  Value broken;
  if (Sequence([&] { call(); }, &broken)) return Value();
  return broken;
}

// 10^n as a mantissa.
Int128 Pow10(int n) {
  // Zero or a negative n gives 1. The largest power used here, 10^38, still fits in a signed
  // 128-bit integer, whose limit is about 1.7 * 10^38; 10^39 would overflow.
  Int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The value is mantissa / 10^scale, so Dec(125, 2) is 1.25 and Dec(-1, 38) is the smallest step
// below zero at that scale.
Value Dec(Int128 mantissa, int scale) { return Value::Decimal(mantissa, scale, 10); }

// The kind is tested before the mantissa is read, so a NIL or a double fails here without reaching
// DecimalMantissa. The scale must match too: 1.50 held as 150 at scale 2 is not accepted for 15 at
// scale 1, though the two are equal as numbers.
bool IsExactly(const Value& v, Int128 mantissa, int scale) {
  return v.IsNumeric() && v.num_kind() == NumKind::kDecimal && v.decimals() == scale &&
         v.DecimalMantissa() == mantissa;
}

TEST_F(Arith, DecimalsStayExactWhileTheyFit) {
  // DECIMAL(30,10) 12345678901234567890.1234567890: no double holds it.
  const Int128 big = Pow10(29) + 23456789012345678 * Pow10(12) + 901234567890LL;
  // The integer 1 is brought to scale 10 before the addition, so it adds 10^10 to the mantissa.
  EXPECT_TRUE(IsExactly(Plus(Dec(big, 10), 1), big + Pow10(10), 10));
  EXPECT_TRUE(IsExactly(Minus(Dec(15, 1), Dec(25, 2)), 125, 2));  // 1.5 - 0.25, larger scale
  // An integer counts as scale 0, so the product keeps scale 2: 125 * 3 = 375, which is 3.75.
  EXPECT_TRUE(IsExactly(Multiply(Dec(125, 2), 3), 375, 2));
  EXPECT_TRUE(IsExactly(Multiply(Dec(125, 2), Dec(15, 1)), 1875, 3));  // scales add up
  EXPECT_TRUE(IsExactly(Negate(Dec(big, 10)), -big, 10));
  // 0.1 + 0.2 is exactly 0.3 here, unlike with doubles.
  EXPECT_TRUE(ExactEqual(Plus(Dec(1, 1), Dec(2, 1)), Dec(3, 1)).AsBool());
  // As doubles the sum comes out as 0.30000000000000004, and the comparison applies no tolerance.
  EXPECT_FALSE(ExactEqual(Plus(Value(0.1), Value(0.2)), Value(0.3)).AsBool());
}

// Regression: the largest mantissa was 10^36 - 1, so 37- and 38-digit DECIMAL values fell back to
// doubles and lost digits.
TEST_F(Arith, DecimalMantissaHoldsThirtyEightDigits) {
  const Int128 nines = Pow10(38) - 1;
  EXPECT_EQ(kMaxDecimalMantissa, nines);
  // The sum lands exactly on the largest mantissa and must still be a decimal. The next line does
  // the same at the negative end, so the range is symmetric.
  EXPECT_TRUE(IsExactly(Plus(Dec(nines - 1, 5), Dec(1, 5)), nines, 5));
  EXPECT_TRUE(IsExactly(Minus(Dec(-nines + 1, 0), 1), -nines, 0));
}

// A result leaves the exact decimals when its mantissa passes 38 digits, when its scale passes 38
// (20 + 20 = 40, even with a mantissa of 1), when one operand is a double, or when it is a
// quotient. The decimals to show survive the change of kind, so the scale case still reports 40.
TEST_F(Arith, DecimalsBecomeDoublesWhenTheyNoLongerFit) {
  const Value max = Value::Decimal(kMaxDecimalMantissa, 0, 40);
  struct Case {
    const char* name;
    Value result;
    int decimals;
  } cases[] = {
      {"sum past 38 digits", Plus(max, 1), 0},
      {"product past 38 digits", Multiply(max, 2), 0},
      {"scale past 38", Multiply(Dec(1, 20), Dec(1, 20)), 40},
      {"with a double", Plus(Dec(125, 2), Value(0.5)), 2},
      {"quotient", Divide(Dec(10, 0), Dec(4, 0)), 2},  // SET DECIMALS
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result.num_kind(), NumKind::kDouble);
    EXPECT_EQ(c.result.decimals(), c.decimals);
  }
  EXPECT_DOUBLE_EQ(Divide(Dec(10, 0), Dec(4, 0)).AsDouble(), 2.5);
}

TEST_F(Arith, DecimalComparisonsAreExact) {
  const Value a = Value::Decimal(Pow10(30) + 1, 0, 31);
  const Value b = Value::Decimal(Pow10(30), 0, 31);
  EXPECT_TRUE(Greater(a, b).AsBool());  // equal as doubles
  // Operands of different scale or kind compare by value: 150 at scale 2 equals the double 1.5,
  // and 300 at scale 2 equals the integer 3.
  EXPECT_TRUE(Equal(Dec(150, 2), Value(1.5)).AsBool());
  EXPECT_TRUE(Equal(Dec(300, 2), 3).AsBool());
  // A value as small as -10^-38 must keep its sign against zero and not be rounded away.
  EXPECT_TRUE(Less(Dec(-1, 38), 0).AsBool());
}

TEST_F(Arith, IntegerOverflowGivesDoubles) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // The four results lie just outside the 64-bit range or well past it. Negating the minimum
  // belongs here because 2^63 is one more than the maximum.
  for (const Value& v :
       {Plus(max, 1), Minus(min, 1), Multiply(max, 2), Negate(Value(static_cast<long long>(min)))}) {
    EXPECT_EQ(v.num_kind(), NumKind::kDouble);
    EXPECT_EQ(v.decimals(), 0);
    EXPECT_EQ(v.width(), 20);
  }
  EXPECT_DOUBLE_EQ(Plus(max, 1).AsDouble(), 9223372036854775808.0);
}

// The width is 10 while the whole part fits in ten characters, sign included, and 20 beyond that.
// 9999999999 fits and 10000000000 does not; -999999999 fills the ten with its sign, so -1000000000
// gets 20. Doubles follow the same limits.
TEST_F(Arith, ResultWidthsSwitchAtTenDigits) {
  struct Case {
    Value result;
    int width;
  } cases[] = {
      {Plus(9999999998LL, 1), 10},  {Plus(9999999999LL, 1), 20},  {Minus(-999999998, 1), 10},
      {Minus(-999999999, 1), 20},   {Negate(Value(42)), 10},       {Plus(Value(1e10), 0), 20},
      {Minus(Value(-1e9), 0), 20},  {Multiply(Value(2.5), 2), 10},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result.width(), c.width) << c.result.AsDouble();
}

TEST_F(Arith, QuotientsRemaindersAndPowersUseSetDecimals) {
  // Must come before the table, because the operators run while the table is being initialised and
  // take the decimals from the setting at that moment.
  CurrentSettings().decimals = 4;
  struct Case {
    Value result;
    double value;
  } cases[] = {
      {Divide(10, 5), 2}, {Divide(1, 3), 1.0 / 3}, {Modulus(-10, 3), -1},  // sign of the dividend
      {Modulus(10.5, 3), 1.5}, {Power(2, 10), 1024},
  };
  for (const Case& c : cases) {
    // Even results that are whole, such as 10 / 5 or 2 ^ 10, are doubles carrying the set number
    // of decimals.
    EXPECT_EQ(c.result.num_kind(), NumKind::kDouble);
    EXPECT_EQ(c.result.decimals(), 4);
    EXPECT_DOUBLE_EQ(c.result.AsDouble(), c.value);
  }
  // + and - keep the larger decimals, * adds them.
  EXPECT_EQ(Plus(Value::Double(1, 10, 3), Value::Double(1, 10, 1)).decimals(), 3);
  EXPECT_EQ(Multiply(Value::Double(1, 10, 3), Value::Double(1, 10, 1)).decimals(), 4);
}

// The general code is 1 where the operand types do not suit the operator and 5 where the divisor
// is zero, whether that zero is an integer, a double or a decimal. "=" refuses arrays even when
// both sides are the same one, whereas "==" accepts two arrays and refuses an array against a
// number.
TEST_F(Arith, OperatorErrors) {
  const Value arr = Value(std::vector<Value>{});
  struct Case {
    const char* name;
    // Held as a function so that the error is raised inside Raised, case by case, and not while
    // the table is built.
    std::function<Value()> call;
    int sub_code;
    int gen_code;
    const char* operation;
    std::size_t args;
  } cases[] = {
      {"+", [] { return Plus(Value(), 1); }, 1081, 1, "+", 2},
      {"date + logical", [] { return Plus(Date{2455462}, true); }, 1081, 1, "+", 2},
      {"-", [] { return Minus(1, "a"); }, 1082, 1, "-", 2},
      {"number - date", [] { return Minus(1, Date{2455462}); }, 1082, 1, "-", 2},
      {"*", [] { return Multiply("a", "b"); }, 1083, 1, "*", 2},
      {"/", [] { return Divide("a", 1); }, 1084, 1, "/", 2},
      {"%", [] { return Modulus(true, 1); }, 1085, 1, "%", 2},
      {"^", [] { return Power(1, "2"); }, 1088, 1, "^", 2},
      {"unary -", [] { return Negate(Date{}); }, 1080, 1, "-", 1},
      {"/ 0.0", [] { return Divide(1.5, 0.0); }, 1340, 5, "/", 2},
      {"/ decimal 0", [] { return Divide(1, Value::Decimal(0, 2, 10)); }, 1340, 5, "/", 2},
      {"% 0", [] { return Modulus(1.5, 0); }, 1341, 5, "%", 2},
      {"==", [arr] { return ExactEqual(arr, 1); }, 1070, 1, "==", 2},
      {"= arrays", [arr] { return Equal(arr, arr); }, 1071, 1, "=", 2},
      {"!=", [] { return NotEqual(1, "1"); }, 1072, 1, "<>", 2},
      {"<", [] { return Less(Value(), Value()); }, 1073, 1, "<", 2},
      {"<=", [] { return LessEqual(1, true); }, 1074, 1, "<=", 2},
      {">", [] { return Greater("a", Date{}); }, 1075, 1, ">", 2},
      {">=", [] { return GreaterEqual(true, 0); }, 1076, 1, ">=", 2},
      {"$", [] { return Contains(1, "1"); }, 1109, 1, "$", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value e = Raised(c.call);
    // A raw pointer into the object that e holds, so e has to stay alive for the checks below.
    auto* err = dynamic_cast<Error*>(e.object());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->subSystem.AsStringView(), "BASE");
    EXPECT_EQ(err->subCode.AsInt(), c.sub_code);
    EXPECT_EQ(err->genCode.AsInt(), c.gen_code);
    EXPECT_EQ(err->operation.AsStringView(), c.operation);
    EXPECT_EQ(err->severity.AsInt(), ES_ERROR);
    EXPECT_TRUE(err->canSubstitute.AsBool());
    EXPECT_EQ(err->args.items().size(), c.args);
  }
}

TEST_F(Arith, ErrorBlockResultIsTheOperatorsResult) {
  // With this block in place the operators return its value instead of failing, and its type is
  // not adapted to the operator: Less yields the number 99, not a logical.
  ErrorBlockGuard guard(NewBlock([](Args) -> Value { return 99; }));
  EXPECT_EQ(Plus("a", 1).AsInt(), 99);
  EXPECT_EQ(Divide(1, 0).AsInt(), 99);
  EXPECT_EQ(Less(1, "a").AsInt(), 99);
}

TEST_F(Arith, TextArithmetic) {
  EXPECT_EQ(Plus("ab ", "cd").AsStringView(), "ab cd");
  // "-" moves the left operand's trailing blanks to the end (only blanks, not TAB).
  EXPECT_EQ(Minus("ab  ", "cd").AsStringView(), "abcd  ");
  EXPECT_EQ(Minus("ab\t", "cd").AsStringView(), "ab\tcd");
  // A left operand of blanks alone leaves nothing in front, so its three blanks all end up after
  // the "x".
  EXPECT_EQ(Minus("   ", "x").AsStringView(), "x   ");
  const std::string long_left(300, 'a');
  Value joined = Plus(long_left, std::string(50, 'b'));
  EXPECT_EQ(joined.AsStringView(), long_left + std::string(50, 'b'));
  // The explicit lengths keep the zero byte inside the text; a plain literal would end at it.
  EXPECT_EQ(Plus(std::string_view("a\0", 2), "b").AsStringView(), std::string_view("a\0b", 3));
}

TEST_F(Arith, DateArithmetic) {
  const Date day{2455462};  // 2010-09-22
  EXPECT_EQ(Plus(day, 1.9).AsDate().julian, day.julian + 1);  // the number is truncated
  EXPECT_EQ(Plus(2, day).AsDate().julian, day.julian + 2);
  // Truncation goes towards zero: -1.5 becomes -1 and the day moves forward by 1, where rounding
  // down would move it by 2.
  EXPECT_EQ(Minus(day, -1.5).AsDate().julian, day.julian + 1);
  Value days = Minus(Date{day.julian + 10}, day);
  EXPECT_EQ(days.num_kind(), NumKind::kInt);
  EXPECT_EQ(days.AsInt(), 10);
  EXPECT_EQ(Minus(Date{}, day).AsInt(), -day.julian);  // the blank date counts as day 0
  // Date + date is the date of the sum of the day numbers, as the reference runtime has it.
  EXPECT_EQ(Plus(day, Date{1}).AsDate().julian, day.julian + 1);
  EXPECT_EQ(Plus(Date{}, day).AsDate(), day);
  EXPECT_EQ(Plus(day, day).AsDate().julian, 2 * day.julian);
  const Date last{std::numeric_limits<std::int32_t>::max()};
  EXPECT_EQ(Plus(last, last).AsDate(), last);
  // A day count past any date is held at the end of the day range instead of overflowing
  // (0d20200101 + 0x7FFFFFFFFFFFFFFF was a signed overflow).
  const std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(Plus(day, kHuge).AsDate().julian, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(Plus(kHuge, day).AsDate().julian, std::numeric_limits<std::int32_t>::max());
  // -kHuge - 1 is the 64-bit minimum, which has no positive counterpart, so the subtraction cannot
  // be done by negating the count and adding it.
  EXPECT_EQ(Minus(day, -kHuge - 1).AsDate().julian, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(Minus(day, kHuge).AsDate().julian, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(Plus(day, 1e300).AsDate().julian, std::numeric_limits<std::int32_t>::max());
  int y, m, d;
  Plus(day, kHuge).AsDate().ToYmd(&y, &m, &d);  // in range of its arithmetic too
  Date{5373484}.ToYmd(&y, &m, &d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);
}

// "=", "==" and "<>" accept NIL on either side, and NIL equals nothing but NIL, not even an empty
// text. The ordering operators do raise an error for it, as the "<" case in OperatorErrors shows.
TEST_F(Arith, NilComparesWithoutErrors) {
  EXPECT_TRUE(Equal(Value(), Value()).AsBool());
  EXPECT_FALSE(Equal(1, Value()).AsBool());
  EXPECT_TRUE(NotEqual(Value(), "").AsBool());
  EXPECT_FALSE(NotEqual(Value(), Value()).AsBool());
  EXPECT_FALSE(ExactEqual(Value(), 1).AsBool());
  EXPECT_FALSE(ExactEqual("", Value()).AsBool());
}

// Two arrays with the same contents are different values. Arrays are compared with "==" here
// because "=" raises an error for them, while hashes also work with "=" and "<>".
TEST_F(Arith, ReferencesCompareByIdentity) {
  Value a = Value(std::vector<Value>{1});
  Value b = Value(std::vector<Value>{1});
  EXPECT_TRUE(ExactEqual(a, a).AsBool());
  EXPECT_FALSE(ExactEqual(a, b).AsBool());
  Value h = NewHash();
  EXPECT_TRUE(Equal(h, h).AsBool());
  EXPECT_TRUE(NotEqual(h, NewHash()).AsBool());
  Value block = NewBlock([](Args) { return Value(); });
  EXPECT_TRUE(ExactEqual(block, block).AsBool());
}

// With exact off, a left operand that begins with the right one counts as equal: "abc" against
// "ab" is not less but is less-or-equal. The rule is one-sided, so "ab" against "abc" is simply
// less.
TEST_F(Arith, TextComparisonUnderSetExact) {
  struct Case {
    bool exact;
    Value result;
    bool expected;
  } cases[] = {
      {false, Less("abc", "ab"), false},   {false, LessEqual("abc", "ab"), true},
      {false, GreaterEqual("ab", "abc"), false}, {false, Equal("", ""), true},
      {false, ExactEqual("ab ", "ab"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result.AsBool(), c.expected);
  // Set after the table, whose results were computed with the setting off.
  CurrentSettings().exact = true;
  EXPECT_FALSE(Less("ab ", "ab").AsBool());  // trailing blanks ignored
  EXPECT_TRUE(Greater("abc", "ab").AsBool());
  EXPECT_FALSE(ExactEqual("ab ", "ab").AsBool());  // == stays exact
  EXPECT_TRUE(Equal("ab", "ab  ").AsBool());
}

TEST_F(Arith, ContainsTextAndHashKeys) {
  EXPECT_TRUE(Contains("b", "abc").AsBool());
  // An empty text is contained in nothing, unlike in an ordinary substring search, which would
  // find it at the start.
  EXPECT_FALSE(Contains("", "abc").AsBool());
  EXPECT_FALSE(Contains("B", "abc").AsBool());
  Value h = NewHash();
  h.hash()->Set("k", 1);
  EXPECT_TRUE(Contains("k", h).AsBool());
  EXPECT_FALSE(Contains("x", h).AsBool());
}

TEST_F(Arith, CompareIsPlainAndTotal) {
  bool ok = false;
  // Gives -1, 0 or 1 and ignores the prefix rule, under which "abc" against "ab" would count as
  // equal with exact off.
  EXPECT_EQ(Compare("abc", "ab", &ok), 1);  // no prefix rule
  EXPECT_TRUE(ok);
  EXPECT_EQ(Compare(Dec(15, 1), Value(1.5)), 0);
  EXPECT_EQ(Compare(2, Dec(25, 1)), -1);
  EXPECT_EQ(Compare(true, false), 1);
  EXPECT_EQ(Compare(Date{5}, Date{3}), 1);
  // Operands of different types are reported through ok instead of raising an error. The flag was
  // true until now, so the call itself has to clear it.
  Compare(1, "1", &ok);
  EXPECT_FALSE(ok);
  Compare(Value(), Value(), &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace rt
