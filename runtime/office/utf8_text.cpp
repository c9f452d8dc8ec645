// UTF-8 checks for the office files.
#include "runtime/office/internal/utf8_text.h"

namespace rt::office {

namespace {

// Length of the valid sequence at text[i], or 0.
std::size_t SequenceAt(std::string_view t, std::size_t i) noexcept {
  const auto b = static_cast<unsigned char>(t[i]);
  if (b < 0x80) return 1;
  std::size_t n;
  // Bounds for the second byte only, narrowed below for some lead bytes; later bytes take 80 to
  // BF.
  unsigned lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    // A lower second byte would be an overlong form: E0 9F BF spells U+07FF, which fits in two
    // bytes.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    // F4 90 would begin at U+110000, past the last code point.
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Callers keep i below the size, so the subtraction cannot wrap; a sequence cut off by the end
  // is invalid.
  if (t.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(t[i + k]);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
  }
  return n;
}

}  // namespace

bool IsValidUtf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = SequenceAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = SequenceAt(text, i);
    if (n == 0) {
      // One mark per bad byte, with the scan resuming at the next: E2 82 41 gives two marks, then
      // A.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t Utf16Units(std::string_view text) noexcept {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = SequenceAt(text, i);
    units += n == 4 ? 2 : 1;
    // The step of 1 on an invalid byte keeps the loop moving.
    i += n == 0 ? 1 : n;
  }
  return units;
}

}  // namespace rt::office
