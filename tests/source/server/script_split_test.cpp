// SplitScript: statements split at the ";" outside literals, names and comments.
#include "source/server/script_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvern {
namespace {

using Statements = std::vector<std::string>;

TEST(SplitScript, SplitsOnlyWhereAStatementEnds) {
  struct Case {
    const char* id;
    std::string text;
    // Compared exactly: the ending ";" is not part of a piece, but blanks after it stay, so case 1
    // expects " SELECT 2" with its leading space.
    Statements statements;
  };
  // Line comments go but their newline stays (case 8), while a block comment stays with its
  // statement (10) and is dropped when nothing else is in the piece (11). A CR LF becomes a plain
  // newline outside a literal and the escapes \r\n, as text, inside one (13).
  const Case cases[] = {
      {"1 plain", "SELECT 1; SELECT 2;\n", {"SELECT 1", " SELECT 2"}},
      {"2 no final ;", "SELECT 1;SELECT 2", {"SELECT 1", "SELECT 2"}},
      {"3 ; in a literal", "INSERT INTO t VALUES ('a;b');", {"INSERT INTO t VALUES ('a;b')"}},
      {"4 doubled quote", "SELECT 'it''s;';SELECT 2", {"SELECT 'it''s;'", "SELECT 2"}},
      {"5 backslash quote", R"(SELECT 'a\';b';SELECT 2)", {R"(SELECT 'a\';b')", "SELECT 2"}},
      {"6 double quotes", R"(SELECT "x;y";)", {R"(SELECT "x;y")"}},
      {"7 backquoted name", "SELECT `a;b` FROM t;", {"SELECT `a;b` FROM t"}},
      {"8 line comments", "-- one; two\nSELECT 1; # three; four\nSELECT 2;",
       {"\nSELECT 1", " \nSELECT 2"}},
      {"9 -- needs a blank", "SELECT 1--2;", {"SELECT 1--2"}},
      {"10 block comment", "/* a; b */ SELECT 1;", {"/* a; b */ SELECT 1"}},
      {"11 only comments dropped", "SELECT 1; /* end */\n-- bye\n", {"SELECT 1"}},
      {"12 executable comment kept", "/*!40101 SET x=1 */;", {"/*!40101 SET x=1 */"}},
      {"13 CR LF outside and inside", "SELECT 'a\r\nb'\r\nFROM t;\r\n",
       {"SELECT 'a\\r\\nb'\nFROM t"}},
      {"14 open literal keeps the rest", "SELECT 'a;b", {"SELECT 'a;b"}},
      {"15 empty pieces", ";;  ;\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitScript(c.text), c.statements) << c.id;
}

TEST(SplitScript, WithoutBackslashEscapesABackslashIsAnyCharacter) {
  // With false the quote after the backslash closes the literal, so the ";" splits.
  EXPECT_EQ(SplitScript(R"(SELECT 'a\';SELECT 2)", false),
            (Statements{R"(SELECT 'a\')", "SELECT 2"}));
  // With true \' stays inside the literal, which never closes, so the rest is one statement.
  EXPECT_EQ(SplitScript(R"(SELECT 'a\';SELECT 2)", true), (Statements{R"(SELECT 'a\';SELECT 2)"}));
}

}  // namespace
}  // namespace talvern
