// The bridge's entries in the runtime's function registry.
#include "source/bridge/register.h"

#include "runtime/core/registry.h"
#include "source/bridge/catalogue.h"
#include "source/bridge/clipboard.h"
#include "source/bridge/connection.h"
#include "source/bridge/embedded.h"
#include "source/bridge/escape.h"
#include "source/bridge/locale_separators.h"
#include "source/bridge/result.h"
#include "source/bridge/result_structure.h"
#include "source/bridge/search.h"
#include "source/bridge/utility.h"

namespace talvern {

namespace {

// The column count is the second argument whenever two or more are passed.
rt::Value FetchRowEntry(rt::Args args) {
  // With one argument the row takes the result's own width. A second argument counts as passed
  // even when it is NIL: NumArg then reads it as 0 and the caller gets an empty array. args[1] is
  // indexed directly, so the size test has to come first.
  return args.size() >= 2 ? MYSQLFETCHROW(rt::Arg(args, 0), args[1])
                          : MYSQLFETCHROW(rt::Arg(args, 0));
}

}  // namespace

// The work is done by the initialiser of a function-local static, so it runs on the first call
// only, and C++ makes concurrent first calls wait for it. If building the table throws, the next
// call tries again.
void RegisterBridgeFunctions() {
  // The strings are the names the functions are registered under, independent of the C++
  // identifiers beside them. Adapt takes a function's address as its template argument, which is
  // ambiguous for the overloaded MYSQLFETCHROW, so that entry goes through FetchRowEntry, which
  // picks the overload by argument count.
  static const rt::FunctionTable table({
      {"MYSQLCONNECT", rt::Adapt<&MYSQLCONNECT>},
      {"MYSQLEMBEDDED", rt::Adapt<&MYSQLEMBEDDED>},
      {"MYSQLCLOSE", rt::Adapt<&MYSQLCLOSE>},
      {"MYSQLSELECTDB", rt::Adapt<&MYSQLSELECTDB>},
      {"MYSQLQUERY", rt::Adapt<&MYSQLQUERY>},
      {"MYSQLSTORERESULT", rt::Adapt<&MYSQLSTORERESULT>},
      {"MYSQLFREERESULT", rt::Adapt<&MYSQLFREERESULT>},
      {"MYSQLNUMROWS", rt::Adapt<&MYSQLNUMROWS>},
      {"MYSQLFIELDCOUNT", rt::Adapt<&MYSQLFIELDCOUNT>},
      {"MYSQLDATASEEK", rt::Adapt<&MYSQLDATASEEK>},
      {"MYSQLFETCHROW", FetchRowEntry},
      {"MYSQLERROR", rt::Adapt<&MYSQLERROR>},
      {"MYSQLGETERRNO", rt::Adapt<&MYSQLGETERRNO>},
      {"MYSQLPING", rt::Adapt<&MYSQLPING>},
      {"MYSQLCOMMIT", rt::Adapt<&MYSQLCOMMIT>},
      {"MYSQLROLLBACK", rt::Adapt<&MYSQLROLLBACK>},
      {"MYSQLLISTDBS", rt::Adapt<&MYSQLLISTDBS>},
      {"MYSQLLISTTBLS", rt::Adapt<&MYSQLLISTTBLS>},
      {"MYSQLLISTFIELDS", rt::Adapt<&MYSQLLISTFIELDS>},
      {"MYSQLESCAPE", rt::Adapt<&MYSQLESCAPE>},
      {"VAL2ESCAPE", rt::Adapt<&VAL2ESCAPE>},
      {"MYAND", rt::Adapt<&MYAND>},
      {"T_READFILE", rt::Adapt<&T_READFILE>},
      {"GETDECIMALSEP", rt::Adapt<&GETDECIMALSEP>},
      {"GETTHOUSANDSEP", rt::Adapt<&GETTHOUSANDSEP>},
      {"__OPENCLIPBOARD", rt::Adapt<&__OPENCLIPBOARD>},
      {"__SETCLIPBOARDDATA", rt::Adapt<&__SETCLIPBOARDDATA>},
      {"__EMPTYCLIPBOARD", rt::Adapt<&__EMPTYCLIPBOARD>},
      {"__CLOSECLIPBOARD", rt::Adapt<&__CLOSECLIPBOARD>},
      {"MYSQLRESULTSTRUCTURE", rt::Adapt<&MYSQLRESULTSTRUCTURE>},
      {"MYSEEK2", rt::Adapt<&MYSEEK2>},
      {"MYLOCATE", rt::Adapt<&MYLOCATE>},
      {"MYFIND", rt::Adapt<&MYFIND>},
  });
  (void)table;
}

}  // namespace talvern
