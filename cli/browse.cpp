// browse: the library's browse of a query on the whole terminal, in the demonstration program's
// colours, titled with the table or the query; with a status line (row, column, count), a search
// of the current column, a whole cell's view, and widths from the rows on the screen.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/cli.h"
#include "runtime/console/alert.h"
#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/console/runmain.h"
#include "runtime/console/screen.h"
#include "runtime/console/tbcolumn.h"
#include "runtime/console/tbrowse.h"
#include "runtime/rtl/set.h"
#include "runtime/rtl/strings.h"

namespace talvern::cli {

namespace {

// Shows the rows of one statement in a full-screen browse and runs its key loop until Esc.
// RunBrowse settles the statement, checks the terminal and connects before it touches the screen.
// The query object is the state shared by the code blocks: the go-top, go-bottom and skip blocks
// move its current row, and the column blocks read their fields from whichever row that leaves
// current. Each key is looked up in a table of browse methods, and the loop then stabilises the
// browse again before it waits for the next key.
struct KeyAction {
  int key;
  rt::TBrowse& (rt::TBrowse::*move)();
};
// A key that is not listed is ignored; Esc is not here because the loop tests it before the table.
constexpr KeyAction kKeyTable[] = {
    {rt::K_DOWN, &rt::TBrowse::Down},           {rt::K_UP, &rt::TBrowse::Up},
    {rt::K_LEFT, &rt::TBrowse::Left},           {rt::K_RIGHT, &rt::TBrowse::Right},
    {rt::K_PGDN, &rt::TBrowse::PageDown},       {rt::K_PGUP, &rt::TBrowse::PageUp},
    {rt::K_CTRL_PGUP, &rt::TBrowse::GoTop},     {rt::K_CTRL_PGDN, &rt::TBrowse::GoBottom},
    {rt::K_HOME, &rt::TBrowse::Home},           {rt::K_END, &rt::TBrowse::End},
    {rt::K_CTRL_LEFT, &rt::TBrowse::PanLeft},   {rt::K_CTRL_RIGHT, &rt::TBrowse::PanRight},
    {rt::K_CTRL_HOME, &rt::TBrowse::PanHome},   {rt::K_CTRL_END, &rt::TBrowse::PanEnd},
};

// The smallest terminal the screen fits: title, heading, separator, one row, separator, status.
constexpr int kMinRows = 6, kMinCols = 20;
// A column is at most this wide, or the terminal's width; Enter shows the whole cell.
constexpr int kMaxColumnWidth = 40;

bool IsQuit(int key) { return key == rt::K_ESC || key == 'q' || key == rt::K_CTRL_C_BREAK; }

// The terminal given back on every way out of the browse, an error's included.
struct ConsoleCloser {
  ~ConsoleCloser() {
    rt::CloseConsole();
    rt::SetCtrlCKey(rt::K_PGDN);
    rt::SetResizeKey(0);
  }
};

bool IsNull(const rt::Value& query, int n) {
  return rt::Send(query, "FieldIsNull", n).AsBool();
}

// A cell as the browse shows it: NULL for an SQL NULL (which FieldGet gives as a blank value of
// the column's type), text without the padding FieldGet adds, so that a column is as wide as
// its widest value.
rt::Value ShownValue(const rt::Value& query, int n) {
  if (IsNull(query, n)) return rt::Value("NULL");
  const rt::Value v = rt::Send(query, "FieldGet", n);
  return v.IsString() ? rt::RTRIM(v) : v;
}

// The text of the current row's cell n in full.
std::string WholeText(const rt::Value& query, int n) {
  if (IsNull(query, n)) return "NULL";
  const rt::Value v = rt::Send(query, "FieldGet", n);
  if (v.IsString()) return rt::RTRIM(v).AsString();
  return rt::ALLTRIM(rt::TRANSFORM(v, "")).AsString();
}

class BrowseScreen {
 public:
  BrowseScreen(rt::Value query, std::string title) : query_(std::move(query)), title_(std::move(title)) {
    bottom_ = rt::MAXROW().AsInt();
    width_ = rt::MAXCOL().AsInt() + 1;
  }

  void Build() {
    browse_ = rt::TBrowse::New(1, 0, bottom_ - 1, width_ - 1);
    browse_->colorSpec = "W+/B, N/BG";
    browse_->colSep = "|";
    browse_->headSep = "=";
    browse_->footSep = "=";
    browse_->SetWidthsFromRows(kMaxColumnWidth);
    const rt::Value query = query_;
    browse_->goTopBlock = rt::NewBlock([query](rt::Args) {
      if (rt::Send(query, "LastRec").AsDouble() > 0) rt::Send(query, "GoTop");
      return rt::Value();
    });
    browse_->goBottomBlock = rt::NewBlock([query](rt::Args) {
      if (rt::Send(query, "LastRec").AsDouble() > 0) rt::Send(query, "GoBottom");
      return rt::Value();
    });
    browse_->skipBlock =
        rt::NewBlock([query](rt::Args args) { return rt::Send(query, "Skip", rt::Arg(args, 0)); });
    columns_ = static_cast<int>(rt::Send(query, "FCount").AsInt());
    for (int n = 1; n <= columns_; ++n) {
      rt::Ref<rt::TBColumn> column = rt::TBColumn::New(
          rt::Send(query, "FieldName", n),
          rt::NewBlock([query, n](rt::Args) { return ShownValue(query, n); }));
      // Numbers in their declared decimals; the widths come from the rows shown.
      const rt::Value descriptor = rt::Send(query, "aStructure").at(n);
      if (descriptor.at(9).AsStringView() == "N") {
        std::string picture = rt::REPLICATE("9", descriptor.at(5)).AsString();
        if (descriptor.at(8).AsDouble() > 0)
          picture += "." + rt::REPLICATE("9", descriptor.at(8)).AsString();
        column->picture = picture;
      }
      browse_->AddColumn(rt::Value(column));
    }
    rt::SCROLL();
    DrawTitle();
  }

  // One round of the key loop: false when the user quits.
  bool Round() {
    browse_->ForceStable();
    DrawStatus(notice_);
    notice_.clear();
    const auto key = rt::INKEY(0).AsInt();
    std::vector<int> keys{static_cast<int>(key)};
    // What was typed ahead is taken at once: a quit among it acts now, and the moves before it
    // are made without drawing each one (a megabyte of arrows took a minute to draw).
    rt::Console& con = rt::CurrentConsole();
    while (auto more = con.backend().ReadKey(0)) keys.push_back(*more);
    for (int k : keys) {
      if (IsQuit(k)) return false;
      if (k == '/' || k == rt::K_ENTER) break;  // what follows is typed into the search or the view
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const int k = keys[i];
      if (k == '/') {
        Search(std::vector<int>(keys.begin() + static_cast<long>(i) + 1, keys.end()));
        break;
      }
      if (k == rt::K_ENTER) {
        ShowCell();
        break;
      }
      for (const KeyAction& action : kKeyTable)
        if (action.key == k) {
          ((*browse_).*action.move)();
          break;
        }
    }
    CheckTerminalSize();
    return true;
  }

 private:
  void DrawTitle() {
    std::string text = " " + Printable(title_) + " ";
    if (rt::DisplayWidth(text) > width_)
      text = std::string(rt::CutToWidth(text, width_ - 3)) + "...";
    rt::DEVPOS(0, 0);
    rt::DEVOUT(rt::PADC(text, width_), "W+/G+");
  }

  // The keys on the left, the position on the right; `notice` (a search's outcome) in place of
  // the keys.
  void DrawStatus(const std::string& notice) {
    rt::DEVPOS(bottom_, 0);
    rt::DEVOUT(rt::SPACE(width_), "W+/G+");
    rt::DEVPOS(bottom_, 0);
    if (!notice.empty()) {
      rt::DEVOUT(" " + notice + " ", "W+/R+");
    } else {
      // Codes 27, 24, 25 and 26: the code page's arrows left, up, down and right.
      const std::string hint = {'\x1b', '\x18', '\x19', '\x1a'};
      const std::pair<std::string, const char*> pieces[] = {
          {hint, "Move"}, {"/", "Search"}, {"Enter", "Cell"}, {"q", "Quit"}};
      for (const auto& [key, what] : pieces) {
        rt::DEVOUT(key, "GR+/R+");
        rt::DEVPOS(bottom_, rt::COL().AsInt() + 1);
        rt::DEVOUT(what, "W+/R+");
        rt::DEVPOS(bottom_, rt::COL().AsInt() + 1);
      }
    }
    const int col = browse_->ColPos();
    const std::string where =
        "Row " + std::to_string(rt::Send(query_, "RecNo").AsInt()) + "/" +
        std::to_string(rt::Send(query_, "LastRec").AsInt()) + "  Col " + std::to_string(col) +
        "/" + std::to_string(columns_) + " " +
        Printable(rt::Send(query_, "FieldName", col).AsString()) + " ";
    const int at = width_ - rt::DisplayWidth(where);
    if (at > rt::COL().AsInt()) {
      rt::DEVPOS(bottom_, at);
      rt::DEVOUT(where, "W+/G+");
    }
  }

  // A line read on the status line after `prompt`: Enter takes it, Esc gives nullopt. `typed`
  // are keys already read (typed ahead after the "/").
  std::optional<std::string> ReadLine(const std::string& prompt, std::vector<int> typed) {
    std::string text;
    std::size_t next = 0;
    while (true) {
      rt::DEVPOS(bottom_, 0);
      rt::DEVOUT(rt::SPACE(width_), "W+/G+");
      rt::DEVPOS(bottom_, 0);
      rt::DEVOUT(prompt, "W+/R+");
      rt::DEVOUT(Printable(text), "W+/G+");
      const int key = next < typed.size() ? typed[next++] : static_cast<int>(rt::INKEY(0).AsInt());
      if (key == rt::K_ENTER) return text;
      if (IsQuit(key) && key != 'q') return std::nullopt;
      if (key == rt::K_BS) {
        // One character off the end, whole.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
          text.pop_back();
        if (!text.empty()) text.pop_back();
      } else if (key >= 32 && key < rt::K_CTRL_C_BREAK && key != 127) {
        rt::AppendUtf8(text, static_cast<char32_t>(key));
      }
    }
  }

  // The next row after the current one (from the top after the last) whose cell in the current
  // column holds the text, letter case aside.
  void Search(std::vector<int> typed) {
    const int col = browse_->ColPos();
    const auto needle = ReadLine("/", std::move(typed));
    if (!needle || needle->empty()) return;
    const std::string wanted = rt::UPPER(*needle).AsString();
    const auto count = rt::Send(query_, "LastRec").AsInt();
    const auto from = rt::Send(query_, "RecNo").AsInt();
    for (std::int64_t step = 1; step <= count; ++step) {
      const std::int64_t row = (from - 1 + step) % count + 1;
      rt::Send(query_, "GetRow", row);
      const std::string cell = rt::UPPER(WholeText(query_, col)).AsString();
      if (cell.find(wanted) == std::string::npos) continue;
      if (row <= from) notice_ = "Search wrapped to the top";
      browse_->RefreshAll();
      return;
    }
    rt::Send(query_, "GetRow", from);
    notice_ = "Not found: " + Printable(*needle);
  }

  // The current cell whole, over the browse, until a key.
  void ShowCell() {
    const int col = browse_->ColPos();
    const std::string name = Printable(rt::Send(query_, "FieldName", col).AsString());
    std::vector<std::string> lines;
    const std::string text = WholeText(query_, col);
    const int room = std::max(1, width_ - 4);
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      do {
        const std::string_view part = rt::CutToWidth(line, room);
        // A character wider than the room still goes on a line of its own.
        const std::size_t used = part.empty() && !line.empty() ? 1 : part.size();
        lines.emplace_back(line.substr(0, used));
        line.remove_prefix(used);
      } while (!line.empty());
      start = end + 1;
    }
    const int top = 1, last = bottom_ - 1;
    const int shown = std::max(1, last - top - 1);
    std::size_t first = 0;
    while (true) {
      rt::SCROLL(top, 0, last, width_ - 1);
      rt::DEVPOS(top, 0);
      rt::DEVOUT(rt::PADR(" " + name + " (" + std::to_string(lines.size()) + (lines.size() == 1 ? " line) " : " lines) "), width_),
                 "N/BG");
      for (int r = 0; r < shown && first + static_cast<std::size_t>(r) < lines.size(); ++r) {
        rt::DEVPOS(top + 1 + r, 2);
        rt::DEVOUT(lines[first + static_cast<std::size_t>(r)], "W+/B");
      }
      DrawStatus("Up/Down scroll, any other key returns");
      const auto key = rt::INKEY(0).AsInt();
      if (key == rt::K_DOWN && first + static_cast<std::size_t>(shown) < lines.size()) {
        ++first;
      } else if (key == rt::K_UP && first > 0) {
        --first;
      } else if (key != rt::K_DOWN && key != rt::K_UP && key != rt::K_RESIZE) {
        break;
      }
    }
    rt::SCROLL(top, 0, last, width_ - 1);
    browse_->RefreshAll();
  }

  // A terminal made smaller than the screen shows only a part of it: say so on the title line,
  // which stays in sight; the title comes back with the size. Checked after every key, a resize
  // (K_RESIZE) among them.
  void CheckTerminalSize() {
    rt::ConsoleBackend& terminal = rt::CurrentConsole().backend();
    const bool small = terminal.rows() < bottom_ + 1 || terminal.cols() < width_;
    if (small) {
      rt::DEVPOS(0, 0);
      rt::DEVOUT(rt::PADR(" The terminal is smaller than the browse (" +
                              std::to_string(terminal.cols()) + "x" +
                              std::to_string(terminal.rows()) + " < " + std::to_string(width_) +
                              "x" + std::to_string(bottom_ + 1) + "): make it larger ",
                          width_),
                 "W+/R+");
    } else if (small_) {
      DrawTitle();
    }
    small_ = small;
  }

  rt::Value query_;
  std::string title_;
  rt::Ref<rt::TBrowse> browse_;
  int bottom_ = 0, width_ = 0, columns_ = 0;
  std::string notice_;
  bool small_ = false;
};

}  // namespace

int RunBrowse(const Options& options) {
  const std::string statement = [&] {
    if (options.Value("query")) {
      if (!options.positional.empty()) throw UsageError("give a TABLE or --query, not both");
      return *options.Value("query");
    }
    if (options.positional.size() != 1) throw UsageError("browse needs one TABLE or --query SQL");
    return "SELECT * FROM " + QuoteName(options.positional[0]);
  }();
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1)
    throw ToolError("browse needs a terminal");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
    throw ToolError(std::string("browse cannot draw on the terminal type '") +
                    (term ? term : "") + "' (TERM): set TERM to your terminal's type");
  const std::string title = options.Value("query") ? "Query: " + *options.Value("query")
                                                   : "Table: " + options.positional[0];

  rt::Ref<TTalvernSrv> server = Connect(options);
  const rt::Value query = rt::Value(server->Query(statement));

  // Dates with their century, as the tool shows them; Ctrl+C quits instead of paging down.
  rt::SetDateFormat("yyyy-mm-dd");
  rt::SetCtrlCKey(rt::K_CTRL_C_BREAK);
  rt::SetResizeKey(rt::K_RESIZE);
  const ConsoleCloser closer;
  rt::Console& con = rt::CurrentConsole();
  if (!con.backend().interactive())
    throw ToolError(std::string("browse cannot drive the terminal type '") + term +
                    "' (TERM): no description of it is installed");
  if (con.max_row() + 1 < kMinRows || con.max_col() + 1 < kMinCols)
    throw ToolError("the terminal is too small for browse (" + std::to_string(con.max_col() + 1) +
                    "x" + std::to_string(con.max_row() + 1) + "): it needs at least " +
                    std::to_string(kMinCols) + "x" + std::to_string(kMinRows));
  if (rt::Send(query, "RecCount").AsDouble() < 1) {
    rt::ALERT("No rows");
    return kExitOk;
  }
  BrowseScreen screen(query, title);
  screen.Build();
  while (screen.Round()) {
  }
  // The screen is left as drawn, the cursor below it.
  rt::SETPOS(rt::MAXROW(), 0);
  return kExitOk;
}

}  // namespace talvern::cli
