// The runtime's operators: numeric arithmetic over integers, doubles and exact decimals with the
// runtime's result attributes, text and date arithmetic, the comparisons and their errors.
#include "runtime/core/arith.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/core/limits.h"
#include "runtime/core/settings.h"

namespace rt {

namespace {

// The negation is done on the unsigned type, where it wraps modulo 2^128, so even the most
// negative Int128 has a magnitude; negating the signed value would overflow there.
UInt128 Magnitude(Int128 m) noexcept {
  return m < 0 ? UInt128(0) - static_cast<UInt128>(m) : static_cast<UInt128>(m);
}

// Zero counts as one digit, because the loop does not run for it.
int DigitCount(UInt128 m) noexcept {
  int d = 1;
  while (m >= 10) {
    m /= 10;
    ++d;
  }
  return d;
}

bool Fits(Int128 m) noexcept { return m <= kMaxDecimalMantissa && m >= -kMaxDecimalMantissa; }

// An integer or exact decimal operand as mantissa and scale.
struct Exact {
  // The number stands for m / 10^scale: 12.50 is m = 1250 with scale 2.
  Int128 m;
  int scale;
};

// Asks for the number kind without checking the type first, so callers test IsNumeric before they
// come here.
bool IsExact(const Value& v) noexcept { return v.num_kind() != NumKind::kDouble; }

// Meant for operands that passed IsExact; an integer is its own mantissa at scale 0.
Exact ExactOf(const Value& v) noexcept {
  if (v.num_kind() == NumKind::kDecimal) return {v.DecimalMantissa(), v.decimals()};
  return {v.AsInt(), 0};
}

// Raises e to a larger scale; false when the mantissa would pass 38 digits.
bool ScaleTo(Exact& e, int scale) noexcept {
  while (e.scale < scale) {
    // The limit is tested before the multiplication, so m * 10 stays within 38 digits. On failure
    // e is left partly scaled; callers then drop it and compute from the original Values as
    // doubles.
    if (e.m > kMaxDecimalMantissa / 10 || e.m < -kMaxDecimalMantissa / 10) return false;
    e.m *= 10;
    ++e.scale;
  }
  return true;
}

Value DecimalResult(Int128 m, int scale) noexcept {
  return Value::Decimal(m, scale, ResultWidth(m, scale));
}

// A decimal is zero whatever its scale, so 0.00 counts, and so does a double -0.0. Divide and
// Modulus rely on this test before they divide.
bool IsZero(const Value& v) noexcept {
  switch (v.num_kind()) {
    case NumKind::kInt:
      return v.AsInt() == 0;
    case NumKind::kDecimal:
      return v.DecimalMantissa() == 0;
    case NumKind::kDouble:
      return v.AsDouble() == 0.0;
  }
  return false;
}

// date + days (days negated for date - days). The day count is any 64-bit integer (a double
// saturates to one), so the sum is formed in 128 bits, and a result past the day range of a
// Date is held at its end.
Value DateResult(Date date, std::int64_t days, bool subtract) noexcept {
  Int128 julian = subtract ? Int128{date.julian} - days : Int128{date.julian} + days;
  julian = std::clamp<Int128>(julian, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max());
  return Value(Date{static_cast<std::int32_t>(julian)});
}

// The error makers are kept out of line and marked cold, so that the operators' usual path stays
// short.
[[gnu::cold, gnu::noinline]] Value OperatorError(int sub_code, const char* op, const Value& a,
                                                 const Value& b) {
  const Value args[] = {a, b};
  return ArgumentError(sub_code, op, Args(args, 2));
}

// A text result longer than the runtime makes (BASE/1209 for +, 1210 for -).
[[gnu::cold, gnu::noinline]] Value OperatorOverflow(int sub_code, const char* op, const Value& a,
                                                    const Value& b) {
  return RuntimeError({EG_STROVERFLOW, sub_code, "String overflow", op, true}, {a, b});
}

[[gnu::cold, gnu::noinline]] Value ZeroDivisor(int sub_code, const char* op, const Value& a,
                                               const Value& b) {
  return RuntimeError({EG_ZERODIV, sub_code, "Zero divisor", op, true}, {a, b});
}

Value AddNumbers(const Value& a, const Value& b, bool subtract) {
  if (a.num_kind() == NumKind::kInt && b.num_kind() == NumKind::kInt) {
    std::int64_t x = a.AsInt(), y = b.AsInt(), r;
    bool overflow = subtract ? SubOverflow(x, y, &r) : AddOverflow(x, y, &r);
    if (!overflow) return IntResult(r);
    // r holds a wrapped sum here, so the result is formed again from the operands as doubles: the
    // largest 64-bit integer plus 1 becomes a double near 9.22e18, 20 wide.
    double dx = static_cast<double>(x), dy = static_cast<double>(y);
    return DoubleResult(subtract ? dx - dy : dx + dy, 0);
  }
  if (IsExact(a) && IsExact(b)) {
    Exact x = ExactOf(a), y = ExactOf(b);
    // Both operands are brought to the larger scale, so the mantissas can be added directly: 1 +
    // 0.25 becomes 100 + 25 at scale 2, which is 1.25.
    int scale = std::max(x.scale, y.scale);
    Int128 r;
    if (ScaleTo(x, scale) && ScaleTo(y, scale) &&
        !(subtract ? SubOverflow(x.m, y.m, &r) : AddOverflow(x.m, y.m, &r)) &&
        Fits(r))
      return DecimalResult(r, scale);
  }
  // Reached when an operand is a double, or when the exact sum or its scaling needs more than 38
  // digits. The larger count of decimals is kept for display.
  double dx = a.AsDouble(), dy = b.AsDouble();
  return DoubleResult(subtract ? dx - dy : dx + dy, std::max(a.decimals(), b.decimals()));
}

// Joins x, y and then trailing_blanks spaces. The length is not checked here; Plus and Minus
// compare it with MaxTextLength first. Results of up to 256 bytes are put together on the stack,
// without a heap buffer for the assembly.
Value Concat(std::string_view x, std::string_view y, std::size_t trailing_blanks = 0) {
  std::size_t n = x.size() + y.size() + trailing_blanks;
  char small[256];
  std::string large;
  char* out = small;
  if (n > sizeof small) {
    large.resize(n);
    out = large.data();
  }
  std::memcpy(out, x.data(), x.size());
  std::memcpy(out + x.size(), y.data(), y.size());
  std::memset(out + x.size() + y.size(), ' ', trailing_blanks);
  return Value(std::string_view(out, n));
}

// -1, 0 or 1; 2 when a double is NaN (unordered: every comparison is false but !=).
int CompareNumbers(const Value& a, const Value& b) noexcept {
  // Two integers are compared as integers, since neighbours above 2^53 could become the same
  // double.
  if (a.num_kind() == NumKind::kInt && b.num_kind() == NumKind::kInt) {
    std::int64_t x = a.AsInt(), y = b.AsInt();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // With a common scale the mantissas order as the numbers do: 1.5 against 1.25 is 150 against
  // 125. If scaling fails, the doubles below decide.
  if (IsExact(a) && IsExact(b)) {
    Exact x = ExactOf(a), y = ExactOf(b);
    int scale = std::max(x.scale, y.scale);
    if (ScaleTo(x, scale) && ScaleTo(y, scale)) return x.m < y.m ? -1 : (x.m > y.m ? 1 : 0);
  }
  double x = a.AsDouble(), y = b.AsDouble();
  if (x < y) return -1;
  if (x > y) return 1;
  return x == y ? 0 : 2;
}

// The runtime's text comparison (SET EXACT and the prefix rule); forced_exact is ==.
int CompareText(std::string_view a, std::string_view b, bool forced_exact) noexcept {
  bool exact = CurrentSettings().exact;
  std::size_t la = a.size(), lb = b.size();
  // Only the longer text loses trailing blanks, and never beyond the other's length: "ab  "
  // against "ab" shrinks from 4 to 2 and is equal. For == nothing is trimmed, so these two differ.
  if (exact && !forced_exact) {
    while (la > lb && a[la - 1] == ' ') --la;
    while (lb > la && b[lb - 1] == ' ') --lb;
  }
  std::size_t n = std::min(la, lb);
  if (n > 0) {
    // memcmp compares unsigned byte values. Its result may have any size, so it is reduced to -1
    // or 1, the values the operators test for.
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    // Under SET EXACT OFF a longer left operand still equals its prefix.
    if (la != lb && (exact || forced_exact || lb > la)) return la < lb ? -1 : 1;
    // Equal lengths, or SET EXACT OFF with the right text a prefix of the left: "abc" = "ab"
    // holds, while "ab" = "abc" gave -1 above.
    return 0;
  }
  // At least one text is empty from here on.
  if (la == lb) return 0;
  if (exact || forced_exact) return la < lb ? -1 : 1;
  // The prefix rule carried on to empty texts: under SET EXACT OFF an empty right operand equals
  // every left one, but an empty left operand is less than a non-empty right one.
  return lb == 0 ? 0 : -1;
}

bool IsReference(const Value& v) noexcept { return v.IsArray() || v.IsObject(); }

// Ordering of <, <=, >, >=: the comparison, or nothing when the types do not compare.
bool Order(const Value& a, const Value& b, int* result) noexcept {
  if (a.IsString() && b.IsString()) {
    *result = CompareText(a.AsStringView(), b.AsStringView(), false);
  } else if (a.IsNumeric() && b.IsNumeric()) {
    *result = CompareNumbers(a, b);
  } else if (a.IsDate() && b.IsDate()) {
    *result = a.AsDate().julian < b.AsDate().julian ? -1 : (a.AsDate() == b.AsDate() ? 0 : 1);
  } else if (a.IsLogical() && b.IsLogical()) {
    *result = static_cast<int>(a.AsBool()) - static_cast<int>(b.AsBool());
  } else {
    // *result is not written in this case, so callers may read it only after a true return.
    return false;
  }
  return true;
}

// Equality of = and != (not ==): whether the types compare, and the answer.
bool Equality(const Value& a, const Value& b, bool* equal) noexcept {
  // Hashes are taken here because Order rejects them: two hashes can be equal or not, but < and
  // the other orderings raise an argument error.
  if (a.IsHash() && b.IsHash()) {
    *equal = a.hash() == b.hash();
    return true;
  }
  int c;
  if (!Order(a, b, &c)) return false;
  *equal = c == 0;
  return true;
}

}  // namespace

// ---- attributes of results ------------------------------------------------------------------

int ResultWidth(std::int64_t n) noexcept { return n > 9999999999LL || n < -999999999LL ? 20 : 10; }

// The limits are the longest whole numbers that fit 10 characters: 9999999999 has ten digits, and
// -999999999 has nine and a sign. NaN fails both tests and gets 10.
int ResultWidth(double d) noexcept { return d > 9999999999.0 || d < -999999999.0 ? 20 : 10; }

int ResultWidth(Int128 mantissa, int scale) noexcept {
  // Counts the digits before the decimal point, at least one: 0.05 has mantissa 5 and scale 2, so
  // 1 - 2 is raised to 1.
  int digits = std::max(DigitCount(Magnitude(mantissa)) - scale, 1);
  int chars = digits + (mantissa < 0 ? 1 : 0);
  // Past 10 characters the width is 20, or more if the number needs it: 11 characters give 20, 22
  // give 22.
  return chars > 10 ? std::max(20, chars) : 10;
}

Value IntResult(std::int64_t n) noexcept { return Value::Int(n, ResultWidth(n)); }

Value DoubleResult(double d, int decimals) noexcept {
  return Value::Double(d, ResultWidth(d), decimals);
}

// Used by division, modulus and power, whose results show the decimals of the current setting and
// not those of the operands.
Value SetDecimalsResult(double d) noexcept { return DoubleResult(d, CurrentSettings().decimals); }

// ---- arithmetic -----------------------------------------------------------------------------

Value Plus(const Value& a, const Value& b) {
  if (a.IsNumeric() && b.IsNumeric()) return AddNumbers(a, b, false);
  if (a.IsString() && b.IsString()) {
    if (a.StringLength() + b.StringLength() > MaxTextLength())
      return OperatorOverflow(1209, "+", a, b);
    return Concat(a.AsStringView(), b.AsStringView());
  }
  if (a.IsDate() && b.IsNumeric()) return DateResult(a.AsDate(), b.AsInt(), false);
  // Addition takes a date on either side; Minus has no such case, so number - date raises error
  // 1082.
  if (a.IsNumeric() && b.IsDate()) return DateResult(b.AsDate(), a.AsInt(), false);
  // The reference runtime adds two dates too: the date of the sum of their day numbers (a
  // blank date counts as day 0, so blank + d is d).
  if (a.IsDate() && b.IsDate()) return DateResult(a.AsDate(), b.AsDate().julian, false);
  return OperatorError(1081, "+", a, b);
}

Value Minus(const Value& a, const Value& b) {
  if (a.IsNumeric() && b.IsNumeric()) return AddNumbers(a, b, true);
  if (a.IsString() && b.IsString()) {
    if (a.StringLength() + b.StringLength() > MaxTextLength())
      return OperatorOverflow(1210, "-", a, b);
    std::string_view x = a.AsStringView();
    // The left text's trailing blanks move to the end of the result: "ab  " - "cd" is "abcd  ".
    // The total length is the same as for +, which is why the same limit test serves both.
    std::size_t keep = x.size();
    while (keep > 0 && x[keep - 1] == ' ') --keep;
    return Concat(x.substr(0, keep), b.AsStringView(), x.size() - keep);
  }
  if (a.IsDate() && b.IsDate())
    return IntResult(std::int64_t{a.AsDate().julian} - b.AsDate().julian);
  if (a.IsDate() && b.IsNumeric()) return DateResult(a.AsDate(), b.AsInt(), true);
  return OperatorError(1082, "-", a, b);
}

Value Multiply(const Value& a, const Value& b) {
  if (!a.IsNumeric() || !b.IsNumeric()) return OperatorError(1083, "*", a, b);
  if (a.num_kind() == NumKind::kInt && b.num_kind() == NumKind::kInt) {
    std::int64_t x = a.AsInt(), y = b.AsInt(), r;
    if (!MulOverflow(x, y, &r)) return IntResult(r);
    return DoubleResult(static_cast<double>(x) * static_cast<double>(y), 0);
  }
  // Used only by the double result at the end; the exact path takes its scale from the mantissas'
  // scales.
  int decimals = a.decimals() + b.decimals();
  if (IsExact(a) && IsExact(b)) {
    Exact x = ExactOf(a), y = ExactOf(b);
    Int128 r;
    // A product needs no common scale, as the scales add up: 1.5 * 0.25 is 15 * 25 = 375 at scale
    // 3, which is 0.375. Beyond 38 decimals or digits the double is used.
    int scale = x.scale + y.scale;
    if (scale <= 38 && !MulOverflow(x.m, y.m, &r) && Fits(r))
      return DecimalResult(r, scale);
  }
  return DoubleResult(a.AsDouble() * b.AsDouble(), decimals);
}

Value Divide(const Value& a, const Value& b) {
  if (!a.IsNumeric() || !b.IsNumeric()) return OperatorError(1084, "/", a, b);
  if (IsZero(b)) return ZeroDivisor(1340, "/", a, b);
  // Division works in doubles even for two integers, so 7 / 2 is 3.5.
  return SetDecimalsResult(a.AsDouble() / b.AsDouble());
}

Value Modulus(const Value& a, const Value& b) {
  if (!a.IsNumeric() || !b.IsNumeric()) return OperatorError(1085, "%", a, b);
  if (IsZero(b)) return ZeroDivisor(1341, "%", a, b);
  if (a.num_kind() == NumKind::kInt && b.num_kind() == NumKind::kInt) {
    std::int64_t y = b.AsInt();
    // The smallest 64-bit integer % -1 overflows in C++, and any integer leaves 0 with -1, so that
    // divisor is answered without dividing. Otherwise the remainder takes the dividend's sign, as
    // fmod does below: -7 % 3 is -1.
    return SetDecimalsResult(y == -1 ? 0.0 : static_cast<double>(a.AsInt() % y));
  }
  return SetDecimalsResult(std::fmod(a.AsDouble(), b.AsDouble()));
}

Value Power(const Value& a, const Value& b) {
  // The runtime's subcode for ^ is 1088 (1086 and 1087 belong to ++ and --).
  if (!a.IsNumeric() || !b.IsNumeric()) return OperatorError(1088, "^", a, b);
  return SetDecimalsResult(std::pow(a.AsDouble(), b.AsDouble()));
}

Value Negate(const Value& a) {
  if (!a.IsNumeric()) {
    const Value args[] = {a};
    return ArgumentError(1080, "-", Args(args, 1));
  }
  switch (a.num_kind()) {
    case NumKind::kInt: {
      std::int64_t n = a.AsInt();
      // The smallest 64-bit integer has no positive counterpart in 64 bits, so its negation
      // becomes a double.
      if (n == std::numeric_limits<std::int64_t>::min())
        return DoubleResult(-static_cast<double>(n), 0);
      return IntResult(-n);
    }
    case NumKind::kDecimal:
      // The width is worked out again because the sign takes a character: 1234567890.5 is 10 wide,
      // its negation 20.
      return DecimalResult(-a.DecimalMantissa(), a.decimals());
    case NumKind::kDouble:
      return DoubleResult(-a.AsDouble(), a.decimals());
  }
  return a;
}

// ---- comparisons ----------------------------------------------------------------------------

Value Equal(const Value& a, const Value& b) {
  // NIL is settled before the types are compared, so it may be tested against any type without an
  // error; it equals only NIL.
  if (a.IsNil()) return b.IsNil();
  if (b.IsNil()) return false;
  bool equal;
  if (!Equality(a, b, &equal)) return OperatorError(1071, "=", a, b);
  return equal;
}

Value NotEqual(const Value& a, const Value& b) {
  if (a.IsNil()) return !b.IsNil();
  if (b.IsNil()) return true;
  bool equal;
  if (!Equality(a, b, &equal)) return OperatorError(1072, "<>", a, b);
  // With a NaN operand the comparison gives 2, which is not equal, so <> is true.
  return !equal;
}

Value ExactEqual(const Value& a, const Value& b) {
  if (a.IsNil() || b.IsNil()) return a.IsNil() && b.IsNil();
  // Texts are compared byte for byte here and never reach Order below, so neither SET EXACT nor
  // the prefix rule affects ==.
  if (a.IsString() && b.IsString()) return a.AsStringView() == b.AsStringView();
  if (IsReference(a) && IsReference(b)) return a.Same(b);
  // Blocks can be compared with == only; = and <> on two blocks raise an argument error, as Order
  // does not take them.
  if ((a.IsHash() && b.IsHash()) || (a.IsBlock() && b.IsBlock())) return a.Same(b);
  int c;
  if (!Order(a, b, &c)) return OperatorError(1070, "==", a, b);
  return c == 0;
}

Value Less(const Value& a, const Value& b) {
  int c;
  if (!Order(a, b, &c)) return OperatorError(1073, "<", a, b);
  return c == -1;
}

Value LessEqual(const Value& a, const Value& b) {
  int c;
  if (!Order(a, b, &c)) return OperatorError(1074, "<=", a, b);
  return c == -1 || c == 0;
}

Value Greater(const Value& a, const Value& b) {
  int c;
  if (!Order(a, b, &c)) return OperatorError(1075, ">", a, b);
  // Tested against 1 and not merely for being positive, because 2 means unordered: a NaN is not
  // greater than anything. Under SET EXACT OFF "abc" > "ab" is false, since the prefix rule makes
  // them equal.
  return c == 1;
}

Value GreaterEqual(const Value& a, const Value& b) {
  int c;
  if (!Order(a, b, &c)) return OperatorError(1076, ">=", a, b);
  return c == 1 || c == 0;
}

Value Contains(const Value& a, const Value& b) {
  if (a.IsString() && b.IsString()) {
    std::string_view needle = a.AsStringView();
    // An empty text is in nothing, as the runtime's AT() finds nothing for it.
    return !needle.empty() && b.AsStringView().find(needle) != std::string_view::npos;
  }
  // For a hash, $ asks whether a is one of its keys; a value that cannot be a key goes on to the
  // argument error.
  if (b.IsHash() && HashData::IsValidKey(a)) return b.hash()->Find(a) != nullptr;
  return OperatorError(1109, "$", a, b);
}

// A comparison that raises no error: types that do not compare give 0 and set *ok to false, and ok
// may be null.
int Compare(const Value& a, const Value& b, bool* ok) noexcept {
  int c = 0;
  bool comparable = true;
  if (a.IsString() && b.IsString()) {
    // Texts are compared exactly whatever SET EXACT says, so a text and its prefix stay distinct:
    // "abc" against "ab" gives 1.
    c = CompareText(a.AsStringView(), b.AsStringView(), true);
  } else if (!Order(a, b, &c)) {
    comparable = false;
    c = 0;
  } else if (c == 2) {
    c = 0;  // NaN sorts with everything
  }
  if (ok != nullptr) *ok = comparable;
  return c;
}

}  // namespace rt
