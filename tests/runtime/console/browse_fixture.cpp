// Test helpers: the array data source and the loader of reference captures.
#include "tests/runtime/console/browse_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "runtime/console/screen.h"
#include "runtime/core/array.h"

namespace rt::testing {

// Supplies the browse tests with data and with expected screens. ArraySource keeps a current row
// that the blocks installed by Attach move and the blocks from FieldBlock read, so moving the
// browse changes what its columns show. On the other side, ReferenceDir finds the captures,
// ReferenceNames lists them from INDEX.tsv, LoadReference reads one into text and attribute rows,
// and CompareScreen sets it against a live screen. Reading outside the rows or columns gives NIL.
const Value& ArraySource::Field(int col) const {
  if (recno_ < 1 || recno_ > size()) return Nil();
  const std::vector<Value>& row = rows_[recno_ - 1];
  return col >= 1 && col <= static_cast<int>(row.size()) ? row[col - 1] : Nil();
}

// The blocks capture this, so the source must stay at the same address and outlive any use of the
// browse.
void ArraySource::Attach(TBrowse& browse) {
  browse.goTopBlock = NewBlock([this](Args) -> Value {
    recno_ = 1;
    return Value();
  });
  browse.goBottomBlock = NewBlock([this](Args) -> Value {
    // An empty source rests on row 1, where Field gives NIL, and never on row 0.
    recno_ = std::max(1, size());
    return Value();
  });
  // Moves as far as it can and returns the distance really moved, which is how the browse learns
  // it hit an end. With 40 rows, at row 38 and asked for 5, it stops at 40 and returns 2; at row 1
  // asked for -3 it returns 0. Calls that move nowhere still count in skips_.
  browse.skipBlock = NewBlock([this](Args args) -> Value {
    ++skips_;
    int want = static_cast<int>(Arg(args, 0).AsInt());
    int target = std::clamp(recno_ + want, 1, std::max(1, size()));
    int moved = target - recno_;
    recno_ = target;
    return Value(moved);
  });
}

Value ArraySource::FieldBlock(int col) {
  return NewBlock([this, col](Args) -> Value { return Field(col); });
}

// When the variable is set, it alone decides: a folder without INDEX.tsv gives an empty path, with
// no fallback to the copy beside the tests.
std::filesystem::path ReferenceDir() {
  if (const char* env = std::getenv("TALVERN_CONSOLE_REFERENCE"))
    return std::filesystem::exists(std::filesystem::path(env) / "INDEX.tsv") ? env : "";
  std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "reference";
  if (std::filesystem::exists(dir / "INDEX.tsv")) return std::filesystem::canonical(dir);
  return {};
}

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream ss(line);
  std::string part;
  while (std::getline(ss, part, '\t')) parts.push_back(part);
  // getline yields no last part after a closing tab, so the empty field is added here: "a", tab,
  // "b", tab gives three parts. This keeps the field count right for lines whose last column is
  // empty.
  if (!line.empty() && line.back() == '\t') parts.emplace_back();
  return parts;
}

}  // namespace

// Appends to out's text and attrs, so pass a fresh ReferenceScreen for each capture.
bool LoadReference(const std::string& name, ReferenceScreen* out) {
  std::filesystem::path dir = ReferenceDir();
  if (dir.empty()) return false;
  std::ifstream index(dir / "INDEX.tsv");
  std::string line;
  bool found = false;
  while (std::getline(index, line)) {
    std::vector<std::string> f = SplitTabs(line);
    // Fields used: 0 the name, 2 the keys, 3 the cursor as "x,y", 4 the visibility, where "1"
    // means shown.
    if (f.size() >= 5 && f[0] == name) {
      out->keys = f[2];
      std::sscanf(f[3].c_str(), "%d,%d", &out->cursor_x, &out->cursor_y);
      out->cursor_visible = f[4] == "1";
      found = true;
    }
  }
  if (!found) return false;
  std::ifstream txt(dir / (name + ".txt"));
  while (std::getline(txt, line)) out->text.push_back(DisplayChars(line));
  std::ifstream attr(dir / (name + ".attr"));
  std::map<char, int> legend;
  while (std::getline(attr, line)) {
    if (line.rfind("# ", 0) == 0) {
      // "# b = 38;5;231;48;5;19 -> 31 W+/B"
      std::size_t arrow = line.find("-> ");
      if (line.size() > 2 && arrow != std::string::npos) {
        int n = -1;
        std::sscanf(line.c_str() + arrow + 3, "%d", &n);
        // For the line above, the letter b is mapped to 31. If no number follows the arrow, n
        // stays -1 and cells with that letter are not compared by attribute.
        legend[line[2]] = n;
      }
      continue;
    }
    std::vector<int> row;
    // Letters are resolved as rows are read, so a legend line must come before the rows that use
    // it; an unknown letter becomes -1.
    for (char c : line) row.push_back(legend.count(c) ? legend[c] : -1);
    out->attrs.push_back(row);
  }
  return true;
}

std::vector<std::string> ReferenceNames(const std::string& prefix) {
  std::vector<std::string> names;
  std::filesystem::path dir = ReferenceDir();
  if (dir.empty()) return names;
  std::ifstream index(dir / "INDEX.tsv");
  std::string line;
  while (std::getline(index, line))
    if (line.rfind(prefix, 0) == 0) names.push_back(SplitTabs(line)[0]);
  return names;
}

std::string CompareScreen(const Screen& screen, const ReferenceScreen& ref, int max_report) {
  std::ostringstream diff;
  int reported = 0;
  for (int r = 0; r < screen.rows(); ++r) {
    std::u32string want = r < static_cast<int>(ref.text.size()) ? ref.text[r] : U"";
    int c = 0;
    // Counts characters while c counts cells. A wide character takes two cells but one place in
    // the text, so k skips continuation cells; attributes are stored per cell and use c.
    std::size_t k = 0;
    for (; c < screen.cols(); ++c) {
      const Cell& cell = screen.at(r, c);
      if (cell.continuation) continue;
      char32_t expected = k < want.size() ? want[k] : U' ';
      ++k;
      int want_attr = r < static_cast<int>(ref.attrs.size()) &&
                              c < static_cast<int>(ref.attrs[r].size())
                          ? ref.attrs[r][c]
                          : -1;
      bool text_ok = cell.ch == expected;
      bool attr_ok = want_attr < 0 || want_attr == cell.attr;
      // reported counts every differing cell, but only the first max_report are described. With 10
      // differences and a limit of 8, the result has 8 lines and then "... 10 cells differ".
      if ((!text_ok || !attr_ok) && reported++ < max_report) {
        std::string got, exp;
        AppendUtf8(got, cell.ch);
        AppendUtf8(exp, expected);
        diff << "row " << r << " col " << c << ": got '" << got << "' attr " << cell.attr
             << ", want '" << exp << "' attr " << want_attr << "\n";
      }
    }
  }
  if (reported > max_report) diff << "... " << reported << " cells differ\n";
  return diff.str();
}

}  // namespace rt::testing
