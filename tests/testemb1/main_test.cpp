// The demonstration program end to end: the real testemb1 in tmux at 80x25 and 120x30, on demo
// data that scripts/demo-data (the preparer scripts/demo uses) makes for this run in a folder of
// its own; and its failures at start, reported by the runtime's default handler.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>  // TIOCSWINSZ
#include <sys/wait.h>   // WEXITSTATUS
#include <unistd.h>     // getpid

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tmux_session.h"

namespace testemb1 {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

using talvern::testing::PaneLine;

// The folder the program runs in: ./dbdir and ./sysdir/spanish made once for the test binary.
class DemoProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) return;
    root_ = fs::temp_directory_path() / ("talvern-demo-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "demo");
    const std::string cmd = Quote(TALVERN_DEMO_DATA_SCRIPT) + " --data-program " +
                            Quote(TALVERN_TESTEMB1_DATA) + " " + Quote((root_ / "demo").string()) +
                            " >" + Quote((root_ / "demo-data.log").string()) + " 2>&1";
    prepared_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  void SetUp() override {
    if (root_.empty()) GTEST_SKIP() << "no tmux";
    ASSERT_TRUE(prepared_) << "scripts/demo-data failed:\n" << ReadFile(root_ / "demo-data.log");
  }

  // testemb1 run in `cwd` with its stderr kept in a file of the test's own.
  std::unique_ptr<talvern::testing::TmuxSession> Start(const fs::path& cwd, int cols, int rows) {
    stderr_ = root_ / ("stderr-" + std::to_string(++runs_) + ".txt");
    return std::make_unique<talvern::testing::TmuxSession>(
        Quote(TALVERN_TESTEMB1) + " 2>" + Quote(stderr_.string()), cols, rows,
        std::map<std::string, std::string>{{"LANG", "C.UTF-8"}}, cwd);
  }

  static fs::path DemoDir() { return root_ / "demo"; }

  static inline fs::path root_;
  static inline bool prepared_ = false;
  static inline int runs_ = 0;
  fs::path stderr_;
};

struct Size {
  int cols, rows;
};

class DemoScreens : public DemoProgram, public ::testing::WithParamInterface<Size> {};

TEST_P(DemoScreens, StartKeysOfTheTableAndEsc) {
  const Size size = GetParam();
  auto s = Start(DemoDir(), size.cols, size.rows);
  ASSERT_TRUE(s->ok());
  ASSERT_TRUE(s->WaitForText("Moverse", 15000)) << s->CaptureText() << ReadFile(stderr_);
  std::string text = s->WaitStable();

  const std::string title = "Consulta:  la tabla TEST";
  const std::size_t left = (size.cols - title.size()) / 2;
  EXPECT_EQ(PaneLine(text, 0),
            std::string(left, ' ') + title + std::string(size.cols - left - title.size(), ' '));
  EXPECT_EQ(PaneLine(text, 24).rfind("←↑↓→ Moverse ESC Salir ", 0), 0u) << PaneLine(text, 24);
  EXPECT_NE(PaneLine(text, 1).find("id"), std::string::npos);
  EXPECT_NE(PaneLine(text, 1).find("nombre"), std::string::npos);
  EXPECT_EQ(PaneLine(text, 1).find("notas"), std::string::npos) << "the last column starts hidden";
  EXPECT_EQ(PaneLine(text, 2), std::string(size.cols, '='));
  EXPECT_EQ(PaneLine(text, 23), std::string(size.cols, '='));
  for (int r = 25; r < size.rows; ++r) EXPECT_EQ(PaneLine(text, r), std::string(size.cols, ' '));
  EXPECT_NE(PaneLine(text, 3).find(" 1|Jesús Fernández "), std::string::npos) << PaneLine(text, 3);
  EXPECT_NE(PaneLine(text, 22).find(" 20|"), std::string::npos) << PaneLine(text, 22);
  const auto start = s->GetCursor();
  EXPECT_EQ(start.y, 3);

  struct Step {
    const char* key;
    int cursor_y;
    int shown_row;  // the screen row holding `shown`
    const char* shown;
  };
  const Step steps[] = {
      {"Down", 4, 4, " 2|"},        {"Down", 5, 5, " 3|"},    {"NPage", 5, 3, " 21|"},
      {"C-NPage", 22, 22, " 100|"}, {"Up", 21, 21, " 99|"},   {"PPage", 21, 3, " 61|"},
      {"C-PPage", 3, 3, " 1|"},     {"C-End", 3, 1, "notas"}, {"C-Home", 3, 1, " id "},
  };
  for (const Step& step : steps) {
    s->SendKeys({step.key});
    // A loaded machine may be slow to answer a key: wait for the screen the step expects, and
    // compare what is there after a few seconds otherwise.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
      text = s->WaitStable(100);
      if (s->GetCursor().y == step.cursor_y &&
          PaneLine(text, step.shown_row).find(step.shown) != std::string::npos)
        break;
      if (std::chrono::steady_clock::now() > until) break;
    }
    EXPECT_EQ(s->GetCursor().y, step.cursor_y) << step.key;
    EXPECT_NE(PaneLine(text, step.shown_row).find(step.shown), std::string::npos)
        << step.key << ": " << PaneLine(text, step.shown_row);
  }
  // Right moves the cursor off the first column; Home brings it back.
  s->SendKeys({"Right"});
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       s->GetCursor().x == start.x && std::chrono::steady_clock::now() < until;)
    s->WaitStable(100);
  EXPECT_GT(s->GetCursor().x, start.x);
  s->SendKeys({"Home"});
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       s->GetCursor().x != start.x && std::chrono::steady_clock::now() < until;)
    s->WaitStable(100);
  EXPECT_EQ(s->GetCursor().x, start.x);

  // Keys outside the table: a letter, Enter, a function key, Tab.
  const std::string ansi = s->CaptureAnsi();
  const auto cursor = s->GetCursor();
  s->SendKeys({"x", "Enter", "F5", "Tab"});
  s->WaitStable();
  EXPECT_EQ(s->CaptureAnsi(), ansi);
  EXPECT_EQ(s->GetCursor().x, cursor.x);
  EXPECT_EQ(s->GetCursor().y, cursor.y);
  // Keys are read in order: a Down after them lands one row below where they left the cursor,
  // so none of them moved it, however slowly they were answered.
  s->SendKeys({"Down"});
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       s->GetCursor().y == cursor.y && std::chrono::steady_clock::now() < until;)
    s->WaitStable(100);
  EXPECT_EQ(s->GetCursor().y, cursor.y + 1);
  EXPECT_EQ(s->GetCursor().x, cursor.x);

  s->SendKeys({"Escape"});
  ASSERT_EQ(s->ExitStatus(10000), 0) << ReadFile(stderr_);
  text = s->WaitStable();
  const auto end = s->GetCursor();
  EXPECT_EQ(end.x, 0);
  EXPECT_EQ(end.y, 24);
  EXPECT_TRUE(end.visible);
  EXPECT_EQ(PaneLine(text, 24).rfind("←↑↓→ Moverse ESC Salir ", 0), 0u) << "the screen stays";
  EXPECT_TRUE(s->TerminalRestored());
  EXPECT_EQ(ReadFile(stderr_), "") << "nothing from the server on the terminal";
}

INSTANTIATE_TEST_SUITE_P(Consoles, DemoScreens, ::testing::Values(Size{80, 25}, Size{120, 30}),
                         [](const auto& info) {
                           return std::to_string(info.param.cols) + "x" +
                                  std::to_string(info.param.rows);
                         });

// A terminal made smaller shows the part of the screen that fits; made large again, it shows the
// whole screen as it was, headings, texts and colours, and the keys go on working.
TEST_F(DemoProgram, ResizeShowsTheWholeScreenAgain) {
  struct Size {
    int cols, rows;
  };
  const Size smaller[] = {{60, 25}, {40, 12}};
  auto s = Start(DemoDir(), 80, 25);
  ASSERT_TRUE(s->ok());
  ASSERT_TRUE(s->WaitForText("Moverse", 15000)) << s->CaptureText() << ReadFile(stderr_);
  const std::string text = s->WaitStable();
  const std::string ansi = s->CaptureAnsi();
  ASSERT_NE(PaneLine(text, 1).find("nacido"), std::string::npos) << PaneLine(text, 1);

  // A loaded machine may be slow to redraw: wait for the screen expected, compare what is there
  // after a few seconds otherwise.
  auto wait_until = [&](auto&& done) {
    std::string now;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
      now = s->WaitStable(100);
      if (done(now) || std::chrono::steady_clock::now() > until) return now;
    }
  };
  for (const Size& size : smaller) {
    const std::string what = std::to_string(size.cols) + "x" + std::to_string(size.rows);
    s->Resize(size.cols, size.rows);
    const std::string title = PaneLine(text, 0).substr(0, size.cols);
    const std::string separator(size.cols, '=');
    std::string small = wait_until([&](const std::string& now) {
      return PaneLine(now, 0) == title && PaneLine(now, 2) == separator;
    });
    EXPECT_EQ(PaneLine(small, 0), title) << what;
    EXPECT_EQ(PaneLine(small, 2), separator) << what;

    s->Resize(80, 25);
    std::string back = wait_until([&](const std::string& now) { return now == text; });
    EXPECT_EQ(back, text) << "after " << what;
    EXPECT_EQ(s->CaptureAnsi(), ansi) << "after " << what;
  }
  s->SendKeys({"Down"});
  std::string moved = wait_until([&](const std::string&) { return s->GetCursor().y == 4; });
  EXPECT_EQ(s->GetCursor().y, 4);
  EXPECT_NE(PaneLine(moved, 4).find(" 2|"), std::string::npos) << PaneLine(moved, 4);
  s->SendKeys({"Escape"});
  EXPECT_EQ(s->ExitStatus(10000), 0) << ReadFile(stderr_);
}

// Without a terminal, at the end of its input no key can come any more: the browse ends as on
// Esc, and the servers are ended as usual.
TEST_F(DemoProgram, EndOfInputEndsTheBrowse) {
  const fs::path out = root_ / ("stdout-" + std::to_string(++runs_) + ".txt");
  stderr_ = root_ / ("stderr-" + std::to_string(runs_) + ".txt");
  // timeout only ends a program that would wait for ever (exit code 124).
  const std::string cmd = "cd " + Quote(DemoDir().string()) + " && timeout 60 " +
                          Quote(TALVERN_TESTEMB1) + " </dev/null >" + Quote(out.string()) + " 2>" +
                          Quote(stderr_.string());
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << ReadFile(stderr_);
  EXPECT_NE(ReadFile(out).find("Consulta:  la tabla TEST"), std::string::npos) << ReadFile(out);
  EXPECT_EQ(ReadFile(stderr_), "");
}

// A start that fails is the runtime's default report: the ALERT with the error and its reason,
// and Quit, then the same message on stderr, exit code 1, the terminal restored. The reasons are
// the server's, in Spanish once its messages are read.
TEST_F(DemoProgram, FailureAtStartIsReportedAndEndsTheProgram) {
  struct Case {
    const char* what;    // what the folder lacks
    const char* box;     // in the box
    std::string report;  // the message on stderr, from its start ({dir}: the program's folder)
  };
  const Case cases[] = {
      {"dbdir", "Error MYSQL/2000  unknown: Can't create/write to file",
       "Error MYSQL/2000  unknown: Can't create/write to file '{dir}/dbdir/"},
      {"sysdir", "Error MYSQL/2000  Can't find messagefile",
       "Error MYSQL/2000  Can't find messagefile '{dir}/sysdir/"},
      {"database ttalvern", "Error MYSQL/1049  Base de datos 'ttalvern' desconocida",
       "Error MYSQL/1049  Base de datos 'ttalvern' desconocida"},
      {"table test", "Error MYSQL/1146  La tabla 'ttalvern.test' no existe",
       "Error MYSQL/1146  La tabla 'ttalvern.test' no existe"},
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    const fs::path dir = root_ / ("failing-" + std::to_string(++runs_));
    fs::create_directories(dir);
    if (what != "sysdir")
      fs::copy(DemoDir() / "sysdir", dir / "sysdir", fs::copy_options::recursive);
    if (what != "dbdir") fs::copy(DemoDir() / "dbdir", dir / "dbdir", fs::copy_options::recursive);
    if (what == "table test") {
      for (const char* ext : {".frm", ".MYD", ".MYI"})
        fs::remove(dir / "dbdir/ttalvern" / (std::string("test") + ext));
    } else if (what == "database ttalvern") {
      fs::remove_all(dir / "dbdir/ttalvern");
    }
    std::string report = c.report;
    if (const std::size_t at = report.find("{dir}"); at != std::string::npos)
      report.replace(at, 5, dir.string());

    auto s = Start(dir, 80, 25);
    ASSERT_TRUE(s->ok());
    ASSERT_TRUE(s->WaitForText("Quit", 15000)) << what << "\n" << s->CaptureText();
    const std::string shown = s->WaitStable();
    EXPECT_NE(shown.find(c.box), std::string::npos) << "no " << what << ":\n" << shown;
    s->SendKeys({"Enter"});
    ASSERT_EQ(s->ExitStatus(10000), 1) << what;
    const std::string err = ReadFile(stderr_);
    EXPECT_NE(err.find("\n" + report), std::string::npos) << "no " << what << ": " << err;
    EXPECT_NE(err.find("Called from MAIN(0)  "), std::string::npos) << what << ": " << err;
    EXPECT_EQ(s->WaitStable().find("Quit"), std::string::npos) << what << ": the box is gone";
    EXPECT_TRUE(s->TerminalRestored()) << what;
  }
}

// Every file under `dir` with its bytes, but the Aria log and its control file, which the
// server rewrites at every start.
std::map<std::string, std::string> TableFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.starts_with("aria_log")) continue;
    files[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path());
  }
  return files;
}

// A copy of the demo's folder, for a run that may change or lock it.
fs::path CopyOfDemo(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from / "sysdir", to / "sysdir", fs::copy_options::recursive);
  fs::copy(from / "dbdir", to / "dbdir", fs::copy_options::recursive);
  return to;
}

// testemb1 in `dir` through the shell: `redirections` for its descriptors, stderr to `err`.
int RunDemo(const fs::path& dir, const std::string& redirections, const fs::path& err,
            const std::string& env = "") {
  // timeout only ends a program that would wait for ever (exit code 124).
  const std::string cmd = "cd " + Quote(dir.string()) + " && " + env + " timeout 60 " +
                          Quote(TALVERN_TESTEMB1) + " " + redirections + " 2>" +
                          Quote(err.string());
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Started with stdout closed (as a service or a cron job may start it), the program's screen
// text must not go into a file the server opened on descriptor 1: once it went into test.MYI.
TEST_F(DemoProgram, ClosedStandardDescriptorsKeepTheScreenOutOfTheTables) {
  for (const char* redirections : {"</dev/null >&-", "<&- >&-"}) {
    SCOPED_TRACE(redirections);
    const fs::path dir = CopyOfDemo(DemoDir(), root_ / ("closed-" + std::to_string(++runs_)));
    const auto before = TableFiles(dir / "dbdir");
    stderr_ = root_ / ("stderr-" + std::to_string(runs_) + ".txt");
    EXPECT_EQ(RunDemo(dir, redirections, stderr_), 0) << ReadFile(stderr_);
    const auto after = TableFiles(dir / "dbdir");
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : before) {
      ASSERT_TRUE(after.contains(name)) << name;
      EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
    }
  }
}

// An option value the server rejects, from the demo's group in ~/.my.cnf: the server ends the
// process in its start; its reason must still reach stderr, with a failing exit status.
TEST_F(DemoProgram, ARejectedServerOptionIsToldOnStderr) {
  struct Case {
    const char* line;    // in the group [Talvern_server_embedded]
    const char* reason;  // the server's, on stderr
  };
  const Case cases[] = {
      {"key-buffer-size=64XB", "Unknown suffix 'X' used for variable 'key_buffer_size'"},
      {"sql-mode=NO_SUCH_MODE", "Error while setting value 'NO_SUCH_MODE' to 'sql_mode'"},
  };
  for (const Case& c : cases) {
    const fs::path home = root_ / ("home-" + std::to_string(++runs_));
    fs::create_directories(home);
    std::ofstream(home / ".my.cnf") << "[Talvern_server_embedded]\n" << c.line << "\n";
    stderr_ = root_ / ("stderr-" + std::to_string(runs_) + ".txt");
    const int status = RunDemo(DemoDir(), "</dev/null >/dev/null", stderr_,
                               "HOME=" + Quote(home.string()));
    const std::string err = ReadFile(stderr_);
    EXPECT_NE(status, 0) << c.line;
    EXPECT_NE(status, 124) << c.line << ": it waited";
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.line << ": " << err;
    EXPECT_NE(err.find("The embedded server ended the process during its start (exit code "),
              std::string::npos)
        << err;
  }
}

// A second demo on a data directory that a running one holds: the server would wait 30 seconds
// for the Aria control file's lock, with nothing on the screen, before it said why.
TEST_F(DemoProgram, ASecondDemoOnTheSameDataDirectoryIsToldAtOnce) {
  const fs::path dir = CopyOfDemo(DemoDir(), root_ / ("locked-" + std::to_string(++runs_)));
  auto first = Start(dir, 80, 25);
  ASSERT_TRUE(first->ok());
  ASSERT_TRUE(first->WaitForText("Moverse", 15000)) << first->CaptureText();
  const fs::path err = root_ / ("stderr-second-" + std::to_string(runs_) + ".txt");
  const auto started = std::chrono::steady_clock::now();
  const int status = RunDemo(dir, "</dev/null >/dev/null", err);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(status, 1) << ReadFile(err);
  EXPECT_NE(ReadFile(err).find("Can't lock aria control file './dbdir/aria_log_control'"),
            std::string::npos)
      << ReadFile(err);
  // Not a speed figure: the server's own retry takes 30 s, so this only tells the two apart.
  EXPECT_LT(waited, std::chrono::seconds(20));
  first->SendKeys({"Escape"});
  EXPECT_EQ(first->ExitStatus(10000), 0);
}

// CPU seconds the process has used (user and system), from /proc.
double CpuSeconds(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A terminal hung up (its other side closed) that is not the program's controlling terminal
// sends no SIGHUP, and curses reads ERR from it at once, again and again: the key loop must take
// that as the end of the input, not spin on it.
TEST_F(DemoProgram, AHungUpTerminalEndsTheInputWithoutSpinning) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  winsize size{25, 80, 0, 0};
  ioctl(slave, TIOCSWINSZ, &size);
  stderr_ = root_ / ("stderr-" + std::to_string(++runs_) + ".txt");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Same session as the test: the terminal is not the child's controlling one.
    close(master);
    dup2(slave, 0);
    dup2(slave, 1);
    const int err = open(stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    if (chdir(DemoDir().c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execl(TALVERN_TESTEMB1, TALVERN_TESTEMB1, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string shown;
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       shown.find("Moverse") == std::string::npos && std::chrono::steady_clock::now() < until;) {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(shown.find("Moverse"), std::string::npos) << ReadFile(stderr_);
  const double before = CpuSeconds(pid);
  close(master);  // the hang-up
  // Measured by the CPU time the process used over two seconds of waiting, not by a clock.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  int raw = 0;
  if (waitpid(pid, &raw, WNOHANG) == 0) {
    const double used = CpuSeconds(pid) - before;
    EXPECT_LT(used, 0.1) << "CPU seconds used in 2 s after the hang-up";
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
    ADD_FAILURE() << "the program did not end at the end of its input";
  } else {
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw << " " << ReadFile(stderr_);
  }
}

}  // namespace
}  // namespace testemb1
