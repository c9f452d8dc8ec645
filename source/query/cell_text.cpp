// Cell texts to runtime values: the lossless number reader, the SQL date rule and padding.
#include "source/query/internal/cell_text.h"

#include <charconv>  // from_chars: correctly rounded doubles
#include <cstdint>

#include "runtime/rtl/strings.h"

namespace talvern::internal {

namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsLeadingBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the number of a text lies, as VAL scans it, plus an exponent VAL does not read.
struct NumberScan {
  std::size_t digits_begin = 0;  // first integer digit (or the point when there are none)
  std::size_t int_end = 0;       // end of the integer digits
  std::size_t frac_begin = 0;    // first fraction digit
  std::size_t frac_end = 0;      // end of the fraction digits (== frac_begin without a point)
  std::size_t number_end = 0;    // end of the number, exponent included
  bool negative = false;
  bool point_in_number = false;
  bool exponent = false;
  bool any_digit = false;
};

NumberScan Scan(std::string_view s) noexcept {
  NumberScan n;
  std::size_t pos = 0;
  while (pos < s.size() && IsLeadingBlank(s[pos])) ++pos;
  // VAL takes a sign whatever follows it ("- 12" reads as 0).
  if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) n.negative = s[pos++] == '-';
  n.digits_begin = pos;
  while (pos < s.size() && IsDigit(s[pos])) ++pos;
  n.int_end = pos;
  n.frac_begin = n.frac_end = pos;
  if (pos < s.size() && s[pos] == '.') {
    n.point_in_number = true;
    n.frac_begin = ++pos;
    while (pos < s.size() && IsDigit(s[pos])) ++pos;
    n.frac_end = pos;
  }
  n.any_digit = n.int_end > n.digits_begin || n.frac_end > n.frac_begin;
  if (n.any_digit && pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    std::size_t e = pos + 1;
    if (e < s.size() && (s[e] == '-' || s[e] == '+')) ++e;
    if (e < s.size() && IsDigit(s[e])) {
      while (e < s.size() && IsDigit(s[e])) ++e;
      n.exponent = true;
      pos = e;
    }
  }
  n.number_end = pos;
  return n;
}

// VAL's attributes, which follow the text's length: with characters after the first point,
// decimals is their count and width the length before the point; else width is the length.
// A width past 10 is 20; an empty integer width is 10 and a double's is at least 1.
struct Attributes {
  int width;
  int decimals;
  bool point;
};

Attributes ValAttributes(std::string_view s, const NumberScan& n) noexcept {
  const std::size_t point = s.find('.', n.digits_begin);
  Attributes a{static_cast<int>(s.size()), 0, point != std::string_view::npos};
  if (a.point && point + 1 < s.size()) {
    a.decimals = static_cast<int>(s.size() - point - 1);
    a.width = static_cast<int>(point);
  }
  if (a.width > 10) a.width = 20;
  return a;
}

double ParseDouble(std::string_view s, const NumberScan& n) noexcept {
  double d = 0;
  const char* begin = s.data() + n.digits_begin;
  // from_chars wants at least one digit before an exponent; ".5" and "5." it reads itself.
  std::from_chars(begin, s.data() + n.number_end, d, std::chars_format::general);
  return n.negative ? -d : d;
}

}  // namespace

rt::Value ReadOtherNumber(std::string_view s, NumberForm form) noexcept {
  const NumberScan n = Scan(s);
  if (n.exponent) return rt::Value(ParseDouble(s, n));
  const Attributes a = ValAttributes(s, n);
  if (form == NumberForm::kDouble) {
    return rt::Value::Double(n.any_digit ? ParseDouble(s, n) : 0.0, a.width < 1 ? 1 : a.width,
                             a.decimals);
  }

  // The significant digits, integer part then fraction, into one mantissa while it is exact.
  constexpr int kMaxDigits = 38;
  rt::Int128 mantissa = 0;
  int significant = 0;
  auto take = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (significant == 0 && s[i] == '0') continue;
      if (++significant <= kMaxDigits) mantissa = mantissa * 10 + (s[i] - '0');
    }
  };
  take(n.digits_begin, n.int_end);
  const int fraction_read = static_cast<int>(n.frac_end - n.frac_begin);
  take(n.frac_begin, n.frac_end);
  // VAL's decimals can exceed the fraction digits read ("1.5 " has 2): scale the mantissa up.
  const int scale_up = a.decimals - fraction_read;
  if (significant + (scale_up > 0 ? scale_up : 0) > kMaxDigits || a.decimals > kMaxDigits) {
    return rt::Value::Double(n.any_digit ? ParseDouble(s, n) : 0.0, a.width < 1 ? 1 : a.width,
                             a.decimals);
  }
  for (int i = 0; i < scale_up; ++i) mantissa *= 10;
  if (n.negative) mantissa = -mantissa;

  if (!a.point) {
    if (mantissa >= INT64_MIN && mantissa <= INT64_MAX)
      return rt::Value::Int(static_cast<std::int64_t>(mantissa), a.width == 0 ? 10 : a.width);
    return rt::Value::Decimal(mantissa, 0, a.width);
  }
  return rt::Value::Decimal(mantissa, a.decimals, a.width < 1 ? 1 : a.width);
}

bool LeadingNumberIsZero(std::string_view s) noexcept {
  const NumberScan n = Scan(s);
  for (std::size_t i = n.digits_begin; i < n.int_end; ++i)
    if (s[i] != '0') return false;
  for (std::size_t i = n.frac_begin; i < n.frac_end; ++i)
    if (s[i] != '0') return false;
  return true;
}

rt::Date ReadSqlDate(std::string_view t) noexcept {
  // What the server sends for a DATE: "YYYY-MM-DD".
  if (rt::Date d; ReadIsoDate(t, &d)) return d;
  char digits[8];
  std::size_t count = 0;
  auto put = [&](std::string_view part) {
    for (char c : part)
      if (count < 8) digits[count++] = c;
  };
  put(t.substr(0, 4));
  if (t.size() > 5) put(t.substr(5, 2));
  if (t.size() >= 2) put(t.substr(t.size() - 2));
  if (count < 8) return rt::Date{};
  for (char c : digits)
    if (!IsDigit(c)) return rt::Date{};
  auto num = [&](int at, int len) {
    int v = 0;
    for (int i = 0; i < len; ++i) v = v * 10 + (digits[at + i] - '0');
    return v;
  };
  return rt::Date::FromYmd(num(0, 4), num(4, 2), num(6, 2));
}

bool NeedsPadding(std::string_view text, std::size_t chars) noexcept {
  // Characters never outnumber bytes, so a text shorter in bytes needs padding for sure.
  return text.size() < chars || (chars > 0 && rt::Utf8Length(text) < chars);
}

rt::Value PadToChars(std::string_view text, std::size_t chars, std::string& scratch) {
  if (chars == 0) return rt::Value(text);
  const std::size_t have = rt::Utf8Length(text);
  if (have >= chars) return rt::Value(text);
  scratch.assign(text);
  scratch.append(chars - have, ' ');
  return rt::Value(std::string_view(scratch));
}

}  // namespace talvern::internal
