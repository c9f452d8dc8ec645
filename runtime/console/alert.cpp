// ALERT: layout, drawing, the key loop and the restore of what the box covered.
#include "runtime/console/alert.h"

#include <algorithm>
#include <chrono>
#include <cctype>

#include "runtime/console/color.h"
#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/console/screen.h"

namespace rt {

namespace {

// Empty parts are kept: "a;;b" gives "a", "" and "b", and an empty message gives one empty line.
// Dropping '\r' makes "\r\n" a single break.
std::vector<std::string> SplitMessage(std::string_view message) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : message) {
    if (c == ';' || c == '\n') {
      parts.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

// Word-wraps one part at `preferred` cells; a word longer than `usable` is cut.
void Wrap(const std::string& part, int preferred, int usable, std::vector<std::string>& out) {
  if (DisplayWidth(part) <= preferred) {
    out.push_back(part);
    return;
  }
  std::string current;
  std::size_t i = 0;
  // The index may equal the size when the part ends in a blank; substr then gives an empty last
  // word instead of throwing.
  while (i <= part.size()) {
    std::size_t blank = part.find(' ', i);
    std::string word = part.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
    std::string candidate = current.empty() ? word : current + " " + word;
    if (DisplayWidth(candidate) <= preferred) {
      current = candidate;
    } else {
      if (!current.empty()) out.push_back(current);
      current = word;
      // Cuts at usable, not at preferred. On 80 columns these are 76 and 57, so a 60-cell word
      // keeps a line of its own, while a 100-cell word is cut at 76 and the other 24 cells stay in
      // current for the next words to join.
      while (DisplayWidth(current) > usable) {
        std::string_view head = CutToWidth(current, usable);
        // A line takes at least one character, or a wide one on a one-cell line would never go.
        if (head.empty()) head = CutToWidth(current, 2);
        out.emplace_back(head);
        current.erase(0, head.size());
      }
    }
    if (blank == std::string::npos) break;
    i = blank + 1;
  }
  out.push_back(current);
}

// Exchanges the two colour nibbles, so N/W (0x70) becomes W/N (0x07). Flags above the low eight
// bits, such as underline, are dropped.
int Swapped(int attr) { return ((attr & 15) << 4) | ((attr >> 4) & 15); }

void DrawFrame(Screen& screen, const AlertLayout& l, int attr) {
  // The fill is given the same corners as the frame, so it has to come before the border
  // characters.
  screen.Fill(l.top, l.left, l.bottom, l.right, attr);
  screen.Put(l.top, l.left, U'\u250C', attr);
  screen.Put(l.top, l.right, U'\u2510', attr);
  screen.Put(l.bottom, l.left, U'\u2514', attr);
  screen.Put(l.bottom, l.right, U'\u2518', attr);
  for (int c = l.left + 1; c < l.right; ++c) {
    screen.Put(l.top, c, U'\u2500', attr);
    screen.Put(l.bottom, c, U'\u2500', attr);
  }
  for (int r = l.top + 1; r < l.bottom; ++r) {
    screen.Put(r, l.left, U'\u2502', attr);
    screen.Put(r, l.right, U'\u2502', attr);
  }
}

// Paints all the buttons each time, which also removes the highlight from the choice just left.
// `current` is 0-based here, while ALERT's result is 1-based.
void DrawButtons(Screen& screen, const AlertLayout& l, const std::vector<std::string>& options,
                 int current, int box_attr, int selected_attr) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    int attr = static_cast<int>(i) == current ? selected_attr : box_attr;
    screen.Write(l.button_row, l.button_x[i], " " + options[i] + " ", attr);
  }
}

int MatchLetter(const std::vector<std::string>& options, int key) {
  // Limits the key to printable ASCII, which keeps toupper within its domain and leaves Space to
  // ALERT's own test. The first match wins: with "Save" and "Skip", S gives 1.
  if (key <= 32 || key >= 127) return 0;
  int want = std::toupper(key);
  for (std::size_t i = 0; i < options.size(); ++i)
    if (!options[i].empty() && std::toupper(static_cast<unsigned char>(options[i][0])) == want)
      return static_cast<int>(i) + 1;
  return 0;
}

// Takes a single key and never asks again: Enter means the first choice, and a key that matches no
// choice gives 0, like Esc or no key. The box instead ignores such a key and goes on waiting.
int LineAlert(Console& con, std::string_view message, const std::vector<std::string>& options) {
  std::string text;
  for (const std::string& part : SplitMessage(message)) {
    if (!text.empty()) text += '\n';
    text += part;
  }
  text += " (";
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) text += ", ";
    text += options[i];
  }
  text += ") ";
  con.backend().WriteText(text);
  std::optional<int> key = con.backend().ReadKey(-1);
  if (!key || *key == K_ESC) return 0;
  if (*key == K_ENTER) return 1;
  return MatchLetter(options, *key);
}

}  // namespace

// For "Save?" with "Yes" and "No" on 25 x 80, the text width grows from 5 to 9, but the buttons
// need 7 + 6 = 13, which becomes the content width. The box spans rows 10 to 14 and columns 31 to
// 47, the text starts at column 37 of row 11, and the buttons at 34 and 41 of row 13.
AlertLayout LayoutAlert(std::string_view message, const std::vector<std::string>& options,
                        int rows, int cols) {
  AlertLayout l;
  // On a console of 4 columns or less no box fits: lines of one cell each, the box clipped.
  const int usable = std::max(1, cols - 4);
  const int preferred = std::max(1, usable * 3 / 4);
  for (const std::string& part : SplitMessage(message)) Wrap(part, preferred, usable, l.lines);
  int text_width = 0;
  for (const std::string& line : l.lines) text_width = std::max(text_width, DisplayWidth(line));
  if (l.lines.size() == 1 && text_width < preferred)
    text_width = std::min(text_width + 4, preferred);
  int buttons = 0;
  // The 4 cells beyond the label are the two blanks that DrawButtons paints around it and one
  // plain cell on each side, hence the x + 1 below.
  for (const std::string& o : options) buttons += DisplayWidth(o) + 4;
  l.content_width = std::min(std::max(text_width, buttons), usable);
  const int n = static_cast<int>(l.lines.size());
  l.top = std::max(0, (rows - n - 4) / 2);
  l.left = std::max(0, (cols - l.content_width - 4) / 2);
  l.bottom = l.top + n + 3;
  l.right = l.left + l.content_width + 3;
  const int inner = l.left + 2;
  for (const std::string& line : l.lines) {
    int room = l.content_width - DisplayWidth(line);
    l.line_x.push_back(inner + std::max(0, (room + 1) / 2));  // the odd blank on the left
  }
  l.button_row = l.top + n + 2;
  // A button row wider than the content starts at the inner left edge, not left of the frame.
  int x = inner + std::max(0, (l.content_width - buttons) / 2);
  for (const std::string& o : options) {
    l.button_x.push_back(x + 1);
    x += DisplayWidth(o) + 4;
  }
  return l;
}

Value ALERT(const Value& message, const Value& options, const Value& color, const Value& delay) {
  Console& con = CurrentConsole();
  std::string text = message.IsString() ? message.AsString() : DisplayText(message);
  std::vector<std::string> choices;
  // Entries that aren't texts are skipped and not counted, so with {"A", 5, "B"} picking "B"
  // returns 2.
  for (const Value& o : options.items())
    if (o.IsString()) choices.push_back(o.AsString());
  if (choices.empty()) choices.push_back("Ok");
  if (!con.backend().interactive()) return Value(LineAlert(con, text, choices));

  int box_attr = ColorToN("W+/R"), selected_attr = ColorToN("W+/B");
  // Only the first pair is tested: when it is empty, the whole colour argument is ignored and both
  // defaults stay.
  if (color.IsString() && ColorToN(color.AsStringView()) >= 0) {
    ColorList list(color.AsStringView());
    box_attr = list.At(0, box_attr);
    selected_attr = list.At(1, Swapped(box_attr));
  }

  Screen& screen = con.screen();
  AlertLayout l = LayoutAlert(text, choices, screen.rows(), screen.cols());
  // Must be taken before DrawFrame and with the same corners, since Restore below puts this region
  // back.
  Screen::Region saved = screen.Save(l.top, l.left, l.bottom, l.right);
  const int saved_row = con.row(), saved_col = con.col();
  const bool saved_visible = con.cursor_visible();

  DrawFrame(screen, l, box_attr);
  for (std::size_t i = 0; i < l.lines.size(); ++i)
    screen.Write(l.top + 1 + static_cast<int>(i), l.line_x[i], l.lines[i], box_attr);
  int current = 0;
  DrawButtons(screen, l, choices, current, box_attr, selected_attr);
  con.SetCursorVisible(false);
  con.SetPos(l.bottom, screen.cols() - 1);  // where the runtime leaves its hidden cursor

  using Clock = std::chrono::steady_clock;
  const bool timed = delay.IsNumeric() && delay.AsDouble() > 0;
  // Fixed once before the loop, so key presses don't extend the wait. A delay of 2.5 gives 2500
  // ms; a zero, negative or non-numeric delay sets no limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(
                                           timed ? static_cast<long>(delay.AsDouble() * 1000) : 0);
  int result = 0;
  while (true) {
    int timeout = -1;
    if (timed) {
      // The time left is worked out again on each pass. Less than a millisecond counts as 0 and
      // ends the wait, leaving result at 0.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count());
    }
    std::optional<int> key = con.ReadKey(timeout);
    if (!key) {
      // Goes back to the deadline test, which decides whether the time is really over.
      if (timed) continue;
      break;  // end of input
    }
    if (*key == K_ESC) break;
    if (*key == K_ENTER || *key == K_SPACE) {
      result = current + 1;
      break;
    }
    if (int pick = MatchLetter(choices, *key); pick != 0) {
      result = pick;
      break;
    }
    // Left and Right stop at the ends without wrapping round. Comparing with the old value avoids
    // a redraw when nothing moved.
    int before = current;
    if ((*key == K_LEFT || *key == K_SH_TAB) && current > 0) --current;
    if ((*key == K_RIGHT || *key == K_TAB) && current + 1 < static_cast<int>(choices.size()))
      ++current;
    if (*key == K_HOME) current = 0;
    if (*key == K_END) current = static_cast<int>(choices.size()) - 1;
    if (current != before) {
      DrawButtons(screen, l, choices, current, box_attr, selected_attr);
      // Puts the cursor just past the highlighted button: "Yes" at column 34 fills 34 to 38, so
      // the cursor goes to 39.
      con.SetPos(l.button_row, l.button_x[current] + DisplayWidth(choices[current]) + 2);
    }
  }

  // The loop is left only by break, so a pick, Esc, a timeout and the end of input all pass
  // through this restore.
  screen.Restore(saved);
  con.SetPos(saved_row, saved_col);
  con.SetCursorVisible(saved_visible);
  return Value(result);
}

}  // namespace rt
