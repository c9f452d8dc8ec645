// MYSEEK2, MYLOCATE and MYFIND over stored rows.
#include "source/bridge/search.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <random>

#include "runtime/core/array.h"
#include "source/bridge/client_faults.h"
#include "source/bridge/escape.h"
#include "source/bridge/internal/cell_order.h"
#include "source/bridge/result.h"
#include "source/bridge/stored_result.h"
#include "tests/source/bridge/bridge_servers.h"
#include "tests/support/test_servers.h"

namespace talvern {
namespace {

using Cell = std::optional<std::string>;  // nullopt: SQL NULL

// Writes rows to a live server, searches the stored results and compares the 1-based row number
// returned, where 0 means no match. Rows fills the table words and returns the result of reading
// it in the given order; Column does so for a single column. Each call replaces words, so a test
// that queries the table itself must do so before the next call. MYSEEK2 halves the rows and
// depends on ascending order, while MYFIND is also tried on unordered ones.
class SearchTest : public testing::BridgeTest {
 protected:
  // A result of rows in the given order; each row's cells go to columns 1, 2, ...
  rt::Value Rows(const std::vector<std::vector<Cell>>& rows) {
    // With no rows the table still gets column c0, so the query stays valid and returns an empty
    // result. Otherwise the first row sets the width, and a later row with another number of cells
    // fails its INSERT.
    const std::size_t width = rows.empty() ? 1 : rows[0].size();
    std::string ddl = "CREATE OR REPLACE TABLE words (id INT";
    for (std::size_t c = 0; c < width; ++c) ddl += ", c" + std::to_string(c) + " VARCHAR(600)";
    Run(ddl + ")");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string sql = "INSERT INTO words VALUES (" + std::to_string(i);
      for (const Cell& cell : rows[i])
        sql += cell ? ", '" + VAL2ESCAPE(*cell).AsString() + "'" : std::string(", NULL");
      Run(sql + ")");
    }
    // id only restores the given order and stays out of the select list, so c0 is column 1 of the
    // result.
    std::string select = "SELECT c0";
    for (std::size_t c = 1; c < width; ++c) select += ", c" + std::to_string(c);
    return Query(select + " FROM words ORDER BY id");
  }
  rt::Value Column(std::vector<Cell> cells) {
    std::vector<std::vector<Cell>> rows;
    for (Cell& c : cells) rows.push_back({std::move(c)});
    return Rows(rows);
  }
};

TEST_P(SearchTest, Seek2Cases) {
  struct Case {
    const char* id;
    std::vector<Cell> rows;
    rt::Value key, start, end, soft;
    int want;
  };
  const std::string x300(300, 'x');
  const Case cases[] = {
      {"1 banana", {"apple", "banana", "cherry"}, "banana", {}, {}, {}, 2},
      {"2 apricot", {"apple", "banana", "cherry"}, "apricot", {}, {}, {}, 0},
      {"3 soft BAN", {"apple", "banana", "cherry"}, "BAN", {}, {}, true, 2},
      {"4 exact BAN", {"apple", "banana", "cherry"}, "BAN", {}, {}, false, 0},
      {"5 first of equals", {"a", "b", "b", "b", "c"}, "b", {}, {}, {}, 2},
      {"6 start 3, a", {"a", "b", "c"}, "a", 3, {}, {}, 0},
      {"7 start 3, c", {"a", "b", "c"}, "c", 3, {}, {}, 3},
      {"8 first row", {"a", "b", "c"}, "a", {}, {}, {}, 1},
      {"9 last row", {"a", "b", "c", "d"}, "d", {}, {}, {}, 4},
      {"10 end cuts", {"a", "b", "c", "d"}, "d", {}, 3, {}, 0},
      {"11 end past the rows", {"a", "b", "c"}, "c", {}, 99, {}, 3},
      {"12 start past the rows", {"a", "b", "c"}, "c", 9, {}, {}, 0},
      {"13 soft case-blind", {"Apple", "banana", "Cherry"}, "cHE", {}, {}, true, 3},
      {"14 soft key longer than value", {"ab", "abc"}, "abcd", {}, {}, true, 0},
      // A NULL sorts first and equals no key, not even "" ('' = NULL finds no row).
      {"15 NULL is no empty text", {std::nullopt, "", "a", "b"}, "", {}, {}, {}, 2},
      {"16 after a NULL", {std::nullopt, "a", "b"}, "b", {}, {}, {}, 3},
      // Beyond 256 bytes, where a fixed work area would have cut value and key.
      {"17 long exact", {x300 + "a", x300 + "b", x300 + "c"}, x300 + "b", {}, {}, {}, 2},
      {"18 long missing", {x300 + "a", x300 + "c"}, x300 + "b", {}, {}, {}, 0},
      {"19 long soft", {x300 + "a", x300 + "b"}, std::string(300, 'X') + "B", {}, {}, true, 2},
      {"20 long soft prefix", {x300 + "a", x300 + "b", x300 + "c"}, x300, {}, {}, true, 1},
      {"21 empty result", {}, "a", {}, {}, {}, 0},
      {"22 single row", {"only"}, "only", {}, {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const rt::Value r = Column(c.rows);
    EXPECT_EQ(MYSEEK2(r, 1, c.key, c.start, c.end, c.soft).AsInt(), c.want);
  }
}

TEST_P(SearchTest, Seek2WithNoResultOrColumn) {
  const rt::Value r = Column({"a"});
  EXPECT_EQ(MYSEEK2(0, 1, "a").AsInt(), 0);
  EXPECT_EQ(MYSEEK2(h(), 1, "a").AsInt(), 0) << "a connection handle";
  EXPECT_EQ(MYSEEK2(r, 0, "a").AsInt(), 0);
  EXPECT_EQ(MYSEEK2(r, 2, "a").AsInt(), 0);
  // The same result and key do match in column 1, so the zeros above come from the bad handle or
  // column.
  EXPECT_EQ(MYSEEK2(r, 1, "a").AsInt(), 1);
}

TEST_P(SearchTest, Seek2ReadsAboutLog2Rows) {
  // Padding to six digits makes text order the same as number order, so each row's number equals
  // its seq.
  const rt::Value r = Query("SELECT LPAD(seq, 6, '0') FROM seq_1_to_100000 ORDER BY seq");
  const std::uint64_t before = TEST_SearchRowReads();
  EXPECT_EQ(MYSEEK2(r, 1, "077777").AsInt(), 77777);
  // Halving 100000 rows takes at most 17 probes, since 2^17 is 131072; the other three leave room
  // for finding the first equal row.
  EXPECT_LE(TEST_SearchRowReads() - before, 20u);
  // The row cursor stands behind the last row read: the step down's probe of the row before.
  EXPECT_EQ(MYSQLFETCHROW(r).at(1).AsString(), "077777");
}

TEST_P(SearchTest, LocateAndFindCases) {
  // Ascending by columns 1 and 2 together; column 3 in no order.
  const rt::Value r = Rows({{"a", "1", "x"},
                            {"a", "2", "z"},
                            {"b", "1", "y"},
                            {"b", "2", "x"},
                            {"c", std::nullopt, "y"}});
  struct Case {
    const char* id;
    rt::Value columns, values, start, end;
    int locate, find;
  };
  const Case cases[] = {
      {"1 both columns", rt::ArrayOf(1, 2), rt::ArrayOf("b", "1"), {}, {}, 3, 3},
      {"2 first column", rt::ArrayOf(1), rt::ArrayOf("a"), {}, {}, 1, 1},
      {"3 missing", rt::ArrayOf(1, 2), rt::ArrayOf("b", "3"), {}, {}, 0, 0},
      {"4 last", rt::ArrayOf(1, 2), rt::ArrayOf("b", "2"), {}, {}, 4, 4},
      {"5 NULL is no empty text", rt::ArrayOf(1, 2), rt::ArrayOf("c", ""), {}, {}, 0, 0},
      {"6 within a range", rt::ArrayOf(1), rt::ArrayOf("b"), 4, {}, 4, 4},
      {"7 range ends before", rt::ArrayOf(1), rt::ArrayOf("c"), {}, 4, 0, 0},
      {"8 lists of different length", rt::ArrayOf(1, 2), rt::ArrayOf("a"), {}, {}, 0, 0},
      {"9 empty lists", rt::NewArray(0), rt::NewArray(0), {}, {}, 0, 0},
      {"10 column out of range", rt::ArrayOf(4), rt::ArrayOf("x"), {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(MYLOCATE(r, c.columns, c.values, c.start, c.end).AsInt(), c.locate);
    EXPECT_EQ(MYFIND(r, c.columns, c.values, c.start, c.end).AsInt(), c.find);
  }
}

TEST_P(SearchTest, FindNeedsNoOrder) {
  const rt::Value r =
      Rows({{"1", "q", "y"}, {"2", "x", "z"}, {"3", "x", "y"}, {"4", "a", "a"}, {"5", "x", "y"}});
  EXPECT_EQ(MYFIND(r, rt::ArrayOf(2, 3), rt::ArrayOf("x", "y")).AsInt(), 3);
  EXPECT_EQ(MYFIND(r, rt::ArrayOf(2, 3), rt::ArrayOf("x", "y"), 4).AsInt(), 5)
      << "start 4 skips rows 1 to 3";
  // Swapping columns and values together asks for the same rows; the answer is 0 because the range
  // 1 to 2 ends before the first match in row 3.
  EXPECT_EQ(MYFIND(r, rt::ArrayOf(3, 2), rt::ArrayOf("y", "x"), 1, 2).AsInt(), 0);
  EXPECT_EQ(MYFIND(0, rt::ArrayOf(1), rt::ArrayOf("1")).AsInt(), 0);
  const rt::Value one = Rows({{"k", "v"}});
  EXPECT_EQ(MYLOCATE(one, rt::ArrayOf(1, 2), rt::ArrayOf("k", "v")).AsInt(), 1);
}

// A cell compares with its key by the rule the server sorted its column by, so rows of a sorted
// result are found whatever the column's type (each of these once missed rows that exist).
TEST_P(SearchTest, ComparesByTheColumnsType) {
  struct Case {
    const char* id;
    const char* select;  // one column, in the server's order
    const char* key;
    int want;
  };
  const Case cases[] = {
      {"1 int 9", "SELECT seq FROM seq_1_to_200 ORDER BY 1", "9", 9},
      {"2 int 100", "SELECT seq FROM seq_1_to_200 ORDER BY 1", "100", 100},
      {"3 int as decimal text", "SELECT seq FROM seq_1_to_200 ORDER BY 1", "11.00", 11},
      {"4 int no number", "SELECT seq FROM seq_1_to_200 ORDER BY 1", "x", 0},
      {"5 negative", "SELECT CAST(seq AS SIGNED) - 100 FROM seq_1_to_200 ORDER BY 1", "-5", 95},
      {"6 minus zero", "SELECT CAST(seq AS SIGNED) - 100 FROM seq_1_to_200 ORDER BY 1", "-0", 100},
      {"7 decimal 2", "SELECT CAST(seq / 2 AS DECIMAL(8,2)) FROM seq_1_to_200 ORDER BY 1", "2", 4},
      {"8 decimal 1.5", "SELECT CAST(seq / 2 AS DECIMAL(8,2)) FROM seq_1_to_200 ORDER BY 1",
       "1.500", 3},
      {"9 decimal missing", "SELECT CAST(seq / 2 AS DECIMAL(8,2)) FROM seq_1_to_200 ORDER BY 1",
       "1.55", 0},
      {"10 wide decimal exact",
       "SELECT CAST(seq AS DECIMAL(40,20)) + 0.00000000000000000001 FROM seq_1_to_9 ORDER BY 1",
       "3.000000000000000000010", 3},
      {"10b wide decimal, no rounding",
       "SELECT CAST(seq AS DECIMAL(40,20)) + 0.00000000000000000001 FROM seq_1_to_9 ORDER BY 1",
       "3.00000000000000000002", 0},
      {"11 double in exponent form", "SELECT seq * 1e18 FROM seq_1_to_20 ORDER BY 1",
       "2000000000000000000", 2},
      {"12 NULL first", "SELECT IF(seq < 3, NULL, seq) FROM seq_1_to_10 ORDER BY 1", "3", 3},
      {"13 the key NULL finds no NULL", "SELECT IF(seq < 3, NULL, seq) FROM seq_1_to_10 ORDER BY 1",
       "NULL", 0},
      {"14 time past 99 hours",
       "SELECT SEC_TO_TIME((CAST(seq AS SIGNED) - 50) * 3600) FROM seq_1_to_200 ORDER BY 1", "100:00:00", 150},
      {"15 negative time", "SELECT SEC_TO_TIME((CAST(seq AS SIGNED) - 50) * 3600) FROM seq_1_to_200 ORDER BY 1",
       "-01:00:00", 49},
      {"16 time without a leading zero",
       "SELECT SEC_TO_TIME((CAST(seq AS SIGNED) - 50) * 3600) FROM seq_1_to_200 ORDER BY 1", "9:00:00", 59},
      {"17 date", "SELECT DATE('2000-01-01') + INTERVAL seq DAY FROM seq_1_to_200 ORDER BY 1",
       "2000-01-11", 10},
      {"18 case-blind collation",
       "SELECT CONCAT(IF(seq % 2, 'N', 'n'), LPAD(seq, 3, '0')) FROM seq_1_to_200 ORDER BY 1",
       "N004", 4},
      {"19 trailing blanks ignored",
       "SELECT CONCAT(IF(seq % 2, 'N', 'n'), LPAD(seq, 3, '0')) FROM seq_1_to_200 ORDER BY 1",
       "n007   ", 7},
      {"20 binary keeps bytes",
       "SELECT CAST(CONCAT(IF(seq % 2, 'N', 'n'), LPAD(seq, 3, '0')) AS BINARY) FROM "
       "seq_1_to_200 ORDER BY 1",
       "n007", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const rt::Value r = Query(c.select);
    EXPECT_EQ(MYSEEK2(r, 1, c.key).AsInt(), c.want);
    EXPECT_EQ(MYLOCATE(r, rt::ArrayOf(1), rt::ArrayOf(c.key)).AsInt(), c.want);
    EXPECT_EQ(MYFIND(r, rt::ArrayOf(1), rt::ArrayOf(c.key)).AsInt(), c.want);
  }
  // Soft: leading characters, as text under the column's collation.
  const rt::Value names = Query(
      "SELECT CONCAT(IF(seq % 2, 'N', 'n'), LPAD(seq, 3, '0')) FROM seq_1_to_200 ORDER BY 1");
  EXPECT_EQ(MYSEEK2(names, 1, "N01", {}, {}, true).AsInt(), 10);
}

// The shortcut for ASCII texts under utf8mb4_general_ci gives the collation's own answer.
TEST_P(SearchTest, AsciiShortcutAgreesWithTheCollation) {
  const rt::Value r = Query("SELECT _utf8mb4'x' COLLATE utf8mb4_general_ci");
  internal::CellOrder order = internal::CellOrder::Of(*FindStoredResult(r), 0);
  std::mt19937 random(7);
  const std::string alphabet = "aAbBzZ09 _[`{~\t\x01-";
  auto text = [&] {
    std::string t(random() % 5, ' ');
    for (char& c : t) c = alphabet[random() % alphabet.size()];
    return t;
  };
  for (int i = 0; i < 20000; ++i) {
    // Sorted keys share prefixes, which the shortcut skips eight bytes at a time.
    std::string common(random() % 20, ' ');
    for (char& c : common) c = alphabet[random() % alphabet.size()];
    const std::string a = common + text(), b = (i % 2 ? common : text()) + text();
    ASSERT_EQ(order.CompareAsText(a, b), order.TEST_CompareByCollation(a, b))
        << "'" << a << "' against '" << b << "'";
  }
  EXPECT_EQ(order.CompareAsText("Name00012345", "name00012346"), -1);
}

// Past ASCII the shortcut hands the comparison to the collation, which folds "é" and "É".
// Connector/C has no collations, so the client-only build compares such text by its bytes.
TEST_P(SearchTest, TextPastAsciiGoesToTheCollation) {
  if (!testing::kEmbeddedBuild)
    GTEST_SKIP() << "Connector/C has no collations: text past ASCII compares by its bytes";
  const rt::Value r = Query("SELECT _utf8mb4'x' COLLATE utf8mb4_general_ci");
  internal::CellOrder order = internal::CellOrder::Of(*FindStoredResult(r), 0);
  EXPECT_EQ(order.CompareAsText("abc\xC3\xA9", "ABC\xC3\x89"), 0) << "past ASCII: the collation";
  EXPECT_EQ(order.CompareAsText("abcdefgh\xC3\xA9", "ABCDEFGH\xC3\x89"), 0);
  EXPECT_EQ(order.CompareAsText("\xC3\xA9" "bcdefgh1", "\xC3\x89" "BCDEFGH1"), 0)
      << "equal words past ASCII: the collation too";
}

// Text cells compare under the column's collation, where "ä" sorts between "a" and "b".
// Connector/C has no collations, so the client-only build compares such text by its bytes.
TEST_P(SearchTest, ComparesTextCellsByTheColumnsCollation) {
  if (!testing::kEmbeddedBuild)
    GTEST_SKIP() << "Connector/C has no collations: text past ASCII compares by its bytes";
  Column({"a", "ä", "b"});
  const rt::Value text = Query("SELECT c0 FROM words ORDER BY id");
  EXPECT_EQ(MYSEEK2(text, 1, "b").AsInt(), 3) << "the column's collation: ascending";
}

// Binary cells compare by the C runtime's collation: under a German locale "ä" sorts before
// "b", in byte order after it, and a halving search follows whichever is in force.
TEST_P(SearchTest, ComparesBinaryCellsByTheCurrentCollation) {
  Column({"a", "ä", "b"});
  const rt::Value r = Query("SELECT CAST(c0 AS BINARY) FROM words ORDER BY id");
  EXPECT_EQ(MYSEEK2(r, 1, "b").AsInt(), 0) << "byte order: the rows are not ascending";
  const std::string saved = std::setlocale(LC_COLLATE, nullptr);
  ASSERT_NE(std::setlocale(LC_COLLATE, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 missing";
  EXPECT_EQ(MYSEEK2(r, 1, "b").AsInt(), 3);
  EXPECT_EQ(MYLOCATE(r, rt::ArrayOf(1), rt::ArrayOf("b")).AsInt(), 3);
  // Zero bytes inside compared texts: segments compare in turn.
  Column({std::string("a\0a", 3), std::string("a\0b", 3)});
  const rt::Value z = Query("SELECT CAST(c0 AS BINARY) FROM words ORDER BY id");
  EXPECT_EQ(MYSEEK2(z, 1, std::string("a\0b", 3)).AsInt(), 2);
  EXPECT_EQ(MYFIND(z, rt::ArrayOf(1), rt::ArrayOf(std::string("a"))).AsInt(), 0);
  std::setlocale(LC_COLLATE, saved.c_str());
}

TALVERN_BOTH_SERVERS(SearchTest);

}  // namespace
}  // namespace talvern
