// Stored results through the native functions: fetch, seek, row counts and lifetime.
#include "source/bridge/result.h"

#include <gtest/gtest.h>

#include "runtime/core/array.h"
#include "source/bridge/connection.h"
#include "source/bridge/embedded.h"
#include "tests/source/bridge/bridge_servers.h"
#include "tests/support/test_servers.h"

namespace talvern {
namespace {

using testing::BridgeTest;

class ResultTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only. Without this
    // check the statements below would run with no usable connection.
    if (IsSkipped() || HasFatalFailure()) return;
    Run("CREATE OR REPLACE TABLE five (id INT, a VARCHAR(10), b VARBINARY(10), c INT, d TEXT)");
    // Row 2 holds a zero byte inside a value and SQL NULLs.
    Run("INSERT INTO five VALUES (1, 'one', 'x', 10, 'first'), (2, '', 'a\\0b', NULL, NULL),"
        " (3, 'three', '', 30, 'last')");
    // The order is fixed because the tests identify rows by position.
    r_ = Query("SELECT * FROM five ORDER BY id");
  }

  // Shows NIL as "<nil>", which keeps a missing value apart from an SQL NULL, read as "".
  std::vector<std::string> Texts(const rt::Value& row) {
    std::vector<std::string> out;
    for (const rt::Value& v : row.items()) out.push_back(v.IsNil() ? "<nil>" : v.AsString());
    return out;
  }
  rt::Value r_;
};

TEST_P(ResultTest, FetchReadsEachRowThenNils) {
  EXPECT_EQ(MYSQLNUMROWS(r_).AsInt(), 3);
  using V = std::vector<std::string>;
  EXPECT_EQ(Texts(MYSQLFETCHROW(r_)), (V{"1", "one", "x", "10", "first"}));
  const rt::Value second = MYSQLFETCHROW(r_);
  EXPECT_EQ(Texts(second), (V{"2", "", std::string("a\0b", 3), "", ""}));
  EXPECT_TRUE(second.at(4).IsString()) << "NULL reads as \"\", not NIL";
  EXPECT_EQ(Texts(MYSQLFETCHROW(r_)), (V{"3", "three", "", "30", "last"}));
  // Past the last row the array keeps the result's five columns, all NIL.
  EXPECT_EQ(Texts(MYSQLFETCHROW(r_)), (V(5, "<nil>")));
  EXPECT_EQ(Texts(MYSQLFETCHROW(r_)), (V(5, "<nil>"))) << "and stays past the end";
}

TEST_P(ResultTest, ColumnCountGivenCutsOrPadsTheRow) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Texts(MYSQLFETCHROW(r_, 2)), (V{"1", "one"}));
  // The first five are row 2, its NULLs read as ""; the two columns beyond the table's width are
  // NIL.
  EXPECT_EQ(Texts(MYSQLFETCHROW(r_, 7)),
            (V{"2", "", std::string("a\0b", 3), "", "", "<nil>", "<nil>"}));
  // This fetch returns no columns but still consumes row 3, so the next one is already past the
  // end.
  EXPECT_EQ(MYSQLFETCHROW(r_, "2").items().size(), 0u) << "passed, but not a number: 0";
  EXPECT_EQ(Texts(MYSQLFETCHROW(r_, 2)), (V{"<nil>", "<nil>"})) << "three rows were read";
}

TEST_P(ResultTest, DataSeekPositionsAnyRow) {
  struct Case {
    rt::Value offset;
    const char* id;  // "" when the fetch finds no row
  };
  // Offset 1 appears twice because a fetch moves the cursor and the second seek must bring it
  // back. NIL counts as 0. 4294967298 is 2^32 + 2: only the low 32 bits count, leaving 2 and so
  // the row with id 3. Offsets 3 and -1 find no row.
  const Case cases[] = {{2, "3"}, {0, "1"}, {1, "2"},           {1, "2"},
                        {3, ""},  {-1, ""}, {rt::Value(), "1"}, {4294967298LL, "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset.IsNil() ? std::string("NIL") : std::to_string(c.offset.AsInt()));
    EXPECT_TRUE(MYSQLDATASEEK(r_, c.offset).IsNil());
    const rt::Value row = MYSQLFETCHROW(r_);
    if (*c.id) {
      EXPECT_EQ(row.at(1).AsString(), c.id);
    } else {
      EXPECT_TRUE(row.at(1).IsNil());
    }
  }
}

TEST_P(ResultTest, AResultOutlivesItsConnection) {
  // A second connection is opened so that closing it leaves the fixture's own h() untouched.
  rt::Value other;
  if (GetParam() == testing::ServerKind::kEmbedded) {
    other = MYSQLEMBEDDED(testing::BridgeDatabase(GetParam()));
  } else {
    const auto s = *testing::RemoteServer();
    other = MYSQLCONNECT(s.host, s.user, s.password, static_cast<int>(s.port), 0,
                         testing::BridgeDatabase(GetParam()));
  }
  ASSERT_EQ(MYSQLGETERRNO(other).AsInt(), 0) << MYSQLERROR(other).AsString();
  const rt::Value r(static_cast<long long>(testing::Select(other.AsInt(), "SELECT d FROM five")));
  MYSQLCLOSE(other);
  // The rows were stored on the client, so seeking and fetching need no connection any more.
  MYSQLDATASEEK(r, 2);
  EXPECT_EQ(MYSQLFETCHROW(r).at(1).AsString(), "last");
  EXPECT_EQ(MYSQLNUMROWS(r).AsInt(), 3);
  MYSQLFREERESULT(r);
  // Freed: the handle is stale now.
  EXPECT_EQ(MYSQLNUMROWS(r).AsInt(), 0);
  EXPECT_EQ(MYSQLFETCHROW(r).items().size(), 0u);
  // Even for a stale handle a given column count sets the size of the row.
  EXPECT_EQ(MYSQLFETCHROW(r, 3).items().size(), 3u);
  EXPECT_TRUE(MYSQLDATASEEK(r, 1).IsNil());
  EXPECT_TRUE(MYSQLFREERESULT(r).IsNil());
}

TEST_P(ResultTest, AConnectionHandleIsNoResult) {
  EXPECT_EQ(MYSQLNUMROWS(h()).AsInt(), 0);
  EXPECT_EQ(MYSQLFETCHROW(h()).items().size(), 0u);
  MYSQLFREERESULT(h());
  // A ping of 0 means the connection is still alive.
  EXPECT_EQ(MYSQLPING(h()).AsInt(), 0) << "freeing a connection handle as a result does nothing";
}

TALVERN_BOTH_SERVERS(ResultTest);

}  // namespace
}  // namespace talvern
