// The ncurses backend: shows the console's cells on the terminal with the runtime's colours and
// reads raw key bytes for the KeyDecoder. The only file that sees curses.h.
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "runtime/console/color.h"
#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/console/screen.h"

// Last, because of its macros (clear, move, scroll, timeout).
#include <curses.h>
#include <term.h>

namespace rt {

namespace {

// The runtime's colour numbers as xterm-256 palette entries (what its terminal driver sends).
constexpr short k256[16] = {16, 19, 34, 37, 124, 127, 130, 145, 59, 63, 83, 87, 203, 207, 227, 231};
// Runtime colour order (N B G BG R RB GR W) to the ANSI order of curses.
constexpr short kAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

class TerminalBackend;
TerminalBackend* g_open_terminal = nullptr;

void OnFatalSignal(int sig);
[[noreturn]] void OnTerminate();
std::terminate_handler g_previous_terminate = nullptr;

class TerminalBackend final : public ConsoleBackend {
 public:
  static std::unique_ptr<TerminalBackend> Open() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return nullptr;
    // Wide characters need a UTF-8 LC_CTYPE; only that category changes, so number formatting
    // elsewhere keeps the C locale. The runtime's driver, too, speaks UTF-8 even under LANG=C.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    int err = 0;
    // A probe of the terminal's description, so that a terminal curses cannot drive leaves the
    // program on the line console; newterm reads its own copy.
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) return nullptr;
    del_curterm(cur_term);
    std::unique_ptr<TerminalBackend> t(new TerminalBackend());
    t->screen_ = newterm(nullptr, stdout, stdin);
    if (t->screen_ == nullptr) return nullptr;
    set_term(t->screen_);
    // Keep the main screen, so that what the program drew stays after it ends, as the
    // runtime's driver leaves it: newterm has already switched to the alternate screen, so
    // switch back once (after curses flushed its own output) and blank both capabilities, which
    // endwin would send again.
    std::string leave_alternate;
    for (const char* cap : {"smcup", "rmcup"}) {
      char* text = tigetstr(cap);
      if (text == nullptr || text == reinterpret_cast<char*>(-1)) continue;
      if (std::strcmp(cap, "rmcup") == 0) leave_alternate = text;
      text[0] = '\0';
    }
    wrefresh(stdscr);
    if (!leave_alternate.empty()) {
      putp(leave_alternate.c_str());
      std::fflush(stdout);
      clearok(curscr, TRUE);
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, FALSE);  // sequences are decoded by KeyDecoder, as the terminal sends them
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    if (has_colors()) {
      start_color();
      // Every pair is set explicitly, so this changes no colour; but without it endwin clears
      // the terminal's last line (ncurses' background-colour-erase wrap-up), and a program
      // that ends keeps its status line on row 24 of a 25-line terminal, as the runtime does.
      use_default_colors();
      t->colors256_ = COLORS >= 256 && COLOR_PAIRS >= 257;
    }
    getmaxyx(stdscr, t->rows_, t->cols_);
    t->InstallHandlers();
    return t;
  }

  ~TerminalBackend() override {
    Restore(-1, -1);
    if (screen_ != nullptr) delscreen(screen_);
  }

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }

  // The screen keeps the size the console opened with, whatever the terminal does later: a
  // program lays its screen out once (the browse's right edge is MAXCOL() at its start), so a
  // smaller terminal shows the part that fits, and a terminal grown back shows all of it again.
  void Present(const Screen& screen, int at_row, int at_col, bool show_cursor) override {
    if (restored_) return;
    // Only cells that differ from the last frame are sent, unless that frame's cells are no
    // longer on the terminal (first frame, resize).
    const bool all = repaint_ || frame_.rows() != screen.rows() || frame_.cols() != screen.cols();
    const int rows = std::min(rows_, screen.rows()), cols = std::min(cols_, screen.cols());
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const Cell& cell = screen.at(r, c);
        if (cell.continuation || (!all && cell == frame_.at(r, c))) continue;
        Draw(r, c, cell);
      }
    if (&screen != &frame_) frame_ = screen;
    presented_ = true;
    repaint_ = false;
    cursor_row_ = at_row;
    cursor_col_ = at_col;
    cursor_visible_ = show_cursor;
    int row = std::clamp(at_row, 0, rows_ - 1), col = std::clamp(at_col, 0, cols_ - 1);
    wmove(stdscr, row, col);
    curs_set(show_cursor ? 1 : 0);
    wrefresh(stdscr);
  }

  std::optional<int> ReadKey(int timeout_ms) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    while (true) {
      if (std::optional<int> k = decoder_.Next()) return k;
      int wait = -1;
      if (decoder_.Pending()) {
        wait = decoder_.PendingWaitMs();
      } else if (timeout_ms >= 0) {
        wait = static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
      }
      if (input_ended_) {
        // No key can come any more; as the line console does at the end of its input: a wait
        // without limit gets Esc, which ends the runtime's key loops, and one with a limit
        // waits it out.
        if (timeout_ms < 0) return K_ESC;
        if (wait > 0) poll(nullptr, 0, wait);
        return std::nullopt;
      }
      wtimeout(stdscr, wait);
      int ch = wgetch(stdscr);
      if (ch == ERR) {
        if (InputHungUp()) {
          input_ended_ = true;
          decoder_.Flush();
          continue;
        }
        if (decoder_.Pending()) {
          decoder_.Flush();
          continue;
        }
        if (timeout_ms >= 0 && Clock::now() >= deadline) return std::nullopt;
        continue;  // an interrupted wait: wait again
      }
      if (ch == KEY_RESIZE) {
        Resized();
        if (const int key = ResizeKey(); key != 0) return key;
        continue;
      }
      if (ch < 0 || ch > 255) continue;
      char byte = static_cast<char>(ch);
      decoder_.Feed(std::string_view(&byte, 1));
    }
  }

  void Restore(int at_row, int at_col) override {
    if (restored_) return;
    restored_ = true;
    if (g_open_terminal == this) g_open_terminal = nullptr;
    endwin();
    // endwin leaves the cursor at the bottom left; the runtime leaves it where the program had it.
    if (at_row >= 0 && cursor_address != nullptr)
      putp(tiparm(cursor_address, std::clamp(at_row, 0, rows_ - 1),
                  std::clamp(at_col, 0, cols_ - 1)));
    if (cursor_normal != nullptr) putp(cursor_normal);
    std::fflush(stdout);
  }

  // From a signal handler: only what gives the terminal back.
  void EmergencyRestore() noexcept {
    if (restored_) return;
    restored_ = true;
    endwin();
  }

 private:
  TerminalBackend() = default;

  // wgetch gives ERR at once, again and again, on a terminal that was hung up (its other side
  // closed) when it is not the process's controlling terminal, which would get SIGHUP instead.
  static bool InputHungUp() noexcept {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  // curses has resized its windows to the terminal (it caught SIGWINCH); what the terminal
  // shows now is unknown, so the last frame is drawn again, whole.
  void Resized() {
    getmaxyx(stdscr, rows_, cols_);
    repaint_ = true;
    if (presented_) Present(frame_, cursor_row_, cursor_col_, cursor_visible_);
  }

  void Draw(int r, int c, const Cell& cell) {
    // A wide character cut by the terminal's right edge shows as a blank, as the screen does.
    const bool fits = c + 1 < cols_ || CharWidth(cell.ch) < 2;
    wchar_t text[kMaxMarks + 2] = {fits ? static_cast<wchar_t>(cell.ch) : L' '};
    int n = 1;
    for (char32_t mark : cell.marks) {
      if (mark == 0 || !fits) break;
      if (!IsPresentationMark(mark)) text[n++] = static_cast<wchar_t>(mark);
    }
    text[n] = L'\0';
    cchar_t cc;
    attr_t attrs = A_NORMAL;
    short pair = PairFor(cell.attr, &attrs);
    setcchar(&cc, text, attrs, pair, nullptr);
    // The bottom-right cell cannot be written with add_wch without scrolling; curses handles it
    // when scrollok is off (the default), so nothing special is needed.
    mvwadd_wch(stdscr, r, c, &cc);
  }

  void InstallHandlers() {
    g_open_terminal = this;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
      struct sigaction sa {};
      sa.sa_handler = OnFatalSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESETHAND;
      sigaction(sig, &sa, nullptr);
    }
    if (g_previous_terminate == nullptr) g_previous_terminate = std::set_terminate(OnTerminate);
  }

  short PairFor(int attr, attr_t* attrs) {
    int fg = attr & 15, bg = (attr >> 4) & 15;
    if (attr & kAttrUnderline) *attrs |= A_UNDERLINE;
    if (!has_colors()) {
      if (bg != 0) *attrs |= A_REVERSE;
      if (fg & 8) *attrs |= A_BOLD;
      return 0;
    }
    short pair;
    if (colors256_) {
      pair = static_cast<short>(1 + fg + 16 * bg);
      if (!pair_ready_[pair]) init_pair(pair, k256[fg], k256[bg]);
    } else {
      // Eight colours: bright foreground as bold and bright background as blink, as the
      // runtime's driver does on such terminals.
      if (fg & 8) *attrs |= A_BOLD;
      if (bg & 8) *attrs |= A_BLINK;
      pair = static_cast<short>(1 + (fg & 7) + 8 * (bg & 7));
      if (pair >= COLOR_PAIRS) pair = static_cast<short>(COLOR_PAIRS - 1);
      if (!pair_ready_[pair]) init_pair(pair, kAnsi[fg & 7], kAnsi[bg & 7]);
    }
    pair_ready_[pair] = true;
    return pair;
  }

  SCREEN* screen_ = nullptr;
  int rows_ = 25, cols_ = 80;
  bool colors256_ = false;
  bool restored_ = false;
  bool pair_ready_[258] = {};
  Screen frame_{1, 1};  // the last frame presented, whole (also what is off the terminal)
  bool presented_ = false, repaint_ = true;
  int cursor_row_ = 0, cursor_col_ = 0;
  bool cursor_visible_ = true;
  KeyDecoder decoder_;
  bool input_ended_ = false;  // the terminal was hung up
};

void OnFatalSignal(int sig) {
  if (g_open_terminal != nullptr) g_open_terminal->EmergencyRestore();
  raise(sig);  // SA_RESETHAND: the default action now
}

void OnTerminate() {
  if (g_open_terminal != nullptr) g_open_terminal->EmergencyRestore();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

}  // namespace

std::unique_ptr<ConsoleBackend> OpenTerminalBackend() { return TerminalBackend::Open(); }

}  // namespace rt
