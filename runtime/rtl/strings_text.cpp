// The C++ text helpers of strings.h: UTF-8 counting, the trim rules on views, ASCII case.
#include <cstdint>
#include <cstring>  // memcpy for the eight-byte ASCII test

#include "runtime/rtl/strings.h"

namespace rt {

namespace {

// Bytes of the well-formed UTF-8 sequence starting at p[0], 1 when it is not one.
// REQUIRES: avail >= 1.
std::size_t SequenceLength(const unsigned char* p, std::size_t avail) noexcept {
  unsigned char c = p[0];
  std::size_t n;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
  } else {
    return 1;  // a stray continuation byte, an overlong lead (C0, C1) or beyond U+10FFFF
  }
  if (n > avail) return 1;
  for (std::size_t i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 1;
  return n;
}

// True when the eight bytes at p are all ASCII; column text is mostly ASCII, so counting skips
// such runs a word at a time.
bool AsciiWord(const unsigned char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ULL) == 0;
}

bool IsLeftBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

unsigned char FoldCase(unsigned char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

std::size_t Utf8LengthOfMultibyte(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size(), i = 0, count = 0;
  while (i < size) {
    if (size - i >= 8 && AsciiWord(p + i)) {
      i += 8;
      count += 8;
      continue;
    }
    i += SequenceLength(p + i, size - i);
    ++count;
  }
  return count;
}

std::size_t Utf8Prefix(std::string_view text, std::size_t chars) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size(), i = 0;
  while (chars > 0 && i < size) {
    if (chars >= 8 && size - i >= 8 && AsciiWord(p + i)) {
      i += 8;
      chars -= 8;
      continue;
    }
    i += SequenceLength(p + i, size - i);
    --chars;
  }
  return i;
}

std::size_t Utf8Cut(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return text.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // A sequence is at most four bytes: only one starting in the last three before the cut can
  // cross it. The nearest well-formed one decides; single bytes end where they start.
  for (std::size_t back = 1; back <= 3 && back <= max_bytes; ++back) {
    const std::size_t at = max_bytes - back;
    if (p[at] < 0x80) return max_bytes;
    const std::size_t n = SequenceLength(p + at, text.size() - at);
    if (n > 1) return at + n > max_bytes ? at : max_bytes;
  }
  return max_bytes;
}

std::string_view LTrimView(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && IsLeftBlank(text[i])) ++i;
  return text.substr(i);
}

std::string_view RTrimView(std::string_view text) noexcept {
  // Padded column values end in long runs of blanks: those go eight at a time.
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  std::size_t n = text.size();
  for (std::uint64_t w; n >= 8 && (std::memcpy(&w, text.data() + n - 8, 8), w == kBlanks);) n -= 8;
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

std::string_view AllTrimView(std::string_view text) noexcept { return RTrimView(LTrimView(text)); }

int CompareNoCase(std::string_view a, std::string_view b) noexcept {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = FoldCase(static_cast<unsigned char>(a[i]));
    unsigned char y = FoldCase(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace rt
