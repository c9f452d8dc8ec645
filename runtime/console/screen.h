// The console's screen: a grid of cells (character and colour attribute) that every backend
// shows. Text is written as UTF-8 and laid out by display width.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Combining marks a cell keeps: as many as the terminal library shows in one cell (ncurses
// holds five characters, the first being the letter). More are dropped.
inline constexpr int kMaxMarks = 4;

struct Cell {
  char32_t ch = U' ';
  std::uint16_t attr = 7;  // W/N
  // The right half of a wide character: shows nothing of its own.
  bool continuation = false;
  // Characters of width 0 written after ch (combining marks), in order; 0 ends them.
  std::array<char32_t, kMaxMarks> marks{};

  friend bool operator==(const Cell&, const Cell&) = default;
};

// Display width of a code point on the terminal: 0 (combining), 1, or 2 (wide). Control
// characters are never shown as such: they count 1, as the glyph they are drawn with. The
// characters of IsPresentationMark count 0.
int CharWidth(char32_t ch) noexcept;
// Characters that make terminals draw the characters around them differently, each terminal
// in its own way: the zero-width joiner (tmux draws an emoji family of three, 6 cells by
// wcwidth, in 2), variation selectors (a heart with VS16 is 1 cell here, 2 there), emoji
// modifiers (skin tones) and tag characters. They are kept in the cells as marks of the
// character before them but never sent to the terminal, so that every terminal draws each
// character in the cells the screen gives it.
bool IsPresentationMark(char32_t ch) noexcept;

// The code point shown for a byte of the runtime's OEM code page 437 (0-31 are the glyphs
// ☺ ☻ ... ← ↑ ↓ →; 127 is ⌂; 128-255 the upper half).
char32_t Cp437(unsigned char byte) noexcept;

// Splits runtime text into shown code points: valid UTF-8 sequences give their code point,
// control bytes and stray bytes give their code page 437 glyph, so nothing shown is a control
// character.
std::u32string DisplayChars(std::string_view text);
// Display width of runtime text (wide characters count 2).
int DisplayWidth(std::string_view text);
// The longest prefix of text whose display width is at most `width`, cut at a character
// boundary; *shown (when given) receives its width.
std::string_view CutToWidth(std::string_view text, int width, int* shown = nullptr);
// text cut or padded with blanks to exactly `width` display cells.
std::string PadToWidth(std::string_view text, int width);

// Encodes one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t ch);

class Screen {
 public:
  Screen(int rows, int cols);

  int rows() const noexcept { return rows_; }
  int cols() const noexcept { return cols_; }
  // REQUIRES: 0 <= row < rows(), 0 <= col < cols().
  const Cell& at(int row, int col) const noexcept { return cells_[row * cols_ + col]; }

  // Writes text from row/col in `attr`, clipped at the right edge (no wrap). Returns the column
  // after the text as if nothing were clipped. A wide character that does not fit shows a blank.
  int Write(int row, int col, std::string_view text, int attr);
  // Writes one shown character (already a code point) at row/col; clipped outside the screen.
  // A character of width 0 belongs to the one before it: it joins the cell at col - 1 (the
  // leading cell of a wide character), and is dropped when that cell is off the screen.
  void Put(int row, int col, char32_t ch, int attr);
  // Fills the rectangle (inclusive, clipped to the screen) with blanks in attr.
  void Fill(int top, int left, int bottom, int right, int attr);
  // Moves the rectangle's content up by `rows` (down when negative) and left by `cols` (right
  // when negative); uncovered cells get blanks in attr. Moves of the whole size clear it.
  void Scroll(int top, int left, int bottom, int right, int rows, int cols, int attr);

  // A saved rectangle, for restoring what a box covered.
  struct Region {
    int top = 0, left = 0, bottom = -1, right = -1;
    std::vector<Cell> cells;
  };
  Region Save(int top, int left, int bottom, int right) const;
  void Restore(const Region& region);

  // Row text as UTF-8 (a wide character once, marks after their letter): for tests and dumps.
  std::string RowText(int row) const;

  // Increases on every change; backends compare it to skip idle refreshes.
  std::uint64_t version() const noexcept { return version_; }

 private:
  void Set(int row, int col, Cell cell) noexcept;
  // A wide character split by a write loses its other half.
  void Unsplit(int row, int col) noexcept;
  void AddMark(int row, int col, char32_t mark) noexcept;

  int rows_;
  int cols_;
  std::vector<Cell> cells_;
  std::uint64_t version_ = 0;
};

}  // namespace rt

TALVERN_PUBLIC_END
