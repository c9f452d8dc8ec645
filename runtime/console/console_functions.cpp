// Registration of the console's runtime functions under their runtime names.
#include "runtime/console/alert.h"
#include "runtime/console/console.h"
#include "runtime/console/tbcolumn.h"
#include "runtime/console/tbrowse.h"
#include "runtime/core/registry.h"

namespace rt {

// Binds each runtime name to its C++ function through an Adapt wrapper, all in one FunctionTable.
// The table is a function-local static: it is built on the first call, later calls add nothing,
// and it lives until exit.
void RegisterConsoleFunctions() {
  static const FunctionTable kTable({
      {"SCROLL", Adapt<&SCROLL>},
      {"SETPOS", Adapt<&SETPOS>},
      {"DEVPOS", Adapt<&DEVPOS>},
      {"DEVOUT", Adapt<&DEVOUT>},
      {"ROW", Adapt<&ROW>},
      {"COL", Adapt<&COL>},
      {"MAXROW", Adapt<&MAXROW>},
      {"MAXCOL", Adapt<&MAXCOL>},
      {"INKEY", Adapt<&INKEY>},
      {"SETCOLOR", Adapt<&SETCOLOR>},
      {"SETCURSOR", Adapt<&SETCURSOR>},
      {"ALERT", Adapt<&ALERT>},
      {"TBROWSENEW", Adapt<&TBROWSENEW>},
      {"TBCOLUMNNEW", Adapt<&TBCOLUMNNEW>},
  });
}

}  // namespace rt
