// Escaping: the library's rules, and texts that come back unchanged through the server.
#include "source/bridge/escape.h"

#include <gtest/gtest.h>

#include "source/bridge/connection.h"
#include "source/bridge/result.h"
#include "tests/source/bridge/bridge_servers.h"

namespace talvern {
namespace {

// A plain quote, a double quote and a backslash gain a backslash in front, while the zero byte,
// newline and carriage return become a backslash and a printable character. Multi-byte UTF-8
// passes through untouched.
TEST(Val2Escape, BackslashesBeforeTheSpecialBytes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"it's", "it\\'s"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {std::string("a\0b", 3), "a\\0b"},
      {"line\nend\r", "line\\nend\\r"},
      {"Grüße", "Grüße"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VAL2ESCAPE(c.in).AsString(), c.out);
    EXPECT_EQ(MYSQLESCAPE(c.in, 0).AsString(), c.out) << "no connection: as VAL2ESCAPE";
  }
  // Anything that is not a text, NIL included, still yields a text value: 42 gives "", not its
  // digits.
  EXPECT_EQ(VAL2ESCAPE(42).AsString(), "");
  EXPECT_TRUE(VAL2ESCAPE(rt::Value()).IsString());
}

class EscapeTest : public testing::BridgeTest {};

TEST_P(EscapeTest, EscapedTextRoundTripsThroughTheServer) {
  // A blob column stores bytes without character set conversion, and MEDIUMBLOB holds the
  // 100000-byte text, which BLOB's limit of 65535 would not.
  Run("CREATE OR REPLACE TABLE esc (v MEDIUMBLOB)");
  std::string nasty = "quote ' double \" back \\ nul ";
  nasty += '\0';
  nasty += " newline \n cr \r ctrl-z \x1a percent % under _ 日本語 ü";
  std::string long_text(100000, 'x');
  long_text[500] = '\'';
  for (const std::string& text : {nasty, long_text, std::string("'")}) {
    // Emptied on each pass, so the SELECT below, which has no WHERE, can find just the current
    // text.
    Run("DELETE FROM esc");
    const std::string sql = "INSERT INTO esc VALUES ('" + MYSQLESCAPE(text, h()).AsString() + "')";
    Run(sql);
    const rt::Value r = Query("SELECT v FROM esc");
    EXPECT_EQ(MYSQLFETCHROW(r).at(1).AsString(), text);
  }
}

TALVERN_BOTH_SERVERS(EscapeTest);

}  // namespace
}  // namespace talvern
