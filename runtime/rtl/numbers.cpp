// The runtime's numeric functions and rt::StrInto. Entry points are declared in numbers.h; the
// digit work is in numtext.cpp.
#include "runtime/rtl/numbers.h"

#include <algorithm>
#include <charconv>  // from_chars: rounded digits back to the nearest double
#include <cmath>
#include <limits>

#include "runtime/core/arith.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/rtl/internal/callargs.h"
#include "runtime/rtl/internal/numtext.h"

namespace rt {

namespace {

using numtext::Digits;
using numtext::Layout;

// Saturates before narrowing, since a plain cast of 4294967296 to int would give 0. The bound also
// keeps sums such as d.point + decimals in numtext::Round far from overflow.
int ClampInt(std::int64_t n) noexcept {
  return static_cast<int>(std::clamp<std::int64_t>(n, -65535, 65535));
}

// Shared by STR, STRZERO and both StrInto overloads. The returned view points into buf, so it
// lasts only until buf is written again or destroyed. A layout without room empties buf rather
// than leaving earlier text in it.
std::string_view WriteStr(const Value& n, Layout layout, TextBuffer& buf) {
  if (layout.size <= 0) {
    buf.Resize(0);
    return {};
  }
  Digits d = numtext::DigitsOf(n);
  // WriteFixed copies digits without rounding, so Round has to run first with the same decimals:
  // 2.346 at two decimals becomes the digits 235 here and would print as 2.34 without this step.
  numtext::Round(d, layout.decimals);
  numtext::WriteFixed(d, layout.size, layout.decimals, buf.Resize(layout.size));
  return buf.view();
}

// The nearest double to rounded digits.
double ToDouble(const Digits& d) noexcept {
  if (d.count == 0) return 0.0;
  // The digits are written as a decimal fraction with an exponent and parsed once, so only one
  // rounding to binary takes place. Digits 101 with point 1 become ".101e1", which reads as 1.01.
  char text[96];
  char* p = text;
  if (d.negative) *p++ = '-';
  *p++ = '.';
  for (int i = 0; i < d.count; ++i) *p++ = d.digit[i];
  *p++ = 'e';
  p = std::to_chars(p, text + sizeof text, d.point).ptr;
  double v = 0;
  std::from_chars(text, p, v);
  return v;
}

Value StrFn(Args args) {
  const Value& n = Arg(args, 0);
  // The argument count decides what was given, not the value: a NIL passed explicitly as width
  // still counts and fails the numeric test, while a shorter call passes.
  bool valid = n.IsNumeric() && (args.size() < 2 || args[1].IsNumeric()) &&
               (args.size() < 3 || args[2].IsNumeric());
  if (!valid) return ArgumentError(1099, "STR", args);
  TextBuffer buf;
  // A null pointer tells ArgLayout that the argument was not given, which differs from a zero:
  // STR(n, 0) gets width 10, STR(n) the number's own width.
  Layout layout = numtext::ArgLayout(n, args.size() > 1 ? &args[1] : nullptr,
                                     args.size() > 2 ? &args[2] : nullptr);
  return Value(WriteStr(n, layout, buf));
}

Value StrZeroFn(Args args) {
  // Outside one to three arguments the runtime returns nothing.
  if (args.empty() || args.size() > 3) return Value();
  const Value& n = Arg(args, 0);
  bool valid = n.IsNumeric() && (args.size() < 2 || args[1].IsNumeric()) &&
               (args.size() < 3 || args[2].IsNumeric());
  if (!valid) return ArgumentError(9999, "STRZERO", args);
  TextBuffer buf;
  Layout layout = numtext::ArgLayout(n, args.size() > 1 ? &args[1] : nullptr,
                                     args.size() > 2 ? &args[2] : nullptr);
  WriteStr(n, layout, buf);
  char* text = buf.data();
  std::size_t size = buf.size();
  // Traced for -5 in width 4: "  -5" loses its minus, the blanks become "0005", and the sign goes
  // in front as "-005". A negative field starts with a blank or the minus itself, so no digit is
  // overwritten. A field of '*' passes through unchanged.
  std::size_t minus = std::string_view(text, size).find('-');
  if (minus != std::string_view::npos) text[minus] = ' ';
  for (std::size_t i = 0; i < size && text[i] == ' '; ++i) text[i] = '0';
  if (minus != std::string_view::npos) text[0] = '-';
  return Value(buf.view());
}

bool IsSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Value ValFn(Args args) {
  const Value& text_arg = Arg(args, 0);
  if (!text_arg.IsString()) return ArgumentError(1098, "VAL", args);
  std::string_view s = text_arg.AsStringView();
  const std::size_t len = s.size();
  std::size_t pos = 0;
  while (pos < len && IsSpace(s[pos])) ++pos;
  bool negative = false;
  if (pos < len && (s[pos] == '-' || s[pos] == '+')) negative = s[pos++] == '-';
  // Digits go into an integer while it fits, then on in a double, as the runtime does (so
  // 16 and more significant digits lose precision the same way).
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10;
  // The int64 maximum ends in 7, so when whole equals kLimit a digit up to 7 still fits and an 8
  // or 9 moves on to the double. Negating whole later therefore cannot overflow.
  constexpr int kLimitDigit = static_cast<int>(std::numeric_limits<std::int64_t>::max() % 10);
  std::int64_t whole = 0;
  double big = 0;
  bool is_big = false, point = false;
  int decimals_read = 0, decimals_after = 0;
  for (; pos < len; ++pos) {
    char c = s[pos];
    if (c >= '0' && c <= '9') {
      int digit = c - '0';
      if (is_big) {
        big = big * 10.0 + digit;
      } else if (whole < kLimit || (whole == kLimit && digit <= kLimitDigit)) {
        whole = whole * 10 + digit;
      } else {
        big = static_cast<double>(whole) * 10.0 + digit;
        is_big = true;
      }
      // Digits after the point keep extending the same number: "12.50" is collected as 1250 with
      // two decimals read, and the division by 100 further down restores 12.5.
      if (point) ++decimals_read;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      // The number ends here, but a point further on still makes a double.
      while (!point && pos < len) point = s[pos++] == '.';
      // pos is just past the point if the loop above found one, or still on the character that
      // ended the number if a point was read earlier. So "12abc.5" adds one decimal for the 5, and
      // "12.5x" adds one for the x.
      if (point) decimals_after = static_cast<int>(len - pos);
      break;
    }
  }
  // Attributes follow the text's length, not the value (VAL("12.50") is 12.50).
  int decimals = decimals_read + decimals_after;
  // "12.50" gives 5 - 2 - 1 = 2, and "12abc.5" gives 7 - 1 - 1 = 5 with the value 12.0. "12." has
  // nothing after its point and keeps its full length, 3.
  int width = static_cast<int>(point && decimals > 0 ? len - decimals - 1 : len);
  if (width > 10) width = 20;
  if (!point && !is_big) {
    if (negative) whole = -whole;
    return Value::Int(whole, width == 0 ? 10 : width);
  }
  // Digits too many for whole also arrive here without any point and give a double with 0
  // decimals.
  double value = is_big ? big : static_cast<double>(whole);
  if (decimals_read > 0) value /= numtext::Pow10(decimals_read);
  // A negative zero text ("-0.0", "-.") reads as zero itself, as the reference runtime's does.
  if (negative && value != 0) value = -value;
  // The integer part is at least as wide as STR shows it: "-.5" has one character before its
  // point but shows as "-0.5" (width 2), ".5" none and shows "0.5".
  const int integer_part = value < 0 ? 2 : 1;
  return Value::Double(value, std::max(width, integer_part), decimals);
}

// Rounds decimal digits instead of scaling the binary value. The double 1.005 lies slightly below
// 1.005, but its 16 digits read 1.005, so two places give 1.01. The result is then an integer, an
// exact decimal or a double, depending on the input kind, the places and the size.
Value RoundNumber(const Value& n, int places) {
  if (places == 0 && n.num_kind() == NumKind::kInt) return IntResult(n.AsInt());
  Digits d = numtext::DigitsOf(n);
  if (n.num_kind() == NumKind::kDouble && places >= 0) {
    // From 10^15 on, the 16 digits STR shows have rounded the fraction away already (half to
    // even, so 1000000000000002.5 showed as ...002): the reference rounds the decimal value
    // itself, half away from zero (...003). Past 2^64 a double is whole: nothing to round.
    const double x = n.AsDouble();
    if (std::optional<Digits> exact = numtext::ExactDigitsOf(x)) {
      d = *exact;
    } else if (std::isfinite(x) && std::fabs(x) >= 1e15) {
      return DoubleResult(x, places);
    }
  }
  numtext::Round(d, places);
  // Negative places leave no decimals. ROUND(1250, -2) has the digits 13 with point 4 at this
  // stage, and the loop below writes the zeros back to give 1300.
  int scale = std::max(places, 0);
  if (n.num_kind() == NumKind::kDecimal || n.num_kind() == NumKind::kInt) {
    // Exact: rebuild the mantissa at the new scale (lowest digit power >= -scale).
    Int128 m = 0;
    bool fits = true;
    // A value below one starts at the first decimal place, so 0.05 at scale 2 reads the digits 0
    // and 5 and gives mantissa 5.
    for (int power = numtext::IntegerDigits(d) > 0 ? d.point - 1 : -1; power >= -scale; --power) {
      // Tested before multiplying, so m * 10 stays within the mantissa limit. A value that fails
      // here falls through to the double result.
      if (m > kMaxDecimalMantissa / 10) {
        fits = false;
        break;
      }
      m = m * 10 + (numtext::DigitAt(d, power) - '0');
    }
    if (d.negative) m = -m;
    if (fits) {
      // 9223372036854775807 rounded to tens is 9223372036854775810, which int64 cannot hold, so
      // this test fails and the value ends up as a double.
      if (scale == 0 && m >= std::numeric_limits<std::int64_t>::min() &&
          m <= std::numeric_limits<std::int64_t>::max())
        return IntResult(static_cast<std::int64_t>(m));
      // An integer rounded to positive places does not return here but as a double: ROUND(5, 2) is
      // 5.00.
      if (n.num_kind() == NumKind::kDecimal) return Value::Decimal(m, scale, ResultWidth(m, scale));
    }
  }
  double r = ToDouble(d);
  // 9.2e18 lies just under 2^63 (about 9.223e18), so the cast to int64 stays in range.
  if (places <= 0 && std::fabs(r) < 9.2e18) return IntResult(static_cast<std::int64_t>(r));
  return DoubleResult(r, scale);
}

Value RoundFn(Args args) {
  const Value& n = Arg(args, 0);
  const Value& places = Arg(args, 1);
  if (!n.IsNumeric() || !places.IsNumeric()) return ArgumentError(1094, "ROUND", args);
  return RoundNumber(n, ClampInt(places.AsInt()));
}

Value IntFn(Args args) {
  const Value& n = Arg(args, 0);
  if (!n.IsNumeric()) return ArgumentError(1090, "INT", args);
  int width = n.width() > 0 ? n.width() : 10;
  switch (n.num_kind()) {
    case NumKind::kInt:
      return n;
    case NumKind::kDecimal: {
      Int128 m = n.DecimalMantissa();
      // Integer division truncates toward zero at every step: mantissa -129 with two decimals goes
      // to -12, then -1, so INT(-1.29) is -1.
      for (int i = 0; i < n.decimals(); ++i) m /= 10;
      if (m >= std::numeric_limits<std::int64_t>::min() &&
          m <= std::numeric_limits<std::int64_t>::max())
        return Value::Int(static_cast<std::int64_t>(m), width);
      // Beyond int64 the value stays an exact decimal with scale 0, and the width grows if the old
      // one is too narrow for it.
      return Value::Decimal(m, 0, std::max(width, ResultWidth(m, 0)));
    }
    case NumKind::kDouble: {
      double t = std::trunc(n.AsDouble());
      // Huge values, infinities and NaN all fail this comparison and stay doubles, because casting
      // them to int64 would be undefined.
      if (std::fabs(t) < 9.2e18) return Value::Int(static_cast<std::int64_t>(t), width);
      return Value::Double(t, width, 0);
    }
  }
  return n;
}

Value AbsFn(Args args) {
  const Value& n = Arg(args, 0);
  if (!n.IsNumeric()) return ArgumentError(1089, "ABS", args);
  switch (n.num_kind()) {
    case NumKind::kInt: {
      std::int64_t i = n.AsInt();
      if (i >= 0) return n;
      // The int64 minimum has no positive counterpart and -i would overflow, so 2^63 is returned
      // as a double.
      if (i == std::numeric_limits<std::int64_t>::min())
        return DoubleResult(-static_cast<double>(i), 0);
      return Value::Int(-i, n.width());
    }
    case NumKind::kDecimal: {
      Int128 m = n.DecimalMantissa();
      if (m < 0) m = -m;
      return Value::Decimal(m, n.decimals(), ResultWidth(m, n.decimals()));
    }
    case NumKind::kDouble:
      return DoubleResult(std::fabs(n.AsDouble()), n.decimals());
  }
  return n;
}

// MAX (larger = true) and MIN: the chosen argument itself, the first on a tie.
Value Extreme(Args args, bool larger, int sub_code, const char* name) {
  if (args.size() >= 2) {
    const Value& a = args[0];
    const Value& b = args[1];
    // With true ranking above false, the larger of two logicals is their OR and the smaller their
    // AND. Mixed types, such as a number and a date, reach the error below.
    if (a.IsLogical() && b.IsLogical()) return larger ? a.AsBool() || b.AsBool() : a.AsBool() && b.AsBool();
    if ((a.IsNumeric() && b.IsNumeric()) || (a.IsDate() && b.IsDate())) {
      int c = Compare(a, b);
      return (larger ? c >= 0 : c <= 0) ? a : b;
    }
  }
  return ArgumentError(sub_code, name, args);
}

Value SqrtFn(Args args) {
  const Value& n = Arg(args, 0);
  if (!n.IsNumeric()) return ArgumentError(1097, "SQRT", args);
  double d = n.AsDouble();
  return SetDecimalsResult(d <= 0 ? 0.0 : std::sqrt(d));
}

Value LogFn(Args args) {
  const Value& n = Arg(args, 0);
  if (!n.IsNumeric()) return ArgumentError(1095, "LOG", args);
  double d = n.AsDouble();
  // std::log gives NaN for a negative number, so zero and negatives alike get minus infinity.
  // DigitsOf marks that as not finite, which makes WriteFixed fill the field with '*'.
  return SetDecimalsResult(d <= 0 ? -HUGE_VAL : std::log(d));
}

Value ExpFn(Args args) {
  const Value& n = Arg(args, 0);
  if (!n.IsNumeric()) return ArgumentError(1096, "EXP", args);
  return SetDecimalsResult(std::exp(n.AsDouble()));
}

Value ModFn(Args args) {
  const Value& n = Arg(args, 0);
  const Value& base = Arg(args, 1);
  if (!n.IsNumeric() || !base.IsNumeric()) return ArgumentError(1085, "%", args);
  double x = n.AsDouble(), y = base.AsDouble();
  if (y == 0) {
    // The runtime raises the error but keeps the dividend, whatever the block returned.
    RuntimeError({EG_ZERODIV, 1341, "Zero divisor", "%", true}, args);
    return n;
  }
  double r = std::fmod(x, y);
  // fmod keeps the sign of the dividend, so a remainder whose sign differs from the divisor's is
  // shifted by one divisor: MOD(10, -3) is 1 - 3 = -2. Without the r != 0 test, MOD(-9, 3) would
  // give 3 instead of 0.
  if (r != 0 && (x > 0 ? y < 0 : y > 0)) r += y;
  return SetDecimalsResult(r);
}

Value NtosFn(Args args) {
  const Value& n = Arg(args, 0);
  if (!n.IsNumeric()) return Value("");
  TextBuffer buf;
  std::string_view text = StrInto(n, buf);
  // An empty text makes the search return npos, and remove_prefix must not go past the size, hence
  // the min.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  return Value(text);
}

Value NumToHexFn(Args args) {
  const Value& n = Arg(args, 0);
  const Value& width = Arg(args, 1);
  if (!n.IsNumeric()) return ArgumentError(3012, "HB_NUMTOHEX", args);
  bool fixed = width.IsNumeric();
  int len = fixed ? static_cast<int>(std::clamp<std::int64_t>(width.AsInt(), 1, 32)) : 32;
  auto bits = static_cast<std::uint64_t>(n.AsInt());
  char out[32];
  int pos = len;
  // Fills out from the right, one digit per four bits. The body runs at least once, so 0 gives
  // "0". With a width it runs until the field is full: 255 gives "00FF" in width 4 and only "F" in
  // width 1.
  do {
    int digit = static_cast<int>(bits & 0x0F);
    out[--pos] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    bits >>= 4;
  } while (fixed ? pos > 0 : bits != 0);
  return Value(std::string_view(out + pos, static_cast<std::size_t>(len - pos)));
}

Value HexToNumFn(Args args) {
  const Value& text = Arg(args, 0);
  if (!text.IsString()) return ArgumentError(3012, "HB_HEXTONUM", args);
  std::string_view s = text.AsStringView();
  std::size_t pos = s.find_first_not_of(' ');
  std::uint64_t n = 0;
  // For a text of blanks only, pos is npos, which is not below the size, so the loop is skipped
  // and the result is 0.
  for (; pos < s.size(); ++pos) {
    char c = s[pos];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      // Digits already read are dropped too: "1G" gives 0, and so does "FF " with its trailing
      // blank.
      n = 0;
      break;
    }
    // Past 16 digits the unsigned shift drops the highest ones. Sixteen F digits set all 64 bits
    // and come back as -1.
    n = (n << 4) + static_cast<std::uint64_t>(digit);
  }
  return IntResult(static_cast<std::int64_t>(n));
}

Value MaxFn(Args args) { return Extreme(args, true, 1093, "MAX"); }
Value MinFn(Args args) { return Extreme(args, false, 1092, "MIN"); }

}  // namespace

// ---- C++ entry points -----------------------------------------------------------------------

Value STR(const Value& number, const Value& width, const Value& decimals) {
  // Because trailing NILs are left out, STR(n) reaches StrFn with one argument; passing the
  // defaulted NILs along would fail its numeric check.
  return StrFn(CallArgs(number, width, decimals).args());
}
Value STRZERO(const Value& number, const Value& width, const Value& decimals) {
  return StrZeroFn(CallArgs(number, width, decimals).args());
}
Value VAL(const Value& text) { return ValFn(CallArgs(text).args()); }
Value ROUND(const Value& number, const Value& decimals) {
  return RoundFn(CallArgs(number, decimals).args());
}
Value INT(const Value& number) { return IntFn(CallArgs(number).args()); }
Value ABS(const Value& number) { return AbsFn(CallArgs(number).args()); }
Value MAX(const Value& a, const Value& b) { return MaxFn(CallArgs(a, b).args()); }
Value MIN(const Value& a, const Value& b) { return MinFn(CallArgs(a, b).args()); }
Value SQRT(const Value& number) { return SqrtFn(CallArgs(number).args()); }
Value LOG(const Value& number) { return LogFn(CallArgs(number).args()); }
Value EXP(const Value& number) { return ExpFn(CallArgs(number).args()); }
Value MOD(const Value& number, const Value& base) { return ModFn(CallArgs(number, base).args()); }
Value HB_NTOS(const Value& number) { return NtosFn(CallArgs(number).args()); }
Value HB_NUMTOHEX(const Value& number, const Value& width) {
  return NumToHexFn(CallArgs(number, width).args());
}
Value HB_HEXTONUM(const Value& text) { return HexToNumFn(CallArgs(text).args()); }

std::string_view StrInto(const Value& number, TextBuffer& buf) {
  if (!number.IsNumeric()) {
    buf.Resize(0);
    return {};
  }
  return WriteStr(number, numtext::OwnLayout(number), buf);
}

std::string_view StrInto(const Value& number, int width, int decimals, TextBuffer& buf) {
  if (!number.IsNumeric()) {
    buf.Resize(0);
    return {};
  }
  // w and d are named locals because ArgLayout takes pointers to them. With decimals below 0 the
  // null pointer leaves the decimals at 0, so 3.7 in width 5 writes "    4".
  Value w(width), d(decimals);
  return WriteStr(number, numtext::ArgLayout(number, &w, decimals >= 0 ? &d : nullptr), buf);
}

void AppendStr(const Value& number, std::string& out) {
  TextBuffer buf;
  out.append(StrInto(number, buf));
}

void RegisterNumberFunctions() {
  // Being static, the table is built on the first call only. Its entries are the same functions
  // the C++ entry points call, so both routes share their checks and errors.
  static const FunctionTable kTable({
      {"STR", StrFn},
      {"STRZERO", StrZeroFn},
      {"VAL", ValFn},
      {"ROUND", RoundFn},
      {"INT", IntFn},
      {"ABS", AbsFn},
      {"MAX", MaxFn},
      {"MIN", MinFn},
      {"SQRT", SqrtFn},
      {"LOG", LogFn},
      {"EXP", ExpFn},
      {"MOD", ModFn},
      {"HB_NTOS", NtosFn},
      {"HB_NUMTOHEX", NumToHexFn},
      {"HB_HEXTONUM", HexToNumFn},
  });
  (void)kTable;
}

}  // namespace rt
