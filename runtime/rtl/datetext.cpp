// Text laid out like a date in a SET DATE format.
#include "runtime/rtl/internal/datetext.h"

#include <algorithm>

namespace rt::datetext {

namespace {

// Lays out eight YYYYMMDD characters in the order of a date format, and answers two questions
// about a format: whether it shows a full year and which separator it uses. Letters match in
// either case, and the characters are copied without a check that they are digits.
char Upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

// Returns the number of characters written, with no terminator. 20100922 in "mm/dd/yyyy" gives
// 09/22/2010.
int Layout(const char ymd[8], std::string_view format, char out[kMaxFormat]) noexcept {
  const int size = std::min(static_cast<int>(format.size()), kMaxFormat);
  int n = 0;
  std::size_t pos = 0;
  bool used_d = false, used_m = false, used_y = false;
  while (n < size && pos < format.size()) {
    char letter = Upper(format[pos++]);
    int run = 1;
    while (pos < format.size() && Upper(format[pos]) == letter) {
      ++pos;
      // Surplus letters are consumed but not counted, which keeps run within the room left. A YYYY
      // with two places left writes only the last two year digits.
      if (n + run < size) ++run;
    }
    // Field characters, from the last one backwards: YYYY takes ymd[0..3], YY ymd[2..3].
    auto field = [&](const char* chars, int width, bool used) {
      int take = used ? 0 : std::min(run, width);
      for (int i = width - take; i < width && n < size; ++i) out[n++] = chars[i];
      for (int i = take; i < run && n < size; ++i) out[n++] = letter;
    };
    switch (letter) {
      case 'D': {
        // Padding to four lets longer runs show leading zeros: for day 22, DDD gives 022 and DDDDD
        // gives 0022D.
        const char day[4] = {'0', '0', ymd[6], ymd[7]};
        field(day, 4, used_d);
        used_d = true;
        break;
      }
      case 'M': {
        const char month[4] = {'0', '0', ymd[4], ymd[5]};
        field(month, 4, used_m);
        used_m = true;
        break;
      }
      case 'Y':
        field(ymd, 4, used_y);
        used_y = true;
        break;
      default:
        for (int i = 0; i < run && n < size; ++i) out[n++] = letter;
    }
  }
  return n;
}

bool HasCentury(std::string_view format) noexcept {
  int run = 0;
  for (char c : format) {
    // Any other character restarts the count, so "YY-YY" has no century.
    run = Upper(c) == 'Y' ? run + 1 : 0;
    if (run >= 4) return true;
  }
  return false;
}

char Separator(std::string_view format) noexcept {
  for (char c : format) {
    char u = Upper(c);
    // The first non-letter wins, even a digit or blank; "YYYYMMDD" has none and gives '/'.
    if (u < 'A' || u > 'Z') return c;
  }
  return '/';
}

}  // namespace rt::datetext
