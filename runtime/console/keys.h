// The runtime's key codes (inkey.ch) and the decoder of what an xterm-compatible terminal sends.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Key codes of INKEY. Many are shared with Ctrl+letter (K_UP is K_CTRL_E), as in the runtime.
inline constexpr int K_UP = 5;
inline constexpr int K_DOWN = 24;
inline constexpr int K_LEFT = 19;
inline constexpr int K_RIGHT = 4;
inline constexpr int K_HOME = 1;
inline constexpr int K_END = 6;
inline constexpr int K_PGUP = 18;
inline constexpr int K_PGDN = 3;
inline constexpr int K_CTRL_UP = 397;
inline constexpr int K_CTRL_DOWN = 401;
inline constexpr int K_CTRL_LEFT = 26;
inline constexpr int K_CTRL_RIGHT = 2;
inline constexpr int K_CTRL_HOME = 29;
inline constexpr int K_CTRL_END = 23;
inline constexpr int K_CTRL_PGUP = 31;
inline constexpr int K_CTRL_PGDN = 30;
inline constexpr int K_ALT_UP = 408;
inline constexpr int K_ALT_DOWN = 416;
inline constexpr int K_ALT_LEFT = 411;
inline constexpr int K_ALT_RIGHT = 413;
inline constexpr int K_ALT_HOME = 407;
inline constexpr int K_ALT_END = 415;
inline constexpr int K_ALT_PGUP = 409;
inline constexpr int K_ALT_PGDN = 417;
inline constexpr int K_ENTER = 13;
inline constexpr int K_CTRL_ENTER = 10;
inline constexpr int K_ALT_ENTER = 284;
inline constexpr int K_SPACE = 32;
inline constexpr int K_ESC = 27;
inline constexpr int K_ALT_ESC = 257;
inline constexpr int K_INS = 22;
inline constexpr int K_DEL = 7;
inline constexpr int K_BS = 8;
inline constexpr int K_TAB = 9;
inline constexpr int K_SH_TAB = 271;
inline constexpr int K_CTRL_INS = 402;
inline constexpr int K_CTRL_DEL = 403;
inline constexpr int K_ALT_INS = 418;
inline constexpr int K_ALT_DEL = 419;
inline constexpr int K_ALT_BS = 270;
inline constexpr int K_ALT_TAB = 421;
inline constexpr int K_F1 = 28;
inline constexpr int K_F2 = -1;
inline constexpr int K_F10 = -9;
inline constexpr int K_F11 = -40;
inline constexpr int K_F12 = -41;
inline constexpr int K_SH_F1 = -10;
inline constexpr int K_CTRL_F1 = -20;
inline constexpr int K_ALT_F1 = -30;

// What INKEY gives for Ctrl+C typed on a terminal (the byte 3). The runtime gives K_PGDN, the
// code the two keys share; a program that must tell Ctrl+C apart (to quit on it) sets
// K_CTRL_C_BREAK, a code past every character's. Process-wide; K_PGDN until set.
inline constexpr int K_CTRL_C_BREAK = 0x110000;
void SetCtrlCKey(int code) noexcept;
// Not in the runtime: a program that lays its screen out anew when the terminal's size changes
// sets a code that INKEY then gives after each resize (K_RESIZE, past every character's code);
// 0, the default, gives none (the terminal shows the part of the screen that fits).
inline constexpr int K_RESIZE = 0x110001;
void SetResizeKey(int code) noexcept;
int ResizeKey() noexcept;

// Turns terminal input bytes into key codes. xterm sequences (CSI and SS3, with the modifier
// parameter of Shift, Alt and Ctrl), Alt+key as Esc + key, Backspace as DEL, UTF-8 characters
// as their code point. Shift+arrows/Home/End give the plain key, as the runtime reports them.
class KeyDecoder {
 public:
  void Feed(std::string_view bytes);
  // The next decoded key, if any.
  std::optional<int> Next();
  // True while the buffered bytes may be the start of a longer sequence (a lone Esc, an
  // unfinished CSI): the reader waits a short while for more, then calls Flush.
  bool Pending() const noexcept { return !buffer_.empty(); }
  // How long a reader waits for more bytes before it calls Flush. A lone Esc may be the Esc key
  // itself, so it waits briefly. A begun sequence (Esc with [ or O, a UTF-8 lead byte) is a
  // key the terminal sent whole, so its rest is on the way however slow the line: it waits as
  // long as curses does for a sequence (its ESCDELAY).
  int PendingWaitMs() const noexcept;
  // Decodes what is buffered as it stands: a lone Esc becomes K_ESC.
  void Flush();

 private:
  void Decode(bool final);
  // Decodes one key at buffer_[start]; returns the bytes used, 0 when more are needed.
  std::size_t DecodeOne(std::size_t start, bool final);

  std::string buffer_;
  // How far the unfinished sequence at the front of buffer_ has been scanned.
  std::size_t scanned_ = 0;
  std::deque<int> keys_;
};

}  // namespace rt

TALVERN_PUBLIC_END
