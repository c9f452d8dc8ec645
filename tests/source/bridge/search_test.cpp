// MYSEEK2, MYLOCATE and MYFIND over stored rows.
#include "source/bridge/search.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>

#include "runtime/core/array.h"
#include "source/bridge/client_faults.h"
#include "source/bridge/escape.h"
#include "source/bridge/result.h"
#include "tests/source/bridge/bridge_servers.h"

namespace talvern {
namespace {

using Cell = std::optional<std::string>;  // nullopt: SQL NULL

class SearchTest : public testing::BridgeTest {
 protected:
  // A result of rows in the given order; each row's cells go to columns 1, 2, ...
  rt::Value Rows(const std::vector<std::vector<Cell>>& rows) {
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
      {"15 NULL reads as empty", {std::nullopt, "", "a", "b"}, "", {}, {}, {}, 1},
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
  EXPECT_EQ(MYSEEK2(r, 1, "a").AsInt(), 1);
}

TEST_P(SearchTest, Seek2ReadsAboutLog2Rows) {
  const rt::Value r = Query("SELECT LPAD(seq, 6, '0') FROM seq_1_to_100000 ORDER BY seq");
  const std::uint64_t before = TEST_SearchRowReads();
  EXPECT_EQ(MYSEEK2(r, 1, "077777").AsInt(), 77777);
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
      {"5 NULL reads as empty", rt::ArrayOf(1, 2), rt::ArrayOf("c", ""), {}, {}, 5, 5},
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
  EXPECT_EQ(MYFIND(r, rt::ArrayOf(3, 2), rt::ArrayOf("y", "x"), 1, 2).AsInt(), 0);
  EXPECT_EQ(MYFIND(0, rt::ArrayOf(1), rt::ArrayOf("1")).AsInt(), 0);
  const rt::Value one = Rows({{"k", "v"}});
  EXPECT_EQ(MYLOCATE(one, rt::ArrayOf(1, 2), rt::ArrayOf("k", "v")).AsInt(), 1);
}

// The comparison is the C runtime's collation: under a German locale "ä" sorts before "b",
// in byte order after it, and a halving search follows whichever is in force.
TEST_P(SearchTest, ComparesByTheCurrentCollation) {
  const rt::Value r = Column({"a", "ä", "b"});
  EXPECT_EQ(MYSEEK2(r, 1, "b").AsInt(), 0) << "byte order: the rows are not ascending";
  const std::string saved = std::setlocale(LC_COLLATE, nullptr);
  ASSERT_NE(std::setlocale(LC_COLLATE, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 missing";
  EXPECT_EQ(MYSEEK2(r, 1, "b").AsInt(), 3);
  EXPECT_EQ(MYLOCATE(r, rt::ArrayOf(1), rt::ArrayOf("b")).AsInt(), 3);
  // Zero bytes inside compared texts: segments compare in turn.
  const rt::Value z = Column({std::string("a\0a", 3), std::string("a\0b", 3)});
  EXPECT_EQ(MYSEEK2(z, 1, std::string("a\0b", 3)).AsInt(), 2);
  EXPECT_EQ(MYFIND(z, rt::ArrayOf(1), rt::ArrayOf(std::string("a"))).AsInt(), 0);
  std::setlocale(LC_COLLATE, saved.c_str());
}

TALVERN_BOTH_SERVERS(SearchTest);

}  // namespace
}  // namespace talvern
