// Query objects against the embedded and the remote server: creation and registration, loading
// and its failures, release, and the server's query registry with real queries.
#include "source/query/ttalvernqry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/bridge/client_faults.h"
#include "source/bridge/connection.h"
#include "source/bridge/result.h"
#include "source/common/errors.h"
#include "tests/source/query/query_fixture.h"

namespace talvern::testing {
namespace {

TEST_P(QueryTest, NewWithoutStatementIsUnloadedButRegistered) {
  auto q = Open(rt::Value());
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->Bof());
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->RecNo(), 0);
  EXPECT_TRUE(q->aStructure.IsNil());
  EXPECT_TRUE(q->hResult.IsNil());
  EXPECT_TRUE(q->hRow.IsHash());
  EXPECT_EQ(q->cWhere.AsString(), "");
  EXPECT_FALSE(q->lAppend.AsBool());
  EXPECT_TRUE(q->oServer.Same(rt::Value(srv_)));
  ASSERT_EQ(srv_->aQueries.items().size(), 1u);
  EXPECT_TRUE(srv_->aQueries.at(1).Same(rt::Value(q)));
  // Moving an unloaded query is error 9014.
  EXPECT_EQ(q->GoTop(), 0);
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9014});
  // A statement assigned later loads.
  MakePeople(2);
  q->cQuery = "SELECT * FROM people";
  q->LoadQuery();
  EXPECT_EQ(q->LastRec(), 2);
  EXPECT_EQ(q->RecNo(), 1);
}

TEST_P(QueryTest, NoServerIsError9035WithoutAQuery) {
  rt::Value seen;
  rt::ErrorBlockGuard guard(rt::NewBlock([&](rt::Args args) -> rt::Value {
    seen = rt::Arg(args, 0);
    return rt::Value();
  }));
  std::size_t registered = srv_->aQueries.items().size();
  EXPECT_FALSE(TTalvernQry::Create()->New("SELECT 1", "no such host"));
  ASSERT_TRUE(seen.IsObject());
  EXPECT_EQ(rt::Send(seen, "SubSystem").AsString(), "TTALVERN");
  EXPECT_EQ(rt::Send(seen, "SubCode").AsInt(), 9035);
  EXPECT_EQ(rt::Send(seen, "Description").AsString(), "Internal Error ");
  EXPECT_EQ(srv_->aQueries.items().size(), registered);
  // By name (any case) and as the default server, the server is found.
  EXPECT_TRUE(TTalvernQry::Create()->New(rt::Value(), rt::LOWER(srv_->cNameHost)));
  SETSERVERDEFAULT(rt::Value(srv_));
  auto by_default = TTalvernQry::Create()->New("SELECT 1");
  ASSERT_TRUE(by_default);
  EXPECT_TRUE(by_default->oServer.Same(rt::Value(srv_)));
}

TEST_P(QueryTest, IdsRiseOverServersAndEndLeavesTheOthers) {
  auto a = Open(rt::Value());
  auto b = Open("SELECT 1");
  std::int64_t first = a->nQryId.AsInt();
  EXPECT_EQ(b->nQryId.AsInt(), first + 1);
  // The server's own query message makes and loads a query on it, and takes the next id.
  rt::Value c = rt::Send(rt::Value(srv_), "Query", "SELECT 2 AS two");
  ASSERT_TRUE(AsQuery(c));
  EXPECT_EQ(rt::Send(c, "nQryId").AsInt(), first + 2);
  EXPECT_EQ(rt::Send(c, "FieldGet", "two").AsInt(), 2);
  ASSERT_EQ(srv_->aQueries.items().size(), 3u);

  b->End();
  EXPECT_TRUE(b->hResult.IsNil());
  EXPECT_TRUE(b->oRow.IsNil());
  ASSERT_EQ(srv_->aQueries.items().size(), 2u);
  EXPECT_TRUE(srv_->aQueries.at(1).Same(rt::Value(a)));
  EXPECT_TRUE(srv_->aQueries.at(2).Same(c));
  EXPECT_EQ(b->GoTop(), 0);
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9014});
  // An ended query still loads, without registering again.
  b->LoadQuery();
  EXPECT_NE(b->hResult.AsInt(), 0);
  EXPECT_EQ(srv_->aQueries.items().size(), 2u);
  srv_->CloseQuery(12345);  // no such id: nothing happens
  EXPECT_EQ(srv_->aQueries.items().size(), 2u);
  MYSQLFREERESULT(b->hResult);
}

TEST_P(QueryTest, SelectHostWithAQueryMakesItsServerTheDefault) {
  auto q = Open("SELECT 1");
  SETSERVERDEFAULT(rt::Value());
  EXPECT_EQ(_SELECTHOST(rt::Value(q)).AsString(), srv_->cNameHost.AsString());
  EXPECT_TRUE(GETSERVERDEFAULT().Same(rt::Value(srv_)));
}

TEST_P(QueryTest, CloseAllQueryAndEndReleaseEveryQuery) {
  std::vector<rt::Ref<TTalvernQry>> queries = {Open("SELECT 1"), Open("SELECT 2"), Open("SELECT 3")};
  srv_->CloseAllQuery();
  EXPECT_TRUE(srv_->aQueries.items().empty());
  for (const auto& q : queries) EXPECT_TRUE(q->hResult.IsNil());

  queries = {Open("SELECT 1"), Open("SELECT 2")};
  queries[1]->oRow = rt::ArrayOf(1);
  ASSERT_TRUE(srv_->SqlQuery("DROP DATABASE " + db_));  // TearDown cannot once the server ended
  srv_->End();
  EXPECT_TRUE(srv_->aQueries.items().empty());
  for (const auto& q : queries) {
    EXPECT_TRUE(q->hResult.IsNil());
    EXPECT_TRUE(q->oRow.IsNil());  // each query was sent End
  }
}

TEST_P(QueryTest, LoadKeepsTheRowNumberAndCallsTheLoadHook) {
  MakePeople(5);
  auto q = Open("SELECT * FROM people ORDER BY id");
  int loads = 0;
  q->bOnLoadQuery = rt::NewBlock([&](rt::Args args) -> rt::Value {
    EXPECT_TRUE(rt::Arg(args, 0).Same(rt::Value(q)));
    ++loads;
    return rt::Value();
  });
  q->GoTo(4);
  rt::Value first_handle = q->hResult;
  q->LoadQuery();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(q->RecNo(), 4);
  EXPECT_EQ(q->FieldGet("id").AsInt(), 4);
  EXPECT_FALSE(q->Bof());
  // The previous result was freed.
  EXPECT_EQ(MYSQLNUMROWS(first_handle).AsInt(), 0);
  // A reload with fewer rows clamps to the last one.
  q->SetWhere("id < 3");
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(q->RecNo(), 2);
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->FieldGet("id").AsInt(), 2);
  // The refresh rebuilds from the parts.
  EXPECT_EQ(q->Refresh().AsString(), "SELECT * FROM people WHERE id < 3 ORDER BY id");
  EXPECT_EQ(loads, 3);
  // A logical LIMIT changes nothing but still reloads.
  q->SetLimit(true);
  EXPECT_EQ(loads, 4);
  EXPECT_EQ(q->cLimit.AsString(), "");
}

TEST_P(QueryTest, StatementsWithoutRowsKeepThePreviousDescription) {
  MakePeople(3);
  auto q = Open("SELECT id, name FROM people");
  rt::Value structure = q->aStructure;
  q->cQuery = "UPDATE people SET name = 'X' WHERE id = 2";
  q->LoadQuery();
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_EQ(q->hResult.AsInt(), 0);
  EXPECT_TRUE(q->aStructure.Same(structure));
  EXPECT_EQ(q->LastRec(), 3);
  EXPECT_EQ(q->FCount(), 2);
  EXPECT_EQ(One("SELECT name FROM people WHERE id = 2"), "X");
  // Moving now has no result set to move in: nRecNo becomes 0, one row back from 1.
  EXPECT_EQ(q->Skip(), -1);
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9014});
}

TEST_P(QueryTest, RejectedStatementKeepsResultRowsAndPosition) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people");
  q->GoTo(2);
  rt::Value handle = q->hResult;
  q->cQuery = "SELECT * FROM no_such_table";
  q->LoadQuery();
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{1146});
  EXPECT_TRUE(q->hResult.Same(handle));
  EXPECT_EQ(q->RecNo(), 2);
  EXPECT_EQ(q->FieldGet("name").AsString().substr(0, 3), "Bob");
  EXPECT_EQ(q->cQuery.AsString(), "SELECT * FROM no_such_table");
}

TEST_P(QueryTest, AResultThatCannotBeStoredIsReported) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people");
  // With the client library's error, and without a word from it.
  for (unsigned injected : {2008u, 0u}) {
    TEST_FailClientCall(ClientCall::kStoreResult, injected);
    q->LoadQuery();
    TEST_ClearClientFaults();
    EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{2008}) << injected;
    EXPECT_EQ(q->hResult.AsInt(), 0);
    EXPECT_EQ(q->LastRec(), 2);
    // The rows nobody stored are read now, so the connection stays in step.
    MYSQLFREERESULT(MYSQLSTORERESULT(srv_->hMysql));
  }
  q->LoadQuery();
  EXPECT_NE(q->hResult.AsInt(), 0);
}

TEST_P(QueryTest, DebugBlockNamesTheLoad) {
  std::vector<std::string> callers;
  srv_->bDebug = rt::NewBlock([&](rt::Args args) -> rt::Value {
    callers.push_back(rt::Arg(args, 1).AsString());
    return rt::Value();
  });
  Open("SELECT 1");
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_NE(callers[0].find("LOADQUERY"), std::string::npos) << callers[0];
}

// A statement ending in a line comment, given a WHERE part: the comment must not swallow it
// (every row came back, with no error).
TEST_P(QueryTest, APartSetAfterALineCommentSelects) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people -- all of them");
  ASSERT_EQ(q->LastRec(), 3);
  q->SetWhere("id = 2");
  EXPECT_EQ(q->LastRec(), 1);
  EXPECT_EQ(q->FieldGet("id").AsInt(), 2);
  EXPECT_TRUE(TakeErrors().empty());
}

// Statements written over several lines, or with a subquery, a window, a locking clause or
// parentheses around them: a part set afterwards gives a statement the server runs (it gave
// 1064), and a row of them is saved (it gave 9016: no table found).
TEST_P(QueryTest, StatementsOfEveryShapeTakeANewPart) {
  MakePeople(3);
  struct Case {
    const char* statement;
    const char* where;
    std::int64_t rows;
  } const cases[] = {
      {"SELECT id, name\n  FROM people\n\tWHERE id > 0\nORDER BY id", "id > 1", 2},
      {"SELECT id, (SELECT COUNT(*) FROM people p2 WHERE p2.id <= people.id) AS n FROM people",
       "id > 1", 2},
      {"SELECT id, name, ROW_NUMBER() OVER (ORDER BY id DESC) AS r FROM people", "id < 3", 2},
      {"SELECT * FROM people WHERE id > 0 FOR UPDATE", "id = 3", 1},
      {"(SELECT id, name FROM people WHERE id > 0)", "id = 1", 1},
  };
  for (const Case& c : cases) {
    auto q = Open(c.statement);
    ASSERT_EQ(q->LastRec(), 3) << c.statement;
    q->SetWhere(c.where);
    EXPECT_TRUE(TakeErrors().empty()) << c.statement << " became " << q->cQuery.AsString();
    EXPECT_EQ(q->LastRec(), c.rows) << q->cQuery.AsString();
  }
  auto q = Open("SELECT id,\n\tname\r\nFROM\n  people\nORDER BY id");
  q->FieldPut("name", "Ada");
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_EQ(One("SELECT name FROM people WHERE id = 1"), "Ada");
}

INSTANTIATE_TEST_SUITE_P(Kinds, QueryTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

// ---- remote only: a new connection refreshes the queries ---------------------------------------

class RemoteQueryTest : public QueryTest {};

TEST_P(RemoteQueryTest, ReConnectRefreshesEveryQuery) {
  MakePeople(3);
  auto a = Open("SELECT * FROM people WHERE id > 1");
  auto b = Open("SELECT name FROM people");
  a->GoTo(2);
  ASSERT_TRUE(srv_->SqlQuery("DELETE FROM people WHERE id = 3"));
  rt::Value old_connection = srv_->hMysql;
  srv_->ReConnect();
  EXPECT_FALSE(srv_->hMysql.Same(old_connection));
  for (const auto& q : {a, b}) EXPECT_TRUE(q->oServer.Same(rt::Value(srv_)));
  // Each query ran its rebuilt statement on the new connection.
  EXPECT_EQ(a->LastRec(), 1);
  EXPECT_EQ(a->RecNo(), 1);
  EXPECT_TRUE(a->Eof());
  EXPECT_EQ(b->LastRec(), 2);
  EXPECT_EQ(a->cQuery.AsString(), "SELECT * FROM people WHERE id > 1");
}

// A statement the splitter leaves without parts is refreshed as it stands: rebuilt it would be
// "SELECT *", which the server refuses ("No tables used"), and a refresh after a reconnect
// loaded nothing. Nor does it disturb a query made beside it.
TEST_P(RemoteQueryTest, AStatementWithoutPartsRefreshesItself) {
  MakePeople(3);
  auto tables = Open("SHOW TABLES");
  ASSERT_EQ(tables->LastRec(), 1);
  auto other = Open("SELECT name FROM people ORDER BY id");
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE more (x INT)"));
  srv_->ReConnect();
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_EQ(tables->cQuery.AsString(), "SHOW TABLES");
  EXPECT_EQ(tables->LastRec(), 2);
  EXPECT_EQ(other->LastRec(), 3);
  EXPECT_EQ(rt::TRIM(other->FieldGet("name")).AsString(), "Ann");
}

// Paging over a connection that is lost between two pages: the page move's count runs through a
// query of its own, which the reconnect refreshes with its own statement; the walk goes on from
// the right page and sees every row once, and the lost statement is reported.
TEST_P(RemoteQueryTest, PagingGoesOnAfterAReconnect) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE nums (id INT PRIMARY KEY)"));
  std::string insert = "INSERT INTO nums VALUES (1)";
  for (int i = 2; i <= 1000; ++i) insert += ", (" + std::to_string(i) + ")";
  ASSERT_TRUE(srv_->SqlQuery(insert));
  rt::Ref<TTalvernSrv> killer = Connect();
  auto q = Open("SELECT * FROM nums ORDER BY id");
  q->SetPages(100);
  q->Refresh();
  std::vector<std::int64_t> seen;
  for (int page = 1;; ++page) {
    for (q->GoTop(); !q->Eof(); q->Skip()) seen.push_back(q->FieldGet("id").AsInt());
    if (q->nCurrentPage.AsInt() >= q->nMaxPages.AsInt() || page > 20) break;
    if (page == 3) {
      ASSERT_TRUE(killer->SqlQuery("KILL " + One("SELECT CONNECTION_ID()")));
      q->NextPage();
      const auto errors = TakeErrors();
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_TRUE(errors[0] == kServerGoneAway || errors[0] == kServerLost) << errors[0];
    } else {
      q->NextPage();
    }
  }
  ASSERT_EQ(seen.size(), 1000u);
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<std::int64_t>(i + 1));
  EXPECT_TRUE(TakeErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemoteQueryTest, ::testing::Values(ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
