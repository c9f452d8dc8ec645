// The browse against the reference captures (browse_*, browsepan_*, browse2_*): the set-up that
// produced them, rebuilt over C++ arrays on an in-memory screen of the same size, with the keys
// of each capture applied in order; text, colours and cursor compared cell by cell.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "runtime/console/console.h"
#include "runtime/console/screen.h"
#include "runtime/console/tbcolumn.h"
#include "runtime/console/tbrowse.h"
#include "runtime/core/array.h"
#include "runtime/core/settings.h"
#include "tests/runtime/console/browse_fixture.h"

namespace rt {
namespace {

using testing::ArraySource;

// Rebuilds the browse that produced each family of captures and replays its keys, comparing screen
// and cursor at every capture. Start makes the console, the rows and a stabilised browse; the test
// then walks the captures in index order and Press applies the keys not yet sent. One browse
// serves the whole run, so a wrong move shows in later captures too. PadR both pads and cuts:
// "Person 3 Extra-long-name" has 24 characters and becomes "Person 3 Extra-long-" at 20.
std::string PadR(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// Runtime-notes set-up of the main captures: 40 rows of id, name, born, amount, flag.
std::vector<std::vector<Value>> PeopleRows() {
  // The values must stay those of the captured run, since the comparison sees every visible digit
  // and letter.
  std::vector<std::vector<Value>> rows;
  const Date base = Date::FromYmd(1980, 1, 1);
  for (int i = 1; i <= 40; ++i) {
    std::string name = "Person " + std::to_string(i) + (i % 3 == 0 ? " Extra-long-name" : "");
    // Every seventh row has an empty date, to show how the column draws one.
    Date born = i % 7 == 0 ? Date{} : Date{base.julian + i * 97};
    // Every fifth amount is negative: row 1 holds 1234.51, row 5 holds -6172.5.
    double amount = i % 5 == 0 ? -(i * 1234.5) : i * 1234.5 + i / 100.0;
    rows.push_back({Value(i), Value(PadR(name, 20)), Value(born), Value::Double(amount, 10, 2),
                    Value(i % 2 == 0)});
  }
  return rows;
}

// The second set-up (browse2_*): every kind of column, a two-line heading, a picture that
// overflows, a column whose first value is NIL; 12 rows.
std::vector<std::vector<Value>> KindsRows() {
  std::vector<std::vector<Value>> rows;
  const Date base = Date::FromYmd(2010, 9, 22);
  for (int i = 1; i <= 12; ++i)
    rows.push_back({Value("abc"), Value(i), Value(i), Value(Date{base.julian + i}), Value(i % 2 == 0),
                    Value("x"), Value(i == 1 ? "ab" : "zzzzzz"), i % 2 ? Value("v") : Value(),
                    Value(i * 10), Value::Double(i / 3.0, 10, 2), i == 1 ? Value() : Value("q")});
  return rows;
}

// Members are destroyed in reverse order, so the run lets go of its browse before the source its
// blocks point into, and the console goes last. The source is held by pointer so that its address
// stays the same when a BrowseRun is moved.
struct BrowseRun {
  std::unique_ptr<ConsoleScope> scope;
  std::unique_ptr<ArraySource> source;
  Ref<TBrowse> browse;
};

BrowseRun Start(int rows, int cols, bool kinds) {
  BrowseRun run;
  run.scope = std::make_unique<ConsoleScope>(std::make_unique<MemoryBackend>(rows, cols));
  run.source = std::make_unique<ArraySource>(kinds ? KindsRows() : PeopleRows());
  // The browse fills rows 1 to 23 at every console size, leaving row 0 for the title and row 24
  // for the status line.
  Ref<TBrowse> b = TBrowse::New(1, 0, 23, cols - 1);
  b->colorSpec = "W+/B, N/BG";
  b->colSep = "|";
  b->headSep = "=";
  b->footSep = "=";
  run.source->Attach(*b);
  std::vector<std::string> headings =
      kinds ? std::vector<std::string>{"LONGCHARHEADING", "N", "NUM LONG HEADING", "DT LONG HEADING",
                                       "L", "TWO;LINES", "VAR", "NILCOL", "BIG", "DBL", "NILFIRST"}
            : std::vector<std::string>{"ID", "NAME", "BORN", "AMOUNT", "FLAG"};
  // A heading's position decides its field: index 0 reads field 1, so this list and the values in
  // each row must keep the same order.
  for (std::size_t i = 0; i < headings.size(); ++i) {
    Ref<TBColumn> col = TBColumn::New(headings[i], run.source->FieldBlock(static_cast<int>(i) + 1));
    // Two digits hold 10 to 90 in rows 1 to 9; rows 10 to 12 carry 100, 110 and 120, which do not
    // fit.
    if (kinds && headings[i] == "BIG") col->picture = "99";
    b->AddColumn(Value(col));
  }
  if (!kinds) {
    // The demonstration's title and status lines around the browse.
    std::string title = "Consulta:  la tabla TEST";
    // The title has 24 characters, so 80 columns give 28 blanks before it and 50 columns give 13.
    std::string centred = std::string((cols - title.size()) / 2, ' ') + title;
    DEVPOS(0, 0);
    DEVOUT(PadR(centred, cols), "W+/G+");
    DEVPOS(24, 0);
    // The bar is a fixed 100 cells, not the console's width: on 120 columns the cells from column
    // 100 on are not painted.
    DEVOUT(std::string(100, ' '), "W+/G+");
    DEVPOS(24, 0);
    DEVOUT("\x1b\x18\x19\x1a", "GR+/R+");
    // COL is where the last text ended, so adding 1 leaves one unpainted gap in the status line's
    // own colour.
    DEVPOS(24, COL().AsInt() + 1);
    DEVOUT("Moverse", "W+/R+");
    DEVPOS(24, COL().AsInt() + 1);
    DEVOUT("ESC", "GR+/R+");
    DEVPOS(24, COL().AsInt() + 1);
    DEVOUT("Salir", "W+/R+");
  }
  // Comes after the status line, whose output leaves the cursor on row 24; the first capture is
  // compared with the cursor where the browse puts it.
  b->ForceStable();
  run.browse = b;
  return run;
}

// Applies one key, named as in INDEX.tsv, and stabilises the browse so that the screen is complete
// before the next key or comparison. An unknown name is recorded as a failure, but the assertion
// returns only from here and the test goes on.
void Press(TBrowse& b, const std::string& key) {
  static const std::map<std::string, TBrowse& (TBrowse::*)()> kMoves = {
      {"Down", &TBrowse::Down},        {"Up", &TBrowse::Up},
      {"Left", &TBrowse::Left},        {"Right", &TBrowse::Right},
      {"NPage", &TBrowse::PageDown},   {"PPage", &TBrowse::PageUp},
      {"C-PPage", &TBrowse::GoTop},    {"C-NPage", &TBrowse::GoBottom},
      {"Home", &TBrowse::Home},        {"End", &TBrowse::End},
      {"C-Left", &TBrowse::PanLeft},   {"C-Right", &TBrowse::PanRight},
      {"C-Home", &TBrowse::PanHome},   {"C-End", &TBrowse::PanEnd},
  };
  if (key == "Escape") {
    // Escape moves no row: it only puts the cursor at the start of the status line, and returns
    // before ForceStable could place it in the browse again.
    SETPOS(24, 0);
    return;
  }
  auto it = kMoves.find(key);
  ASSERT_NE(it, kMoves.end()) << key;
  (b.*(it->second))();
  b.ForceStable();
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::istringstream in(s);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

class BrowseReference : public ::testing::TestWithParam<std::string> {};

TEST_P(BrowseReference, EveryCaptureOfTheRun) {
  const std::string prefix = GetParam();
  std::vector<std::string> names = testing::ReferenceNames(prefix);
  if (names.empty()) GTEST_SKIP() << "no reference captures for " << prefix;
  // Settings left by an earlier test in the same process could change how dates and numbers are
  // shown.
  ResetSettings();
  int rows = 0, cols = 0;
  // The size is read after the first underscore, columns first: "browse_80x25_..." gives cols 80
  // and rows 25.
  std::sscanf(prefix.c_str() + prefix.find('_') + 1, "%dx%d", &cols, &rows);
  BrowseRun run = Start(rows, cols, prefix.rfind("browse2", 0) == 0);
  std::size_t applied = 0;
  for (const std::string& name : names) {
    testing::ReferenceScreen ref;
    ASSERT_TRUE(testing::LoadReference(name, &ref)) << name;
    std::vector<std::string> keys = Words(ref.keys);
    // Each capture lists all keys sent since the start, so applied carries over between captures
    // and only the new tail is pressed. After a list of 1 key, a list of 3 presses just the last
    // two.
    for (; applied < keys.size(); ++applied) Press(*run.browse, keys[applied]);
    Console& con = run.scope->console();
    EXPECT_EQ(testing::CompareScreen(con.screen(), ref), "") << name;
    EXPECT_EQ(con.col(), ref.cursor_x) << name;
    EXPECT_EQ(con.row(), ref.cursor_y) << name;
  }
}

// The closing underscore is part of the match: "browse_80x25_xterm_" does not pick up the captures
// of "browse_80x25_xterm-256color_".
INSTANTIATE_TEST_SUITE_P(Captures, BrowseReference,
                         ::testing::Values("browse_80x25_xterm-256color_",
                                           "browse_120x30_xterm-256color_",
                                           "browse_80x25_xterm_", "browse_50x25_xterm-256color_",
                                           "browsepan_50x25_xterm-256color_",
                                           "browse2_120x30_xterm-256color_",
                                           "browse2_80x25_xterm-256color_"),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so the hyphen in "xterm-256color" becomes an underscore. The
                           // names must also stay distinct after the change.
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
}  // namespace rt
