// The demonstration's browse module on an in-memory console, over a stand-in query that answers
// the messages the module sends: the screens of the original runtime's run of the same set-up,
// the title and status lines, the pictures, the key loop over 3 and 100 rows, the empty result.
#include "testemb1/browse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/console/color.h"
#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/console/screen.h"
#include "runtime/console/tbcolumn.h"
#include "runtime/console/tbrowse.h"
#include "runtime/core/array.h"
#include "runtime/core/object.h"
#include "runtime/core/settings.h"
#include "tests/runtime/console/browse_fixture.h"

namespace testemb1 {
namespace {

// A query as far as the module knows one: rows of values, a current row, and a descriptor per
// column (elements 5, 8 and 9 are what SETPICTURE reads). Counts the row moves it is sent.
class StandInQuery final : public rt::Object {
 public:
  struct Column {
    std::string name;
    std::string type;  // descriptor element 9
    int len = 0, dec = 0;
  };

  static rt::Ref<StandInQuery> Make(std::vector<Column> columns,
                                    std::vector<std::vector<rt::Value>> rows) {
    rt::Ref<StandInQuery> q = rt::MakeRef<StandInQuery>();
    std::vector<rt::Value> structure;
    for (const Column& c : columns)
      structure.push_back(rt::ArrayOf(c.name, "test", "", 0, c.len, c.len, 0, c.dec, c.type));
    q->aStructure = rt::Value(structure);
    q->columns_ = std::move(columns);
    q->rows_ = std::move(rows);
    return q;
  }

  const rt::ClassDef& GetClass() const noexcept override {
    static const rt::ClassDef* def = [] {
      auto* d = new rt::ClassDef("StandInQuery", &rt::HBObjectClass(), true);
      d->AddMember("aStructure", rt::SlotOf<&StandInQuery::aStructure>)
          .AddMethod("RecCount", rt::MethodOf<&StandInQuery::LastRec>)
          .AddMethod("LastRec", rt::MethodOf<&StandInQuery::LastRec>)
          .AddMethod("FCount", rt::MethodOf<&StandInQuery::FCount>)
          .AddMethod("FieldName", rt::MethodOf<&StandInQuery::FieldName>)
          .AddMethod("FieldGet", rt::MethodOf<&StandInQuery::FieldGet>)
          .AddMethod("GoTop", rt::MethodOf<&StandInQuery::GoTop>)
          .AddMethod("GoBottom", rt::MethodOf<&StandInQuery::GoBottom>)
          .AddMethod("Skip", rt::MethodOf<&StandInQuery::Skip>);
      return d;
    }();
    return *def;
  }

  std::int64_t LastRec() { return static_cast<std::int64_t>(rows_.size()); }
  std::int64_t FCount() { return static_cast<std::int64_t>(columns_.size()); }
  rt::Value FieldName(const rt::Value& n) { return columns_.at(n.AsInt() - 1).name; }
  rt::Value FieldGet(const rt::Value& n) {
    if (recno_ < 1 || recno_ > LastRec()) return rt::Value();
    return rows_[recno_ - 1].at(n.AsInt() - 1);
  }
  std::int64_t GoTop() {
    ++moves;
    return recno_ = 1;
  }
  std::int64_t GoBottom() {
    ++moves;
    return recno_ = LastRec();
  }
  // The rows actually moved, as the browse's skip block must return.
  std::int64_t Skip(const rt::Value& n) {
    ++moves;
    std::int64_t target =
        std::clamp<std::int64_t>(recno_ + n.AsInt(), 1, std::max<std::int64_t>(1, LastRec()));
    std::int64_t moved = target - recno_;
    recno_ = target;
    return moved;
  }
  std::int64_t recno() const { return recno_; }

  rt::Value aStructure;
  int moves = 0;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<rt::Value>> rows_;
  std::int64_t recno_ = 1;
};

// What the console showed while the loop waited for a key, and which row was current then.
struct Frame {
  std::unique_ptr<rt::Screen> screen;
  int row = 0, col = 0;
  std::int64_t recno = 0;
};

class DemoBrowse : public ::testing::Test {
 protected:
  void SetUp() override { rt::ResetSettings(); }
  void TearDown() override { Close(); }
  void Close() {
    if (backend_ != nullptr) backend_->on_present = nullptr;
    backend_ = nullptr;
    scope_.reset();
  }

  // Runs TALVERNBRW on a console of rows x cols with the keys given (Esc is added at the end);
  // frames_[k] is the screen after k keys.
  void Run(const rt::Ref<StandInQuery>& query, const rt::Value& title, int rows, int cols,
           std::vector<int> keys) {
    Open(rows, cols, query);
    keys.push_back(rt::K_ESC);
    for (int k : keys) backend_->PushKey(k);
    TALVERNBRW(rt::Value(query), title);
    EXPECT_EQ(backend_->pending_keys(), 0u) << "the loop ended before Esc";
  }
  // A fresh console of rows x cols whose frames go to frames_. The previous console is closed
  // first: consoles nest, and its last frame must not land among the new ones.
  void Open(int rows, int cols, const rt::Ref<StandInQuery>& query) {
    Close();
    frames_.clear();
    auto backend = std::make_unique<rt::MemoryBackend>(rows, cols);
    backend_ = backend.get();
    scope_ = std::make_unique<rt::ConsoleScope>(std::move(backend));
    backend_->on_present = [this, query](const rt::Screen& s, int r, int c, bool) {
      frames_.push_back({std::make_unique<rt::Screen>(s), r, c, query->recno()});
    };
  }
  rt::Console& console() { return scope_->console(); }
  const rt::Screen& screen() { return console().screen(); }

  rt::MemoryBackend* backend_ = nullptr;
  std::unique_ptr<rt::ConsoleScope> scope_;
  std::vector<Frame> frames_;
};

// Rows 1..n: an id, a padded name, an amount with cents, a flag.
rt::Ref<StandInQuery> NumberedQuery(int n) {
  std::vector<std::vector<rt::Value>> rows;
  for (int i = 1; i <= n; ++i) {
    std::string name = "Row " + std::to_string(i);
    name.resize(12, ' ');
    rows.push_back({rt::Value(i), rt::Value(name), rt::Value::Decimal(i * 150 + 5, 2, 10),
                    rt::Value(i % 2 == 0)});
  }
  return StandInQuery::Make(
      {{"id", "N", 11, 0}, {"name", "C", 12, 0}, {"amount", "N", 10, 2}, {"flag", "L", 1, 0}},
      std::move(rows));
}

// ---- against the original runtime --------------------------------------------------------------

// The set-up of the reference captures browse_* and browsepan_* (runtime-notes: 40 rows of ID,
// NAME, BORN, AMOUNT, FLAG). Numeric descriptors of width 10 give pictures whose text is the
// values' own STR text, so the screens are the reference's.
rt::Ref<StandInQuery> PeopleQuery() {
  std::vector<std::vector<rt::Value>> rows;
  const rt::Date base = rt::Date::FromYmd(1980, 1, 1);
  for (int i = 1; i <= 40; ++i) {
    std::string name = "Person " + std::to_string(i) + (i % 3 == 0 ? " Extra-long-name" : "");
    name.resize(20, ' ');
    rt::Date born = i % 7 == 0 ? rt::Date{} : rt::Date{base.julian + i * 97};
    double amount = i % 5 == 0 ? -(i * 1234.5) : i * 1234.5 + i / 100.0;
    rows.push_back({rt::Value(i), rt::Value(name), rt::Value(born),
                    rt::Value::Double(amount, 10, 2), rt::Value(i % 2 == 0)});
  }
  return StandInQuery::Make({{"ID", "N", 10, 0},
                             {"NAME", "C", 20, 0},
                             {"BORN", "D", 8, 0},
                             {"AMOUNT", "N", 10, 2},
                             {"FLAG", "L", 1, 0}},
                            std::move(rows));
}

// Key codes of the keys as tmux names them in the captures' index.
int KeyCode(const std::string& name) {
  static const std::map<std::string, int> kCodes = {
      {"Down", rt::K_DOWN},         {"Up", rt::K_UP},
      {"Left", rt::K_LEFT},         {"Right", rt::K_RIGHT},
      {"NPage", rt::K_PGDN},        {"PPage", rt::K_PGUP},
      {"C-PPage", rt::K_CTRL_PGUP}, {"C-NPage", rt::K_CTRL_PGDN},
      {"Home", rt::K_HOME},         {"End", rt::K_END},
      {"C-Left", rt::K_CTRL_LEFT},  {"C-Right", rt::K_CTRL_RIGHT},
      {"C-Home", rt::K_CTRL_HOME},  {"C-End", rt::K_CTRL_END},
      {"Escape", rt::K_ESC},
  };
  auto it = kCodes.find(name);
  return it == kCodes.end() ? 0 : it->second;
}

class DemoReference : public DemoBrowse, public ::testing::WithParamInterface<std::string> {};

TEST_P(DemoReference, EveryScreenOfTheRun) {
  std::vector<std::string> names = rt::testing::ReferenceNames(GetParam());
  if (names.empty()) GTEST_SKIP() << "no reference captures for " << GetParam();
  rt::testing::ReferenceScreen last;
  ASSERT_TRUE(rt::testing::LoadReference(names.back(), &last));
  std::vector<int> keys;
  std::istringstream words(last.keys);
  for (std::string w; words >> w;) {
    ASSERT_NE(KeyCode(w), 0) << w;
    keys.push_back(KeyCode(w));
  }
  ASSERT_EQ(keys.back(), rt::K_ESC);
  keys.pop_back();
  int cols = 0, rows = 0;
  std::sscanf(GetParam().c_str() + GetParam().find('_') + 1, "%dx%d", &cols, &rows);
  Run(PeopleQuery(), "Test", rows, cols, keys);

  for (const std::string& name : names) {
    rt::testing::ReferenceScreen ref;
    ASSERT_TRUE(rt::testing::LoadReference(name, &ref)) << name;
    std::size_t sent = 0;
    std::istringstream in(ref.keys);
    for (std::string w; in >> w;) ++sent;
    // After Esc the loop has ended: what the console holds then is the last screen.
    bool after_esc = sent > keys.size();
    const rt::Screen& shown = after_esc ? screen() : *frames_.at(sent).screen;
    EXPECT_EQ(rt::testing::CompareScreen(shown, ref), "") << name;
    EXPECT_EQ(after_esc ? console().col() : frames_.at(sent).col, ref.cursor_x) << name;
    EXPECT_EQ(after_esc ? console().row() : frames_.at(sent).row, ref.cursor_y) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Captures, DemoReference,
                         ::testing::Values("browse_80x25_xterm-256color_",
                                           "browse_120x30_xterm-256color_",
                                           "browse_50x25_xterm-256color_",
                                           "browsepan_50x25_xterm-256color_"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// ---- title and status lines ----------------------------------------------------------------

struct Size {
  int cols, rows;
};

class DemoScreenSize : public DemoBrowse, public ::testing::WithParamInterface<Size> {};

TEST_P(DemoScreenSize, StatusLinePositionsAndColours) {
  const Size size = GetParam();
  Run(NumberedQuery(3), "Test", size.rows, size.cols, {});
  const rt::Screen& s = *frames_.at(0).screen;
  struct Piece {
    int first, last;
    std::u32string text;
    const char* color;
  };
  // Columns 4, 12 and 16 keep the green blanks of the strip.
  const Piece pieces[] = {
      {0, 3, U"\u2190\u2191\u2193\u2192", "GR+/R+"},  // CHR(27), CHR(24), CHR(25), CHR(26)
      {4, 4, U" ", "W+/G+"},
      {5, 11, U"Moverse", "W+/R+"},
      {12, 12, U" ", "W+/G+"},
      {13, 15, U"ESC", "GR+/R+"},
      {16, 16, U" ", "W+/G+"},
      {17, 21, U"Salir", "W+/R+"},
      {22, 99, std::u32string(78, U' '), "W+/G+"},
  };
  for (const Piece& p : pieces) {
    for (int c = p.first; c <= p.last && c < size.cols; ++c) {
      EXPECT_EQ(s.at(24, c).ch, p.text[c - p.first]) << "column " << c;
      EXPECT_EQ(s.at(24, c).attr, rt::ColorToN(p.color)) << "column " << c;
    }
  }
  // Past the strip (wider consoles) and below row 24 (taller ones) nothing was written.
  const rt::Cell blank{};
  for (int c = 100; c < size.cols; ++c) EXPECT_EQ(s.at(24, c), blank) << "column " << c;
  for (int r = 25; r < size.rows; ++r)
    for (int c = 0; c < size.cols; ++c) ASSERT_EQ(s.at(r, c), blank) << "row " << r;
  // The browse keeps rows 1 to 23: its foot separator is on row 23 whatever the height.
  EXPECT_EQ(s.RowText(23), std::string(size.cols, '='));
  // After Esc the cursor waits at row 24, column 0.
  EXPECT_EQ(console().row(), 24);
  EXPECT_EQ(console().col(), 0);
}

INSTANTIATE_TEST_SUITE_P(Consoles, DemoScreenSize,
                         ::testing::Values(Size{80, 25}, Size{120, 30}, Size{50, 25}),
                         [](const auto& info) {
                           return std::to_string(info.param.cols) + "x" +
                                  std::to_string(info.param.rows);
                         });

TEST_F(DemoBrowse, TitleLineForEveryKindOfTitle) {
  struct Case {
    rt::Value title;
    std::string text;
  };
  const Case cases[] = {
      {rt::Value("Test"), "Consulta:  la tabla TEST"},
      {rt::Value("clientes"), "Consulta:  la tabla CLIENTES"},
      {rt::Value(""), "Consulta:  la tabla "},
      {rt::Value(), "Consulta:  la consulta"},
      {rt::Value(7), "Consulta:  la consulta"},
      {rt::ArrayOf("Test"), "Consulta:  la consulta"},
  };
  for (const Case& c : cases) {
    Run(NumberedQuery(3), c.title, 25, 80, {});
    const rt::Screen& s = *frames_.at(0).screen;
    // PADC puts the odd blank on the right.
    const std::size_t left = (80 - c.text.size()) / 2;
    EXPECT_EQ(s.RowText(0),
              std::string(left, ' ') + c.text + std::string(80 - left - c.text.size(), ' '))
        << c.text;
    for (int col = 0; col < 80; ++col) ASSERT_EQ(s.at(0, col).attr, rt::ColorToN("W+/G+")) << col;
  }
}

// ---- pictures ------------------------------------------------------------------------------

TEST(DemoPicture, NumericColumnsOnly) {
  struct Case {
    const char* type;
    int len, dec;
    const char* picture;  // nullptr: none
  };
  const Case cases[] = {
      {"N", 10, 2, "9999999999.99"},
      {"N", 10, 0, "9999999999"},
      {"N", 12, 4, "999999999999.9999"},
      {"N", 1, 0, "9"},
      {"C", 30, 0, nullptr},
      {"C", 10, 2, nullptr},
      {"D", 10, 0, nullptr},
      {"L", 1, 0, nullptr},
      {"M", 65535, 0, nullptr},
      {"T", 19, 0, nullptr},
  };
  for (const Case& c : cases) {
    rt::Ref<StandInQuery> q =
        StandInQuery::Make({{"a", "C", 5, 0}, {"b", c.type, c.len, c.dec}}, {});
    rt::Ref<rt::TBColumn> column = rt::TBColumn::New("b", DATACOL(rt::Value(q), 2));
    SETPICTURE(*column, rt::Value(q), 2);
    if (c.picture == nullptr) {
      EXPECT_TRUE(column->picture.IsNil()) << c.type << ": " << column->picture.AsString();
    } else {
      EXPECT_EQ(column->picture.AsString(), c.picture) << c.type << " " << c.len << "," << c.dec;
    }
  }
}

// ---- blocks and the key loop -----------------------------------------------------------------

TEST(DemoBlocks, NavigationAndColumnBlocks) {
  rt::Ref<StandInQuery> q = NumberedQuery(5);
  rt::Ref<rt::TBrowse> b = rt::TBrowse::New(1, 0, 23, 79);
  EXPECT_TRUE(SETBROWSE(*b, rt::Value(q)).IsNil());
  EXPECT_EQ(rt::EVAL(b->skipBlock, 3).AsInt(), 3);
  EXPECT_EQ(rt::EVAL(b->skipBlock, 9).AsInt(), 1) << "the rows actually moved";
  EXPECT_EQ(rt::EVAL(b->skipBlock, -7).AsInt(), -4);
  rt::EVAL(b->goBottomBlock);
  EXPECT_EQ(q->recno(), 5);
  // Each column's block keeps its own column number.
  rt::Value id = DATACOL(rt::Value(q), 1), flag = DATACOL(rt::Value(q), 4);
  rt::EVAL(b->goTopBlock);
  EXPECT_EQ(rt::EVAL(id).AsInt(), 1);
  EXPECT_EQ(rt::EVAL(flag).AsBool(), false);
  rt::EVAL(b->skipBlock, 1);
  EXPECT_EQ(rt::EVAL(id).AsInt(), 2);
  EXPECT_EQ(rt::EVAL(flag).AsBool(), true);

  // On an empty query the top and bottom blocks leave it alone.
  rt::Ref<StandInQuery> empty = NumberedQuery(0);
  SETBROWSE(*b, rt::Value(empty));
  rt::EVAL(b->goTopBlock);
  rt::EVAL(b->goBottomBlock);
  EXPECT_EQ(empty->moves, 0);
}

// Current row and cursor row after each key of the table, over 3 and over 100 rows: the data
// window is rows 3 to 22 (20 rows).
TEST_F(DemoBrowse, RowKeysOverThreeAndHundredRows) {
  struct Step {
    int key;
    std::int64_t recno;
    int cursor_row;
  };
  struct Case {
    int rows;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {3,
       {{rt::K_DOWN, 2, 4},
        {rt::K_DOWN, 3, 5},
        {rt::K_DOWN, 3, 5},
        {rt::K_UP, 2, 4},
        {rt::K_PGDN, 3, 5},
        {rt::K_PGUP, 1, 3},
        {rt::K_UP, 1, 3},
        {rt::K_CTRL_PGDN, 3, 5},
        {rt::K_CTRL_PGUP, 1, 3}}},
      {100,
       {{rt::K_PGDN, 21, 3},
        {rt::K_DOWN, 22, 4},
        {rt::K_CTRL_PGDN, 100, 22},
        {rt::K_UP, 99, 21},
        {rt::K_PGUP, 79, 21},
        {rt::K_CTRL_PGUP, 1, 3},
        {rt::K_UP, 1, 3},
        {rt::K_PGDN, 21, 3},
        {rt::K_PGDN, 41, 3}}},
  };
  for (const Case& c : cases) {
    std::vector<int> keys;
    for (const Step& s : c.steps) keys.push_back(s.key);
    Run(NumberedQuery(c.rows), "Test", 25, 80, keys);
    ASSERT_EQ(frames_.size(), c.steps.size() + 1);
    EXPECT_EQ(frames_[0].recno, 1);
    EXPECT_EQ(frames_[0].row, 3);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Frame& f = frames_[i + 1];
      EXPECT_EQ(f.recno, c.steps[i].recno) << c.rows << " rows, step " << i;
      EXPECT_EQ(f.row, c.steps[i].cursor_row) << c.rows << " rows, step " << i;
      // The cursor's row shows the current row's id and is highlighted there.
      std::string id = std::to_string(c.steps[i].recno);
      EXPECT_NE(f.screen->RowText(f.row).find(" " + id + "|"), std::string::npos)
          << c.rows << " rows, step " << i;
      EXPECT_EQ(f.screen->at(f.row, f.col).attr, rt::ColorToN("N/BG"))
          << c.rows << " rows, step " << i;
    }
  }
}

TEST_F(DemoBrowse, ColumnKeysMoveAndPan) {
  // Six columns of 30 in 80: two fit at a time.
  std::vector<StandInQuery::Column> columns;
  std::vector<rt::Value> row;
  for (int i = 1; i <= 6; ++i) {
    columns.push_back({"c" + std::to_string(i), "C", 30, 0});
    row.push_back(rt::Value("col" + std::to_string(i) + std::string(25, '.')));
  }
  rt::Ref<StandInQuery> q = StandInQuery::Make(columns, {row, row});
  const int keys[] = {rt::K_RIGHT,     rt::K_RIGHT,     rt::K_RIGHT,     rt::K_HOME,
                      rt::K_END,       rt::K_LEFT,      rt::K_CTRL_HOME, rt::K_CTRL_END,
                      rt::K_CTRL_LEFT, rt::K_CTRL_RIGHT};
  // The current column (its heading over the cursor) and the first one in view.
  const char* expected[][2] = {{"c2", "c1"}, {"c3", "c2"}, {"c4", "c3"}, {"c3", "c3"},
                               {"c4", "c3"}, {"c3", "c3"}, {"c1", "c1"}, {"c6", "c5"},
                               {"c5", "c4"}, {"c5", "c5"}};
  Run(q, "Test", 25, 80, std::vector<int>(std::begin(keys), std::end(keys)));
  ASSERT_EQ(frames_.size(), std::size(keys) + 1);
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    const Frame& f = frames_[i + 1];
    const std::string heading = f.screen->RowText(1);
    EXPECT_EQ(heading.substr(f.col, 2), expected[i][0]) << "after key " << i;
    EXPECT_EQ(f.screen->RowText(3).substr(f.col, 4), std::string("col") + expected[i][0][1])
        << "after key " << i;
    EXPECT_EQ(heading.substr(heading.find('c'), 2), expected[i][1]) << "after key " << i;
  }
}

TEST_F(DemoBrowse, KeysOutsideTheTableChangeNothing) {
  const int keys[] = {
      'a',       'Z',      ' ',      rt::K_ENTER, rt::K_TAB,     rt::K_BS,       rt::K_DEL,
      rt::K_INS, rt::K_F1, rt::K_F2, rt::K_F12,   rt::K_CTRL_UP, rt::K_ALT_DOWN, 0x00F1};
  std::vector<int> sequence = {rt::K_DOWN, rt::K_RIGHT};
  sequence.insert(sequence.end(), std::begin(keys), std::end(keys));
  Run(NumberedQuery(100), "Test", 25, 80, sequence);
  ASSERT_EQ(frames_.size(), sequence.size() + 1);
  const Frame& before = frames_[2];
  for (std::size_t i = 3; i < frames_.size(); ++i) {
    const Frame& f = frames_[i];
    EXPECT_EQ(f.recno, before.recno) << "key " << sequence[i - 1];
    EXPECT_EQ(f.row, before.row) << "key " << sequence[i - 1];
    EXPECT_EQ(f.col, before.col) << "key " << sequence[i - 1];
    for (int r = 0; r < 25; ++r)
      ASSERT_EQ(f.screen->RowText(r), before.screen->RowText(r)) << "key " << sequence[i - 1];
  }
}

TEST_F(DemoBrowse, PicturesShowInTheCells) {
  Run(NumberedQuery(3), "Test", 25, 80, {});
  // id: eleven nines; amount: ten nines, point, two nines; flag: no picture (T/F).
  const std::string row = frames_.at(0).screen->RowText(3);
  EXPECT_NE(row.find("          1|Row 1       |         1.55| F  "), std::string::npos) << row;
}

// ---- the empty result ------------------------------------------------------------------------

TEST_F(DemoBrowse, EmptyResultShowsOnlyTheAlert) {
  rt::Ref<StandInQuery> q = NumberedQuery(0);
  Open(25, 80, q);
  backend_->PushKey(rt::K_ENTER);
  TALVERNBRW(rt::Value(q), "Test");
  EXPECT_EQ(backend_->pending_keys(), 0u) << "one key dismisses the alert";
  ASSERT_EQ(frames_.size(), 1u);
  std::string shown;
  for (int r = 0; r < 25; ++r) shown += frames_[0].screen->RowText(r) + "\n";
  EXPECT_NE(shown.find("No hay registros"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" Ok "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Consulta"), std::string::npos);
  EXPECT_EQ(shown.find("Moverse"), std::string::npos);
  // Once dismissed, the box gives back what it covered: nothing was drawn.
  const rt::Cell blank{};
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(screen().at(r, c), blank) << r << "," << c;
  EXPECT_EQ(q->moves, 0) << "no browse was built";
}

}  // namespace
}  // namespace testemb1
