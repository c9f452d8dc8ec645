// Conflicts (1213) answered by nRetry, on the private remote server, the conflict injected at
// the client library's seam where a cluster node would report it (tests/cluster has real ones):
// a statement alone, an application transaction at a statement and at its commit, a batch.
#include <gtest/gtest.h>

#include <string>

#include "source/bridge/client_faults.h"
#include "source/common/errors.h"
#include "source/talvern.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

constexpr const char* kConflict = "Deadlock found when trying to get lock; try restarting transaction";

class ConflictTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (a INT) ENGINE=InnoDB"));
  }
  void TearDown() override {
    TEST_ClearClientFaults();
    ServerTest::TearDown();
  }
  std::string TableRows() {
    std::string all;
    for (const auto& row : Rows("SELECT a FROM t ORDER BY a")) all += row[0] + " ";
    return all;
  }
  // The reports: the number and the extra text of each.
  std::string Reports() {
    std::string all;
    for (const auto& e : log_.entries)
      all += std::to_string(e.number) + (e.extra.IsString() ? " " + e.extra.AsString() : "") + ";";
    return all;
  }
};

// A Save in autocommit: the conflict lost nothing but the statement, which is sent again.
TEST_P(ConflictTest, AStatementAloneIsSentAgain) {
  struct Case {
    const char* id;
    int retries, conflicts;
    bool saved;
    const char* reports;
  } cases[] = {
      {"1 no retries: reported under its own number", 0, 1, false, "1213;"},
      {"2 one conflict, retried", 2, 1, true, "1213 retry 1 of 2: INSERT INTO t SET `a`=7;"},
      {"3 more conflicts than retries", 2, 3, false,
       "1213 retry 1 of 2: INSERT INTO t SET `a`=7;1213 retry 2 of 2: INSERT INTO t SET `a`=7;1213;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    log_.entries.clear();
    ASSERT_TRUE(srv_->SqlQuery("DELETE FROM t"));
    srv_->nRetry = c.retries;
    auto q = srv_->Query("SELECT a FROM t");
    q->GetBlankRow(false);
    q->FieldPut("a", 7);
    TEST_FailClientCall(ClientCall::kRealQuery, kServerConflict, kConflict, c.conflicts);
    EXPECT_EQ(q->Save().AsBool(), c.saved);
    TEST_ClearClientFaults();
    EXPECT_EQ(Reports(), c.reports);
    EXPECT_EQ(TableRows(), c.saved ? "7 " : "");
    q->End();
  }
}

// A statement of the application's own transaction (START TRANSACTION) is not sent again: the
// statements before it were lost too.
TEST_P(ConflictTest, AStatementInAnOwnTransactionIsNotSentAgain) {
  srv_->nRetry = 3;
  ASSERT_TRUE(srv_->SqlQuery("START TRANSACTION"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t VALUES (1)"));
  TEST_FailClientCall(ClientCall::kRealQuery, kServerConflict, kConflict);
  EXPECT_FALSE(srv_->SqlQuery("INSERT INTO t VALUES (2)"));
  EXPECT_EQ(Reports(), "1213;");
  srv_->RollBack();
}

// BeginTransaction ... CommitTransaction lost at a statement or at the commit: the whole
// transaction runs again from its first statement, each row once.
TEST_P(ConflictTest, AnApplicationTransactionRunsAgainFromItsFirstStatement) {
  for (const ClientCall where : {ClientCall::kRealQuery, ClientCall::kCommit}) {
    const bool at_commit = where == ClientCall::kCommit;
    SCOPED_TRACE(at_commit ? "at the commit" : "at the second statement");
    for (const int retries : {0, 1}) {
      SCOPED_TRACE(retries);
      log_.entries.clear();
      ASSERT_TRUE(srv_->SqlQuery("DELETE FROM t"));
      srv_->nRetry = retries;
      ASSERT_TRUE(srv_->BeginTransaction());
      ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t VALUES (1)"));
      if (!at_commit) TEST_FailClientCall(where, kServerConflict, kConflict);
      const bool second = srv_->SqlQuery("INSERT INTO t VALUES (2)");
      if (at_commit) TEST_FailClientCall(where, kServerConflict, kConflict);
      const bool committed = srv_->CommitTransaction();
      if (retries == 0) {
        EXPECT_EQ(second, at_commit);
        EXPECT_FALSE(committed);
        // Lost at a statement, the transaction takes no commit: it is gone on the server.
        EXPECT_EQ(Reports(), at_commit ? "1213;" : "1213;9061 the transaction was lost;");
        srv_->RollBack();
        EXPECT_EQ(TableRows(), "");
        EXPECT_TRUE(srv_->Execute("SELECT 1"));
      } else {
        EXPECT_TRUE(second);
        EXPECT_TRUE(committed);
        EXPECT_EQ(Reports(), at_commit ? "1213 retry 1 of 1: COMMIT;"
                                       : "1213 retry 1 of 1: INSERT INTO t VALUES (2);");
        EXPECT_EQ(TableRows(), "1 2 ");
      }
    }
  }
}

// A batch lost at its second statement: with nRetry it runs again from the first, the callback
// told (position 0, the total, the retry); without, 1213 is reported instead of 9025 and the
// rest of the batch is not sent.
TEST_P(ConflictTest, ABatchRunsAgainOrReportsTheConflict) {
  for (const int retries : {0, 1}) {
    SCOPED_TRACE(retries);
    log_.entries.clear();
    ASSERT_TRUE(srv_->SqlQuery("DELETE FROM t"));
    srv_->nRetry = retries;
    std::string calls;
    int statements = 0;
    srv_->bDebug = rt::NewBlock([&](rt::Args) -> rt::Value {
      // The second INSERT of the first run loses.
      if (++statements == 3) TEST_FailClientCall(ClientCall::kRealQuery, kServerConflict, kConflict);
      return rt::Value();
    });
    const rt::Value progress = rt::NewBlock([&](rt::Args args) -> rt::Value {
      calls += std::to_string(rt::Arg(args, 0).AsInt()) + "/" +
               std::to_string(rt::Arg(args, 1).AsInt()) +
               (rt::Arg(args, 2).IsNil() ? "" : "#" + std::to_string(rt::Arg(args, 2).AsInt())) +
               " ";
      return rt::Value();
    });
    const bool ran = srv_->MultiQuery(
        rt::ArrayOf("INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)",
                    "INSERT INTO t VALUES (3)", ""),
        true, progress);
    srv_->bDebug = rt::Value();
    if (retries == 0) {
      EXPECT_FALSE(ran);
      EXPECT_EQ(Reports(), "1213 INSERT INTO t VALUES (2);");
      EXPECT_EQ(calls, "1/3 ");
      EXPECT_EQ(TableRows(), "");
    } else {
      EXPECT_TRUE(ran);
      EXPECT_EQ(Reports(), "1213 retry 1 of 1: INSERT INTO t VALUES (2);");
      EXPECT_EQ(calls, "1/3 0/3#1 1/3 2/3 3/3 ");
      EXPECT_EQ(TableRows(), "1 2 3 ");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConflictTest, ::testing::Values(ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
