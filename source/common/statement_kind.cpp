// IsReadingStatement: the first word of a statement, past blanks, comments and parentheses.
#include "source/common/statement_kind.h"

#include <array>

namespace talvern {

namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool IsWordChar(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Only `a` is folded to upper case, so `b` must already be upper case: "select" matches "SELECT",
// but no text matches a `b` of "select".
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

bool IsReadingStatement(std::string_view s) noexcept {
  std::size_t i = 0;
  for (;;) {
    while (i < s.size() && (IsBlank(s[i]) || s[i] == '(')) ++i;
    if (s.substr(i, 2) == "/*") {
      const std::size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return false;
      i = end + 2;
    } else if (i < s.size() && (s[i] == '#' || (s.substr(i, 2) == "--" &&
                                               (i + 2 == s.size() || IsBlank(s[i + 2]))))) {
      const std::size_t end = s.find('\n', i);
      if (end == std::string_view::npos) return false;
      i = end + 1;
    } else {
      break;
    }
  }
  std::size_t end = i;
  while (end < s.size() && IsWordChar(s[end])) ++end;
  // The whole word is compared, so "SELECTED" does not match; an empty word matches nothing.
  const std::string_view word = s.substr(i, end - i);
  static constexpr std::array<std::string_view, 5> kReading = {"SELECT", "WITH", "SHOW",
                                                               "DESCRIBE", "DESC"};
  for (std::string_view k : kReading)
    if (EqualsNoCase(word, k)) return true;
  return false;
}

}  // namespace talvern
