// The calendar functions. Dates are Julian day numbers (0 = blank); text forms follow the
// runtime's date format rules, which work on the 8-character DTOS text of the date.
#include "runtime/rtl/dates.h"

#include <ctime>

#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"

namespace rt {

namespace {

// Julian days of 0000-01-01 and 9999-12-31: days outside have no four-digit year, so they
// decode as 0/0/0 (date + a huge number is held at the end of the day range, far past both).
constexpr std::int32_t kFirstPrintableDay = 1721060;
constexpr std::int32_t kLastPrintableDay = 5373484;

struct Ymd {
  int year = 0, month = 0, day = 0;
};

Ymd Decode(Date date) noexcept {
  Ymd p;
  if (date.julian >= kFirstPrintableDay && date.julian <= kLastPrintableDay)
    date.ToYmd(&p.year, &p.month, &p.day);
  return p;
}

char Upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::tm LocalNow() noexcept {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

constexpr const char* kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};

// 1 = Sunday. The runtime counts from the Julian day, so dates before year 0 have one too.
int DayOfWeek(Date date) noexcept {
  int r = (date.julian + 1) % 7;
  if (r < 0) r += 7;
  return r + 1;
}

Value DateArgError(int sub_code, const char* name, const Value& arg) {
  return ArgumentError(sub_code, name, Args(&arg, 1));
}

}  // namespace

// ---- C++ helpers --------------------------------------------------------------------------

char* DtosToBuffer(Date date, char* out) noexcept {
  // Day numbers at or below 0 are blank (blank - n included); days before year 0 print as
  // zeros, as CTOD("")+1 shows.
  if (date.julian <= 0) {
    for (int i = 0; i < 8; ++i) out[i] = ' ';
    return out + 8;
  }
  Ymd p = Decode(date);
  if (p.month == 0) {
    for (int i = 0; i < 8; ++i) out[i] = '0';
    return out + 8;
  }
  int y = p.year;
  out[0] = static_cast<char>('0' + y / 1000 % 10);
  out[1] = static_cast<char>('0' + y / 100 % 10);
  out[2] = static_cast<char>('0' + y / 10 % 10);
  out[3] = static_cast<char>('0' + y % 10);
  out[4] = static_cast<char>('0' + p.month / 10);
  out[5] = static_cast<char>('0' + p.month % 10);
  out[6] = static_cast<char>('0' + p.day / 10);
  out[7] = static_cast<char>('0' + p.day % 10);
  return out + 8;
}

Date DateFromSqlText(std::string_view text) noexcept {
  if (text.size() < 10) return Date{};
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!IsDigit(text[i])) return Date{};
  auto num = [&](int at, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (text[at + i] - '0');
    return v;
  };
  return Date::FromYmd(num(0, 4), num(5, 2), num(8, 2));
}

std::string FormatDate(Date date, std::string_view format) {
  char s[8];
  DtosToBuffer(date, s);
  // The runtime writes at most 10 characters and upper-cases the format's other characters.
  const std::size_t size = format.size() < 10 ? format.size() : 10;
  std::string out;
  out.reserve(size);
  bool used_d = false, used_m = false, used_y = false;
  std::size_t i = 0;
  while (i < size) {
    char c = Upper(format[i]);
    std::size_t n = 1;
    while (i + n < size && Upper(format[i + n]) == c) ++n;
    i += n;
    // A run writes as many characters as it is long. Day and month runs of 2..4 repeat the
    // first digit before the last ("DDD" -> "022"); year runs take the last n digits. Only the
    // first run of each letter is a field; later runs and surplus letters are copied.
    auto field = [&](bool* used, const char* digits, std::size_t width) {
      if (*used || n > 4) {
        std::size_t copies = n;
        if (!*used) {
          out += digits[width - 1];
          --copies;
        }
        out.append(copies, c);
      } else if (width == 2) {
        out.append(n - 1, digits[0]);
        out += digits[1];
      } else {
        out.append(digits + 4 - n, n);
      }
      *used = true;
    };
    switch (c) {
      case 'D': field(&used_d, s + 6, 2); break;
      case 'M': field(&used_m, s + 4, 2); break;
      case 'Y': field(&used_y, s, 4); break;
      default: out.append(n, c);
    }
  }
  return out;
}

Date ParseDate(std::string_view text, std::string_view format, int epoch) noexcept {
  // Each field's place (1st, 2nd, 3rd) in the format; a field missing from it stays 0.
  int d_pos = 0, m_pos = 0, y_pos = 0;
  auto place = [](int a, int b) { return a == 0 && b == 0 ? 1 : (a == 0 || b == 0 ? 2 : 3); };
  for (char f : format) {
    switch (Upper(f)) {
      case 'D': if (d_pos == 0) d_pos = place(m_pos, y_pos); break;
      case 'M': if (m_pos == 0) m_pos = place(d_pos, y_pos); break;
      case 'Y': if (y_pos == 0) y_pos = place(d_pos, m_pos); break;
      default: break;
    }
  }
  // Digits go to the field whose place is 1; the first non-digit after a digit moves every
  // place down by one. Non-digits before the first digit are not separators.
  int d = 0, m = 0, y = 0;
  bool after_separator = true;
  auto add = [](int* v, char c) {
    if (*v < 100000) *v = *v * 10 + (c - '0');  // stays invalid instead of overflowing
  };
  for (char c : text) {
    if (IsDigit(c)) {
      if (d_pos == 1) add(&d, c);
      else if (m_pos == 1) add(&m, c);
      else if (y_pos == 1) add(&y, c);
      after_separator = false;
    } else if (!after_separator) {
      --d_pos;
      --m_pos;
      --y_pos;
      after_separator = true;
    }
  }
  // Years below 100, however they were written ("0010" too), go through SET EPOCH.
  if (y < 100) {
    int epoch_year = epoch % 100, epoch_century = epoch / 100 * 100;
    y += y >= epoch_year ? epoch_century : epoch_century + 100;
  }
  return Date::FromYmd(y, m, d);
}

// ---- runtime functions --------------------------------------------------------------------

Value DATE() {
  std::tm tm = LocalNow();
  return Date::FromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

Value TIME() {
  std::tm tm = LocalNow();
  char buf[9];
  buf[0] = static_cast<char>('0' + tm.tm_hour / 10);
  buf[1] = static_cast<char>('0' + tm.tm_hour % 10);
  buf[2] = ':';
  buf[3] = static_cast<char>('0' + tm.tm_min / 10);
  buf[4] = static_cast<char>('0' + tm.tm_min % 10);
  buf[5] = ':';
  // tm_sec may be 60 at a leap second; the runtime never shows it.
  int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  buf[6] = static_cast<char>('0' + sec / 10);
  buf[7] = static_cast<char>('0' + sec % 10);
  return std::string_view(buf, 8);
}

Value DTOS(const Value& date) {
  if (!date.IsDate()) return DateArgError(1120, "DTOS", date);
  char buf[8];
  DtosToBuffer(date.AsDate(), buf);
  return std::string_view(buf, 8);
}

Value STOD(const Value& text) {
  // Needs 8 digits; shorter text, other characters and non-strings give the blank date.
  std::string_view s = text.AsStringView();
  if (s.size() < 8) return Date{};
  for (int i = 0; i < 8; ++i)
    if (!IsDigit(s[i])) return Date{};
  auto num = [&](int at, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (s[at + i] - '0');
    return v;
  };
  return Date::FromYmd(num(0, 4), num(4, 2), num(6, 2));
}

Value DTOC(const Value& date) {
  if (!date.IsDate()) return DateArgError(1118, "DTOC", date);
  return FormatDate(date.AsDate(), CurrentSettings().date_format);
}

Value CTOD(const Value& text) {
  if (!text.IsString()) return DateArgError(1119, "CTOD", text);
  const Settings& s = CurrentSettings();
  return ParseDate(text.AsStringView(), s.date_format, s.epoch);
}

Value YEAR(const Value& date) {
  if (!date.IsDate()) return DateArgError(1112, "YEAR", date);
  return Value::Int(Decode(date.AsDate()).year, 5);
}

Value MONTH(const Value& date) {
  if (!date.IsDate()) return DateArgError(1113, "MONTH", date);
  return Value::Int(Decode(date.AsDate()).month, 3);
}

Value DAY(const Value& date) {
  if (!date.IsDate()) return DateArgError(1114, "DAY", date);
  return Value::Int(Decode(date.AsDate()).day, 3);
}

Value DOW(const Value& date) {
  if (!date.IsDate()) return DateArgError(1115, "DOW", date);
  Date d = date.AsDate();
  return Value::Int(d.IsBlank() ? 0 : DayOfWeek(d), 3);
}

Value CDOW(const Value& date) {
  if (!date.IsDate()) return DateArgError(1117, "CDOW", date);
  Date d = date.AsDate();
  return d.IsBlank() ? Value("") : Value(kDayNames[DayOfWeek(d) - 1]);
}

Value CMONTH(const Value& date) {
  if (!date.IsDate()) return DateArgError(1116, "CMONTH", date);
  int month = Decode(date.AsDate()).month;
  return month == 0 ? Value("") : Value(kMonthNames[month - 1]);
}

void RegisterDateFunctions() {
  static const FunctionTable kTable({
      {"DATE", Adapt<&DATE>},   {"TIME", Adapt<&TIME>},   {"DTOS", Adapt<&DTOS>},
      {"STOD", Adapt<&STOD>},   {"DTOC", Adapt<&DTOC>},   {"CTOD", Adapt<&CTOD>},
      {"YEAR", Adapt<&YEAR>},   {"MONTH", Adapt<&MONTH>}, {"DAY", Adapt<&DAY>},
      {"DOW", Adapt<&DOW>},     {"CDOW", Adapt<&CDOW>},   {"CMONTH", Adapt<&CMONTH>},
  });
}

}  // namespace rt
