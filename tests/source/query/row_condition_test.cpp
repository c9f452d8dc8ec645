// Row conditions against both servers: on a table without keys, Save and Delete through the
// all-columns condition change exactly the loaded row, never a decoy that differs from it in
// one respect the row hashes cannot show (NULL or "", letter case, blanks, zero dates, printed
// floating-point values, ...). The decoy comes first in the table, so a condition that also
// matched it would change the decoy (LIMIT 1 takes the first row found).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/query/ttalvernqry.h"
#include "source/query/ttalvernrow.h"
#include "tests/source/query/edit_fixture.h"

namespace talvern::testing {
namespace {

struct Case {
  const char* id;
  const char* column;  // the definition of column v
  const char* decoy;   // SQL literals
  const char* target;
};

const Case kCases[] = {
    {"1 null text", "VARCHAR(9) NULL", "''", "NULL"},
    {"2 empty text", "VARCHAR(9) NULL", "NULL", "''"},
    {"3 not null empty text", "VARCHAR(9) NOT NULL", "' '", "''"},
    {"4 letter case", "VARCHAR(9)", "'ann'", "'Ann'"},
    {"5 trailing blank", "VARCHAR(9)", "'Ann'", "'Ann '"},
    {"6 no trailing blank", "VARCHAR(9)", "'Ann '", "'Ann'"},
    {"7 leading blank", "VARCHAR(9)", "'Ann'", "' Ann'"},
    {"8 accent", "VARCHAR(9)", "'e'", "'é'"},
    {"9 latin1 column", "VARCHAR(9) CHARACTER SET latin1", "'É'", "'é'"},
    {"10 binary column", "VARBINARY(9)", "'ab'", "'Ab'"},
    {"11 escapes", "VARCHAR(20)", "'x'", "'it''s \\\\ \\0 fine'"},
    {"12 char column", "CHAR(5)", "'a'", "'A'"},
    {"13 memo", "TEXT", "'memo'", "'Memo '"},
    {"14 blob", "BLOB", "'ab'", "x'FF00C3'"},
    {"15 zero date", "DATE NULL", "NULL", "'0000-00-00'"},
    {"16 null date", "DATE NULL", "'0000-00-00'", "NULL"},
    {"17 date", "DATE", "'2010-09-23'", "'2010-09-22'"},
    {"18 part zero date", "DATE", "'0000-00-00'", "'2010-00-00'"},
    {"19 not null date", "DATE NOT NULL", "'2010-09-23'", "'0000-00-00'"},
    {"20 timestamp", "TIMESTAMP NULL", "'2010-01-01 10:00:01'", "'2010-01-01 10:00:00'"},
    {"21 zero timestamp", "TIMESTAMP NULL", "NULL", "'0000-00-00 00:00:00'"},
    {"22 datetime", "DATETIME(3) NULL", "NULL", "'2010-01-01 10:00:00.125'"},
    {"23 time", "TIME", "'10:00:00'", "'-838:59:59'"},
    {"24 float", "FLOAT", "1.5", "1.23456789"},
    {"25 double", "DOUBLE", "0.5", "0.1e0 + 0.2e0"},
    {"26 fixed double", "DOUBLE(9,2)", "3.1", "3.14159"},
    {"27 decimal", "DECIMAL(30,10)", "12345678901234567890.1234567891",
     "12345678901234567890.1234567890"},
    {"28 bigint", "BIGINT UNSIGNED", "18446744073709551614", "18446744073709551615"},
    {"29 logical 2", "TINYINT(1)", "1", "2"},
    {"30 not null int", "INT NOT NULL", "1", "0"},
    {"31 enum", "ENUM('a','b') NULL", "NULL", "'b'"},
    {"32 bit", "BIT(12)", "b'101010101011'", "b'101010101010'"},
    {"33 year", "YEAR", "2021", "2020"},
    {"34 fixed float", "FLOAT(7,3)", "1.5", "1.2345"},
    // A binary collation is flagged as binary data is, yet ignores trailing blanks.
    {"35 binary collation", "VARCHAR(9) COLLATE utf8mb4_bin", "'Ann'", "'Ann '"},
    {"36 binary collation, no blank", "VARCHAR(9) COLLATE utf8mb4_bin", "'Ann '", "'Ann'"},
    {"37 latin1 binary collation", "VARCHAR(9) CHARACTER SET latin1 COLLATE latin1_bin", "'é'",
     "'é '"},
    {"38 binary trailing blank", "VARBINARY(9)", "'ab'", "'ab '"},
};

class RowConditionTest : public EditTest {
 protected:
  // What tells the two rows apart, in table order.
  std::vector<std::string> Witnesses() {
    std::vector<std::string> out;
    const char* sql = "SELECT CONCAT_WS('/', HEX(v), HEX(CAST(v AS CHAR)), v IS NULL, n) FROM c";
    for (auto& row : Rows(sql)) out.push_back(row[0]);
    return out;
  }
};

TEST_P(RowConditionTest, SaveAndDeleteChangeExactlyTheLoadedRow) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(srv_->SqlQuery(std::string("CREATE TABLE c (v ") + c.column + ", n INT)"));
    ASSERT_TRUE(srv_->SqlQuery(std::string("INSERT INTO c VALUES (") + c.decoy + ", 0), (" +
                               c.target + ", 0)"));
    const std::vector<std::string> before = Witnesses();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_NE(before[0], before[1]);
    auto q = Open("SELECT * FROM c");
    q->GoTo(2);
    q->FieldPut("n", 1);
    RecordStatements();
    EXPECT_EQ(q->Save().AsBool(), true);
    EXPECT_TRUE(TakeErrors().empty());
    // The target is the row with n = 1 now, the decoy unchanged.
    std::vector<std::string> after = Witnesses();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1].substr(0, after[1].size() - 1), before[1].substr(0, before[1].size() - 1));
    EXPECT_EQ(after[1].back(), '1') << (sent_.empty() ? "" : sent_[0]);

    ASSERT_TRUE(srv_->SqlQuery("UPDATE c SET n = 0"));
    q->LoadQuery();
    q->GoTo(2);
    EXPECT_TRUE(q->Delete());
    EXPECT_EQ(Witnesses(), std::vector<std::string>{before[0]});
    ASSERT_TRUE(srv_->SqlQuery("DROP TABLE c"));
  }
}

// The row object carries what identifies its row: the cells it was made from, saved after
// the query moved to the decoy.
TEST_P(RowConditionTest, RowObjectCarriesItsRow) {
  for (const char* id : {"2 empty text", "15 zero date", "24 float", "29 logical 2"}) {
    const Case* c = nullptr;
    for (const Case& k : kCases)
      if (std::string(k.id) == id) c = &k;
    ASSERT_TRUE(c);
    SCOPED_TRACE(c->id);
    ASSERT_TRUE(srv_->SqlQuery(std::string("CREATE TABLE c (v ") + c->column + ", n INT)"));
    ASSERT_TRUE(srv_->SqlQuery(std::string("INSERT INTO c VALUES (") + c->decoy + ", 0), (" +
                               c->target + ", 0)"));
    const std::vector<std::string> before = Witnesses();
    auto q = Open("SELECT * FROM c");
    rt::Ref<TTalvernRow> row = q->GetRowObj(2);
    q->GoTop();
    rt::Send(rt::Value(row), "_n", 1);
    EXPECT_EQ(q->Save().AsBool(), true);
    std::vector<std::string> after = Witnesses();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1].back(), '1');
    ASSERT_TRUE(srv_->SqlQuery("DROP TABLE c"));
  }
}

// Stored text is escaped for the connection's mode: under NO_BACKSLASH_ESCAPES a backslash
// before a quote would end the literal and run the rest of the text as SQL.
TEST_P(RowConditionTest, StoredTextCannotRewriteTheCondition) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE c (v VARCHAR(40), n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO c VALUES ('other', 0), ('a\\'' OR 1=1 -- x', 0)"));
  auto q = Open("SELECT * FROM c");
  q->GoTo(2);
  q->FieldPut("n", 1);
  EXPECT_EQ(q->Save().AsBool(), true);
  EXPECT_EQ(Rows("SELECT v, n FROM c"),
            (std::vector<std::vector<std::string>>{{"other", "0"}, {"a\\' OR 1=1 -- x", "1"}}));
  q->LoadQuery();
  q->GoTo(2);
  EXPECT_TRUE(q->Delete());
  EXPECT_EQ(Rows("SELECT v FROM c"), (std::vector<std::vector<std::string>>{{"other"}}));
  EXPECT_TRUE(TakeErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RowConditionTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
