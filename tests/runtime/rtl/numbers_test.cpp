// The numeric functions where the reference vectors do not reach: exact decimals, the C++
// StrInto helpers and their buffer, non-finite values, the argument rules that only a runtime
// call can show, and the functions' errors.
#include "runtime/rtl/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <string>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"

namespace rt {
namespace {

// Some tests change process-wide state, such as the decimals setting, so settings are reset on
// both sides of every test. Registration is needed because a few cases call a function by name
// through CallFunction, as a runtime call would.
class Numbers : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    RegisterNumberFunctions();
  }
  void TearDown() override { ResetSettings(); }
};

// Runs the call inside Sequence and hands back the value it was broken with, or NIL when the call
// finished normally. The call's own result is dropped. Callers must therefore assert that AsError
// is not null, which is also what catches a call that raised nothing.
Value Raised(const std::function<Value()>& call) {
  Value broken;
  if (Sequence([&] { call(); }, &broken)) return Value();
  return broken;
}

// Gives null when the object is not an Error, so tests check it with ASSERT_NE before reading a
// field. The pointer is only used while the Value it came from is still in scope.
Error* AsError(const Value& v) { return dynamic_cast<Error*>(v.object()); }

// An Int128 ends near 1.7 * 10^38, so n must not exceed 38. Zero or a negative n gives 1.
Int128 Pow10(int n) {
  Int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// DECIMAL(30,10) 12345678901234567890.1234567890 as the library reads it.
const Value& BigDecimal() {
  // No integer literal holds 30 digits, so the mantissa is summed from parts: 10^29 supplies the
  // leading 1, the middle term the next 17 digits and the last term the final 12. Ten of the
  // digits are decimals; the 20 is the width of the whole part.
  static const Value v = Value::Decimal(
      Pow10(29) + 23456789012345678 * Pow10(12) + 901234567890LL, 10, 20);
  return v;
}

TEST_F(Numbers, ExactDecimalsPrintEveryDigit) {
  EXPECT_EQ(STR(BigDecimal()).AsStringView(), "12345678901234567890.1234567890");
  EXPECT_EQ(STR(Value::Decimal(-Pow10(37), 0, 10)).AsStringView(),
            "-1" + std::string(37, '0'));  // its own width grows to fit
  // Exactly 20 digits, the point and 9 decimals, so the text fills the width of 30 with no
  // padding.
  EXPECT_EQ(STR(BigDecimal(), 30, 9).AsStringView(), "12345678901234567890.123456789");
  // Half away from zero on the exact digits: ...45 -> ...5, where a double would have drifted.
  EXPECT_EQ(STR(Value::Decimal(12345, 3, 10), 8, 2).AsStringView(), "   12.35");
  EXPECT_EQ(STR(Value::Decimal(-12345, 3, 10), 8, 2).AsStringView(), "  -12.35");
  // -0.004 rounds to zero at two decimals, and the minus sign must go with it.
  EXPECT_EQ(STR(Value::Decimal(-4, 3, 10), 6, 2).AsStringView(), "  0.00");
}

TEST_F(Numbers, RoundAndIntKeepDecimalsExact) {
  // The fifth decimal of .1234567890 is a 5, so the fourth goes up from 4 to 5.
  Value r = ROUND(BigDecimal(), 4);
  ASSERT_EQ(r.num_kind(), NumKind::kDecimal);
  EXPECT_EQ(r.decimals(), 4);
  EXPECT_EQ(STR(r).AsStringView(), "12345678901234567890.1235");
  Value whole = ROUND(BigDecimal(), 0);
  EXPECT_EQ(whole.num_kind(), NumKind::kDecimal);  // past 64 bits
  EXPECT_EQ(STR(whole).AsStringView(), "12345678901234567890");
  Value small = ROUND(Value::Decimal(1250, 1, 10), -2);  // 125.0 -> 100
  EXPECT_EQ(small.num_kind(), NumKind::kInt);
  EXPECT_EQ(small.AsInt(), 100);
  // INT cuts toward zero: -12.99 gives -12, where rounding down would give -13.
  EXPECT_EQ(INT(Value::Decimal(-1299, 2, 10)).AsInt(), -12);
  EXPECT_EQ(STR(ABS(Value::Decimal(-1299, 2, 10))).AsStringView(), "        12.99");
}

// The kind depends on the decimals asked for. ROUND(42, 2) is a double with 2 decimals although
// its value is whole, while zero or negative decimals give an integer as long as 64 bits can hold
// it.
TEST_F(Numbers, RoundResultKinds) {
  struct Case {
    Value result;
    NumKind kind;
    int decimals;
    double value;
  } cases[] = {
      {ROUND(1250, -2), NumKind::kInt, 0, 1300},
      {ROUND(-1250, -2), NumKind::kInt, 0, -1300},
      {ROUND(1e20, 0), NumKind::kDouble, 0, 1e20},  // no 64-bit integer holds it
      {ROUND(42, 2), NumKind::kDouble, 2, 42},
      {ROUND(0.5, 0), NumKind::kInt, 0, 1},
      {ROUND(-0.4, 0), NumKind::kInt, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.num_kind(), c.kind) << c.value;
    EXPECT_EQ(c.result.decimals(), c.decimals);
    EXPECT_DOUBLE_EQ(c.result.AsDouble(), c.value);
  }
}

// From 10^15 on, the 16 digits STR shows stop at the units (rounded half to even), and past
// 10^16 short of the value itself; ROUND rounds the value's own digits, half away from zero.
TEST_F(Numbers, RoundNear10To15RoundsTheDecimalValue) {
  struct Case {
    double x;
    int places;
    double rounded;
  } cases[] = {
      {1000000000000002.5, 0, 1000000000000003},    // was ...002: the shown digits' even tie
      {-1000000000000002.5, 0, -1000000000000003},  // half away from zero
      {1000000000000000.5, 0, 1000000000000001},
      {1000000000000002.4, 0, 1000000000000002},    // the double is ...002.375
      {1000000000000000.125, 2, 1000000000000000.13},
      {1000000000000000.125, 1, 1000000000000000.1},
      {999999999999999.5, 0, 1000000000000000},
      {2251799813685248.5, 0, 2251799813685249},    // 2^51 + 0.5
      {12345678901234568.0, 0, 12345678901234568},  // whole: unchanged, not cut to 16 digits
      {9007199254740993.0, 2, 9007199254740993.0},
      {1e20, 0, 1e20},
      {123456789012345.67, 1, 123456789012345.7},   // below 10^15 as before
      {2.675, 2, 2.68},
  };
  for (const Case& c : cases) {
    const Value r = ROUND(c.x, c.places);
    EXPECT_EQ(r.AsDouble(), c.rounded) << std::setprecision(20) << c.x << " " << c.places;
    EXPECT_EQ(r.decimals(), c.places) << c.x;
  }
}

TEST_F(Numbers, StrIntoWritesIntoTheCallersBuffer) {
  TextBuffer buf;
  EXPECT_EQ(StrInto(Value::Double(12.5, 2, 2), buf), "12.50");
  // Remembered to show that the next short text lands in the same storage. The returned views
  // point into the buffer, so each is checked before the next call overwrites it.
  const char* inline_data = buf.view().data();
  EXPECT_EQ(StrInto(Value(42), buf), "        42");
  EXPECT_EQ(buf.view().data(), inline_data);  // short text reuses the inline room
  std::string_view wide = StrInto(Value(1.5), 200, 150, buf);  // larger than the inline room
  ASSERT_EQ(wide.size(), 200u);
  EXPECT_EQ(wide.substr(0, 48), std::string(48, ' '));
  // "1.5" plus 149 zeros is 152 characters, which leaves 48 blanks in a width of 200.
  EXPECT_EQ(wide.substr(48), "1.5" + std::string(149, '0'));
  EXPECT_EQ(StrInto(Value(3.14159), 8, 2, buf), "    3.14");
  EXPECT_EQ(StrInto(Value(3.5), 5, -1, buf), "    4");  // no decimals given: STR(n, 5)
  EXPECT_EQ(StrInto(Value("text"), buf), "");
  std::string out = "n=";
  // AppendStr keeps what the string holds and adds no separator, so the 7 of the first number runs
  // straight into the 1 of the second.
  AppendStr(Value(-7), out);
  AppendStr(BigDecimal(), out);
  EXPECT_EQ(out, "n=        -712345678901234567890.1234567890");
}

TEST_F(Numbers, NonFiniteValuesPrintAsAsterisks) {
  const double inf = std::numeric_limits<double>::infinity();
  // The asterisks fill the full default width: 10 for the whole part, 1 for the point and 2
  // decimals make 13.
  EXPECT_EQ(STR(Value::Double(inf, 10, 2)).AsStringView(), std::string(13, '*'));
  EXPECT_EQ(STR(Value::Double(-inf, 10, 0), 5).AsStringView(), "*****");
  EXPECT_EQ(STR(Value::Double(std::nan(""), 10, 0)).AsStringView(), std::string(10, '*'));
  EXPECT_EQ(STR(LOG(0)).AsStringView(), std::string(23, '*'));  // minus infinity, width 20
}

TEST_F(Numbers, StrArgumentRules) {
  EXPECT_EQ(STR(5, 1, 2).AsStringView(), "5");  // width 1 ignores the decimals
  EXPECT_EQ(STR(0.5, 3, 2).AsStringView(), ".50");  // no place for the zero
  // Even without its zero, "-.50" needs four places, so a width of 3 overflows.
  EXPECT_EQ(STR(-0.5, 3, 2).AsStringView(), "***");
  EXPECT_EQ(STR(12.345, 7.9, 2.9).AsStringView(), "  12.35");  // arguments truncated
  // A runtime call that passes NIL for the width is an error; a C++ call that leaves it out
  // is not.
  const Value args[] = {Value(5), Value()};
  Value e = Raised([&] { return CallFunction("STR", Args(args, 2)); });
  ASSERT_NE(AsError(e), nullptr);
  EXPECT_EQ(AsError(e)->subCode.AsInt(), 1099);
  EXPECT_EQ(AsError(e)->args.items().size(), 2u);
  // From C++ an explicit NIL counts as a width left out, so the default of 10 applies.
  EXPECT_EQ(STR(5, Value()).AsStringView(), "         5");
}

TEST_F(Numbers, ValEdges) {
  struct Case {
    const char* text;
    NumKind kind;
    double value;
    int width;
    int decimals;
  } cases[] = {
      {"abc.5", NumKind::kDouble, 0, 3, 1},  // a point after the number still makes a double
      {"-.5", NumKind::kDouble, -0.5, 2, 1},  // shown "-0.5": the sign and the zero
      {"-0.0", NumKind::kDouble, 0, 2, 1},    // zero itself, not negative zero
      {"  -.00", NumKind::kDouble, 0, 3, 2},
      {"\r\n 7", NumKind::kInt, 7, 4, 0},
      {"1,5.25", NumKind::kDouble, 1, 3, 2},
      {"99999999999999.99", NumKind::kDouble, 1e14, 20, 2},  // the runtime's precision loss
      {"-9223372036854775808", NumKind::kDouble, -9223372036854775808.0, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Value v = VAL(c.text);
    EXPECT_EQ(v.num_kind(), c.kind);
    EXPECT_DOUBLE_EQ(v.AsDouble(), c.value);
    EXPECT_EQ(std::signbit(v.AsDouble()), std::signbit(c.value));
    EXPECT_EQ(v.width(), c.width);
    EXPECT_EQ(v.decimals(), c.decimals);
  }
}

TEST_F(Numbers, IntKeepsTheWidthOfItsArgument) {
  // VAL gives "12.7" a width of 2, and INT passes it on, so STR prints two characters instead of
  // the usual ten.
  Value v = INT(VAL("12.7"));
  EXPECT_EQ(v.num_kind(), NumKind::kInt);
  EXPECT_EQ(STR(v).AsStringView(), "12");
  Value huge = INT(Value(-1e20));
  EXPECT_EQ(huge.num_kind(), NumKind::kDouble);
  EXPECT_DOUBLE_EQ(huge.AsDouble(), -1e20);
  Value i = Value::Int(5, 3);
  EXPECT_EQ(INT(i).width(), 3);  // an integer comes back as is
}

TEST_F(Numbers, AbsKeepsDecimalsAndLeavesNoOverflow) {
  EXPECT_EQ(ABS(Value::Int(-5, 3)).width(), 3);
  // The smallest 64-bit integer has no positive counterpart in 64 bits, so the result moves to a
  // double.
  Value min = ABS(Value(std::numeric_limits<long long>::min()));
  EXPECT_EQ(min.num_kind(), NumKind::kDouble);
  EXPECT_DOUBLE_EQ(min.AsDouble(), 9223372036854775808.0);
  EXPECT_EQ(ABS(Value::Double(-2.5, 10, 3)).decimals(), 3);
}

TEST_F(Numbers, MaxMinReturnTheChosenArgument) {
  // Equal values with different width and decimals, so the result shows which argument came back.
  Value a = Value::Int(1, 3), b = Value::Double(1.0, 10, 2);
  EXPECT_EQ(MAX(a, b).width(), 3);  // a tie gives the first
  EXPECT_EQ(MIN(b, a).decimals(), 2);
  EXPECT_TRUE(MAX(false, true).AsBool());
  EXPECT_FALSE(MIN(false, true).AsBool());
  // As doubles these two would be equal; only a comparison of the exact mantissas finds the
  // larger.
  EXPECT_EQ(MAX(Value::Decimal(Pow10(30) + 1, 0, 31), Value::Decimal(Pow10(30), 0, 31))
                .DecimalMantissa(),
            Pow10(30) + 1);
  Value e = Raised([] { return MIN(1); });
  ASSERT_NE(AsError(e), nullptr);
  EXPECT_EQ(AsError(e)->subCode.AsInt(), 1092);
  EXPECT_EQ(AsError(e)->args.items().size(), 1u);
}

TEST_F(Numbers, MathFunctions) {
  // The results below get their three decimals from this setting; TearDown puts it back.
  CurrentSettings().decimals = 3;
  EXPECT_EQ(STR(SQRT(-4)).AsStringView(), "         0.000");
  EXPECT_EQ(STR(EXP(0)).AsStringView(), "         1.000");
  // The result takes the sign of the divisor: 5 - (-3) * (-2) = -1.
  EXPECT_EQ(STR(MOD(5, -3)).AsStringView(), "        -1.000");
  EXPECT_EQ(STR(MOD(-6, 3)).AsStringView(), "         0.000");
}

TEST_F(Numbers, ModZeroDivisorKeepsTheDividend) {
  Value e = Raised([] { return MOD(7, 0); });
  ASSERT_NE(AsError(e), nullptr);
  EXPECT_EQ(AsError(e)->subCode.AsInt(), 1341);
  EXPECT_EQ(AsError(e)->genCode.AsInt(), EG_ZERODIV);
  EXPECT_EQ(AsError(e)->operation.AsStringView(), "%");
  // Installed only after the first error has been caught. The block's 99 is ignored: MOD returns
  // its dividend, width included.
  ErrorBlockGuard guard(NewBlock([](Args) -> Value { return 99; }));
  EXPECT_EQ(MOD(Value::Int(7, 4), 0).AsInt(), 7);
  EXPECT_EQ(MOD(Value::Int(7, 4), 0).width(), 4);
}

// The name only labels a failure, since the reported operation can differ: MOD reports "%". The
// last column counts the arguments the error carries; a lone NIL, as in ABS, is not among them.
TEST_F(Numbers, FunctionErrors) {
  struct Case {
    const char* name;
    std::function<Value()> call;
    int sub_code;
    const char* operation;
    std::size_t args;
  } cases[] = {
      {"STRZERO", [] { return STRZERO(1, "2"); }, 9999, "STRZERO", 2},
      {"ROUND", [] { return ROUND(1.5); }, 1094, "ROUND", 1},
      {"INT", [] { return INT("1"); }, 1090, "INT", 1},
      {"ABS", [] { return ABS(Value()); }, 1089, "ABS", 0},
      {"SQRT", [] { return SQRT("4"); }, 1097, "SQRT", 1},
      {"LOG", [] { return LOG(true); }, 1095, "LOG", 1},
      {"EXP", [] { return EXP(Date{}); }, 1096, "EXP", 1},
      {"MOD", [] { return MOD("7", 2); }, 1085, "%", 2},
      {"HB_NUMTOHEX", [] { return HB_NUMTOHEX("1"); }, 3012, "HB_NUMTOHEX", 1},
      {"HB_HEXTONUM", [] { return HB_HEXTONUM(255); }, 3012, "HB_HEXTONUM", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value e = Raised(c.call);
    ASSERT_NE(AsError(e), nullptr);
    EXPECT_EQ(AsError(e)->subCode.AsInt(), c.sub_code);
    EXPECT_EQ(AsError(e)->genCode.AsInt(), EG_ARG);
    EXPECT_EQ(AsError(e)->operation.AsStringView(), c.operation);
    EXPECT_EQ(AsError(e)->args.items().size(), c.args);
  }
}

TEST_F(Numbers, StrZeroKeepsOverflowAndTakesOneToThreeArguments) {
  EXPECT_EQ(STRZERO(-5, 1).AsStringView(), "*");
  EXPECT_EQ(STRZERO(BigDecimal(), 35, 10).AsStringView(), "000012345678901234567890.1234567890");
  const Value four[] = {Value(1), Value(2), Value(0), Value(0)};
  // Too many arguments give NIL here, not an error.
  EXPECT_TRUE(CallFunction("STRZERO", Args(four, 4)).IsNil());
}

TEST_F(Numbers, HexConversions) {
  EXPECT_EQ(HB_NUMTOHEX(-1).AsStringView(), "FFFFFFFFFFFFFFFF");  // two's complement
  EXPECT_EQ(HB_NUMTOHEX(255, 4).AsStringView(), "00FF");
  EXPECT_EQ(HB_NUMTOHEX(0).AsStringView(), "0");
  EXPECT_EQ(HB_NUMTOHEX(4096.9, 0).AsStringView(), "0");  // width below 1 is 1: last digit
  // A width of 99 is held at 32 digits.
  EXPECT_EQ(HB_NUMTOHEX(1, 99).StringLength(), 32u);
  EXPECT_EQ(HB_HEXTONUM("  fF").AsInt(), 255);
  // One bad character makes the whole result 0; the valid leading 1 is not kept.
  EXPECT_EQ(HB_HEXTONUM("1G").AsInt(), 0);
  EXPECT_EQ(HB_HEXTONUM("").AsInt(), 0);
  // A non-number gives an empty text and raises nothing, unlike HB_NUMTOHEX.
  EXPECT_EQ(HB_NTOS("12").AsStringView(), "");
}

}  // namespace
}  // namespace rt
