// browse: the library's browse of a query on the whole terminal, with the demonstration
// program's keys and colours, titled with the table or the query.
#include <unistd.h>

#include "cli/cli.h"
#include "runtime/console/alert.h"
#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/console/runmain.h"
#include "runtime/console/tbcolumn.h"
#include "runtime/console/tbrowse.h"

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

// The terminal given back on every way out of the browse, an error's included.
struct ConsoleCloser {
  ~ConsoleCloser() { rt::CloseConsole(); }
};

void DrawTitle(const std::string& title, int width) {
  std::string text = " " + title + " ";
  // Lengths are in bytes: at width 80 a text of 90 keeps its first 77 and ends in three dots.
  if (static_cast<int>(text.size()) > width) text = text.substr(0, static_cast<std::size_t>(width - 3)) + "...";
  rt::DEVPOS(0, 0);
  rt::DEVOUT(rt::PADC(text, width), "W+/G+");
}

void DrawStatus(int row, int width) {
  // Codes 27, 24, 25 and 26: the code page's arrows left, up, down and right.
  const std::string hint = {'\x1b', '\x18', '\x19', '\x1a'};
  rt::DEVPOS(row, 0);
  // The whole row is painted first, so the pieces written over it share one background in the
  // gaps.
  rt::DEVOUT(rt::SPACE(width), "W+/G+");
  rt::DEVPOS(row, 0);
  rt::DEVOUT(hint, "GR+/R+");
  // COL() is read after each piece, so the next one starts a column further on: the four arrows
  // end at 4, "Move" starts at 5 and "ESC" at 10.
  rt::DEVPOS(row, rt::COL().AsInt() + 1);
  rt::DEVOUT("Move", "W+/R+");
  rt::DEVPOS(row, rt::COL().AsInt() + 1);
  rt::DEVOUT("ESC", "GR+/R+");
  rt::DEVPOS(row, rt::COL().AsInt() + 1);
  rt::DEVOUT("Quit", "W+/R+");
}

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
  // Keys come from stdin and the screen goes to stdout, so both must be terminals; a pipe is
  // refused before connecting.
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1)
    throw ToolError("browse needs a terminal");
  const std::string title = options.Value("query") ? "Query: " + *options.Value("query")
                                                   : "Table: " + options.positional[0];

  rt::Ref<TTalvernSrv> server = Connect(options);
  const rt::Value query = rt::Value(server->Query(statement));

  // Declared after the server and the query, so it is destroyed before them, and on the early
  // return below as well.
  const ConsoleCloser closer;
  // MAXROW and MAXCOL are last indices: 24 and 79 mean 80 columns, with the browse on rows 1 to 23
  // between title and status.
  const int bottom = rt::MAXROW().AsInt();
  const int width = rt::MAXCOL().AsInt() + 1;
  if (rt::Send(query, "RecCount").AsDouble() < 1) {
    rt::ALERT("No rows");
    return kExitOk;
  }
  rt::Ref<rt::TBrowse> browse = rt::TBrowse::New(1, 0, bottom - 1, width - 1);
  browse->colorSpec = "W+/B, N/BG";
  browse->colSep = "|";
  browse->headSep = "=";
  browse->footSep = "=";
  browse->goTopBlock = rt::NewBlock([query](rt::Args) {
    if (rt::Send(query, "LastRec").AsDouble() > 0) rt::Send(query, "GoTop");
    return rt::Value();
  });
  browse->goBottomBlock = rt::NewBlock([query](rt::Args) {
    if (rt::Send(query, "LastRec").AsDouble() > 0) rt::Send(query, "GoBottom");
    return rt::Value();
  });
  // Skip's result goes back to the browse, which by the TBrowse convention reads it as the rows
  // really moved, fewer than asked at either end.
  browse->skipBlock =
      rt::NewBlock([query](rt::Args args) { return rt::Send(query, "Skip", rt::Arg(args, 0)); });

  const auto count = rt::Send(query, "FCount").AsInt();
  // Fields count from 1, and n is captured by value so that each block keeps its own number.
  for (int n = 1; n <= count; ++n) {
    rt::Ref<rt::TBColumn> column = rt::TBColumn::New(
        rt::Send(query, "FieldName", n),
        rt::NewBlock([query, n](rt::Args) { return rt::Send(query, "FieldGet", n); }));
    // Numbers in a picture of their declared width and decimals, as the demo shows them.
    const rt::Value descriptor = rt::Send(query, "aStructure").at(n);
    if (descriptor.at(9).AsStringView() == "N") {
      // A width of 12 with 2 decimals gives twelve nines, a point and two nines; without decimals
      // there is no point.
      std::string picture = rt::REPLICATE("9", descriptor.at(5)).AsString();
      if (descriptor.at(8).AsDouble() > 0)
        picture += "." + rt::REPLICATE("9", descriptor.at(8)).AsString();
      column->picture = picture;
    }
    browse->AddColumn(rt::Value(column));
  }

  rt::SCROLL();
  rt::SETPOS(0, 0);
  DrawTitle(title, width);
  DrawStatus(bottom, width);
  for (;;) {
    browse->ForceStable();
    const auto key = rt::INKEY(0).AsInt();
    if (key == rt::K_ESC) break;
    for (const KeyAction& action : kKeyTable) {
      if (action.key == key) {
        ((*browse).*action.move)();
        break;
      }
    }
  }
  // The screen is left as drawn, the cursor below it.
  rt::SETPOS(bottom, 0);
  return kExitOk;
}

}  // namespace talvern::cli
