// The ncurses backend end to end, in tmux at 80x25: this test binary runs itself as the console
// program (ConsoleChild.Run, chosen by TALVERN_CONSOLE_CHILD) and the parent drives it with keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

TEST(ConsoleChild, Run) {
  const char* mode = std::getenv("TALVERN_CONSOLE_CHILD");
  if (mode == nullptr) GTEST_SKIP() << "only run inside tmux by TerminalEndToEnd";
  int code = RunMain(std::string(mode) == "error" ? ErrorProgram : BrowseProgram);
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

}  // namespace
}  // namespace rt
