// ALERT and the default error report against the reference captures (alert_*, alert2v*,
// errdef*): box, texts, colours, the restore of the covered area, the returned choice.
#include "runtime/console/alert.h"

#include <gtest/gtest.h>

#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/console/runmain.h"
#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "tests/runtime/console/browse_fixture.h"

namespace rt {
namespace {

// Runs ALERT and the default error report on an in-memory console and compares what they draw with
// stored captures. A test calls Open, queues its keys before the call that waits for them, and the
// backend's present hook copies frames into shots_: the first is the box as it appears, the next
// the box after one key. Now copies the console once the call has returned, to check what was left
// on the screen. A Shot owns its copy of the screen, so later drawing cannot change a frame
// already kept.
struct Shot {
  std::unique_ptr<Screen> screen;
  int row = 0, col = 0;
  bool visible = true;
};

// Runs fn on a W/N screen of the capture's size, keeps the frames shown while it waits.
class AlertScreens : public ::testing::Test {
 protected:
  // Gives the test a fresh console and may be called repeatedly, once per case. backend_ is only a
  // borrowed pointer: scope_ owns the backend, so the hook is taken off while the old backend
  // still exists, and only then is the scope destroyed.
  void Open(int rows, int cols) {
    if (backend_ != nullptr) backend_->on_present = nullptr;
    // Destroyed before the new scope is built; plain assignment would construct the second console
    // while the first was still alive.
    scope_.reset();
    auto backend = std::make_unique<MemoryBackend>(rows, cols);
    backend_ = backend.get();
    scope_ = std::make_unique<ConsoleScope>(std::move(backend));
    // Set after the scope is built, so frames shown during construction are not recorded. The
    // screen is copied because the console keeps drawing on the one passed in.
    backend_->on_present = [this](const Screen& s, int r, int c, bool v) {
      shots_.push_back({std::make_unique<Screen>(s), r, c, v});
    };
    shots_.clear();  // the frame the previous console showed when it closed
  }
  // A missing capture skips only the rest of this helper: GTEST_SKIP returns from here and the
  // calling test goes on, so the checks on returned choices still run without the reference
  // folder.
  void ExpectShot(const Shot& shot, const std::string& name) {
    testing::ReferenceScreen ref;
    if (!testing::LoadReference(name, &ref)) GTEST_SKIP() << "no reference capture " << name;
    EXPECT_EQ(testing::CompareScreen(*shot.screen, ref), "") << name;
    // The capture stores the cursor as x,y, so x is compared with the column and y with the row.
    EXPECT_EQ(shot.col, ref.cursor_x) << name;
    EXPECT_EQ(shot.row, ref.cursor_y) << name;
    EXPECT_EQ(shot.visible, ref.cursor_visible) << name;
  }
  // Takes the hook off before the scope goes, as it captures this and would otherwise still add to
  // shots_ if closing the console presents a frame.
  void TearDown() override {
    if (backend_ != nullptr) backend_->on_present = nullptr;
    scope_.reset();
  }
  // Reads the console directly instead of waiting for a presented frame, so it also sees changes
  // made after the last one.
  Shot Now() {
    Console& con = scope_->console();
    return {std::make_unique<Screen>(con.screen()), con.row(), con.col(), con.cursor_visible()};
  }

  MemoryBackend* backend_ = nullptr;
  std::unique_ptr<ConsoleScope> scope_;
  std::vector<Shot> shots_;
};

TEST_F(AlertScreens, NoRecordsBoxAndRestore) {
  struct Case {
    const char* capture;
    int rows, cols, key, result;
    const char* after;
  };
  // Capture names give columns before rows while the struct gives rows first: 80x25 in the name is
  // 25, 80 here. Enter on the single choice returns 1, Esc returns 0.
  const Case cases[] = {
      {"alert_80x25_xterm-256color", 25, 80, K_ENTER, 1, "_02_after_enter"},
      {"alert_120x30_xterm-256color", 30, 120, K_ENTER, 1, "_02_after_enter"},
      {"alert_80x25_xterm", 25, 80, K_ENTER, 1, "_02_after_enter"},
      {"alertesc_80x25_xterm-256color", 25, 80, K_ESC, 0, "_02_after_esc"},
  };
  for (const Case& c : cases) {
    shots_.clear();
    Open(c.rows, c.cols);
    // Queued before ALERT, which does not return to the test until it has an answer.
    backend_->PushKey(c.key);
    EXPECT_EQ(ALERT("No hay registros").AsInt(), c.result) << c.capture;
    ASSERT_FALSE(shots_.empty());
    // The alertesc run is compared only after the key; the other cases are also compared with the
    // box on show.
    if (std::string(c.capture).rfind("alertesc", 0) != 0)
      ExpectShot(shots_.front(), std::string(c.capture) + "_01_shown");
    ExpectShot(Now(), std::string(c.capture) + c.after);
  }
}

TEST_F(AlertScreens, SizesColoursAndChoices) {
  struct Case {
    const char* capture;
    Value message, options, color;
  };
  // Empty options leave ALERT to supply its own button, and Enter then still returns 1. The last
  // message is 20 words of 4 letters with 19 blanks, 99 cells in all, so it cannot fit on one line
  // of the 80-column screen.
  const Case cases[] = {
      {"alert2v1", "x", {}, {}},
      {"alert2v2", std::string(40, 'm'), {}, {}},
      {"alert2v3", std::string(70, 'w'), {}, {}},
      {"alert2v4", "first line;second, longer line;3", {}, {}},
      {"alert2v5", "No hay registros", ArrayOf("Si", "No", "Cancelar"), {}},
      {"alert2v6", "No hay registros", ArrayOf("Aceptar"), "N/W"},
      {"alert2v7", [] {
         std::string s;
         for (int i = 0; i < 20; ++i) s += i ? " abcd" : "abcd";
         return Value(s);
       }(), {}, {}},
  };
  for (const Case& c : cases) {
    shots_.clear();
    Open(25, 80);
    backend_->PushKey(K_ENTER);
    EXPECT_EQ(ALERT(c.message, c.options, c.color).AsInt(), 1) << c.capture;
    ExpectShot(shots_.front(), std::string(c.capture) + "_80x25_xterm-256color_01_shown");
  }
}

// Frame 0 shows the first choice selected and frame 1 the state after Right, hence index 1. Enter
// then returns the second choice, counted from 1.
TEST_F(AlertScreens, RightMovesTheChoice) {
  Open(25, 80);
  backend_->PushKeys({K_RIGHT, K_ENTER});
  EXPECT_EQ(ALERT("No hay registros", ArrayOf("Si", "No", "Cancelar")).AsInt(), 2);
  ASSERT_GE(shots_.size(), 2u);
  ExpectShot(shots_[1], "alert2v5_80x25_xterm-256color_02_right");
}

// The lower-case c matches Cancelar, the third choice, and answers without Enter. That uses up the
// only key, so the second ALERT has nothing to read and ends by its delay with 0.
TEST_F(AlertScreens, FirstLetterPicksAndDelayGivesZero) {
  Open(25, 80);
  backend_->PushKey('c');
  EXPECT_EQ(ALERT("?", ArrayOf("Si", "No", "Cancelar")).AsInt(), 3);
  EXPECT_EQ(ALERT("?", {}, {}, 0.01).AsInt(), 0);  // no key within the delay
}

// Consoles too narrow for a box: the message is wrapped to what fits (at least one cell a line),
// the box is clipped, the key still answers, and what the box covered comes back.
TEST_F(AlertScreens, TinyConsolesStillReturn) {
  struct Case {
    int rows, cols;
    const char* message;
  };
  const Case cases[] = {
      {2, 2, "No hay registros"}, {4, 4, "No hay registros"},          {1, 1, "x"},
      {3, 5, "No hay registros"}, {25, 5, "\u5C71\u7530\u592A\u90CE"},  // wide characters
      {25, 6, "a;b;;c"},
  };
  for (const Case& c : cases) {
    Open(c.rows, c.cols);
    // Puts text under the box, so that the comparison after the call has something to lose if the
    // area is not put back.
    DEVPOS(0, 0);
    DEVOUT("abcdef");
    const Shot before = Now();
    backend_->PushKey(K_ENTER);
    EXPECT_EQ(ALERT(c.message).AsInt(), 1) << c.rows << "x" << c.cols;
    // Lays the message out again with the single Ok button to check the wrapping itself. The bound
    // is columns less 4 but at least 2, since a wide character fills two cells and cannot be
    // split: 5 columns would leave 1, so 2 is allowed.
    const AlertLayout l = LayoutAlert(c.message, {"Ok"}, c.rows, c.cols);
    for (const std::string& line : l.lines) EXPECT_LE(DisplayWidth(line), std::max(2, c.cols - 4));
    const Shot after = Now();
    for (int r = 0; r < c.rows; ++r)
      EXPECT_EQ(after.screen->RowText(r), before.screen->RowText(r)) << c.rows << "x" << c.cols;
  }
}

// The default handler's box for errors nobody handled (errdef*, errrt, errhash).
TEST_F(AlertScreens, DefaultErrorReport) {
  struct Case {
    const char* capture;
    const char* subsystem;
    int sub_code;
    const char* description;
    const char* operation;
    const char* filename;
    int os_code;
    bool can_default, before;
    const char* stderr_text;
  };
  const Case cases[] = {
      {"errdef", "TTALVERN", 9035, "Internal Error ", "", "", 0, false, true,
       "\nError TTALVERN/9035  Internal Error \nCalled from MAIN(0)  "},
      {"errdef2", "TTALVERN", 9035, "Internal Error ", "", "some.file", 2, true, false,
       "\nError TTALVERN/9035  Internal Error : some.file (DOS Error 2)\nCalled from MAIN(0)  "},
      {"errrt", "BASE", 1004, "No exported method", "FOO", "", 0, false, true,
       "\nError BASE/1004  No exported method: FOO\nCalled from MAIN(0)  "},
      {"errhash", "BASE", 1132, "Bound error", "array access", "", 0, false, false,
       "\nError BASE/1132  Bound error: array access\nCalled from MAIN(0)  "},
  };
  for (const Case& c : cases) {
    shots_.clear();
    Open(25, 80);
    backend_->PushKey(K_ENTER);
    ::testing::internal::CaptureStderr();
    // The error is launched inside RunMain, which shows the box, writes the report to stderr and
    // turns the outcome into an exit code. Enter takes the first choice, which ends the program
    // with 1 even when canDefault offers another.
    int code = RunMain([&] {
      if (c.before) {
        DEVPOS(1, 0);
        DEVOUT("before");
      }
      Ref<Error> e = ERRORNEW();
      e->subSystem = c.subsystem;
      e->subCode = c.sub_code;
      e->description = c.description;
      // The report puts the operation or the file name after a colon, and adds the DOS error only
      // for a non-zero osCode: errdef2 gives ": some.file (DOS Error 2)", errdef ends after its
      // description.
      e->operation = c.operation;
      e->filename = c.filename;
      e->osCode = c.os_code;
      e->severity = ES_ERROR;
      e->canDefault = c.can_default;
      LaunchError(e);
    });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1) << c.capture;
    EXPECT_EQ(err, c.stderr_text) << c.capture;
    ASSERT_FALSE(shots_.empty());
    ExpectShot(shots_.front(), std::string(c.capture) + "_80x25_xterm-256color_01_shown");
  }
}

// With canDefault set, Right moves to the Default choice. LaunchError then returns to its caller
// instead of ending the program, so RunMain finishes normally with 0.
TEST_F(AlertScreens, DefaultChoiceLetsTheProgramGoOn) {
  Open(25, 80);
  backend_->PushKeys({K_RIGHT, K_ENTER});
  Value returned;
  int code = RunMain([&] {
    Ref<Error> e = ERRORNEW();
    e->subSystem = "TTALVERN";
    e->subCode = 9035;
    e->description = "Internal Error ";
    e->filename = "some.file";
    e->osCode = 2;
    e->severity = ES_ERROR;
    e->canDefault = true;
    returned = LaunchError(e);
  });
  EXPECT_EQ(code, 0);
  // Checked apart from the value, so that a NIL result is not mistaken for the false that Default
  // must return.
  EXPECT_TRUE(returned.IsLogical());
  EXPECT_FALSE(returned.AsBool());
  ASSERT_GE(shots_.size(), 2u);
  ExpectShot(shots_[1], "errdef2default_80x25_xterm-256color_01_default_selected");
}

// An exception that is not a runtime Error still ends RunMain with code 1 and its what() text on
// stderr, followed by the same call line as the error reports.
TEST_F(AlertScreens, OtherExceptionsEndWithTheirText) {
  Open(25, 80);
  ::testing::internal::CaptureStderr();
  int code = RunMain([] { throw std::runtime_error("disk on fire"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\ndisk on fire\nCalled from MAIN(0)  ");
  EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace rt
