// Colour specifications in the runtime's syntax ("W+/B, N/BG") and attribute numbers.
// An attribute is fg + 16 * bg in the runtime's colour order (N B G BG R RB GR W, +8 bright).
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Colour numbers 0-7 in the runtime's order; +8 is the bright form.
enum ConsoleColor : int {
  kBlack = 0,    // N
  kBlue = 1,     // B
  kGreen = 2,    // G
  kCyan = 3,     // BG
  kRed = 4,      // R
  kMagenta = 5,  // RB
  kBrown = 6,    // GR
  kWhite = 7,    // W
};

// Flags above the 8 colour bits, as the runtime's hb_ColorToN gives them ("U" underline).
inline constexpr int kAttrUnderline = 0x800;

// The attribute of one colour pair ("W+/B"). Only the first pair of a list counts. Letters are
// case-insensitive; a "+" anywhere marks the foreground bright and a "*" anywhere the background
// (so "W+/G+" is W+/G and "N*/W" is N/W*); unknown letters are black; "I" alone is N/W; a pair
// may also be written with numbers ("15/1"). An empty text gives -1.
int ColorToN(std::string_view pair);
// The canonical text of an attribute: ColorToN's inverse ("W+/B", "N/W*").
std::string NToColor(int attr);

// A colour list: the pairs of a colorSpec or SETCOLOR text, split at commas. An empty pair
// (",,") or one past the end reads as `fallback`.
class ColorList {
 public:
  ColorList() = default;
  explicit ColorList(std::string_view spec);
  // Attribute of pair `index` (0-based), or fallback when missing or empty.
  int At(std::size_t index, int fallback) const noexcept;
  std::size_t size() const noexcept { return attrs_.size(); }

 private:
  std::vector<int> attrs_;  // -1 for an empty pair
};

// The runtime's default SETCOLOR text.
inline constexpr std::string_view kDefaultColors = "W/N,N/W,N/N,N/N,N/W";

}  // namespace rt

TALVERN_PUBLIC_END
