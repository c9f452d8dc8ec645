// ALERT: a framed box with a message and a row of choices, in the middle of the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// ALERT(message, [options], [color], [delay]): shows the box and waits. Left/Right move between
// the choices, Enter or Space picks the current one, a choice's first letter picks that one; the
// result is its number (1-based), 0 for Esc or when `delay` seconds pass. ";" and line ends split
// the message into lines. options: an array of texts, {"Ok"} when missing or empty. color: the
// box colour (default "W+/R", current choice "W+/B"; with a colour of the caller's, the current
// choice is in its second pair, or in its first pair swapped). What the box covered and the
// cursor are restored afterwards. Without a terminal, writes "message (Ok) " and reads one key.
Value ALERT(const Value& message, const Value& options = {}, const Value& color = {},
            const Value& delay = {});

// Where ALERT puts things on a screen of rows x cols (inclusive box corners, 0-based).
struct AlertLayout {
  int top = 0, left = 0, bottom = 0, right = 0;
  int content_width = 0;
  std::vector<std::string> lines;
  std::vector<int> line_x;    // first column of each line
  int button_row = 0;
  std::vector<int> button_x;  // first column of each highlighted button (" Ok ")
};
// Runtime rule (ALERT layout): usable width cols - 4, preferred width 3/4 of it; lines are
// wrapped at the preferred width (a single short line gets up to 4 columns more); the buttons
// need their length + 4 each; the box is content + 4 wide, lines + 4 high, centred. On a console
// of 4 columns or less the usable width is 1 (a wide character still takes a line of its own),
// and the box is clipped to the screen.
AlertLayout LayoutAlert(std::string_view message, const std::vector<std::string>& options,
                        int rows, int cols);

}  // namespace rt

TALVERN_PUBLIC_END
