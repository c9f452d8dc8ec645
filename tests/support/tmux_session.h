// End-to-end runs of console programs in tmux: a program started in a detached session of a
// given size on a private tmux server (TERM=xterm-256color), keys sent by tmux name, the pane
// captured as text (-p -N) or with colour escapes (-e), the cursor read, the session killed at
// the end. Plain C++; no GoogleTest needed.
#pragma once

#include <sys/wait.h>  // WEXITSTATUS
#include <unistd.h>    // getpid

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>  // system
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace talvern::testing {

// Row `row` (0-based) of a captured pane's text, without its line end; "" past the last row.
inline std::string PaneLine(const std::string& text, int row) {
  std::size_t start = 0;
  for (int r = 0; r < row && start != std::string::npos; ++r) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return text.substr(start, text.find('\n', start) - start);
}

class TmuxSession {
 public:
  struct Cursor {
    int x = -1, y = -1;
    bool visible = false;
  };

  // Starts `command` (run by /bin/sh in `cwd`, with `env` added) in a session of cols x rows.
  // The pane stays after the program ends, showing what it left, so the final screen and
  // cursor can be read; ExitStatus() tells how it ended. ok() is false when tmux is missing.
  TmuxSession(const std::string& command, int cols, int rows,
              const std::map<std::string, std::string>& env = {},
              const std::filesystem::path& cwd = std::filesystem::current_path()) {
    cols_ = cols;
    static std::atomic<int> counter{0};
    std::string id = std::to_string(getpid()) + "-" + std::to_string(counter++);
    socket_ = "talvern-test-" + id;
    dir_ = std::filesystem::temp_directory_path() / ("talvern-tmux-" + id);
    std::filesystem::create_directories(dir_);
    {
      std::ofstream conf(dir_ / "tmux.conf");
      conf << "set -g default-terminal xterm-256color\n"
              "set -g status off\n"
              "set -g escape-time 0\n"
              "set -g history-limit 0\n";
    }
    {
      // The shell records the exit code and the terminal's modes before and after, then waits
      // so that the pane keeps the program's last screen.
      std::ofstream run(dir_ / "run.sh");
      run << "cd " << Quote(cwd.string()) << " || exit 99\n";
      for (const auto& [k, v] : env) run << "export " << k << "=" << Quote(v) << "\n";
      run << "stty -g > " << Quote((dir_ / "stty.before").string()) << "\n";
      run << command << "\n";
      run << "echo $? > " << Quote((dir_ / "status.tmp").string()) << "\n";
      run << "stty -g > " << Quote((dir_ / "stty.after").string()) << "\n";
      run << "mv " << Quote((dir_ / "status.tmp").string()) << " "
          << Quote((dir_ / "status").string()) << "\n";
      run << "exec sleep 100000\n";
    }
    ok_ = Tmux("-f " + Quote((dir_ / "tmux.conf").string()) + " new-session -d -s main -x " +
               std::to_string(cols) + " -y " + std::to_string(rows) + " " +
               Quote("sh " + Quote((dir_ / "run.sh").string()))) == 0;
  }

  ~TmuxSession() {
    Tmux("kill-server");  // this test's own server only (its private socket)
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool ok() const { return ok_; }

  // Keys by tmux name ("Down", "C-NPage", "Escape", "Enter", "a"), one send-keys each.
  void SendKeys(std::initializer_list<std::string_view> keys) {
    for (std::string_view k : keys) Tmux("send-keys -t main " + Quote(std::string(k)));
  }

  // Bytes as the terminal would send them (one send-keys -H), for sequences tmux has no name
  // for or that must arrive in pieces.
  void SendBytes(std::string_view bytes) {
    std::string hex;
    char buf[4];
    for (unsigned char b : bytes) {
      std::snprintf(buf, sizeof buf, " %02x", b);
      hex += buf;
    }
    Tmux("send-keys -t main -H" + hex);
  }

  // Bytes typed ahead all at once, as a paste (a buffer that tmux writes to the pane as fast as
  // the program reads): for inputs too large for send-keys.
  void PasteBytes(std::string_view bytes) {
    const std::filesystem::path file = dir_ / "paste";
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Tmux("load-buffer -b typed " + Quote(file.string()));
    Tmux("paste-buffer -d -b typed -t main");
  }

  // Resizes the window (and so the pane): the program gets SIGWINCH, as from a terminal window.
  void Resize(int cols, int rows) {
    Tmux("resize-window -t main -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    cols_ = cols;
  }

  // Lines are padded with blanks to the pane's width: cells a terminal erased (rather than
  // wrote blanks to) come out trimmed, and the reference captures keep every blank. Wide
  // characters count as one cell here.
  std::string CaptureText() { return PadLines(Output("capture-pane -p -N -t main")); }
  std::string CaptureAnsi() { return Output("capture-pane -p -e -N -t main"); }

  Cursor GetCursor() {
    Cursor c;
    std::string out = Output("display-message -p -t main '#{cursor_x} #{cursor_y} #{cursor_flag}'");
    int flag = 0;
    std::sscanf(out.c_str(), "%d %d %d", &c.x, &c.y, &flag);
    c.visible = flag != 0;
    return c;
  }

  // Waits until the pane shows `needle`; false after timeout_ms.
  bool WaitForText(std::string_view needle, int timeout_ms = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
      if (CaptureText().find(needle) != std::string::npos) return true;
      Sleep(20);
    }
    return false;
  }

  // Waits until the screen (with colours) and the cursor stay the same for quiet_ms; returns
  // the text then.
  std::string WaitStable(int quiet_ms = 200, int timeout_ms = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string last = Snapshot();
    auto since = Clock::now();
    while (Clock::now() < end) {
      Sleep(25);
      std::string now = Snapshot();
      if (now != last) {
        last = now;
        since = Clock::now();
      } else if (Clock::now() - since >= std::chrono::milliseconds(quiet_ms)) {
        break;
      }
    }
    return CaptureText();
  }

  // The program's exit code once it ended (nullopt while it runs, after timeout_ms).
  std::optional<int> ExitStatus(int timeout_ms = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      std::ifstream f(dir_ / "status");
      int code = 0;
      if (f >> code) return code;
      if (Clock::now() >= end) return std::nullopt;
      Sleep(20);
    }
  }

  // True when the terminal's modes after the program are those it started with (stty -g).
  bool TerminalRestored() {
    return ReadFile(dir_ / "stty.before") == ReadFile(dir_ / "stty.after") &&
           !ReadFile(dir_ / "stty.before").empty();
  }

 private:
  using Clock = std::chrono::steady_clock;

  static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
      if (c == '\'')
        q += "'\\''";
      else
        q += c;
    }
    return q + "'";
  }

  static std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  std::string Snapshot() {
    return CaptureAnsi() + Output("display-message -p -t main '#{cursor_x},#{cursor_y}'");
  }

  int Tmux(const std::string& args) {
    std::string cmd = "tmux -L " + socket_ + " " + args + " >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  std::string Output(const std::string& args) {
    std::string cmd = "tmux -L " + socket_ + " " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }

  std::string PadLines(const std::string& text) const {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t nl = text.find('\n', start);
      std::string line =
          text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      int cells = 0;
      for (unsigned char c : line)
        if ((c & 0xC0) != 0x80) ++cells;
      if (cells < cols_) line.append(static_cast<std::size_t>(cols_ - cells), ' ');
      out += line + "\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return out;
  }

  int cols_ = 80;
  std::string socket_;
  std::filesystem::path dir_;
  bool ok_ = false;
};

}  // namespace talvern::testing
