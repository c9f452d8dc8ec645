// The bridge's functions reached by name through the runtime's registry.
#include "source/bridge/register.h"

#include <gtest/gtest.h>

#include "runtime/core/array.h"
#include "runtime/core/registry.h"

namespace talvern {
namespace {

TEST(RegisterBridgeFunctions, EveryNativeFunctionByName) {
  // Registered twice, so the lookups below also hold after a repeated registration.
  RegisterBridgeFunctions();
  RegisterBridgeFunctions();
  const char* names[] = {
      "MYSQLCONNECT",
      "MYSQLEMBEDDED",
      "MYSQLCLOSE",
      "MYSQLSELECTDB",
      "MYSQLQUERY",
      "MYSQLSTORERESULT",
      "MYSQLFREERESULT",
      "MYSQLNUMROWS",
      "MYSQLFIELDCOUNT",
      "MYSQLDATASEEK",
      "MYSQLFETCHROW",
      "MYSQLERROR",
      "MYSQLGETERRNO",
      "MYSQLPING",
      "MYSQLCOMMIT",
      "MYSQLROLLBACK",
      "MYSQLLISTDBS",
      "MYSQLLISTTBLS",
      "MYSQLLISTFIELDS",
      "MYSQLESCAPE",
      "VAL2ESCAPE",
      "MYAND",
      "T_READFILE",
      "GETDECIMALSEP",
      "GETTHOUSANDSEP",
      "__OPENCLIPBOARD",
      "__SETCLIPBOARDDATA",
      "__EMPTYCLIPBOARD",
      "__CLOSECLIPBOARD",
      "MYSQLRESULTSTRUCTURE",
      "MYSEEK2",
      "MYLOCATE",
      "MYFIND",
  };
  for (const char* name : names) EXPECT_NE(rt::FindFunction(name), nullptr) << name;

  // 777 is 512 + 256 + 8 + 1, so its bitwise AND with 512 leaves 512. The lower-case name, like
  // the mixed-case one further down, shows that lookup ignores letter case.
  const rt::Value and_args[] = {777, 512};
  EXPECT_EQ(rt::CallFunction("myand", and_args).AsInt(), 512);
  // Positional arguments: two passed to MYSQLFETCHROW means a column count, even NIL.
  const rt::Value fetch_one[] = {0};
  // Handle 0 is no result. Without a count the row is empty, but a count of 3 is honoured even
  // then and gives three elements.
  const rt::Value fetch_two[] = {0, 3};
  EXPECT_EQ(rt::CallFunction("MysqlFetchRow", fetch_one).items().size(), 0u);
  EXPECT_EQ(rt::CallFunction("MYSQLFETCHROW", fetch_two).items().size(), 3u);
  // With no arguments there is no connection to ping, and the answer is 1; a live connection
  // answers 0.
  EXPECT_EQ(rt::CallFunction("MYSQLPING", {}).AsInt(), 1);
}

}  // namespace
}  // namespace talvern
