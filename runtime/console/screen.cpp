// The cell grid, UTF-8 decoding for display, display widths and the code page 437 glyphs.
#include "runtime/console/screen.h"

#include <clocale>
#include <cwchar>
#include <locale.h>  // newlocale, uselocale

#include <algorithm>

namespace rt {

namespace {

// Runtime text becomes code points through NextChar, which both measuring and writing call, so the
// width computed for a string agrees with the cells it fills. Screen keeps the result as a
// row-major vector of cells; a wide character takes two, the second flagged as its continuation.
// Put and Fill call Unsplit where they may cut through such a pair. Cell changes go through Set,
// or through AddMark for characters of width 0, and both raise the version only when a cell really
// changed.
constexpr char32_t kCp437Low[32] = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Wide ranges for when no UTF-8 locale exists to ask wcwidth.
int FallbackWidth(char32_t ch) noexcept {
  if ((ch >= 0x0300 && ch <= 0x036F) || (ch >= 0x200B && ch <= 0x200F)) return 0;
  // U+303F is taken out of the long wide range and so falls through to width 1.
  if ((ch >= 0x1100 && ch <= 0x115F) || (ch >= 0x2E80 && ch <= 0xA4CF && ch != 0x303F) ||
      (ch >= 0xAC00 && ch <= 0xD7A3) || (ch >= 0xF900 && ch <= 0xFAFF) ||
      (ch >= 0xFE30 && ch <= 0xFE4F) || (ch >= 0xFF00 && ch <= 0xFF60) ||
      (ch >= 0xFFE0 && ch <= 0xFFE6) || (ch >= 0x1F300 && ch <= 0x1F64F) ||
      (ch >= 0x1F900 && ch <= 0x1F9FF) || (ch >= 0x20000 && ch <= 0x3FFFD))
    return 2;
  return 1;
}

// wcwidth depends on LC_CTYPE; the process's locale may be "C", so ask a UTF-8 one.
locale_t Utf8Locale() noexcept {
  // Looked up once, on the first call, and kept for the life of the process. It stays null when
  // neither locale exists, and CharWidth then uses FallbackWidth.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (l == nullptr) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

}  // namespace

bool IsPresentationMark(char32_t ch) noexcept {
  return ch == 0x200D || (ch >= 0xFE00 && ch <= 0xFE0F) || (ch >= 0x1F3FB && ch <= 0x1F3FF) ||
         (ch >= 0xE0020 && ch <= 0xE007F) || (ch >= 0xE0100 && ch <= 0xE01EF);
}

int CharWidth(char32_t ch) noexcept {
  if (ch < 0x300) return 1;  // ASCII, Latin-1, and control bytes shown as glyphs
  if (IsPresentationMark(ch)) return 0;
  locale_t loc = Utf8Locale();
  if (loc == nullptr) return FallbackWidth(ch);
  // uselocale switches the calling thread only. The old locale must be put back, or later library
  // calls on this thread would run under the UTF-8 one.
  locale_t old = uselocale(loc);
  int w = wcwidth(static_cast<wchar_t>(ch));
  uselocale(old);
  // wcwidth gives -1 for characters it holds unprintable; they still take a cell, so that writing
  // them advances the column.
  if (w < 0) return 1;
  return w;
}

char32_t Cp437(unsigned char byte) noexcept {
  if (byte < 32) return kCp437Low[byte];
  if (byte == 127) return U'\u2302';
  if (byte < 128) return byte;
  return kCp437High[byte - 128];
}

namespace {

// Decodes one shown character at text[i]; advances i.
char32_t NextChar(std::string_view text, std::size_t& i) noexcept {
  // Requires i < text.size(). Each path below moves i forward by at least one byte, which is what
  // ends the callers' loops.
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    ++i;
    return b < 32 || b == 127 ? Cp437(b) : b;
  }
  // Bytes 0x80 to 0xC1 give 0: they are continuation bytes or could only start an overlong
  // two-byte form.
  int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  // A sequence cut off by the end of the text is treated like a stray byte, so the loop below
  // never reads past the end.
  if (len == 0 || i + len > text.size()) {
    ++i;
    return kCp437High[b - 0x80];
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
  // 0x07 for four.
  char32_t cp = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) {
      // Only the lead byte is consumed; what follows is decoded afresh. E2 41 42 gives one glyph,
      // then 'A' and 'B'.
      ++i;
      return kCp437High[b - 0x80];
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // E0 80 AF would decode to 0x2F, a slash in three bytes; such forms, values above 0x10FFFF and
  // surrogates are shown byte by byte instead.
  bool overlong = (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kCp437High[b - 0x80];
  }
  i += len;
  // C1 controls must not reach the terminal either.
  if (cp >= 0x80 && cp < 0xA0) return kCp437High[cp - 0x80];
  return cp;
}

}  // namespace

std::u32string DisplayChars(std::string_view text) {
  std::u32string out;
  // Each character uses at least one byte, so the byte count is an upper bound and the string does
  // not grow again.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(NextChar(text, i));
  return out;
}

int DisplayWidth(std::string_view text) {
  int w = 0;
  for (std::size_t i = 0; i < text.size();) w += CharWidth(NextChar(text, i));
  return w;
}

std::string_view CutToWidth(std::string_view text, int width, int* shown) {
  int w = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    int cw = CharWidth(NextChar(text, next));
    // Marks add 0, so those following the last letter that fits stay with it even when the width
    // is used up.
    if (w + cw > width) break;
    w += cw;
    i = next;
  }
  if (shown != nullptr) *shown = w;
  return text.substr(0, i);
}

std::string PadToWidth(std::string_view text, int width) {
  int shown = 0;
  std::string out(CutToWidth(text, width, &shown));
  // The blanks also make up for a wide character that did not fit: one wide character cut to width
  // 1 leaves nothing, and one blank is added.
  out.append(static_cast<std::size_t>(std::max(0, width - shown)), ' ');
  return out;
}

// U+20AC, for example, takes the three-byte branch and becomes E2 82 AC. The value is not checked
// for surrogates or for being in range.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// A size below 1 becomes 1, so there is always a cell. cells_ is sized from rows_ and cols_, which
// must stay declared before it.
Screen::Screen(int rows, int cols)
    : rows_(std::max(1, rows)), cols_(std::max(1, cols)),
      cells_(static_cast<std::size_t>(rows_) * cols_) {}

// Does no bounds check; callers clip first. The whole cell is replaced, so marks of the former
// character go with it.
void Screen::Set(int row, int col, Cell cell) noexcept {
  Cell& c = cells_[row * cols_ + col];
  if (c != cell) {
    c = cell;
    ++version_;
  }
}

// Call it before overwriting the cell: it blanks the partner, keeping the partner's own attribute,
// and leaves the cell at col to the caller.
void Screen::Unsplit(int row, int col) noexcept {
  Cell& c = cells_[row * cols_ + col];
  if (c.continuation && col > 0) {
    Set(row, col - 1, Cell{U' ', cells_[row * cols_ + col - 1].attr, false});
  } else if (!c.continuation && col + 1 < cols_ && cells_[row * cols_ + col + 1].continuation) {
    Set(row, col + 1, Cell{U' ', cells_[row * cols_ + col + 1].attr, false});
  }
}

void Screen::AddMark(int row, int col, char32_t mark) noexcept {
  if (col < 0 || col >= cols_) return;
  // Marks belong to the leading cell, since RowText skips continuation cells.
  if (cells_[row * cols_ + col].continuation && col > 0) --col;
  Cell& c = cells_[row * cols_ + col];
  // Takes the first free slot, which keeps the marks in order; with all slots used the mark is
  // dropped and the version stays.
  for (char32_t& slot : c.marks) {
    if (slot == 0) {
      slot = mark;
      ++version_;
      return;
    }
  }
}

void Screen::Put(int row, int col, char32_t ch, int attr) {
  if (row < 0 || row >= rows_) return;
  int w = CharWidth(ch);
  if (w == 0) {
    // Done before the column check below, because a mark at col == cols_ still belongs to the last
    // cell.
    AddMark(row, col - 1, ch);
    return;
  }
  if (col < 0 || col >= cols_) return;
  auto a = static_cast<std::uint16_t>(attr);
  Unsplit(row, col);
  if (w == 2) {
    if (col + 1 >= cols_) {
      Set(row, col, Cell{U' ', a, false});
      return;
    }
    // The second cell may itself be the left half of another wide character, whose right half at
    // col + 2 would otherwise be orphaned.
    Unsplit(row, col + 1);
    Set(row, col, Cell{ch, a, false});
    Set(row, col + 1, Cell{U' ', a, true});
    return;
  }
  Set(row, col, Cell{ch, a, false});
}

int Screen::Write(int row, int col, std::string_view text, int attr) {
  // Marks at the start of text join what is already on the screen; later ones join their
  // letter only if it was shown (not clipped, nor a wide one blanked at the edge).
  bool letter_shown = true;
  for (std::size_t i = 0; i < text.size();) {
    char32_t ch = NextChar(text, i);
    int w = CharWidth(ch);
    if (w == 0) {
      if (letter_shown) Put(row, col, ch, attr);
      continue;
    }
    // A wide character at column 79 of 80 is not shown (79 + 2 > 80): Put draws a blank there, its
    // marks are skipped, and the column still advances to 81.
    letter_shown = col >= 0 && col + w <= cols_;
    if (row >= 0 && row < rows_ && col < cols_) Put(row, col, ch, attr);
    col += w;
  }
  return col;
}

void Screen::Fill(int top, int left, int bottom, int right, int attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      // Only the edge columns can cut a pair whose other half lies outside the rectangle; pairs
      // inside are overwritten whole.
      if (c == left || c == right) Unsplit(r, c);
      Set(r, c, Cell{U' ', static_cast<std::uint16_t>(attr), false});
    }
}

void Screen::Scroll(int top, int left, int bottom, int right, int rows, int cols, int attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, cols_ - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1, width = right - left + 1;
  if (rows == 0 && cols == 0) {
    Fill(top, left, bottom, right, attr);
    return;
  }
  // Source and target overlap, so cells are read from a copy; in place, some would be overwritten
  // before they were moved.
  Region old = Save(top, left, bottom, right);
  Cell blank{U' ', static_cast<std::uint16_t>(attr), false};
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      // With height 5 and rows 1, row 0 takes old row 1, and row 4 asks for row 5, which is
      // outside and gives a blank.
      int sr = r + rows, sc = c + cols;
      bool inside = sr >= 0 && sr < height && sc >= 0 && sc < width;
      Cell cell = inside ? old.cells[sr * width + sc] : blank;
      // A half of a wide character moved apart from its other half becomes a blank.
      if (cell.continuation && (c == 0)) cell = Cell{U' ', cell.attr, false};
      if (!cell.continuation && c == width - 1 && CharWidth(cell.ch) == 2)
        cell = Cell{U' ', cell.attr, false};
      Set(top + r, left + c, cell);
    }
}

Screen::Region Screen::Save(int top, int left, int bottom, int right) const {
  Region region;
  // The clipped bounds are stored, so the cells match them one for one. An empty rectangle saves
  // no cells and Restore then does nothing.
  region.top = std::max(top, 0);
  region.left = std::max(left, 0);
  region.bottom = std::min(bottom, rows_ - 1);
  region.right = std::min(right, cols_ - 1);
  for (int r = region.top; r <= region.bottom; ++r)
    for (int c = region.left; c <= region.right; ++c) region.cells.push_back(at(r, c));
  return region;
}

void Screen::Restore(const Region& region) {
  // Reads the cells in the row-major order Save wrote them. The region must lie inside this
  // screen, as Set does not clip.
  std::size_t k = 0;
  for (int r = region.top; r <= region.bottom; ++r)
    for (int c = region.left; c <= region.right; ++c) Set(r, c, region.cells[k++]);
}

std::string Screen::RowText(int row) const {
  std::string out;
  for (int c = 0; c < cols_; ++c) {
    const Cell& cell = at(row, c);
    if (cell.continuation) continue;
    AppendUtf8(out, cell.ch);
    for (char32_t mark : cell.marks) {
      if (mark == 0) break;
      AppendUtf8(out, mark);
    }
  }
  return out;
}

}  // namespace rt
