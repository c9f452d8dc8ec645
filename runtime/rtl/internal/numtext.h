// The digit engine behind STR, STRZERO, ROUND and TRANSFORM: numerics as decimal digits,
// rounded the runtime's way, and written into fixed-width fields.
#pragma once

#include <optional>

#include "runtime/core/value.h"

namespace rt::numtext {

// |value| = 0.d1 d2 ... dn x 10^point, without leading or trailing zero digits; count == 0 for
// zero. Integers and exact decimals are exact. A double keeps the 16 significant digits the
// runtime shows, which absorbs the binary error (2.675 reads as 2.675000000000000).
struct Digits {
  char digit[48];
  int count = 0;
  int point = 0;
  bool negative = false;
  bool finite = true;
};

Digits DigitsOf(const Value& n) noexcept;
// Every digit of a double from 10^15 on, where the 16 shown digits stop short of its units
// while the double holds its value to an eighth or better. nullopt past 2^64 (nothing left to
// round there) and below 10^15.
std::optional<Digits> ExactDigitsOf(double v) noexcept;

// Rounds half away from zero to `decimals` places (negative: to tens, hundreds...). A result of
// zero drops the sign, so nothing ever prints as "-0".
void Round(Digits& d, int decimals) noexcept;

// The digit for 10^power ('0' outside the significant ones).
inline char DigitAt(const Digits& d, int power) noexcept {
  int index = d.point - 1 - power;
  return index >= 0 && index < d.count ? d.digit[index] : '0';
}

// Digits left of the point (0 when |value| < 1).
inline int IntegerDigits(const Digits& d) noexcept { return d.count > 0 && d.point > 0 ? d.point : 0; }

// Writes rounded digits right-justified into out[0, size) with `decimals` places after a point,
// as STR does; every place is '*' when the integer part and its sign do not fit. The integer
// "0" of a value below 1 is left out only when there is no place for it (".50").
// REQUIRES: d rounded to `decimals`; size >= 0.
void WriteFixed(const Digits& d, int size, int decimals, char* out) noexcept;

// Size and decimals of a STR field.
struct Layout {
  int size;
  int decimals;
};

// STR(n): the numeric's own width and decimals (decimals after a point of their own). An exact
// decimal's field grows to hold every integer digit.
Layout OwnLayout(const Value& n) noexcept;
// STR(n, width[, decimals]) with the runtime's rules: width below 1 is 10; decimals below 0 are
// 0 and come out of the width; width 1 ignores decimals. nullptr stands for an absent argument.
Layout ArgLayout(const Value& n, const Value* width, const Value* decimals) noexcept;

// Exact powers of ten as doubles up to 1e22, std::pow beyond.
double Pow10(int n) noexcept;

}  // namespace rt::numtext
