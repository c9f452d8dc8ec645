// Connections: connect and its defaults, errors, the handle table's answers for handles that
// are no connection, injected failures, and the statement calls on both servers.
#include "source/bridge/connection.h"

#include <gtest/gtest.h>

#include "runtime/core/array.h"
#include "source/bridge/catalogue.h"
#include "source/bridge/client_faults.h"
#include "source/bridge/embedded.h"
#include "source/bridge/escape.h"
#include "source/bridge/result.h"
#include "tests/source/bridge/bridge_servers.h"
#include "tests/support/test_servers.h"

namespace talvern {
namespace {

using testing::BridgeTest;

class Faults : public ::testing::Test {
 protected:
  void TearDown() override { TEST_ClearClientFaults(); }
};

TEST(MysqlConnect, WrongPasswordGivesAHandleWithAccessDenied) {
  TALVERN_REQUIRE_REMOTE();
  const auto server = *testing::RemoteServer();
  const rt::Value h =
      MYSQLCONNECT(server.host, server.user, server.password + "x", static_cast<int>(server.port));
  ASSERT_NE(h.AsInt(), 0);
  EXPECT_EQ(MYSQLGETERRNO(h).AsInt(), 1045);  // ER_ACCESS_DENIED_ERROR
  EXPECT_NE(MYSQLERROR(h).AsString().find("Access denied"), std::string::npos)
      << MYSQLERROR(h).AsString();
  MYSQLCLOSE(h);
}

TEST(MysqlConnect, ConnectsWithDatabaseAndUtf8mb4) {
  TALVERN_REQUIRE_REMOTE();
  const auto server = *testing::RemoteServer();
  const rt::Value h = MYSQLCONNECT(server.host, server.user, server.password,
                                   static_cast<int>(server.port), 0, "mysql");
  ASSERT_EQ(MYSQLGETERRNO(h).AsInt(), 0) << MYSQLERROR(h).AsString();
  const std::string sql = "SELECT DATABASE(), @@character_set_client, @@character_set_results";
  ASSERT_EQ(MYSQLQUERY(h, sql, static_cast<int>(sql.size())).AsInt(), 0);
  const rt::Value r = MYSQLSTORERESULT(h);
  const rt::Value row = MYSQLFETCHROW(r);
  EXPECT_EQ(row.at(1).AsString(), "mysql");
  EXPECT_EQ(row.at(2).AsString(), "utf8mb4");
  EXPECT_EQ(row.at(3).AsString(), "utf8mb4");
  MYSQLFREERESULT(r);
  MYSQLCLOSE(h);
}

// "localhost" would mean the embedded server to libmariadbd; MYSQLCONNECT always goes remote.
TEST_F(Faults, ConnectDefaultsAndCoercion) {
  struct Case {
    const char* id;
    rt::Value port, flags, db;
    unsigned want_port;
    unsigned long want_flags;
    std::optional<std::string> want_db;
  };
  const Case cases[] = {
      {"1 only host, user, password", rt::Value(), rt::Value(), rt::Value(), 3306, 0, {}},
      {"2 non-numbers", "3307", true, 42, 3306, 0, {}},
      {"3 all given", 3310, 2, "shop", 3310, 2, "shop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TEST_FailClientCall(ClientCall::kRealConnect, 2003);
    const rt::Value h = MYSQLCONNECT("localhost", "ann", "secret", c.port, c.flags, c.db);
    ASSERT_NE(h.AsInt(), 0);
    const auto args = TEST_LastConnectArgs();
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(args->host, "localhost");
    EXPECT_EQ(args->user, "ann");
    EXPECT_EQ(args->password, "secret");
    EXPECT_EQ(args->port, c.want_port);
    EXPECT_EQ(args->flags, c.want_flags);
    EXPECT_EQ(args->db, c.want_db);
    EXPECT_EQ(args->socket, std::nullopt);
    EXPECT_FALSE(args->embedded);
    EXPECT_EQ(MYSQLGETERRNO(h).AsInt(), 2003);
    MYSQLCLOSE(h);
  }
  // Texts that are not strings are handed on as absent.
  TEST_FailClientCall(ClientCall::kRealConnect, 2003);
  MYSQLCLOSE(MYSQLCONNECT(1, rt::Value(), false));
  EXPECT_EQ(TEST_LastConnectArgs()->host, std::nullopt);
  EXPECT_EQ(TEST_LastConnectArgs()->user, std::nullopt);
  EXPECT_EQ(TEST_LastConnectArgs()->password, std::nullopt);
}

TEST_F(Faults, NoConnectionObjectGivesZeroAndTellsHandleZero) {
  TEST_FailClientCall(ClientCall::kInit, 2008);
  EXPECT_EQ(MYSQLCONNECT("127.0.0.1", "u", "p").AsInt(), 0);
  EXPECT_EQ(MYSQLGETERRNO(0).AsInt(), 2008);
  EXPECT_FALSE(MYSQLERROR(0).AsString().empty());
  // The next attempt that yields a handle clears what handle 0 reports.
  TEST_FailClientCall(ClientCall::kRealConnect, 2003);
  MYSQLCLOSE(MYSQLCONNECT("127.0.0.1", "u", "p"));
  EXPECT_EQ(MYSQLGETERRNO(0).AsInt(), 0);
  EXPECT_EQ(MYSQLERROR(0).AsString(), "");
}

// Handle 0, a closed handle, a result handle and a made-up number: each function gives its
// documented empty answer, and nothing reaches the library.
TEST(NoConnection, EveryFunctionGivesItsEmptyAnswer) {
  TEST_FailClientCall(ClientCall::kRealConnect, 2003);
  const rt::Value closed = MYSQLCONNECT("127.0.0.1", "u", "p");
  MYSQLCLOSE(closed);
  std::vector<rt::Value> handles = {0, rt::Value(), closed, 123456789, -5, 1.5};
  rt::Value result_handle;
  if (const std::int64_t e = testing::EmbeddedHandle()) {
    result_handle = rt::Value(static_cast<long long>(testing::Select(e, "SELECT 1")));
    handles.push_back(result_handle);
  }
  for (const rt::Value& h : handles) {
    SCOPED_TRACE(h.IsNumeric() ? std::to_string(h.AsDouble()) : "NIL");
    EXPECT_EQ(MYSQLSELECTDB(h, "mysql").AsInt(), 1);
    EXPECT_EQ(MYSQLQUERY(h, "SELECT 1", 8).AsInt(), 1);
    EXPECT_EQ(MYSQLSTORERESULT(h).AsInt(), 0);
    EXPECT_EQ(MYSQLFIELDCOUNT(h).AsInt(), 0);
    EXPECT_EQ(MYSQLPING(h).AsInt(), 1);
    EXPECT_EQ(MYSQLCOMMIT(h).AsInt(), 1);
    EXPECT_EQ(MYSQLROLLBACK(h).AsInt(), 1);
    EXPECT_EQ(DrainResults(h), 1);
    EXPECT_EQ(MYSQLLISTDBS(h).items().size(), 0u);
    EXPECT_EQ(MYSQLLISTTBLS(h).items().size(), 0u);
    EXPECT_EQ(MYSQLLISTFIELDS(h, "t").AsInt(), 0);
    EXPECT_EQ(MYSQLESCAPE("it's", h).AsString(), "it\\'s");
    EXPECT_TRUE(MYSQLCLOSE(h).IsNil());
    if (h.AsInt() != 0) {
      EXPECT_EQ(MYSQLGETERRNO(h).AsInt(), 0);
      EXPECT_EQ(MYSQLERROR(h).AsString(), "");
    }
  }
  // Closing the result handle as a connection above left the result alone.
  if (!result_handle.IsNil()) {
    EXPECT_EQ(MYSQLNUMROWS(result_handle).AsInt(), 1);
    MYSQLFREERESULT(result_handle);
  }
}

TEST(HandleTable, AFreedSlotsNextTenantGetsANewNumber) {
  TEST_FailClientCall(ClientCall::kRealConnect, 2003, "", 2);
  const rt::Value first = MYSQLCONNECT("127.0.0.1", "u", "p");
  MYSQLCLOSE(first);
  const rt::Value second = MYSQLCONNECT("127.0.0.1", "u", "p");
  EXPECT_NE(first.AsInt(), second.AsInt());
  EXPECT_EQ(MYSQLGETERRNO(first).AsInt(), 0) << "the stale handle reaches the new connection";
  EXPECT_EQ(MYSQLGETERRNO(second).AsInt(), 2003);
  MYSQLCLOSE(second);
  TEST_ClearClientFaults();
}

class ConnectionTest : public BridgeTest {
 protected:
  void TearDown() override {
    TEST_ClearClientFaults();
    BridgeTest::TearDown();
  }
};

TEST_P(ConnectionTest, StatementErrorsAndSelectDb) {
  EXPECT_EQ(MYSQLQUERY(h(), "SELECT * FROM no_such_table", 27).AsInt() != 0, true);
  EXPECT_EQ(MYSQLGETERRNO(h()).AsInt(), 1146);  // ER_NO_SUCH_TABLE
  EXPECT_NE(MYSQLERROR(h()).AsString().find("no_such_table"), std::string::npos);

  // The embedded library's mysql_select_db keeps no error; the bridge's does.
  EXPECT_NE(MYSQLSELECTDB(h(), "no_such_db").AsInt(), 0);
  EXPECT_EQ(MYSQLGETERRNO(h()).AsInt(), 1049);  // ER_BAD_DB_ERROR
  EXPECT_NE(MYSQLERROR(h()).AsString().find("no_such_db"), std::string::npos);

  const std::string db = testing::BridgeDatabase(GetParam());
  EXPECT_EQ(MYSQLSELECTDB(h(), db).AsInt(), 0);
  EXPECT_EQ(MYSQLGETERRNO(h()).AsInt(), 0);
  EXPECT_EQ(MYSQLERROR(h()).AsString(), "");
}

TEST_P(ConnectionTest, LengthLimitsTheStatementAndFieldCountFollowsIt) {
  // The length given is used, so trailing text is not run.
  const std::string text = "SELECT 1, 2, 3 garbage";
  ASSERT_EQ(MYSQLQUERY(h(), text, 14).AsInt(), 0) << MYSQLERROR(h()).AsString();
  EXPECT_EQ(MYSQLFIELDCOUNT(h()).AsInt(), 3);
  MYSQLFREERESULT(MYSQLSTORERESULT(h()));
  // More than the text holds reads only the text; not a number reads as 0: an empty statement.
  EXPECT_EQ(MYSQLQUERY(h(), "SELECT 1", 1000).AsInt(), 0);
  MYSQLFREERESULT(MYSQLSTORERESULT(h()));
  EXPECT_NE(MYSQLQUERY(h(), "SELECT 1").AsInt(), 0);
  EXPECT_EQ(MYSQLGETERRNO(h()).AsInt(), 1065);  // ER_EMPTY_QUERY
  Run("DO 1");
  EXPECT_EQ(MYSQLFIELDCOUNT(h()).AsInt(), 0);
  EXPECT_EQ(MYSQLSTORERESULT(h()).AsInt(), 0) << "a statement without rows stores nothing";
}

TEST_P(ConnectionTest, PingCommitRollbackOnALiveConnection) {
  EXPECT_EQ(MYSQLPING(h()).AsInt(), 0);
  EXPECT_EQ(MYSQLCOMMIT(h()).AsInt(), 0);
  EXPECT_EQ(MYSQLROLLBACK(h()).AsInt(), 0);
}

TEST_P(ConnectionTest, InjectedGoneAwayIsReportedUntilTheNextRealCall) {
  TEST_FailClientCall(ClientCall::kRealQuery, 2006);
  EXPECT_NE(MYSQLQUERY(h(), "DO 1", 4).AsInt(), 0);
  EXPECT_EQ(MYSQLGETERRNO(h()).AsInt(), 2006);
  EXPECT_FALSE(MYSQLERROR(h()).AsString().empty());
  EXPECT_EQ(MYSQLGETERRNO(h()).AsInt(), 2006) << "asking does not clear it";
  EXPECT_EQ(MYSQLQUERY(h(), "DO 1", 4).AsInt(), 0);
  EXPECT_EQ(MYSQLGETERRNO(h()).AsInt(), 0);

  TEST_FailClientCall(ClientCall::kPing, 2013, "Lost connection");
  EXPECT_EQ(MYSQLPING(h()).AsInt(), 1);
  EXPECT_EQ(MYSQLERROR(h()).AsString(), "Lost connection");
  TEST_FailClientCall(ClientCall::kStoreResult, 2008);
  Run("SELECT 1");
  EXPECT_EQ(MYSQLSTORERESULT(h()).AsInt(), 0);
  EXPECT_EQ(MYSQLGETERRNO(h()).AsInt(), 2008);
  MYSQLFREERESULT(MYSQLSTORERESULT(h()));  // the rows still wait on the connection
  EXPECT_EQ(MYSQLPING(h()).AsInt(), 0);
}

// A statement's unread rows, or the further results of a CALL, keep the connection from taking
// the next statement ("Commands out of sync") until they are drained.
TEST_P(ConnectionTest, DrainResultsPutsTheConnectionBackInStep) {
  Run("CREATE OR REPLACE PROCEDURE two_results() BEGIN SELECT 1; SELECT 2, 3; END");
  for (const char* sql : {"SELECT 1", "CALL two_results()", "DO 1"}) {
    SCOPED_TRACE(sql);
    Run(sql);
    EXPECT_EQ(DrainResults(h()), 0);
    EXPECT_EQ(DrainResults(h()), 0) << "nothing left: a second drain changes nothing";
    EXPECT_EQ(MYSQLGETERRNO(h()).AsInt(), 0);
    EXPECT_EQ(MYSQLQUERY(h(), "SELECT 7", 8).AsInt(), 0) << MYSQLERROR(h()).AsString();
    const rt::Value r = MYSQLSTORERESULT(h());
    EXPECT_EQ(MYSQLFETCHROW(r).at(1).AsString(), "7");
    MYSQLFREERESULT(r);
  }
  // A failure to read the next result is the connection's error.
  Run("CALL two_results()");
  TEST_FailClientCall(ClientCall::kNextResult, 2013);
  EXPECT_NE(DrainResults(h()), 0);
  EXPECT_EQ(MYSQLGETERRNO(h()).AsInt(), 2013);
  EXPECT_EQ(DrainResults(h()), 0) << "the further results still waited on the connection";
  TEST_FailClientCall(ClientCall::kStoreResult, 2008);
  Run("SELECT 1");
  EXPECT_NE(DrainResults(h()), 0);
  EXPECT_EQ(MYSQLGETERRNO(h()).AsInt(), 2008);
  EXPECT_EQ(DrainResults(h()), 0) << "the rows still waited on the connection";
  Run("DO 1");
}

TALVERN_BOTH_SERVERS(ConnectionTest);

// Unread rows make the next statement fail. With CLIENT_MULTI_STATEMENTS one text holds several
// statements: a failing one is reported by the drain, and the rest of the text is not run.
TEST(DrainResults, MultiStatementTextStopsAtItsFailingStatement) {
  TALVERN_REQUIRE_REMOTE();
  const auto server = *testing::RemoteServer();
  constexpr int kMultiStatements = 1 << 16;
  const rt::Value h = MYSQLCONNECT(server.host, server.user, server.password,
                                   static_cast<int>(server.port), kMultiStatements);
  ASSERT_EQ(MYSQLGETERRNO(h).AsInt(), 0) << MYSQLERROR(h).AsString();
  // The fault a drain prevents (the embedded library has no such check and may crash instead).
  ASSERT_EQ(MYSQLQUERY(h, "SELECT 1", 8).AsInt(), 0);
  EXPECT_NE(MYSQLQUERY(h, "DO 1", 4).AsInt(), 0);
  EXPECT_EQ(MYSQLGETERRNO(h).AsInt(), 2014);  // CR_COMMANDS_OUT_OF_SYNC
  EXPECT_EQ(DrainResults(h), 0);
  const std::string ok = "SELECT 1; SELECT 2; SET @drained = 1";
  ASSERT_EQ(MYSQLQUERY(h, ok, static_cast<int>(ok.size())).AsInt(), 0);
  EXPECT_EQ(DrainResults(h), 0);
  const std::string bad = "SELECT 1; SELECT * FROM no_such_db.no_such_table; SET @drained = 2";
  ASSERT_EQ(MYSQLQUERY(h, bad, static_cast<int>(bad.size())).AsInt(), 0);
  EXPECT_NE(DrainResults(h), 0);
  EXPECT_EQ(MYSQLGETERRNO(h).AsInt(), 1146);  // ER_NO_SUCH_TABLE
  const std::string check = "SELECT @drained";
  ASSERT_EQ(MYSQLQUERY(h, check, static_cast<int>(check.size())).AsInt(), 0)
      << MYSQLERROR(h).AsString();
  const rt::Value r = MYSQLSTORERESULT(h);
  EXPECT_EQ(MYSQLFETCHROW(r).at(1).AsString(), "1");
  MYSQLFREERESULT(r);
  MYSQLCLOSE(h);
}

// Both client libraries answer a call they could not send on a lost connection; Connector/C
// with -1, which a caller testing for a positive failure took for success.
TEST(LostConnection, EveryCallAnswersOneAndTellsTheLoss) {
  TALVERN_REQUIRE_REMOTE();
  const auto server = *testing::RemoteServer();
  auto connect = [&] {
    return MYSQLCONNECT(server.host, server.user, server.password, static_cast<int>(server.port));
  };
  const rt::Value h = connect(), killer = connect();
  ASSERT_EQ(MYSQLGETERRNO(killer).AsInt(), 0) << MYSQLERROR(killer).AsString();
  ASSERT_EQ(MYSQLQUERY(h, "SELECT CONNECTION_ID()", 22).AsInt(), 0);
  const rt::Value r = MYSQLSTORERESULT(h);
  const std::string kill = "KILL " + MYSQLFETCHROW(r).at(1).AsString();
  MYSQLFREERESULT(r);
  ASSERT_EQ(MYSQLQUERY(killer, kill, static_cast<int>(kill.size())).AsInt(), 0);
  auto lost = [&] {
    const auto n = MYSQLGETERRNO(h).AsInt();
    return n == 2006 || n == 2013;  // CR_SERVER_GONE_ERROR, CR_SERVER_LOST
  };
  EXPECT_EQ(MYSQLQUERY(h, "DO 1", 4).AsInt(), 1);
  EXPECT_TRUE(lost()) << MYSQLGETERRNO(h).AsInt();
  EXPECT_EQ(MYSQLQUERY(h, "DO 1", 4).AsInt(), 1);
  EXPECT_TRUE(lost()) << MYSQLGETERRNO(h).AsInt();
  EXPECT_EQ(MYSQLSELECTDB(h, "mysql").AsInt(), 1);
  EXPECT_TRUE(lost()) << MYSQLGETERRNO(h).AsInt();
  EXPECT_EQ(MYSQLPING(h).AsInt(), 1);
  EXPECT_TRUE(lost()) << MYSQLGETERRNO(h).AsInt();
  MYSQLCLOSE(h);
  MYSQLCLOSE(killer);
}

TEST(MysqlEmbedded, ASecondCallOnlyOpensAnotherConnection) {
  if (testing::EmbeddedHandle() == 0) GTEST_SKIP() << "no embedded server";
  // Options that could not start a server: they are not read, since the server runs.
  const rt::Value h =
      MYSQLEMBEDDED("bridge", rt::ArrayOf("x", "--datadir=/nonexistent"), rt::Value());
  ASSERT_NE(h.AsInt(), 0) << MYSQLERROR(0).AsString();
  EXPECT_NE(h.AsInt(), testing::EmbeddedHandle());
  EXPECT_EQ(EmbeddedState(), EmbeddedServerState::kRunning);
  const auto args = TEST_LastConnectArgs();
  EXPECT_TRUE(args->embedded);
  EXPECT_EQ(args->host, std::nullopt);
  EXPECT_EQ(args->port, 0u);
  // The database was chosen; the first connection is unaffected by closing this one.
  testing::Exec(h.AsInt(), "CREATE OR REPLACE TABLE second_conn (a INT)");
  MYSQLCLOSE(h);
  EXPECT_EQ(MYSQLPING(testing::EmbeddedHandle()).AsInt(), 0);
  EXPECT_EQ(MYSQLLISTTBLS(testing::EmbeddedHandle(), "second_conn").items().size(), 1u);

  // A wrong database fails this connection only; the server keeps running.
  EXPECT_EQ(MYSQLEMBEDDED("no_such_db", rt::Value(), rt::Value()).AsInt(), 0);
  EXPECT_EQ(MYSQLGETERRNO(0).AsInt(), 1049);
  EXPECT_EQ(EmbeddedState(), EmbeddedServerState::kRunning);
  EXPECT_EQ(MYSQLPING(testing::EmbeddedHandle()).AsInt(), 0);
}

}  // namespace
}  // namespace talvern
