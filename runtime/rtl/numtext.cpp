// Numerics as decimal digits and fixed-width fields: the arithmetic of STR and TRANSFORM.
#include "runtime/rtl/internal/numtext.h"

#include <algorithm>
#include <charconv>  // to_chars: the 16 significant digits of a double
#include <cmath>
#include <cstring>

namespace rt::numtext {

namespace {


// Field sizes beyond this are absurd requests; they are clamped instead of allocated.
constexpr int kMaxField = 65535;

// Sets point equal to the digit count, so 1250 is stored as "1250" with point 4, meaning 0.1250 *
// 10^4. Zero gives no digits. rev has room for the 39 digits of a 128-bit value. The sign is left
// to the caller.
template <class U>
void SetUnsigned(Digits& d, U mag) noexcept {
  char rev[48];
  int n = 0;
  while (mag != 0) {
    rev[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
    mag /= 10;
  }
  d.count = n;
  d.point = n;
  for (int i = 0; i < n; ++i) d.digit[i] = rev[n - 1 - i];
}

// point stays put when zeros go: "1250" and "125" with point 4 are the same number. If no digit is
// left the sign is cleared as well, so -0.001 rounded to two decimals shows no minus.
void StripTrailingZeros(Digits& d) noexcept {
  while (d.count > 0 && d.digit[d.count - 1] == '0') --d.count;
  if (d.count == 0) {
    d.point = 0;
    d.negative = false;
  }
}

int ClampField(std::int64_t n) noexcept {
  return static_cast<int>(std::clamp<std::int64_t>(n, -kMaxField, kMaxField));
}

}  // namespace

// Powers up to 10^22 are exact as doubles, so dividing by one of them rounds only once.
double Pow10(int n) noexcept {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n >= 0 && n <= 22) return kExact[n];
  return std::pow(10.0, n);
}

Digits DigitsOf(const Value& n) noexcept {
  Digits d;
  if (!n.IsNumeric()) return d;
  switch (n.num_kind()) {
    case NumKind::kInt: {
      std::int64_t i = n.AsInt();
      d.negative = i < 0;
      // Subtracting in unsigned arithmetic gives the right magnitude even for the int64 minimum,
      // where -i would overflow.
      SetUnsigned(d, i < 0 ? 0 - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i));
      break;
    }
    case NumKind::kDecimal: {
      Int128 m = n.DecimalMantissa();
      d.negative = m < 0;
      SetUnsigned(d, m < 0 ? UInt128(0) - static_cast<UInt128>(m) : static_cast<UInt128>(m));
      // Mantissa 5 with two decimals gets point 1 - 2 = -1, which is 0.05.
      d.point -= n.decimals();
      break;
    }
    case NumKind::kDouble: {
      double v = n.AsDouble();
      if (!std::isfinite(v)) {
        d.finite = false;
        d.negative = v < 0;
        return d;
      }
      if (v == 0) return d;  // also -0.0: no sign
      d.negative = v < 0;
      // Whole numbers below 10^15 have at most 15 digits: exact, and cheaper than to_chars.
      if (std::fabs(v) < 1e15 && v == std::trunc(v)) {
        SetUnsigned(d, static_cast<std::uint64_t>(std::fabs(v)));
        break;
      }
      char buf[40];
      // Fifteen places after the point make 16 significant digits, which absorbs binary noise: 0.1
      // + 0.2 comes out as 3.000000000000000e-01 and is stripped to the digit 3.
      auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 15);
      // "d.ddddddddddddddde+XX"
      const char* p = buf;
      d.digit[0] = *p++;
      int count = 1;
      if (*p == '.') ++p;
      while (p < res.ptr && *p != 'e') d.digit[count++] = *p++;
      int exponent = 0;
      // from_chars accepts a minus sign but no plus, so a '+' is skipped by hand.
      if (p < res.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, exponent);
      d.count = count;
      d.point = exponent + 1;
      break;
    }
  }
  StripTrailingZeros(d);
  return d;
}

std::optional<Digits> ExactDigitsOf(double v) noexcept {
  const double mag = std::fabs(v);
  // Written as a negation so that NaN is turned away too. The upper bound, 2^64, keeps the casts
  // below within uint64.
  if (!(mag >= 1e15) || mag >= 18446744073709551616.0) return std::nullopt;
  Digits d;
  d.negative = v < 0;
  if (mag < 9007199254740992.0) {
    // Below 2^53 the step between doubles is 1/8 or more (2^50 > 10^15): mag * 8 is a whole
    // number, and mag = (mag * 8) * 125 / 1000 exactly.
    SetUnsigned(d, static_cast<std::uint64_t>(mag * 8) * 125);
    d.point -= 3;
  } else {
    SetUnsigned(d, static_cast<std::uint64_t>(mag));
  }
  StripTrailingZeros(d);
  return d;
}

void Round(Digits& d, int decimals) noexcept {
  if (!d.finite || d.count == 0) return;
  // 12.345 has the digits 12345 with point 2, so two decimals keep 4 of them; the next digit, 5,
  // rounds the result up to 1235, or 12.35.
  int keep = d.point + decimals;  // significant digits that stay
  if (keep >= d.count) return;
  // The first digit lies below the place that decides the rounding, as with 0.04 to 0 decimals, so
  // the result is zero.
  if (keep < 0) {
    d.count = 0;
    StripTrailingZeros(d);
    return;
  }
  bool up = d.digit[keep] >= '5';
  d.count = keep;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digit[i] == '9') --i;
    if (i < 0) {
      // 9.99 -> 10.0, or 0.5 -> 1 when no digit stayed.
      d.digit[0] = '1';
      d.count = 1;
      d.point += 1;
    } else {
      ++d.digit[i];
      // The nines passed over became zeros and are dropped: 12.997 to two decimals ends as the
      // digits 13 with point 2.
      d.count = i + 1;
    }
  }
  StripTrailingZeros(d);
}

void WriteFixed(const Digits& d, int size, int decimals, char* out) noexcept {
  if (size <= 0) return;
  if (decimals < 0) decimals = 0;
  // Size 6 with 2 decimals leaves 3 places for the integer part and sign. A size too small for the
  // decimals makes this zero or negative.
  int int_places = size - (decimals > 0 ? decimals + 1 : 0);
  int int_digits = IntegerDigits(d);
  int needed = std::max(int_digits, 1) + (d.negative ? 1 : 0);
  bool leading_zero = true;
  if (!d.finite || needed > int_places) {
    // With no integer places at all, a positive value below one drops its leading zero: 0.5 in
    // size 2 with 1 decimal prints ".5".
    if (d.finite && int_digits == 0 && !d.negative && int_places == 0 && decimals > 0) {
      leading_zero = false;
    } else {
      std::memset(out, '*', static_cast<std::size_t>(size));
      return;
    }
  }
  char* p = out + int_places;
  if (int_digits == 0) {
    if (leading_zero) *--p = '0';
  } else {
    for (int power = 0; power < int_digits; ++power) *--p = DigitAt(d, power);
  }
  if (d.negative) *--p = '-';
  while (p > out) *--p = ' ';
  if (decimals > 0) {
    out[int_places] = '.';
    for (int i = 1; i <= decimals; ++i) out[int_places + i] = DigitAt(d, -i);
  }
}

Layout OwnLayout(const Value& n) noexcept {
  int width = n.width();
  int decimals = n.decimals();
  if (n.IsNumeric() && n.num_kind() == NumKind::kDecimal) {
    Digits d = DigitsOf(n);
    // An exact decimal wider than its stored width gets the room it needs, including its sign,
    // instead of a field of '*'.
    width = std::max(width, std::max(IntegerDigits(d), 1) + (d.negative ? 1 : 0));
  }
  return {decimals > 0 ? width + 1 + decimals : width, decimals};
}

Layout ArgLayout(const Value& n, const Value* width_arg, const Value* decimals_arg) noexcept {
  Layout own = OwnLayout(n);
  int width = own.decimals > 0 ? own.size - own.decimals - 1 : own.size;
  int decimals = own.decimals;
  if (width_arg != nullptr) {
    width = ClampField(width_arg->AsInt());
    if (width < 1) width = 10;
    decimals = 0;
  }
  // The runtime ignores the decimals when the width is 1.
  if (decimals_arg != nullptr && width > 1) {
    decimals = ClampField(decimals_arg->AsInt());
    if (decimals <= 0) {
      decimals = 0;
    } else if (width_arg != nullptr) {
      // From here width covers only the integer part: STR(n, 8, 2) gives 8 - 3 = 5, and the return
      // adds the 3 back. STR(n, 3, 3) goes to -1 and still returns size 3, which WriteFixed then
      // fills with '*'.
      width -= decimals + 1;
    }
  }
  return {decimals > 0 ? width + 1 + decimals : width, decimals};
}

}  // namespace rt::numtext
