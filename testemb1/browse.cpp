// TALVERNBRW and its helpers: a full-screen browse of a query, moved by the cursor keys until Esc.
#include "testemb1/browse.h"

#include <string>

#include "runtime/console/alert.h"
#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/core/array.h"
#include "runtime/core/object.h"
#include "runtime/rtl/strings.h"

namespace testemb1 {

namespace {

// What each key of the loop does to the browse; any other key does nothing.
struct KeyAction {
  int key;
  // A pointer to member, so a method can stand in the table only if it takes no argument and
  // returns the browse by reference.
  rt::TBrowse& (rt::TBrowse::*move)();
};
// The loop in TALVERNBRW stops at the first row whose key matches, so a second row for the same
// key would have no effect.
constexpr KeyAction kKeyTable[] = {
    {rt::K_DOWN, &rt::TBrowse::Down},
    {rt::K_UP, &rt::TBrowse::Up},
    {rt::K_LEFT, &rt::TBrowse::Left},
    {rt::K_RIGHT, &rt::TBrowse::Right},
    {rt::K_PGDN, &rt::TBrowse::PageDown},
    {rt::K_PGUP, &rt::TBrowse::PageUp},
    {rt::K_CTRL_PGUP, &rt::TBrowse::GoTop},
    {rt::K_CTRL_PGDN, &rt::TBrowse::GoBottom},
    {rt::K_HOME, &rt::TBrowse::Home},
    {rt::K_END, &rt::TBrowse::End},
    {rt::K_CTRL_LEFT, &rt::TBrowse::PanLeft},
    {rt::K_CTRL_RIGHT, &rt::TBrowse::PanRight},
    {rt::K_CTRL_HOME, &rt::TBrowse::PanHome},
    {rt::K_CTRL_END, &rt::TBrowse::PanEnd},
};

// A title that is not a string, NIL included, gives the wording for a query instead of a table.
// Columns count from 0, so the padded width is MAXCOL() + 1: with a last column of 79 the text is
// centred in 80.
void DrawTitle(const rt::Value& cTitle) {
  std::string text = cTitle.IsString() ? " la tabla " + rt::UPPER(cTitle).AsString()
                                       : std::string(" la consulta");
  rt::DEVPOS(0, 0);
  rt::DEVOUT(rt::PADC("Consulta: " + text, rt::MAXCOL().AsInt() + 1), "W+/G+");
}

// Each piece after the first starts one column right of where the previous output left the
// cursor; the blank columns between keep the green of the strip.
void DrawStatus() {
  // Codes 27, 24, 25 and 26: the code page's arrows left, up, down and right.
  const std::string hint = {'\x1b', '\x18', '\x19', '\x1a'};
  rt::DEVPOS(MAXROW(), 0);
  // The strip is painted before the pieces of text, which it would otherwise blank out.
  rt::DEVOUT(rt::SPACE(100), "W+/G+");
  rt::DEVPOS(MAXROW(), 0);
  rt::DEVOUT(hint, "GR+/R+");
  rt::DEVPOS(MAXROW(), rt::COL().AsInt() + 1);
  rt::DEVOUT("Moverse", "W+/R+");
  rt::DEVPOS(MAXROW(), rt::COL().AsInt() + 1);
  rt::DEVOUT("ESC", "GR+/R+");
  rt::DEVPOS(MAXROW(), rt::COL().AsInt() + 1);
  rt::DEVOUT("Salir", "W+/R+");
}

}  // namespace

// A fixed last row, not asked of the console: the status strip and the bottom edge of the browse
// are both placed from it.
int MAXROW() { return 24; }

// The block holds its own copies of the query value and of n, so each column keeps its field
// number after the building loop has moved on. It reads the field when evaluated, from the row the
// query is then on.
rt::Value DATACOL(const rt::Value& oQuery, int n) {
  return rt::NewBlock([oQuery, n](rt::Args) { return rt::Send(oQuery, "FieldGet", n); },
                      "{|| oQuery:FieldGet(" + std::to_string(n) + ") }");
}

// Ties the browse to the query through three blocks, the only way it moves through the rows. The
// skip block must hand back the result of Skip, because TBrowse takes it as the number of rows
// really moved.
rt::Value SETBROWSE(rt::TBrowse& oBrowse, const rt::Value& oQuery) {
  oBrowse.goTopBlock = rt::NewBlock(
      [oQuery](rt::Args) {
        if (rt::Send(oQuery, "LastRec").AsDouble() > 0) rt::Send(oQuery, "GoTop");
        return rt::Value();
      },
      "{|| IIF(oQuery:LastRec() > 0, oQuery:GoTop(), NIL) }");
  oBrowse.goBottomBlock = rt::NewBlock(
      [oQuery](rt::Args) {
        if (rt::Send(oQuery, "LastRec").AsDouble() > 0) rt::Send(oQuery, "GoBottom");
        return rt::Value();
      },
      "{|| IIF(oQuery:LastRec() > 0, oQuery:GoBottom(), NIL) }");
  oBrowse.skipBlock = rt::NewBlock(
      [oQuery](rt::Args args) { return rt::Send(oQuery, "Skip", rt::Arg(args, 0)); },
      "{|n| oQuery:Skip(n) }");
  return rt::Value();
}

void SETPICTURE(rt::TBColumn& oColumn, const rt::Value& oQuery, int n) {
  // Descriptor elements: 5 the declared width, 8 the decimals, 9 the type letter.
  rt::Value descriptor = rt::Send(oQuery, "aStructure").at(n);
  if (descriptor.at(9).AsStringView() != "N") return;
  // A width of 8 with 2 decimals gives 99999999.99, and a width of 5 with none gives 99999.
  std::string picture = rt::REPLICATE("9", descriptor.at(5)).AsString();
  if (descriptor.at(8).AsDouble() > 0)
    picture += "." + rt::REPLICATE("9", descriptor.at(8)).AsString();
  oColumn.picture = picture;
}

void TALVERNBRW(const rt::Value& oQuery, const rt::Value& cTitle) {
  if (rt::Send(oQuery, "RecCount").AsDouble() < 1) {
    rt::ALERT("No hay registros");
    return;
  }

  // Rows 1 to 23, which leaves row 0 to the title and row 24 to the status strip.
  rt::Ref<rt::TBrowse> oBrowse = rt::TBrowse::New(1, 0, MAXROW() - 1, rt::MAXCOL().AsInt());
  oBrowse->colorSpec = "W+/B, N/BG";
  oBrowse->colSep = "|";
  oBrowse->headSep = "=";
  oBrowse->footSep = "=";
  SETBROWSE(*oBrowse, oQuery);

  const auto nCount = rt::Send(oQuery, "FCount").AsInt();
  for (int n = 1; n <= nCount; ++n) {
    rt::Ref<rt::TBColumn> oColumn =
        rt::TBColumn::New(rt::Send(oQuery, "FieldName", n), DATACOL(oQuery, n));
    SETPICTURE(*oColumn, oQuery, n);
    oBrowse->AddColumn(rt::Value(oColumn));
  }

  // Clears the screen, so it has to come before the title and the strip; the browse itself is
  // first drawn by ForceStable in the loop.
  rt::SCROLL();
  rt::SETPOS(0, 0);
  DrawTitle(cTitle);
  DrawStatus();

  bool lEnd = false;
  while (!lEnd) {
    // Completes the drawing left pending by the last movement before the wait for a key, so the
    // user chooses from an up-to-date screen.
    oBrowse->ForceStable();
    const auto nKey = rt::INKEY(0).AsInt();
    if (nKey == rt::K_ESC) {
      rt::SETPOS(MAXROW(), 0);
      lEnd = true;
      continue;
    }
    for (const KeyAction& action : kKeyTable) {
      if (action.key == nKey) {
        ((*oBrowse).*action.move)();
        break;
      }
    }
  }
}

}  // namespace testemb1
