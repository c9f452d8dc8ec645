// The searches (Find, Locate, Seek) against the server's own answer: for every probe over a
// table of collations, the row found is the first row the server's WHERE c = literal finds.
// Also ENUM columns, which sort by position, and keys that are empty, NIL or the text NULL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/bridge/escape.h"
#include "source/common/sql_text.h"
#include "source/query/ttalvernqry.h"
#include "tests/source/query/query_fixture.h"

namespace talvern::testing {
namespace {

using SearchTest = QueryTest;

// The id of the row a search found, or 0.
std::int64_t IdAt(TTalvernQry& q, std::int64_t row) {
  if (row == 0) return 0;
  q.GoTo(row);
  return q.FieldGet("id").AsInt();
}

TEST_P(SearchTest, EveryProbeFindsWhatTheServersEqualityFinds) {
  // The README's limit of the client-only build: without the server's collations, text past
  // ASCII and the _ci folds of "ß" and "ss" compare by their bytes.
  if (!kEmbeddedBuild) GTEST_SKIP() << "Connector/C has no collations";
  const char* const kCollations[] = {
      "CHARACTER SET utf8mb4 COLLATE utf8mb4_bin",
      "CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
      "CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci",
      "CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci",
      "CHARACTER SET latin1 COLLATE latin1_swedish_ci",
      "CHARACTER SET ascii COLLATE ascii_bin",
  };
  const char* const kValues[] = {"ann", "ANN", "Ann", "s",  "ss", "ß", "a",  "å",   "A",
                                 "e",   "é",   "E",   "a ", "",   "z", "aa", "NULL"};
  const char* const kProbes[] = {"ann", "ANN", "Ann", "s", "ss", "SS", "ß", "a", "å",  "Å",
                                 "A",   "e",   "é",   "E", "É",  "a ", "",  "z", "zz", "NULL"};
  const sql::Dialect dialect = DialectOf(srv_->hMysql);
  int compared = 0;
  for (const char* collation : kCollations) {
    SCOPED_TRACE(collation);
    ASSERT_TRUE(srv_->SqlQuery("DROP TABLE IF EXISTS coll"));
    ASSERT_TRUE(srv_->SqlQuery(std::string("CREATE TABLE coll (id INT PRIMARY KEY, c VARCHAR(10) ") +
                               collation + " NULL)"));
    int id = 0;
    // IGNORE: an ascii column takes 'ß' as '?' rather than refusing it.
    for (const char* v : kValues)
      ASSERT_TRUE(srv_->SqlQuery("INSERT IGNORE INTO coll VALUES (" + std::to_string(++id) +
                                 ", " + sql::Text(v, dialect) + ")"));
    ASSERT_TRUE(srv_->SqlQuery("INSERT INTO coll VALUES (" + std::to_string(++id) + ", NULL)"));

    auto by_id = Open("SELECT id, c FROM coll ORDER BY id");
    auto sorted = Open("SELECT id, c FROM coll ORDER BY c, id");
    for (const char* probe : kProbes) {
      const std::string literal = sql::Text(probe, dialect);
      const std::string first = One("SELECT MIN(id) FROM coll WHERE c = " + literal);
      if (first == "<none>") {
        // The server refuses the comparison ('ß' is no ascii: an illegal mix of collations).
        EXPECT_EQ(TakeErrors().size(), 1u);
        continue;
      }
      const std::int64_t want = first.empty() ? 0 : std::stoll(first);
      const std::string trace = std::string("probe '") + probe + "'";
      EXPECT_EQ(IdAt(*by_id, by_id->Find(rt::ArrayOf(probe), rt::ArrayOf("c"))), want) << trace;
      EXPECT_EQ(IdAt(*sorted, sorted->Seek(probe, "c")), want) << trace << " Seek";
      EXPECT_EQ(IdAt(*sorted, sorted->Locate(rt::ArrayOf(probe), rt::ArrayOf("c"))), want)
          << trace << " Locate";
      compared += 3;
    }
    EXPECT_TRUE(TakeErrors().empty());
  }
  EXPECT_GE(compared, 3 * 6 * 18);
}

// ORDER BY sorts an ENUM by the position of its values: a halving search over such rows
// compares positions too (by text it missed 'z' between 'b' and 'a').
TEST_P(SearchTest, AnEnumIsSoughtByThePositionOfItsValues) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE en (id INT PRIMARY KEY, v ENUM('b','z','a') NULL)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO en VALUES (1, 'a'), (2, 'z'), (3, 'b'), (4, NULL), (5, 'z'), (6, 'a')"));
  auto q = Open("SELECT id, v FROM en ORDER BY v, id");
  for (const char* key : {"b", "z", "a", "Z", "x", ""}) {
    const std::string first = One(std::string("SELECT MIN(id) FROM en WHERE v = '") + key + "'");
    const std::int64_t want = first.empty() ? 0 : std::stoll(first);
    EXPECT_EQ(IdAt(*q, q->Seek(key, "v")), want) << key;
    EXPECT_EQ(IdAt(*q, q->Locate(rt::ArrayOf(key), rt::ArrayOf("v"))), want) << key;
    EXPECT_EQ(IdAt(*q, q->Find(rt::ArrayOf(key), rt::ArrayOf("v"))), want) << key;
  }
}

// An empty key is the empty text, not NULL: it finds the row holding '', not the NULL row nor
// the row holding the text 'NULL'; a NIL key finds nothing, and a NULL cell equals no key.
TEST_P(SearchTest, EmptyAndNilKeysAreNoNull) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE nu (id INT PRIMARY KEY, c VARCHAR(9) NULL, n INT NULL)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO nu VALUES (1, NULL, NULL), (2, 'NULL', 5), (3, '', 0), (4, 'x', 7)"));
  auto q = Open("SELECT * FROM nu ORDER BY id");
  EXPECT_EQ(IdAt(*q, q->Find(rt::ArrayOf(""), rt::ArrayOf("c"))), 3);
  EXPECT_EQ(IdAt(*q, q->Find(rt::ArrayOf("NULL"), rt::ArrayOf("c"))), 2);
  EXPECT_EQ(q->Find(rt::ArrayOf(rt::Value()), rt::ArrayOf("c")), 0);
  EXPECT_EQ(IdAt(*q, q->Find(rt::ArrayOf(0), rt::ArrayOf("n"))), 3);
  auto sorted = Open("SELECT * FROM nu ORDER BY c, id");
  EXPECT_EQ(IdAt(*sorted, sorted->Seek("", "c")), 3);
  EXPECT_EQ(sorted->Seek(rt::Value(), "c"), 0);
  EXPECT_EQ(IdAt(*sorted, sorted->Seek("NULL", "c")), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SearchTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
