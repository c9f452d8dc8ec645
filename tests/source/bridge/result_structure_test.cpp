// Column descriptors: the type letters of the column types the server reports, names and
// aliases, and widths counted in characters.
#include "source/bridge/result_structure.h"

#include <gtest/gtest.h>

#include "source/bridge/result.h"
#include "tests/source/bridge/bridge_servers.h"

namespace talvern {
namespace {

TEST(TypeLetter, EveryTypeNumber) {
  // {type number, letter, letter with the logical option}
  struct Case {
    int type;
    char plain, logical;
  };
  // The logical option changes two types only, 1 and 16, from 'N' to 'L'. Numbers outside the
  // known types, such as -1, give 'U'.
  const Case cases[] = {
      {0, 'N', 'N'},   {1, 'N', 'L'},   {2, 'N', 'N'},   {3, 'N', 'N'},   {4, 'N', 'N'},
      {5, 'N', 'N'},   {6, 'U', 'U'},   {7, 'T', 'T'},   {8, 'N', 'N'},   {9, 'N', 'N'},
      {10, 'D', 'D'},  {11, 'C', 'C'},  {12, 'C', 'C'},  {13, 'N', 'N'},  {14, 'U', 'U'},
      {15, 'U', 'U'},  {16, 'N', 'L'},  {17, 'U', 'U'},  {245, 'U', 'U'}, {246, 'N', 'N'},
      {247, 'U', 'U'}, {248, 'U', 'U'}, {249, 'U', 'U'}, {250, 'M', 'M'}, {251, 'M', 'M'},
      {252, 'M', 'M'}, {253, 'C', 'C'}, {254, 'C', 'C'}, {255, 'U', 'U'}, {-1, 'U', 'U'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypeLetter(c.type, false), c.plain) << c.type;
    EXPECT_EQ(TypeLetter(c.type, true), c.logical) << c.type;
  }
}

class ResultStructureTest : public testing::BridgeTest {
 protected:
  // Stores the result of `sql` and describes its columns. `keep` preserves the letter case of
  // table names and `logical` turns on the letter 'L'; both default to NIL, which acts as not set.
  rt::Value Structure(std::string_view sql, const rt::Value& keep = rt::Value(),
                      const rt::Value& logical = rt::Value()) {
    return MYSQLRESULTSTRUCTURE(Query(sql), keep, logical);
  }
};

// The types as the server reports them in a result, each column of one table.
TEST_P(ResultStructureTest, TypeLettersOfTheServersColumnTypes) {
  // `type` is the number found in a result, which can differ from the declared kind: ENUM and SET
  // arrive as 254, the same as CHAR, and the TEXT and BLOB kinds share 252.
  struct Case {
    const char* ddl;
    int type;
    const char* plain;
    const char* logical;
  };
  const Case cases[] = {
      {"TINYINT(1)", 1, "N", "L"},      {"BIT(1)", 16, "N", "L"},
      {"SMALLINT", 2, "N", "N"},        {"INT", 3, "N", "N"},
      {"FLOAT", 4, "N", "N"},           {"DOUBLE", 5, "N", "N"},
      {"TIMESTAMP NULL", 7, "T", "T"},  {"BIGINT", 8, "N", "N"},
      {"MEDIUMINT", 9, "N", "N"},       {"DATE", 10, "D", "D"},
      {"TIME", 11, "C", "C"},           {"DATETIME", 12, "C", "C"},
      {"YEAR", 13, "N", "N"},           {"DECIMAL(30,10)", 246, "N", "N"},
      {"ENUM('a','b')", 254, "C", "C"}, {"SET('x','y')", 254, "C", "C"},
      {"TEXT", 252, "M", "M"},          {"MEDIUMTEXT", 252, "M", "M"},
      {"BLOB", 252, "M", "M"},          {"LONGBLOB", 252, "M", "M"},
      {"VARCHAR(10)", 253, "C", "C"},   {"VARBINARY(10)", 253, "C", "C"},
      {"CHAR(10)", 254, "C", "C"},      {"POINT", 255, "U", "U"},
  };
  // Builds one table with a column per case, "c0 TINYINT(1), c1 BIT(1), ...", so the position of a
  // column in the result identifies its case.
  std::string ddl = "CREATE OR REPLACE TABLE kinds (";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    ddl += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].ddl;
  Run(ddl + ")");
  const rt::Value plain = Structure("SELECT * FROM kinds");
  const rt::Value logical = Structure("SELECT * FROM kinds", false, true);
  // The number 1 stands where a logical is expected, and must have no effect.
  const rt::Value not_logical = Structure("SELECT * FROM kinds", false, 1);
  // Fatal on a mismatch, because the loop below indexes the descriptors by case number.
  ASSERT_EQ(plain.items().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].ddl);
    // Runtime arrays count from 1 and the case table from 0, hence i + 1.
    const rt::Value& d = plain.at(i + 1);
    ASSERT_EQ(d.items().size(), 9u);
    EXPECT_EQ(d.at(kColType).AsInt(), cases[i].type);
    EXPECT_EQ(d.at(kColLetter).AsString(), cases[i].plain);
    EXPECT_EQ(logical.at(i + 1).at(kColLetter).AsString(), cases[i].logical);
    EXPECT_EQ(not_logical.at(i + 1).at(kColLetter).AsString(), cases[i].plain)
        << "the logical option counts only as a logical";
  }
  // A bare NULL has type 6 in the protocol, which the letter test above maps to 'U'.
  EXPECT_EQ(Structure("SELECT NULL").at(1).at(kColLetter).AsString(), "U");
}

TEST_P(ResultStructureTest, IntAndVarcharOfOneTable) {
  Run("CREATE OR REPLACE TABLE people (id INT NOT NULL, name VARCHAR(20))");
  Run("INSERT INTO people VALUES (7, 'Ann'), (12345, 'Bartholomew')");
  const rt::Value s = Structure("SELECT id, name FROM people");
  ASSERT_EQ(s.items().size(), 2u);
  const rt::Value& id = s.at(1);
  EXPECT_EQ(id.at(kColName).AsString(), "id");
  EXPECT_EQ(id.at(kColTable).AsString(), "people");
  EXPECT_EQ(id.at(kColDefault).AsString(), "");
  EXPECT_EQ(id.at(kColType).AsInt(), 3);
  // The display width of a signed INT: ten digits and a sign. The next value is the widest one
  // actually in the result, "12345", so 5.
  EXPECT_EQ(id.at(kColLength).AsInt(), 11);
  EXPECT_EQ(id.at(kColMaxLength).AsInt(), 5);
  // The lowest flag bit means NOT NULL. It is masked out because the server may set other bits
  // beside it.
  EXPECT_EQ(id.at(kColFlags).AsInt() & 1, 1) << "NOT NULL";
  EXPECT_EQ(id.at(kColDecimals).AsInt(), 0);
  EXPECT_EQ(id.at(kColLetter).AsString(), "N");
  const rt::Value& name = s.at(2);
  EXPECT_EQ(name.at(kColTable).AsString(), "people");
  EXPECT_EQ(name.at(kColDefault).AsString(), "");
  EXPECT_EQ(name.at(kColType).AsInt(), 253);
  EXPECT_EQ(name.at(kColLength).AsInt(), 20);
  // "Bartholomew" has 11 characters; the declared 20 is reported separately as the length.
  EXPECT_EQ(name.at(kColMaxLength).AsInt(), 11);
  EXPECT_EQ(name.at(kColLetter).AsString(), "C");
}

TEST_P(ResultStructureTest, MixedCaseAliases) {
  Run("CREATE OR REPLACE TABLE Shop (Item INT)");
  // Both the table and the column are aliased, so the descriptor must show the aliases and not
  // Shop or Item.
  const std::string aliased = "SELECT MyShop.Item AS TheItem FROM Shop AS MyShop";
  const rt::Value lower = Structure(aliased);
  EXPECT_EQ(lower.at(1).at(kColName).AsString(), "theitem");
  EXPECT_EQ(lower.at(1).at(kColTable).AsString(), "myshop");
  const rt::Value kept = Structure(aliased, true);
  EXPECT_EQ(kept.at(1).at(kColName).AsString(), "theitem") << "names are always lowered";
  EXPECT_EQ(kept.at(1).at(kColTable).AsString(), "MyShop");
}

// The client library reports a VARCHAR(40) in utf8mb4 as 160 bytes wide; text widths are
// characters, binary widths bytes.
TEST_P(ResultStructureTest, TextWidthsInCharactersBinaryInBytes) {
  Run("CREATE OR REPLACE TABLE wide (t VARCHAR(40) CHARACTER SET utf8mb4, b VARBINARY(40))");
  // In column t the longest value depends on the unit: the Japanese text has 8 characters in 24
  // bytes, the French one 12 in 15. Counting characters therefore gives 12, where bytes would give
  // 24. In column b the byte counts are 15, 9 and 2. The NULL row adds nothing to either.
  Run("INSERT INTO wide VALUES ('Crème brûlée', 'Crème brûlée'), ('日本語のテキスト', '日本語'),"
      " ('plain ascii', 'ab'), (NULL, NULL)");
  const rt::Value s = Structure("SELECT t, b FROM wide");
  EXPECT_EQ(s.at(1).at(kColLength).AsInt(), 40);
  EXPECT_EQ(s.at(1).at(kColMaxLength).AsInt(), 12) << "Crème brûlée: 12 characters, 15 bytes";
  EXPECT_EQ(s.at(2).at(kColLength).AsInt(), 40);
  EXPECT_EQ(s.at(2).at(kColMaxLength).AsInt(), 15) << "bytes";

  // The walk that counts characters leaves the row cursor alone.
  const rt::Value r = Query("SELECT t FROM wide");
  // Offsets count from 0, so this selects the second row. The fetch after the structure call must
  // still return that row; a cursor moved by the walk would give another row or NILs.
  MYSQLDATASEEK(r, 1);
  MYSQLRESULTSTRUCTURE(r);
  EXPECT_EQ(MYSQLFETCHROW(r).at(1).AsString(), "日本語のテキスト");
  EXPECT_EQ(MYSQLRESULTSTRUCTURE(r).at(1).at(kColMaxLength).AsInt(), 12)
      << "a second call reads the fields again";
}

// A SET NAMES sent as a statement (as dump scripts begin) changes the set the server sends
// texts in, not the one the client library was given: CHAR(10) came out 7 wide after
// SET NAMES utf8 and 2 after SET NAMES latin1.
TEST_P(ResultStructureTest, WidthsFollowEachColumnsCharacterSet) {
  Run("CREATE OR REPLACE TABLE names (c CHAR(10) CHARACTER SET utf8mb4)");
  // "Crème brûl" has 10 characters, sent as 12 bytes in utf8 and 10 in latin1. The expected width
  // is 10 for every set, so neither a raw byte count nor a fixed number of bytes per character
  // would do.
  Run("INSERT INTO names VALUES ('Crème brûl'), ('ab')");
  for (const char* set : {"utf8", "latin1", "utf8mb4"}) {
    SCOPED_TRACE(set);
    // The setting lasts for the connection, so each pass replaces the one before, and the query
    // must come after it.
    Run(std::string("SET NAMES ") + set);
    const rt::Value s = Structure("SELECT c FROM names");
    EXPECT_EQ(s.at(1).at(kColLength).AsInt(), 10);
    EXPECT_EQ(s.at(1).at(kColMaxLength).AsInt(), 10);
  }
}

TEST_P(ResultStructureTest, NoResultGivesAnEmptyArray) {
  // A handle that is no result gives an empty array rather than NIL, so a caller can loop over it
  // without a check.
  EXPECT_TRUE(MYSQLRESULTSTRUCTURE(0).IsArray());
  EXPECT_EQ(MYSQLRESULTSTRUCTURE(0).items().size(), 0u);
  EXPECT_EQ(MYSQLRESULTSTRUCTURE(h()).items().size(), 0u) << "a connection handle";
}

TALVERN_BOTH_SERVERS(ResultStructureTest);

}  // namespace
}  // namespace talvern
