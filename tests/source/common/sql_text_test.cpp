// sql_text's forms, case by case, for each kind of reader. That the server reads every form back
// as the same value is tested through both servers in sql_round_trip_test.cpp.
#include "source/common/sql_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "runtime/core/arith.h"
#include "runtime/rt.h"

namespace talvern::sql {
namespace {

// Compares the exact characters sql_text writes for names, texts, binary cells, numbers and whole
// values; no statement is run here. A Dialect describes who will read the SQL: a live connection
// with its character set and backslash rule, a script, or nobody known. The same bytes therefore
// have several correct forms, quoted where the reader's rules allow it and hex where they do not.
// The append functions add to a string the caller owns, while Text and Value return a new one.
TEST(SqlName, BackticksDoubledAndNothingElseTouched) {
  EXPECT_EQ(Name("order"), "`order`");
  EXPECT_EQ(Name("my col"), "`my col`");
  EXPECT_EQ(Name("a`b"), "`a``b`");
  // Each of the two backticks is doubled, which makes four, and the enclosing pair makes six.
  EXPECT_EQ(Name("``"), "``````");
  EXPECT_EQ(Name("t9 DROP COLUMN secret,"), "`t9 DROP COLUMN secret,`");
  EXPECT_EQ(Name(" Mixed "), "` Mixed `") << "no trimming, no case change";
  EXPECT_EQ(TableName("a.b"), "`a.b`") << "a dot in a name is part of it";
  EXPECT_EQ(TableName("t", "my db"), "`my db`.`t`");
  // The table is the first argument but the database is written first, and each part is quoted by
  // itself so the dot between them stays a separator.
  EXPECT_EQ(TableName("t`", "d`"), "`d```.`t```");
}

// GRANT reads _ and % in a database name as wildcards, so an unescaped aud_x would also cover a
// database called audbx. The backslash that escapes them must then be doubled where it belongs to
// the name. In C++ source each expected backslash appears twice.
TEST(SqlName, GrantDatabaseEscapesTheWildcards) {
  EXPECT_EQ(GrantDatabase("aud_x"), "`aud\\_x`");
  EXPECT_EQ(GrantDatabase("50%"), "`50\\%`");
  EXPECT_EQ(GrantDatabase("a\\b"), "`a\\\\b`");
  EXPECT_EQ(GrantDatabase("a`_"), "`a``\\_`");
  EXPECT_EQ(GrantDatabase("plain"), "`plain`");
}

// One row per text, one column per reader.
TEST(SqlText, EachReaderGetsAFormItReadsAsTheSameBytes) {
  const Dialect none = Dialect::NoConnection();
  const Dialect script = Dialect::Script();
  const Dialect utf8 = Dialect::ForConnection("utf8mb4", false);
  // With true as the second argument a backslash is an ordinary character to the reader: row 4
  // below writes it once here and twice for utf8.
  const Dialect nbe = Dialect::ForConnection("utf8mb4", true);
  const Dialect gbk = Dialect::ForConnection("gbk", false);
  const Dialect gbk_nbe = Dialect::ForConnection("gbk", true);
  struct Case {
    int id;
    std::string text;
    // The rows are filled by position, so this order has to stay the order of the columns in the
    // table below.
    std::string none, script, utf8, nbe, gbk, gbk_nbe;
  };
  // The length is given because a plain literal would end at the NUL and leave only the a.
  const std::string nul("a\0b", 3);
  // A reader with backslash escapes gets them for quotes, backslashes, NUL, line ends and 0x1A.
  // Without them a quote is doubled and the control bytes force hex. For none and script a
  // backslash itself forces hex too, since its meaning there is not settled: row 5 becomes 5C27.
  // The introducer names the character set of the bytes, and is left out for none and script when
  // they are not valid UTF-8, as in rows 9 and 11.
  const Case cases[] = {
      {1, "", "''", "''", "''", "''", "''", "''"},
      {2, "plain \"text\"", "'plain \"text\"'", "'plain \"text\"'", "'plain \"text\"'",
       "'plain \"text\"'", "'plain \"text\"'", "'plain \"text\"'"},
      {3, "it's", "'it''s'", "'it''s'", "'it\\'s'", "'it''s'", "'it\\'s'", "'it''s'"},
      {4, "\\", "_utf8mb4 X'5C'", "_utf8mb4 X'5C'", "'\\\\'", "'\\'", "'\\\\'", "'\\'"},
      {5, "\\'", "_utf8mb4 X'5C27'", "_utf8mb4 X'5C27'", "'\\\\\\''", "'\\'''", "'\\\\\\''",
       "'\\'''"},
      {6, nul, "_utf8mb4 X'610062'", "_utf8mb4 X'610062'", "'a\\0b'", "_utf8mb4 X'610062'",
       "'a\\0b'", "_gbk X'610062'"},
      {7, "a\r\nb", "_utf8mb4 X'610D0A62'", "_utf8mb4 X'610D0A62'", "'a\\r\\nb'",
       "_utf8mb4 X'610D0A62'", "'a\\r\\nb'", "_gbk X'610D0A62'"},
      {8, "tab\there", "_utf8mb4 X'7461620968657265'", "_utf8mb4 X'7461620968657265'", "'tab\there'",
       "'tab\there'", "'tab\there'", "'tab\there'"},
      // 0xbf 0x27: a gbk reader takes 0xbf and a backslash before the quote for one character.
      {9, "\xbf'", "X'BF27'", "X'BF27'", "'\xbf\\''", "'\xbf'''", "_gbk X'BF27'", "_gbk X'BF27'"},
      {10, "\xf0\x9f\x98\x80", "_utf8mb4 X'F09F9880'", "'\xf0\x9f\x98\x80'",
       "'\xf0\x9f\x98\x80'", "'\xf0\x9f\x98\x80'", "_gbk X'F09F9880'", "_gbk X'F09F9880'"},
      {11, "\xc3\x28", "X'C328'", "X'C328'", "'\xc3\x28'", "'\xc3\x28'", "_gbk X'C328'",
       "_gbk X'C328'"},
      {12, "** END", "'** END'", "'** END'", "'** END'", "'** END'", "'** END'", "'** END'"},
      {13, "\x1a", "_utf8mb4 X'1A'", "_utf8mb4 X'1A'", "'\\Z'", "_utf8mb4 X'1A'", "'\\Z'",
       "_gbk X'1A'"},
  };
  for (const Case& c : cases) {
    // Six comparisons share this loop, so a failure needs the row's id to be found again.
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Text(c.text, none), c.none);
    EXPECT_EQ(Text(c.text, script), c.script);
    EXPECT_EQ(Text(c.text, utf8), c.utf8);
    EXPECT_EQ(Text(c.text, nbe), c.nbe);
    EXPECT_EQ(Text(c.text, gbk), c.gbk);
    EXPECT_EQ(Text(c.text, gbk_nbe), c.gbk_nbe);
  }
}

// In sets such as sjis and big5 the second byte of a character can equal a backslash, so escaping
// byte by byte could split a character. A name the code does not know is treated with the same
// care.
TEST(SqlText, UnknownOrOddCharacterSetNamesGetHexForTheirHighBytes) {
  for (const char* name : {"sjis", "big5", "cp932", "gb18030", "somethingnew"}) {
    const Dialect d = Dialect::ForConnection(name, false);
    EXPECT_EQ(d.high_bytes(), Dialect::HighBytes::kHex) << name;
    EXPECT_EQ(Text("\xbf'", d), std::string("_") + name + " X'BF27'");
    EXPECT_EQ(Text("ok'", d), "'ok\\''") << "ASCII escapes as usual";
  }
  // A name that cannot stand as an introducer is never written into a statement.
  for (const char* name : {"", "UTF8MB4", "x y", "utf8mb4 X'00' OR 1=1 -- "}) {
    const Dialect d = Dialect::ForConnection(name, false);
    // The fallback replaces only the name. High bytes still go out as hex, unlike for a connection
    // that really declared utf8mb4, because the true character set remains unknown.
    EXPECT_EQ(d.charset(), "utf8mb4") << name;
    EXPECT_EQ(d.high_bytes(), Dialect::HighBytes::kHex) << name;
  }
  // In a single-byte set no byte can join with the backslash after it, so high bytes may stay as
  // they are.
  EXPECT_EQ(Dialect::ForConnection("latin1", false).high_bytes(), Dialect::HighBytes::kAsIs);
  EXPECT_FALSE(Dialect::NoConnection().live());
  EXPECT_TRUE(Dialect::ForConnection("gbk", true).live());
}

TEST(SqlBytes, HexForBinaryAndBitCells) {
  const Dialect d = Dialect::ForConnection("utf8mb4", false);
  // AppendCell adds to its argument, so every call starts from a fresh string.
  auto cell = [&](std::string_view text, CellKind kind) {
    std::string out;
    AppendCell(out, text, kind, d);
    return out;
  };
  EXPECT_EQ(cell(std::string("\0\xff", 2), CellKind::kBinary), "X'00FF'");
  EXPECT_EQ(cell("", CellKind::kBinary), "''");
  EXPECT_EQ(cell("\x01\x02", CellKind::kBit), "0x0102");
  EXPECT_EQ(cell("", CellKind::kBit), "0");
  EXPECT_EQ(cell("-12.50", CellKind::kNumber), "-12.50");
  EXPECT_EQ(cell("1e100", CellKind::kNumber), "1e100");
  EXPECT_EQ(cell("1 OR 1=1", CellKind::kNumber), "'1 OR 1=1'") << "not a number: quoted";
  EXPECT_EQ(cell("C:\\temp\\new", CellKind::kText), "'C:\\\\temp\\\\new'");
  std::string out = "x=";
  AppendBytes(out, "");
  EXPECT_EQ(out, "x=X''");
}

TEST(SqlNumber, OnePlainNumberRule) {
  struct Case {
    const char* text;
    bool plain;
  };
  // A plain number is an optional sign, digits with at most one dot and at least one digit beside
  // it, then an optional exponent with its own whole digits. The entire text must fit, so spaces,
  // commas and hex are refused.
  const Case cases[] = {
      {"0", true},      {"-7", true},     {"+7", true},     {"12.50", true}, {".5", true},
      {"5.", true},     {"1e10", true},   {"1E-10", true},  {"-1.5e+200", true},
      {"", false},      {"-", false},     {".", false},     {"1e", false},   {"1e+", false},
      {"e5", false},    {"1.2.3", false}, {"--1", false},   {" 1", false},   {"1 ", false},
      {"0x1F", false},  {"1,5", false},   {"1e5.5", false}, {"1;DROP", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainNumber(c.text), c.plain) << c.text;
  std::string out;
  // The e0 leaves the value alone but makes the literal a double, which keeps the magnitude of all
  // 70 digits approximately. The 41 digits of the next number stay under the limit and get no
  // suffix.
  AppendPlainNumber(out, std::string(70, '9'));
  EXPECT_EQ(out, std::string(70, '9') + "e0") << "past 65 digits the server clamps a DECIMAL";
  out.clear();
  AppendPlainNumber(out, "0." + std::string(40, '1'));
  EXPECT_EQ(out, "0." + std::string(40, '1'));
}

TEST(SqlNumber, DoublesAndRuntimeNumbersReadBackExactly) {
  struct Case {
    rt::Value value;
    const char* literal;
  };
  // The literals are the shortest that give the same double back: 16 digits do for a third,
  // DBL_MAX needs 17. Negative zero carries an exponent because a bare -0 is an exact number and
  // loses its sign. In the last row mantissa -5 with scale 3 is -0.005.
  const Case cases[] = {
      {rt::Value(1.0 / 3), "0.3333333333333333"},
      {rt::Value(1e-10), "0.0000000001"},  // STR's text when it reads back exactly
      {rt::Divide(rt::Value(1), rt::Value(1e10)), "1e-10"},
      {rt::Value(1e100), "1e+100"},
      {rt::Value(1.5e200), "1.5e+200"},
      {rt::Value(DBL_MAX), "1.7976931348623157e+308"},
      {rt::Value(-0.0), "-0e0"},
      {rt::Value(3.5), "3.5"},
      {rt::VAL("12.50"), "12.50"},
      {rt::Value(static_cast<long long>(-7)), "-7"},
      {rt::Value::Decimal(rt::kMaxDecimalMantissa, 0, 38), "99999999999999999999999999999999999999"},
      {rt::Value::Decimal(-5, 3, 10), "-0.005"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(AppendNumber(out, c.value)) << c.literal;
    EXPECT_EQ(out, c.literal);
  }
  std::string out;
  EXPECT_FALSE(AppendNumber(out, rt::Value(HUGE_VAL)));
  EXPECT_FALSE(AppendDouble(out, std::nan("")));
  // Infinity and NaN have no SQL literal. Both refusals must leave the string untouched, so one
  // check after the two calls covers them.
  EXPECT_EQ(out, "");
}

TEST(SqlValue, TextIsEscapedForTheReaderUnlessTheCallerDidIt) {
  const Dialect nbe = Dialect::ForConnection("utf8mb4", true);
  const Dialect none = Dialect::NoConnection();
  EXPECT_EQ(Value("  O'Brien  ", {}, {}, nbe), "'O''Brien'") << "trimmed as CLIPVALUE2SQL does";
  EXPECT_EQ(Value("a\\b", {}, {}, none), "_utf8mb4 X'615C62'");
  // The caller has already escaped this text, so only the quotes are added; escaping it again
  // would change the value, and the backslash does not lead to hex as it did one line up.
  EXPECT_EQ(Value("pre\\'done", {}, {.escape_text = false}, none), "'pre\\'done'");
  EXPECT_EQ(Value("", "C", {}, nbe), "NULL");
  EXPECT_EQ(Value("", "C", {.not_null = true}, nbe), "''");
  EXPECT_EQ(Value("a'b ", "B", {}, none), "'a''b '") << "B: not trimmed";
  EXPECT_EQ(Value("a'b", "B", {.quote = false}, none), "a\\'b") << "the bare search text";
  EXPECT_EQ(Value(" 1e5 ", "N", {}, none), "1e5");
  // A text that is no number becomes NULL under N, whereas AppendCell quotes it.
  EXPECT_EQ(Value("1 OR 1=1", "N", {}, none), "NULL");
  EXPECT_EQ(Value(rt::Value(1e100), {}, {}, none), "1e+100");
  // Infinity ends as NULL even though not_null is set, as there is no number to write in its
  // place.
  EXPECT_EQ(Value(rt::Value(HUGE_VAL), {}, {.not_null = true}, none), "NULL");
  EXPECT_EQ(Value(rt::STOD("20100922"), {}, {}, none), "'2010-09-22'");
  EXPECT_EQ(Value("2010-09-22", "D", {}, none), "'2010-09-22'");
  // The stray quote is doubled and so stays inside the literal; the third quote is the closing
  // one.
  EXPECT_EQ(Value("2010-09-22 10:00:00'", "T", {}, none), "'2010-09-22 10:00:00'''");
}

}  // namespace
}  // namespace talvern::sql
