// Parsing of the runtime's colour strings, as the reference's hb_ColorToN reads them.
#include "runtime/console/color.h"

#include <cctype>

namespace rt {

namespace {

// One side of a pair: letters, digits, "+" and "*" marks.
struct Side {
  int color = 0;
  bool bright = false;     // "+" seen
  bool blink = false;      // "*" seen (bright background)
  bool underline = false;  // "U"
  bool inverse = false;    // "I"
  bool any = false;
};

Side ParseSide(std::string_view s) {
  Side side;
  bool have_b = false, have_g = false, have_r = false;
  int number = -1;
  bool in_number = false;
  for (char raw : s) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    // A number is one run of digits ("1B2" holds 1 and 2, the last one counts); only its low
    // four bits are used, so it is kept modulo 16 (99999999999/N overflowed an int).
    const bool digit = c >= '0' && c <= '9';
    if (digit) number = ((in_number ? number * 10 : 0) + (c - '0')) % 16;
    in_number = digit;
    switch (c) {
      case 'B': have_b = true; break;
      case 'G': have_g = true; break;
      case 'R': have_r = true; break;
      case 'W': have_b = have_g = have_r = true; break;
      case 'N': break;
      case 'U': side.underline = true; break;
      case 'I': side.inverse = true; break;
      case '+': side.bright = true; break;
      case '*': side.blink = true; break;
      default:
        break;
    }
    if (c != ' ') side.any = true;
  }
  if (number >= 0) {
    side.color = number;
  } else {
    side.color = (have_b ? kBlue : 0) | (have_g ? kGreen : 0) | (have_r ? kRed : 0);
    if (side.underline) side.color = kBlue;  // the reference gives "U/N" 2049: blue + underline
  }
  return side;
}

}  // namespace

int ColorToN(std::string_view pair) {
  std::size_t comma = pair.find(',');
  if (comma != std::string_view::npos) pair = pair.substr(0, comma);
  bool blank = true;
  for (char c : pair)
    if (c != ' ') blank = false;
  if (blank) return -1;
  std::size_t slash = pair.find('/');
  Side fg = ParseSide(pair.substr(0, slash));
  Side bg = slash == std::string_view::npos ? Side{} : ParseSide(pair.substr(slash + 1));
  if (fg.inverse && !fg.bright && fg.color == 0 && !bg.any) return kBlack + 16 * kWhite;
  int f = fg.color, b = bg.color;
  // The marks count wherever they stand: "W+/G+" is W+/G, "N*/W" is N/W*.
  if (fg.bright || bg.bright) f |= 8;
  if (fg.blink || bg.blink) b |= 8;
  int attr = (f & 15) | ((b & 15) << 4);
  if (fg.underline || bg.underline) attr |= kAttrUnderline;
  return attr;
}

std::string NToColor(int attr) {
  static constexpr std::string_view kNames[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
  if (attr < 0) return "U+/U*";
  int f = attr & 15, b = (attr >> 4) & 15;
  std::string text(kNames[f & 7]);
  if (f & 8) text += '+';
  text += '/';
  text += kNames[b & 7];
  if (b & 8) text += '*';
  return text;
}

ColorList::ColorList(std::string_view spec) {
  std::size_t start = 0;
  while (true) {
    std::size_t comma = spec.find(',', start);
    std::string_view part = spec.substr(start, comma == std::string_view::npos ? spec.npos : comma - start);
    attrs_.push_back(ColorToN(part));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

int ColorList::At(std::size_t index, int fallback) const noexcept {
  if (index >= attrs_.size() || attrs_[index] < 0) return fallback;
  return attrs_[index];
}

}  // namespace rt
