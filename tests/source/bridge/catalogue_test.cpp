// Listing databases, tables and columns.
#include "source/bridge/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "source/bridge/client_faults.h"
#include "source/bridge/connection.h"
#include "source/bridge/result.h"
#include "source/bridge/result_structure.h"
#include "tests/source/bridge/bridge_servers.h"

namespace talvern {
namespace {

using testing::BridgeTest;

// Checks the listing of databases, tables and columns on both servers against three known tables
// in a database made for each test. The fixture builds that database on the shared connection and
// afterwards drops it and returns the connection to its usual one. Name lists are sorted before
// comparison, so the order in which a server reports them does not matter.
std::vector<std::string> Sorted(const rt::Value& names) {
  std::vector<std::string> out;
  for (const rt::Value& v : names.items()) out.push_back(v.AsString());
  std::sort(out.begin(), out.end());
  return out;
}

class CatalogueTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function. Without this
    // check the statements below would run on handle 0.
    if (IsSkipped() || HasFatalFailure()) return;
    // A database of its own, so that other tests' tables do not show.
    db_ = testing::BridgeDatabase(GetParam()) + "_cat";
    Run("CREATE DATABASE IF NOT EXISTS " + db_);
    Run("USE " + db_);
    Run("CREATE OR REPLACE TABLE customers (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
        " name VARCHAR(30) NOT NULL DEFAULT 'nobody', city CHAR(20))");
    Run("CREATE OR REPLACE TABLE cust_notes (id INT)");
    Run("CREATE OR REPLACE TABLE orders (id INT)");
  }
  void TearDown() override {
    // The name is empty when SetUp stopped early. Dropping the current database leaves the
    // connection with none selected, hence the USE that follows.
    if (!db_.empty()) {
      Run("DROP DATABASE IF EXISTS " + db_);
      Run("USE " + testing::BridgeDatabase(GetParam()));
    }
    TEST_ClearClientFaults();
    BridgeTest::TearDown();
  }
  std::string db_;
};

TEST_P(CatalogueTest, ListsTablesWithAndWithoutPattern) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Sorted(MYSQLLISTTBLS(h())), (V{"cust_notes", "customers", "orders"}));
  EXPECT_EQ(Sorted(MYSQLLISTTBLS(h(), "cust%")), (V{"cust_notes", "customers"}));
  EXPECT_EQ(Sorted(MYSQLLISTTBLS(h(), "none%")), V{});
  // The same call listed three names above, so the empty list comes from the injected failure.
  TEST_FailClientCall(ClientCall::kListTables, 2006);
  EXPECT_EQ(Sorted(MYSQLLISTTBLS(h())), V{}) << "no list from the library";
}

TEST_P(CatalogueTest, ListsDatabases) {
  const auto all = Sorted(MYSQLLISTDBS(h()));
  // Other databases may exist on the server, so only membership is checked.
  EXPECT_TRUE(std::binary_search(all.begin(), all.end(), db_));
  EXPECT_TRUE(std::binary_search(all.begin(), all.end(), "mysql"));
  EXPECT_EQ(Sorted(MYSQLLISTDBS(h(), db_)), std::vector<std::string>{db_});
}

TEST_P(CatalogueTest, ListFieldsDescribesColumnsWithDefaults) {
  const rt::Value r = MYSQLLISTFIELDS(h(), "customers");
  ASSERT_NE(r.AsInt(), 0) << MYSQLERROR(h()).AsString();
  // The result describes columns and carries no rows.
  EXPECT_EQ(MYSQLNUMROWS(r).AsInt(), 0);
  const rt::Value s = MYSQLRESULTSTRUCTURE(r);
  ASSERT_EQ(s.items().size(), 3u);
  // Positions count from 1: id, name, city.
  EXPECT_EQ(s.at(1).at(kColName).AsString(), "id");
  EXPECT_EQ(s.at(1).at(kColFlags).AsInt() & 512, 512) << "auto-increment";
  // The mask 3 is 1 for NOT NULL plus 2 for primary key; other flags are ignored.
  EXPECT_EQ(s.at(1).at(kColFlags).AsInt() & 3, 3) << "NOT NULL, primary key";
  EXPECT_EQ(s.at(2).at(kColName).AsString(), "name");
  EXPECT_EQ(s.at(2).at(kColDefault).AsString(), "nobody");
  // In utf8mb4 a length in bytes would be 30 * 4 = 120.
  EXPECT_EQ(s.at(2).at(kColLength).AsInt(), 30) << "characters, not bytes";
  EXPECT_EQ(s.at(3).at(kColTable).AsString(), "customers");
  MYSQLFREERESULT(r);

  // Of id, name and city, only city matches.
  const rt::Value only = MYSQLLISTFIELDS(h(), "customers", "c%");
  ASSERT_NE(only.AsInt(), 0);
  EXPECT_EQ(MYSQLRESULTSTRUCTURE(only).items().size(), 1u);
  MYSQLFREERESULT(only);
  EXPECT_EQ(MYSQLLISTFIELDS(h(), rt::Value()).AsInt(), 0) << "no table name";
}

TALVERN_BOTH_SERVERS(CatalogueTest);

}  // namespace
}  // namespace talvern
