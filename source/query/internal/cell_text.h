// Reading the texts the server sends for a result's cells into runtime values: numbers without
// loss, dates by the SQL date rule, and text padded to a width counted in characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace talvern::internal {

// How a numeric column's texts are read: FLOAT and DOUBLE columns as doubles, every other
// numeric column exactly.
enum class NumberForm : unsigned char { kExact, kDouble };

// The number at the start of `text`, found where the runtime's VAL finds it (leading blanks,
// TAB, CR and LF skipped, a sign, digits, a point, digits) and carrying the width and decimals
// VAL gives the same text, but read without VAL's losses:
//  - kExact: digits without a point are a 64-bit integer, or beyond that range an exact decimal
//    (BIGINT UNSIGNED up to 18446744073709551615); digits with a point are an exact decimal
//    whose scale is the decimals. More than 38 significant digits read as a double.
//  - kDouble: the correctly rounded double of the digits.
//  - An exponent ("1e+20", "-2.5E-7"), which VAL stops at, is read as part of the number in
//    both forms and gives a double; its width and decimals are those of the double's shortest
//    round-trip form (VAL's would show 1e+20 as 1).
// Text without a number reads as 0, as VAL's does.
inline rt::Value ReadNumber(std::string_view text, NumberForm form) noexcept;
// ReadNumber of the texts that are not plain integers or decimals (or have more digits).
rt::Value ReadOtherNumber(std::string_view text, NumberForm form) noexcept;

// What integer and DECIMAL columns send (an optional "-", digits, optionally a point and
// digits, nothing else) read in one pass while the digits fit 18; the same value and attributes
// as ReadOtherNumber, which takes every other text.
[[gnu::always_inline]] inline bool ReadPlainNumber(std::string_view s, rt::Value* out) noexcept {
  const std::size_t size = s.size();
  std::size_t i = 0;
  const bool negative = size > 0 && s[0] == '-';
  if (negative) ++i;
  const std::size_t digits_begin = i;
  // Unsigned, so that a text of more digits (refused below) wraps instead of overflowing.
  std::uint64_t digits_read = 0;
  while (i < size && (s[i] >= '0' && s[i] <= '9'))
    digits_read = digits_read * 10 + static_cast<unsigned>(s[i++] - '0');
  std::size_t point = std::string_view::npos;
  if (i < size && s[i] == '.') {
    point = i++;
    while (i < size && (s[i] >= '0' && s[i] <= '9'))
      digits_read = digits_read * 10 + static_cast<unsigned>(s[i++] - '0');
  }
  const std::size_t digits = i - digits_begin - (point == std::string_view::npos ? 0 : 1);
  if (i != size || digits == 0 || digits > 18) return false;
  const std::int64_t magnitude = static_cast<std::int64_t>(digits_read);  // below 10^18
  const std::int64_t mantissa = negative ? -magnitude : magnitude;
  if (point == std::string_view::npos) {
    *out = rt::Value::Int(mantissa, size > 10 ? 20 : static_cast<int>(size));
    return true;
  }
  // VAL's attributes: decimals are the characters after the point, width those before it.
  const bool fraction = point + 1 < size;
  const int decimals = fraction ? static_cast<int>(size - point - 1) : 0;
  int width = static_cast<int>(fraction ? point : size);
  if (width > 10) width = 20;
  *out = rt::Value::Decimal(mantissa, decimals, width < 1 ? 1 : width);
  return true;
}

inline rt::Value ReadNumber(std::string_view text, NumberForm form) noexcept {
  rt::Value plain;
  if (form == NumberForm::kExact && ReadPlainNumber(text, &plain)) return plain;
  return ReadOtherNumber(text, form);
}

// Whether the number VAL would read at the start of `text` is zero (the logical-column rule),
// without making a value.
bool LeadingNumberIsZero(std::string_view text) noexcept;

// The date of an SQL date text by SQLDATE2CLIP's rule: the first four characters, the two from
// position 6 and the last two, read as "YYYYMMDD" by STOD's rule; anything else, and
// "0000-00-00", is the blank date. No allocation.
rt::Date ReadSqlDate(std::string_view text) noexcept;

// The "YYYY-MM-DD" a DATE column sends, read in line as ReadSqlDate reads it; false, and
// nothing read, for any other text.
[[gnu::always_inline]] inline bool ReadIsoDate(std::string_view t, rt::Date* out) noexcept {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  // The eight digits in one word: YYYY, MM and DD.
  std::uint32_t year_bytes;
  std::uint16_t month_bytes, day_bytes;
  std::memcpy(&year_bytes, t.data(), 4);
  std::memcpy(&month_bytes, t.data() + 5, 2);
  std::memcpy(&day_bytes, t.data() + 8, 2);
  const std::uint64_t w = year_bytes | std::uint64_t{month_bytes} << 32 |
                          std::uint64_t{day_bytes} << 48;
  // Every byte is 0x30-0x39: its high nibble is 3, and stays 3 with 6 added to the low one.
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL, kThrees = 0x3030303030303030ULL;
  if ((w & kHigh) != kThrees || ((w + 0x0606060606060606ULL) & kHigh) != kThrees) return false;
  const std::uint64_t d = w - kThrees;
  const auto digit = [d](int i) { return static_cast<int>(d >> (8 * i) & 0xF); };
  *out = rt::Date::FromYmd(digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3),
                           digit(4) * 10 + digit(5), digit(6) * 10 + digit(7));
  return true;
}

// `text` padded on the right with blanks to at least `chars` UTF-8 characters; never cut. Uses
// `scratch` as the work buffer, so a caller that reuses it pads without growing it again.
rt::Value PadToChars(std::string_view text, std::size_t chars, std::string& scratch);

// Whether `text` holds fewer than `chars` characters (so padding would change it).
bool NeedsPadding(std::string_view text, std::size_t chars) noexcept;

}  // namespace talvern::internal
