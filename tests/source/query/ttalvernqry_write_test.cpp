// Save and Delete change exactly the loaded row or nothing, and say so: rows another
// connection changed or deleted, keys that do not identify (FLOAT), keys a view or the
// user's column privileges hide, and the opt-in check of the changed columns (lCheckChanged).
// What the table holds afterwards is read back from the server.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "source/common/errors.h"
#include "source/query/ttalvernqry.h"
#include "tests/source/query/edit_fixture.h"

namespace talvern::testing {
namespace {

using WriteTest = EditTest;

struct Write {
  const char* name;
  std::function<bool(TTalvernQry&)> run;
};

const Write kWrites[] = {
    {"Save", [](TTalvernQry& q) {
       q.FieldPut("name", "Zed");
       return q.Save().AsBool();
     }},
    {"Delete", [](TTalvernQry& q) { return q.Delete(); }},
};

// The loaded row is gone or has another key by the time it is written: the statement finds no
// row, and the write answers .F. with 9060 instead of .T. with nothing written.
TEST_P(WriteTest, ARowChangedMeanwhileIsReportedNotWritten) {
  const char* const kMeanwhile[] = {
      "DELETE FROM people WHERE id = 1",
      "UPDATE people SET id = 11 WHERE id = 1",
  };
  for (const Write& w : kWrites) {
    for (const char* meanwhile : kMeanwhile) {
      ASSERT_TRUE(srv_->SqlQuery("DROP TABLE IF EXISTS people"));
      MakePeople(3);
      auto q = Open("SELECT * FROM people ORDER BY id");
      ASSERT_TRUE(srv_->SqlQuery(meanwhile));
      const std::string before = One("SELECT GROUP_CONCAT(id, name ORDER BY id) FROM people");
      EXPECT_FALSE(w.run(*q)) << w.name << " after " << meanwhile;
      ASSERT_EQ(log_.entries.size(), 1u) << w.name << " after " << meanwhile;
      EXPECT_EQ(log_.entries[0].number, kErrRowChanged);
      EXPECT_TRUE(log_.entries[0].internal);
      EXPECT_EQ(log_.entries[0].extra.AsString(),
                "the row was changed or deleted by another connection");
      log_.entries.clear();
      EXPECT_EQ(One("SELECT GROUP_CONCAT(id, name ORDER BY id) FROM people"), before);
    }
  }
  // Saving the value a row holds already finds the row: that is no lost row.
  ASSERT_TRUE(srv_->SqlQuery("DROP TABLE IF EXISTS people"));
  MakePeople(2);
  auto q = Open("SELECT * FROM people ORDER BY id");
  ASSERT_TRUE(srv_->SqlQuery("UPDATE people SET name = 'Zed' WHERE id = 1"));
  q->FieldPut("name", "Zed");
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_TRUE(TakeErrors().empty());
}

// A FLOAT key printed alike for two rows: the condition finds both, and nothing changes.
TEST_P(WriteTest, AKeyThatDoesNotIdentifyChangesNothing) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE f (k FLOAT PRIMARY KEY, name VARCHAR(9))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO f VALUES (1.0000001, 'a'), (1.0000002, 'b')"));
  const char* kRows = "SELECT GROUP_CONCAT(name ORDER BY k) FROM f";
  for (const Write& w : kWrites) {
    auto q = Open("SELECT * FROM f ORDER BY k");
    EXPECT_FALSE(w.run(*q)) << w.name;
    EXPECT_EQ(TakeErrors(), (std::vector<std::int64_t>{kErrRowNotIdentified})) << w.name;
    EXPECT_EQ(One(kRows), "a,b") << w.name;
  }
  // Inside the application's transaction the undo is a savepoint's: the transaction's own work
  // stays, and is the application's to commit or roll back.
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE log (n INT)"));
  ASSERT_TRUE(srv_->BeginTransaction());
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO log VALUES (1)"));
  auto q = Open("SELECT * FROM f ORDER BY k");
  EXPECT_FALSE(kWrites[0].run(*q));
  EXPECT_EQ(TakeErrors(), (std::vector<std::int64_t>{kErrRowNotIdentified}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM log"), "1");
  EXPECT_TRUE(srv_->CommitTransaction());
  EXPECT_EQ(One(kRows), "a,b");
  // A FLOAT key that identifies its row is written.
  ASSERT_TRUE(srv_->SqlQuery("UPDATE f SET k = 2.5 WHERE name = 'b'"));
  q = Open("SELECT * FROM f ORDER BY k");
  q->GoTo(2);
  q->FieldPut("name", "c");
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_EQ(One(kRows), "a,c");
  EXPECT_TRUE(TakeErrors().empty());
}

// The key comes from the base table, not from what the statement can see: a view that leaves
// out part of the base table's key cannot tell the lines of order 7 apart.
TEST_P(WriteTest, AViewWithoutItsBaseKeyIsNotWritten) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE ol (ord INT, line INT, item VARCHAR(10), PRIMARY KEY (ord, line))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO ol VALUES (7, 1, 'ink'), (7, 2, 'pen'), (7, 3, 'nib')"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE VIEW v_ol AS SELECT ord, item FROM ol"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE VIEW v_full AS SELECT line AS l, ord, item FROM ol"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE VIEW v_sum AS SELECT ord, COUNT(*) AS n FROM ol GROUP BY ord"));
  const char* kRows = "SELECT GROUP_CONCAT(ord, '/', line, '/', item ORDER BY line) FROM ol";
  const std::string before = One(kRows);
  struct Case {
    const char* view;
    const char* column;
    const char* reason;
  } const cases[] = {
      {"v_ol", "item", "key columns not loaded: line"},
      {"v_sum", "n", "the table of column ord cannot be determined"},
  };
  for (const Case& c : cases) {
    auto q = Open(std::string("SELECT * FROM ") + c.view);
    q->FieldPut(c.column, c.column == std::string("n") ? rt::Value(5) : rt::Value("zz"));
    EXPECT_FALSE(q->Save().AsBool()) << c.view;
    EXPECT_FALSE(q->Delete()) << c.view;
    ASSERT_EQ(log_.entries.size(), 2u) << c.view;
    for (const auto& e : log_.entries) {
      EXPECT_EQ(e.number, kErrRowNotIdentified) << c.view;
      EXPECT_EQ(e.extra.AsString().rfind(c.reason, 0), 0u) << e.extra.AsString();
    }
    log_.entries.clear();
    EXPECT_EQ(One(kRows), before) << c.view;
  }
  // With the base key among its columns (under a name of its own) the view writes one line.
  auto q = Open("SELECT * FROM v_full ORDER BY l");
  q->GoTo(2);
  q->FieldPut("item", "cap");
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_EQ(One(kRows), "7/1/ink,7/2/cap,7/3/nib");
  q->GoTo(3);
  EXPECT_TRUE(q->Delete());
  EXPECT_EQ(One(kRows), "7/1/ink,7/2/cap");
  EXPECT_TRUE(TakeErrors().empty());
}

// Optimistic locking, opt in: a column another connection changed since the load is reported
// rather than overwritten; off (the default), the last writer wins.
TEST_P(WriteTest, CheckChangedReportsAConcurrentChangeOfTheSameColumn) {
  MakePeople(2);
  for (const bool check : {true, false}) {
    ASSERT_TRUE(srv_->SqlQuery("UPDATE people SET name = 'Ann', amount = 12.50 WHERE id = 1"));
    auto q = Open("SELECT * FROM people ORDER BY id");
    q->lCheckChanged = check;
    ASSERT_TRUE(srv_->SqlQuery("UPDATE people SET name = 'Other', amount = 1 WHERE id = 1"));
    q->FieldPut("name", "Mine");
    EXPECT_EQ(q->Save().AsBool(), !check) << check;
    EXPECT_EQ(TakeErrors(), check ? std::vector<std::int64_t>{kErrRowChanged}
                                  : std::vector<std::int64_t>{});
    EXPECT_EQ(One("SELECT CONCAT(name, '/', amount) FROM people WHERE id = 1"),
              check ? "Other/1.00" : "Mine/1.00");
  }
  // A change of another column does not stop it.
  auto q = Open("SELECT * FROM people ORDER BY id");
  q->lCheckChanged = true;
  ASSERT_TRUE(srv_->SqlQuery("UPDATE people SET amount = 2 WHERE id = 1"));
  q->FieldPut("name", "Again");
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_EQ(One("SELECT CONCAT(name, '/', amount) FROM people WHERE id = 1"), "Again/2.00");
}

// Two result columns that are one column of the table (an alias beside the column, or two
// columns of one name) cannot both be written: the statement would name it twice.
TEST_P(WriteTest, AColumnChangedTwiceIsRefused) {
  MakePeople(2);
  auto q = Open("SELECT id, name, name AS other FROM people ORDER BY id");
  RecordStatements();
  q->FieldPut("name", "A");
  q->FieldPut("other", "B");
  EXPECT_FALSE(q->Save().AsBool());
  EXPECT_EQ(TakeErrors(), (std::vector<std::int64_t>{kErrColumnTwice}));
  EXPECT_TRUE(sent_.empty()) << sent_[0];
  // An alias alone is written under the table's own column name.
  q->Undo();
  q->FieldPut("other", "B");
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_EQ(sent_, (std::vector<std::string>{"UPDATE people SET `name`='B' WHERE `id` = 1"}));
  EXPECT_EQ(One("SELECT name FROM people WHERE id = 1"), "B");
}

// Two result columns of one name (SELECT id, a AS x, b AS x): each keeps its own value by
// position, and Save writes the one changed under the table's name of it.
TEST_P(WriteTest, TwoColumnsOfOneNameKeepTheirOwnValues) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE ab (id INT PRIMARY KEY, a INT, b INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO ab VALUES (1, 10, 20), (2, 30, 40)"));
  auto q = Open("SELECT id, a AS x, b AS x FROM ab ORDER BY id");
  EXPECT_EQ(q->FieldGet(2).AsInt(), 10);
  EXPECT_EQ(q->FieldGet(3).AsInt(), 20);
  EXPECT_EQ(q->FieldGet("x").AsInt(), 10);  // by name, the first
  q->FieldPut(3, 99);
  EXPECT_EQ(q->FieldGet(2).AsInt(), 10);
  EXPECT_EQ(q->FieldGet(3).AsInt(), 99);
  RecordStatements();
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_EQ(sent_, (std::vector<std::string>{"UPDATE ab SET `b`=99 WHERE `id` = 1"}));
  EXPECT_EQ(One("SELECT CONCAT(a, '/', b) FROM ab WHERE id = 1"), "10/99");
  q->Skip();
  const rt::Value rows = q->FillArray();
  ASSERT_EQ(rows.items().size(), 1u);
  EXPECT_EQ(rows.at(1).at(2).AsInt(), 30);
  EXPECT_EQ(rows.at(1).at(3).AsInt(), 40);
  // Two expressions of one name are no table's columns: the statement would name x twice.
  auto e = Open("SELECT id, 1 AS x, 2 AS x FROM ab ORDER BY id");
  e->FieldPut(2, 5);
  e->FieldPut(3, 6);
  EXPECT_FALSE(e->Save().AsBool());
  EXPECT_EQ(TakeErrors(), (std::vector<std::int64_t>{kErrColumnTwice}));
}

// After SET NAMES gbk a row without a key is still found: its condition's literals are gbk
// text, which the byte-exact utf8mb4 comparison converts first (it failed with 1253).
TEST_P(WriteTest, AKeylessRowIsSavedAfterSetNamesGbk) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE nk (name VARCHAR(9), n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO nk VALUES ('a', 1), ('b', 2)"));
  ASSERT_TRUE(srv_->SqlQuery("SET NAMES gbk"));
  auto q = Open("SELECT * FROM nk ORDER BY n");
  q->FieldPut("n", 5);
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_TRUE(TakeErrors().empty());
  q->GoTo(1);  // b2, as the reload orders them
  EXPECT_TRUE(q->Delete());
  EXPECT_TRUE(TakeErrors().empty());
  ASSERT_TRUE(srv_->SqlQuery("SET NAMES utf8mb4"));
  EXPECT_EQ(One("SELECT GROUP_CONCAT(name, n ORDER BY n) FROM nk"), "a5");
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriteTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

// A user who may read ord and item and change item: the key's other column is hidden from
// the query but not from the table's definition.
class RemoteWriteTest : public WriteTest {};

TEST_P(RemoteWriteTest, AKeyHiddenByColumnPrivilegesIsNotWritten) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE ol (ord INT, line INT, item VARCHAR(10), PRIMARY KEY (ord, line))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO ol VALUES (7, 1, 'ink'), (7, 2, 'pen'), (7, 3, 'nib')"));
  const std::string user = db_ + "_u";
  ASSERT_TRUE(srv_->SqlQuery("CREATE USER IF NOT EXISTS '" + user + "'@'%' IDENTIFIED BY 'pw'"));
  ASSERT_TRUE(srv_->SqlQuery("GRANT SELECT (ord, item), UPDATE (item) ON " + db_ +
                             ".ol TO '" + user + "'@'%'"));
  auto limited = TTalvernSrv::Create()->New(remote_.host, user, "pw",
                                            static_cast<int>(remote_.port), rt::Value(), db_,
                                            log_.Block(), "limited");
  ASSERT_FALSE(limited->Failed()) << limited->ErrorTxt().AsString();
  auto q = TTalvernQry::Create()->New("SELECT ord, item FROM ol", rt::Value(limited));
  ASSERT_EQ(q->LastRec(), 3);
  q->FieldPut("item", "zz");
  EXPECT_FALSE(q->Save().AsBool());
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, kErrRowNotIdentified);
  EXPECT_EQ(log_.entries[0].extra.AsString().rfind(
                "the definition of " + db_ + ".ol cannot be read with this connection's rights",
                0),
            0u)
      << log_.entries[0].extra.AsString();
  log_.entries.clear();
  limited->End();
  EXPECT_TRUE(srv_->SqlQuery("DROP USER '" + user + "'@'%'"));
  EXPECT_EQ(One("SELECT GROUP_CONCAT(item ORDER BY line) FROM ol"), "ink,pen,nib");
}

// The application's transaction: Save of row 1, the connection lost, Save of rows 2 and 3,
// commit. Row 1 went with the server's rollback; row 3 must not be written in autocommit, and
// the commit must not answer .T.
TEST_P(RemoteWriteTest, SavesAfterATransactionWasLostAreRefused) {
  MakePeople(3);
  ASSERT_TRUE(srv_->SqlQuery("ALTER TABLE people ENGINE=InnoDB"));
  const char* kNames = "SELECT GROUP_CONCAT(name ORDER BY id) FROM people";
  auto q = Open("SELECT * FROM people ORDER BY id");
  rt::Ref<TTalvernSrv> killer = Connect();
  ASSERT_TRUE(srv_->BeginTransaction());
  q->FieldPut("name", "One");
  ASSERT_TRUE(q->Save().AsBool());
  ASSERT_TRUE(killer->SqlQuery("KILL " + One("SELECT CONNECTION_ID()")));
  q->GoTo(2);
  q->FieldPut("name", "Two");
  EXPECT_FALSE(q->Save().AsBool());  // lost, reconnected
  q->GoTo(3);
  q->FieldPut("name", "Three");
  EXPECT_FALSE(q->Save().AsBool());
  EXPECT_FALSE(srv_->CommitTransaction());
  const std::vector<std::int64_t> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_TRUE(errors[0] == kServerLost || errors[0] == kServerGoneAway) << errors[0];
  EXPECT_EQ(errors[1], kErrTransactionLost);
  EXPECT_EQ(errors[2], kErrTransactionLost);
  EXPECT_EQ(srv_->RollBack().AsInt(), 0);
  EXPECT_EQ(One(kNames), "Ann,Bob,Cid");
  q->Refresh();
  q->GoTo(3);
  q->FieldPut("name", "Three");
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_EQ(One(kNames), "Ann,Bob,Three");
  killer->End();
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemoteWriteTest, ::testing::Values(ServerKind::kRemote),
                         KindName);

}  // namespace
}  // namespace talvern::testing
