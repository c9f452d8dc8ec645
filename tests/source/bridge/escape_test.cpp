// Escaping: the library's rules, and texts that come back unchanged through the server.
#include "source/bridge/escape.h"

#include <gtest/gtest.h>

#include "source/bridge/connection.h"
#include "source/bridge/result.h"
#include "tests/source/bridge/bridge_servers.h"

namespace talvern {
namespace {

TEST(Val2Escape, BackslashesBeforeTheSpecialBytes) {
  struct Case {
    std::string in, out;
  };
  // The zero-byte row gives its length, 3, because a plain literal would end at the zero. Its
  // output holds a backslash and the digit 0, so three bytes become four. Bytes past ASCII, as in
  // "Grüße", pass unchanged.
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
  // A number is not turned into text first: 42 gives "", not "42". A nil value still gives a
  // string, not nil.
  EXPECT_EQ(VAL2ESCAPE(42).AsString(), "");
  EXPECT_TRUE(VAL2ESCAPE(rt::Value()).IsString());
}

class EscapeTest : public testing::BridgeTest {};

TEST_P(EscapeTest, EscapedTextRoundTripsThroughTheServer) {
  // A blob column keeps bytes without character set conversion, and MEDIUMBLOB has room for the
  // 100000-byte text, which a BLOB's 65535 would not.
  Run("CREATE OR REPLACE TABLE esc (v MEDIUMBLOB)");
  std::string nasty = "quote ' double \" back \\ nul ";
  // Appended as a char: appending a literal would stop at its first zero byte and add nothing.
  nasty += '\0';
  nasty += " newline \n cr \r ctrl-z \x1a percent % under _ 日本語 ü";
  std::string long_text(100000, 'x');
  long_text[500] = '\'';
  for (const std::string& text : {nasty, long_text, std::string("'")}) {
    // Leaves one row per round, so the SELECT without a WHERE reads the text just inserted.
    Run("DELETE FROM esc");
    const std::string sql = "INSERT INTO esc VALUES ('" + MYSQLESCAPE(text, h()).AsString() + "')";
    Run(sql);
    const rt::Value r = Query("SELECT v FROM esc");
    EXPECT_EQ(MYSQLFETCHROW(r).at(1).AsString(), text);
  }
}

// sql_text writes for what DialectOf says, so it must follow what the session really reads:
// a SET NAMES or SET sql_mode sent as a plain statement included.
TEST_P(EscapeTest, DialectFollowsTheSessionsCharacterSetAndMode) {
  using B = sql::Dialect::Backslash;
  using H = sql::Dialect::HighBytes;
  sql::Dialect d = DialectOf(h());
  EXPECT_TRUE(d.live());
  EXPECT_EQ(d.charset(), "utf8mb4");
  EXPECT_EQ(d.high_bytes(), H::kAsIs);
  EXPECT_EQ(d.backslash(), B::kEscapes);
  Run("SET NAMES gbk");
  Run("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES,ANSI_QUOTES'");
  // Taken while gbk and both modes are in force. In gbk a character's second byte can be 0x5C, the
  // backslash, hence kHex below. The session is restored before the checks, which read this saved
  // answer.
  d = DialectOf(h());
  Run("SET NAMES utf8mb4");
  Run("SET SESSION sql_mode = DEFAULT");
  EXPECT_EQ(d.charset(), "gbk");
  EXPECT_EQ(d.high_bytes(), H::kHex);
  EXPECT_EQ(d.backslash(), B::kLiteral);
  EXPECT_EQ(DialectOf(h()).backslash(), B::kEscapes);
  EXPECT_EQ(DialectOf(h()).charset(), "utf8mb4") << "asked again after SET NAMES utf8mb4";
  EXPECT_FALSE(DialectOf(0).live());
  EXPECT_FALSE(DialectOf(h_ + 1000).live()) << "a stale handle is no connection";
}

TALVERN_BOTH_SERVERS(EscapeTest);

}  // namespace
}  // namespace talvern
