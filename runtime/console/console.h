// The console: a screen of cells with a cursor and colours, shown by a backend (ncurses on a
// terminal, or memory for tests) that also reads the keyboard; and the runtime's console
// functions over it (SCROLL, SETPOS, DEVPOS, DEVOUT, ROW, COL, MAXROW, MAXCOL, INKEY, SETCOLOR).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "screen.h"
#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Shows the screen and reads keys. One backend serves one Console.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Size of the screen, fixed when the backend opens. A terminal resized later shows the part
  // of the screen that fits, and all of it again once it is large enough.
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  // Makes the terminal show screen and cursor. Called before every wait for a key, and when
  // the console is closed; cheap when nothing changed.
  virtual void Present(const Screen& screen, int cursor_row, int cursor_col, bool cursor_visible) = 0;
  // Waits up to timeout_ms (negative: without limit) for a key and returns its runtime code;
  // nullopt on time-out. At the end of the input no key can come any more: a wait without limit
  // gives K_ESC, one with a limit waits it out and gives nullopt.
  virtual std::optional<int> ReadKey(int timeout_ms) = 0;
  // False for a line console without a terminal (output to a pipe): ALERT writes one line.
  virtual bool interactive() const { return true; }
  // Line consoles only: text that DEVOUT writes goes straight to the output.
  virtual void WriteText(std::string_view) {}
  // Gives the terminal back as the program found it, keeping what is on the screen, with the
  // cursor at cursor_row/cursor_col. Idempotent; also called on fatal signals and at exit.
  virtual void Restore(int /*cursor_row*/, int /*cursor_col*/) {}
};

// An in-memory backend: the screen is only what the Console holds; keys come from a queue.
class MemoryBackend final : public ConsoleBackend {
 public:
  MemoryBackend(int rows, int cols) : rows_(rows), cols_(cols) {}
  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void Present(const Screen& screen, int row, int col, bool visible) override {
    ++presents_;
    if (on_present) on_present(screen, row, col, visible);
  }
  // A wait without limit on an empty queue throws std::logic_error: a test that forgot a key
  // fails instead of hanging. A wait with a limit gives nullopt.
  std::optional<int> ReadKey(int timeout_ms) override;

  void PushKey(int key) { keys_.push_back(key); }
  void PushKeys(std::initializer_list<int> keys) { keys_.insert(keys_.end(), keys); }
  std::size_t pending_keys() const noexcept { return keys_.size(); }
  int presents() const noexcept { return presents_; }
  // Called with every frame shown: tests take screenshots of states that last one key.
  std::function<void(const Screen&, int row, int col, bool visible)> on_present;

 private:
  int rows_, cols_;
  std::deque<int> keys_;
  int presents_ = 0;
};

// The ncurses backend on the controlling terminal (stdin/stdout), or nullptr when there is
// none (not a tty, unknown TERM). It keeps the main screen (no alternate screen), so what the
// program drew stays after it ends, as the runtime's terminal driver leaves it.
std::unique_ptr<ConsoleBackend> OpenTerminalBackend();
// A line console on stdout/stdin for runs without a terminal: DEVOUT writes the text, INKEY
// decodes stdin (at its end INKEY(0) gives Esc, 27), ALERT writes "message (Ok) " and reads one
// key.
std::unique_ptr<ConsoleBackend> OpenLineBackend();

class Console {
 public:
  explicit Console(std::unique_ptr<ConsoleBackend> backend);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen& screen() noexcept { return screen_; }
  ConsoleBackend& backend() noexcept { return *backend_; }
  int max_row() const noexcept { return screen_.rows() - 1; }
  int max_col() const noexcept { return screen_.cols() - 1; }

  // The cursor may stand past the right edge after output (COL() reports it); it is shown
  // clipped to the screen.
  int row() const noexcept { return row_; }
  int col() const noexcept { return col_; }
  void SetPos(int row, int col) noexcept {
    row_ = row;
    col_ = col;
  }
  bool cursor_visible() const noexcept { return cursor_visible_; }
  void SetCursorVisible(bool visible) noexcept { cursor_visible_ = visible; }

  // The SETCOLOR text and its first two pairs.
  const std::string& colors() const noexcept { return colors_; }
  void SetColors(std::string_view spec);
  int standard_attr() const noexcept { return standard_; }
  int enhanced_attr() const noexcept { return enhanced_; }

  // Writes text at the cursor in attr and moves the cursor past it.
  void Out(std::string_view text, int attr);
  // Shows the screen now.
  void Present();
  // Presents, then waits for a key (timeout_ms < 0: without limit).
  std::optional<int> ReadKey(int timeout_ms);
  // Presents and gives the terminal back (what ~Console does).
  void Close();

 private:
  std::unique_ptr<ConsoleBackend> backend_;
  Screen screen_;
  int row_ = 0, col_ = 0;
  bool cursor_visible_ = true;
  std::string colors_;
  int standard_ = 7, enhanced_ = 112;
  bool closed_ = false;
};

// The process's console. When none is installed, the first use opens the terminal (or, when
// there is none, a line console) and keeps it until exit.
Console& CurrentConsole();

// Installs a console on `backend` as the process's console for the scope's lifetime; the
// previous one comes back afterwards. Tests use it with a MemoryBackend.
class ConsoleScope {
 public:
  explicit ConsoleScope(std::unique_ptr<ConsoleBackend> backend);
  ~ConsoleScope();
  ConsoleScope(const ConsoleScope&) = delete;
  ConsoleScope& operator=(const ConsoleScope&) = delete;
  Console& console() noexcept { return *console_; }

 private:
  std::unique_ptr<Console> console_;
  Console* previous_;
};

// ---- runtime functions ------------------------------------------------------------------------

// SCROLL([top], [left], [bottom], [right], [rows], [cols]): moves the region's content up by
// `rows` (down when negative) and left by `cols`; without a count, or with NIL for all, clears it
// in the standard colour. Missing corners are the screen's. Returns NIL.
Value SCROLL(const Value& top = {}, const Value& left = {}, const Value& bottom = {},
             const Value& right = {}, const Value& rows = {}, const Value& cols = {});
// Cursor to row, col (non-numbers read as 0). Returns NIL.
Value SETPOS(const Value& row, const Value& col);
Value DEVPOS(const Value& row, const Value& col);
// Writes value at the cursor (character as is; numbers as STR, dates as DTOC, logicals T/F, NIL
// "NIL") in the colour `color` (a colour string; NIL: the standard colour). Returns NIL.
Value DEVOUT(const Value& value, const Value& color = {});
Value ROW();
Value COL();
Value MAXROW();
Value MAXCOL();
// INKEY([seconds]): the next key's code. NIL: no wait (0 when none); 0: waits without limit;
// n > 0: waits up to n seconds, then 0.
Value INKEY(const Value& seconds = {});
// SETCOLOR([spec]): the current colour text; sets spec when it is a character value.
Value SETCOLOR(const Value& spec = {});
// SETCURSOR([shape]): the previous shape (0 hidden, 1 normal); numbers set it.
Value SETCURSOR(const Value& shape = {});

// The text DEVOUT shows for a value.
std::string DisplayText(const Value& value);

// Registers the console's runtime functions (those above, ALERT, TBROWSENEW, TBCOLUMNNEW).
void RegisterConsoleFunctions();

}  // namespace rt

TALVERN_PUBLIC_END
