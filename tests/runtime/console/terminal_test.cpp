// The ncurses backend end to end, in tmux at 80x25: this test binary runs itself as the console
// program (ConsoleChild.Run, chosen by TALVERN_CONSOLE_CHILD) and the parent drives it with keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "runtime/console/alert.h"
#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/console/runmain.h"
#include "runtime/console/tbcolumn.h"
#include "runtime/console/tbrowse.h"
#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "tests/runtime/console/browse_fixture.h"
#include "tests/support/tmux_session.h"

namespace rt {
namespace {

// The demonstration's screen over an array: title, status line, browse, key loop, Esc.
void BrowseProgram() {
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 40; ++i) {
    std::string name = "Person " + std::to_string(i);
    name.resize(20, ' ');
    rows.push_back({Value(std::string(8, ' ') + (i < 10 ? " " : "") + std::to_string(i)),
                    Value(name), Value(i % 2 == 0)});
  }
  testing::ArraySource source(rows);
  Ref<TBrowse> b = TBrowse::New(1, 0, 23, static_cast<int>(MAXCOL().AsInt()));
  b->colorSpec = "W+/B, N/BG";
  b->colSep = "|";
  b->headSep = "=";
  b->footSep = "=";
  source.Attach(*b);
  const char* headings[] = {"ID", "NAME", "FLAG"};
  for (int i = 0; i < 3; ++i) b->AddColumn(TBCOLUMNNEW(headings[i], source.FieldBlock(i + 1)));
  SCROLL();
  SETPOS(0, 0);
  int width = static_cast<int>(MAXCOL().AsInt()) + 1;
  std::string title = "Consulta:  la tabla TEST";
  std::string centred = std::string((width - title.size()) / 2, ' ') + title;
  centred.resize(width, ' ');
  DEVOUT(centred, "W+/G+");
  DEVPOS(24, 0);
  DEVOUT(std::string(100, ' '), "W+/G+");
  DEVPOS(24, 0);
  DEVOUT("\x1b\x18\x19\x1a", "GR+/R+");
  DEVPOS(24, COL().AsInt() + 1);
  DEVOUT("Moverse", "W+/R+");
  DEVPOS(24, COL().AsInt() + 1);
  DEVOUT("ESC", "GR+/R+");
  DEVPOS(24, COL().AsInt() + 1);
  DEVOUT("Salir", "W+/R+");
  while (true) {
    b->ForceStable();
    int key = static_cast<int>(INKEY(0).AsInt());
    if (key == K_ESC) {
      SETPOS(24, 0);
      break;
    }
    switch (key) {
      case K_DOWN:
        b->Down();
        break;
      case K_UP:
        b->Up();
        break;
      case K_RIGHT:
        b->Right();
        break;
      case K_LEFT:
        b->Left();
        break;
      case K_PGDN:
        b->PageDown();
        break;
      case K_PGUP:
        b->PageUp();
        break;
      case K_CTRL_PGDN:
        b->GoBottom();
        break;
      case K_CTRL_PGUP:
        b->GoTop();
        break;
      case K_END:
        b->End();
        break;
      case K_HOME:
        b->Home();
        break;
      default:
        break;
    }
  }
}

void ErrorProgram() {
  DEVPOS(1, 0);
  DEVOUT("before");
  Ref<Error> e = ERRORNEW();
  e->subSystem = "TTALVERN";
  e->subCode = 9035;
  e->description = "Internal Error ";
  e->severity = ES_ERROR;
  LaunchError(e);
}

// The code of every key on a line of its own, until "q"; row 0 holds a decomposed word.
void KeysProgram() {
  DEVPOS(0, 0);
  DEVOUT("cafe\xcc\x81 keys:");
  for (int row = 1; row < 24; ++row) {
    const auto key = INKEY(0).AsInt();
    DEVPOS(row, 0);
    DEVOUT(std::to_string(key));
    if (key == 'q') break;
  }
}

// Emoji that terminals join or restyle, each followed by "|x", on rows 1 to 3.
void EmojiProgram() {
  const char* texts[] = {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\u2764\uFE0F",
                         "\U0001F44D\U0001F3FD"};
  for (int row = 0; row < 3; ++row) {
    DEVPOS(row + 1, 0);
    DEVOUT(std::string(texts[row]) + "|x");
  }
  DEVPOS(0, 0);
  DEVOUT("emoji:");
  INKEY(0);
}

// Without a terminal, at the end of the input: a wait without limit, then one with a limit.
void EndOfInputProgram() {
  const auto first = INKEY(0).AsInt();
  const auto second = INKEY(0.05).AsInt();
  DEVOUT(std::to_string(first) + " " + std::to_string(second) + "\n");
}

TEST(ConsoleChild, Run) {
  const char* mode = std::getenv("TALVERN_CONSOLE_CHILD");
  if (mode == nullptr) GTEST_SKIP() << "only run inside tmux by TerminalEndToEnd";
  const std::string m = mode;
  int code = RunMain(m == "error"  ? ErrorProgram
                     : m == "keys" ? KeysProgram
                     : m == "eof"  ? EndOfInputProgram
                     : m == "emoji" ? EmojiProgram
                                   : BrowseProgram);
  std::fflush(nullptr);
  _exit(code);  // nothing of the test framework's own output after the program
}

std::string Self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

using talvern::testing::PaneLine;

class TerminalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  }
};

TEST_F(TerminalEndToEnd, BrowseKeysColoursAndRestore) {
  talvern::testing::TmuxSession s(Self() + " --gtest_filter=ConsoleChild.Run", 80, 25,
                                  {{"TALVERN_CONSOLE_CHILD", "browse"}, {"LANG", "C"}});
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.WaitForText("Moverse"));
  std::string text = s.WaitStable();
  EXPECT_EQ(PaneLine(text, 0),
            std::string(28, ' ') + "Consulta:  la tabla TEST" + std::string(28, ' '));
  EXPECT_EQ(PaneLine(text, 24).rfind("←↑↓→ Moverse ESC Salir ", 0), 0u);  // CHR(27..26) as glyphs
  // ID 10, NAME 20, FLAG 4 and two separators: 36 wide, so a margin of 22.
  EXPECT_EQ(PaneLine(text, 3),
            std::string(22, ' ') + "         1|Person 1            | F  " + std::string(22, ' '));
  std::string ansi = s.CaptureAnsi();
  EXPECT_NE(ansi.find("38;5;227"), std::string::npos) << "GR+ as the runtime's palette entry";
  EXPECT_NE(ansi.find("48;5;124"), std::string::npos) << "R background";
  EXPECT_NE(ansi.find("48;5;37"), std::string::npos) << "the highlight's BG background";
  auto c = s.GetCursor();
  EXPECT_EQ(c.x, 22);
  EXPECT_EQ(c.y, 3);

  s.SendKeys({"Down", "Down"});
  s.WaitStable();
  EXPECT_EQ(s.GetCursor().y, 5);
  s.SendKeys({"C-NPage"});  // Ctrl+PgDn as xterm sends it: goBottom
  text = s.WaitStable();
  EXPECT_EQ(s.GetCursor().y, 22);
  EXPECT_NE(PaneLine(text, 22).find("Person 40"), std::string::npos);
  s.SendKeys({"a", "F5", "Enter"});  // keys outside the loop's table change nothing
  EXPECT_EQ(s.WaitStable(), text);
  s.SendKeys({"Escape"});  // a lone Esc, after the decoder's short wait
  ASSERT_EQ(s.ExitStatus(), 0);
  text = s.WaitStable();
  auto end = s.GetCursor();
  EXPECT_EQ(end.x, 0);
  EXPECT_EQ(end.y, 24);
  EXPECT_TRUE(end.visible);
  EXPECT_NE(PaneLine(text, 22).find("Person 40"), std::string::npos) << "the screen stays";
  EXPECT_TRUE(s.TerminalRestored());
}

TEST_F(TerminalEndToEnd, UncaughtErrorReportAndExitCode) {
  talvern::testing::TmuxSession s(Self() + " --gtest_filter=ConsoleChild.Run", 80, 25,
                                  {{"TALVERN_CONSOLE_CHILD", "error"}});
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.WaitForText("Quit"));
  std::string text = s.WaitStable();
  testing::ReferenceScreen ref;
  if (testing::LoadReference("errdef_80x25_xterm-256color_01_shown", &ref)) {
    for (int r = 10; r <= 14; ++r) {
      std::string want;
      for (char32_t ch : ref.text[r]) AppendUtf8(want, ch);
      EXPECT_EQ(PaneLine(text, r), want) << "row " << r;
    }
  }
  EXPECT_FALSE(s.GetCursor().visible);
  s.SendKeys({"Enter"});
  ASSERT_EQ(s.ExitStatus(), 1);
  text = s.WaitStable();
  EXPECT_EQ(PaneLine(text, 1).substr(0, 6), "before");
  EXPECT_EQ(PaneLine(text, 2).substr(0, 36), "Error TTALVERN/9035  Internal Error ");
  EXPECT_EQ(PaneLine(text, 3).substr(0, 21), "Called from MAIN(0)  ");
  EXPECT_EQ(PaneLine(text, 11).find("Quit"), std::string::npos) << "the box is gone";
  auto c = s.GetCursor();
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 4);
  EXPECT_TRUE(s.TerminalRestored());
}

// A sequence the terminal sent in pieces is one key, however long its rest takes to come; a
// lone Esc is still Esc. Combining marks reach the terminal with their letter.
TEST_F(TerminalEndToEnd, SplitSequencesAndCombiningMarks) {
  talvern::testing::TmuxSession s(Self() + " --gtest_filter=ConsoleChild.Run", 80, 25,
                                  {{"TALVERN_CONSOLE_CHILD", "keys"}, {"LANG", "C"}});
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.WaitForText("keys:"));
  EXPECT_EQ(PaneLine(s.WaitStable(), 0).rfind("cafe\xcc\x81 keys:", 0), 0u)
      << PaneLine(s.CaptureText(), 0);
  struct Step {
    const char* first;
    int pause_ms;  // before the rest
    const char* rest;
    const char* shown;
  };
  const Step steps[] = {
      {"\x1b[", 300, "B", "24"},     // Down
      {"\x1b[1;", 300, "5F", "23"},  // Ctrl+End
      {"\x1bO", 300, "P", "28"},     // F1
      {"\xc3", 300, "\xb1", "241"},  // ñ
      {"\x1b", 300, "", "27"},       // Esc
  };
  auto line = [](std::string text) {
    text.resize(80, ' ');
    return text;
  };
  int row = 1;
  for (const Step& step : steps) {
    s.SendBytes(step.first);
    std::this_thread::sleep_for(std::chrono::milliseconds(step.pause_ms));
    if (*step.rest != '\0') s.SendBytes(step.rest);
    s.WaitStable();
    EXPECT_EQ(PaneLine(s.CaptureText(), row), line(step.shown)) << "key " << step.shown;
    row += 1;
  }
  s.SendKeys({"q"});
  ASSERT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(PaneLine(s.CaptureText(), row), line("113")) << "nothing left over";
}

// The terminal gets each emoji alone, without the joiners, selectors and modifiers it would draw
// in cells of its own choosing: tmux shows what the screen holds, and "|x" where it stands.
TEST_F(TerminalEndToEnd, EmojiAreDrawnInTheCellsTheScreenGivesThem) {
  talvern::testing::TmuxSession s(Self() + " --gtest_filter=ConsoleChild.Run", 80, 25,
                                  {{"TALVERN_CONSOLE_CHILD", "emoji"}, {"LANG", "C.UTF-8"}});
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.WaitForText("emoji:"));
  const std::string text = s.WaitStable();
  EXPECT_EQ(PaneLine(text, 1).rfind("\U0001F468\U0001F469\U0001F467|x ", 0), 0u) << PaneLine(text, 1);
  EXPECT_EQ(PaneLine(text, 2).rfind("\u2764|x ", 0), 0u) << PaneLine(text, 2);
  EXPECT_EQ(PaneLine(text, 3).rfind("\U0001F44D|x ", 0), 0u) << PaneLine(text, 3);
  s.SendKeys({"q"});
  EXPECT_EQ(s.ExitStatus(), 0);
}

// At the end of its input, with no terminal, INKEY(0) is Esc (no key can come any more, and a
// loop waiting for one must not spin); INKEY with a time-out gives 0.
TEST(LineConsole, EndOfInputIsEsc) {
  const std::string cmd = "TALVERN_CONSOLE_CHILD=eof timeout 60 " + Self() +
                          " --gtest_filter=ConsoleChild.Run </dev/null 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
  }
  // What the program wrote follows the test framework's own lines.
  EXPECT_TRUE(out.ends_with("\n27 0\n")) << out;
}

}  // namespace
}  // namespace rt
