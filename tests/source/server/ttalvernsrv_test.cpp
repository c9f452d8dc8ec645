// The server object against the embedded and the private remote server: registration, the
// error road, reconnecting, the host registry, and Insert/Update read back for real.
#include "source/server/ttalvernsrv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/core/arith.h"

#include "source/common/errors.h"
#include "source/query/ttalvernqry.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

TEST_P(ServerTest, EmptyStatementIsReportedOnceWithoutReachingTheServer) {
  int traced = 0;
  srv_->bDebug = rt::NewBlock([&](rt::Args) -> rt::Value {
    ++traced;
    return rt::Value();
  });
  for (rt::Value empty : {rt::Value(""), rt::Value("   "), rt::Value()}) {
    log_.entries.clear();
    EXPECT_FALSE(srv_->SqlQuery(empty));
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_EQ(log_.entries[0].number, 9006);
    EXPECT_TRUE(log_.entries[0].internal);
    EXPECT_TRUE(srv_->Failed());
  }
  EXPECT_EQ(traced, 0);
  // The pending code was consumed: a healthy statement reports nothing.
  log_.entries.clear();
  EXPECT_TRUE(srv_->SqlQuery("SELECT 1"));
  MYSQLFREERESULT(MYSQLSTORERESULT(srv_->hMysql));
  srv_->CheckError();
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_FALSE(srv_->Failed());
}

TEST_P(ServerTest, DebugBlockSeesEveryStatementOnceBeforeItRuns) {
  std::vector<std::string> seen;
  srv_->bDebug = rt::NewBlock([&](rt::Args args) -> rt::Value {
    seen.push_back(rt::Arg(args, 0).AsString());
    EXPECT_TRUE(rt::Arg(args, 1).IsString());
    EXPECT_TRUE(rt::Arg(args, 2).IsNumeric());
    return rt::Value();
  });
  EXPECT_TRUE(srv_->Execute("CREATE TABLE d (a INT)"));
  EXPECT_TRUE(rt::Send(rt::Value(srv_), "SqlQuery", "DROP TABLE d").AsBool());
  EXPECT_EQ(seen, (std::vector<std::string>{"CREATE TABLE d (a INT)", "DROP TABLE d"}));
}

// Rows nobody reads would keep the connection from taking any later statement.
TEST_P(ServerTest, ExecuteDropsWhatTheStatementReturns) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE PROCEDURE two_results() BEGIN SELECT 1; SELECT 2, 3; END"));
  for (const char* sql : {"SELECT 1", "CALL two_results()", "SHOW TABLES", "DO 1"}) {
    SCOPED_TRACE(sql);
    EXPECT_TRUE(srv_->Execute(sql));
    EXPECT_TRUE(srv_->Execute("DO 2"));
  }
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_EQ(One("SELECT 7"), "7");
}

TEST_P(ServerTest, DatabaseErrorReachesOnErrorWithItsNumber) {
  EXPECT_FALSE(srv_->SqlQuery("SELECT * FROM no_such_table"));
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_TRUE(log_.entries[0].server.Same(rt::Value(srv_)));
  EXPECT_EQ(log_.entries[0].number, 1146);
  EXPECT_FALSE(log_.entries[0].internal);
  EXPECT_TRUE(log_.entries[0].extra.IsNil());
  EXPECT_EQ(log_.entries[0].count, 4u);
  EXPECT_TRUE(srv_->lError.AsBool());
  EXPECT_NE(srv_->ErrorTxt().AsString().find("no_such_table"), std::string::npos);
}

TEST_P(ServerTest, WithoutOnErrorTheDefaultBlockThrowsFailure) {
  srv_->bOnError = rt::Value();
  try {
    srv_->SqlQuery("SELEC nonsense");
    FAIL() << "no failure";
  } catch (const rt::Failure& f) {
    EXPECT_EQ(f.SubSystem(), "MYSQL");
    EXPECT_EQ(f.SubCode(), 1064);
    EXPECT_NE(f.Description().find("SQL syntax"), std::string::npos);
    EXPECT_EQ(f.Description().back(), ' ');  // the error text, " " and an empty extra text
  }
  // The connection's own error would win over the internal code: clear it with a good statement.
  EXPECT_EQ(One("SELECT 1"), "1");
  try {
    srv_->SqlQuery("");
    FAIL() << "no failure";
  } catch (const rt::Failure& f) {
    EXPECT_EQ(f.SubSystem(), "TTALVERN");
    EXPECT_EQ(f.SubCode(), 9006);
    EXPECT_EQ(f.Description(), "Internal Error ");
    EXPECT_EQ(f.error()->severity.AsInt(), 2);
  }
  // The object is usable after a report that threw.
  EXPECT_EQ(srv_->nInternalError.AsInt(), 0);
  EXPECT_EQ(One("SELECT 40 + 2"), "42");
}

TEST_P(ServerTest, ApplicationBlockThatReturnsLetsTheOperationFail) {
  srv_->bOnError = rt::Value();
  int seen = 0;
  rt::ErrorBlockGuard guard(rt::NewBlock([&](rt::Args) -> rt::Value {
    ++seen;
    return rt::Value();
  }));
  EXPECT_FALSE(srv_->Insert("", rt::ArrayOf("a"), rt::ArrayOf(1)));
  EXPECT_EQ(seen, 1);
}

TEST_P(ServerTest, InsertAndUpdateReadBack) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(40), born DATE, "
      "amount DECIMAL(30,10), notes TEXT, ok TINYINT(1))"));
  rt::Value big = rt::Value::Decimal(
      static_cast<rt::Int128>(12345678901234567LL) * 1000000000000LL + 123456789012LL, 10, 30);
  ASSERT_TRUE(srv_->Insert("People", rt::ArrayOf("id", "name", "born", "amount", "ok"),
                           rt::ArrayOf(7, "O'Brien \\ ", rt::Date::FromYmd(2010, 9, 22), big, true)));
  EXPECT_EQ(Rows("SELECT name, born, amount, ok FROM people WHERE id = 7"),
            (std::vector<std::vector<std::string>>{
                {"O'Brien \\", "2010-09-22", "1234567890123456712.3456789012", "1"}}));
  // Both lists may come wrapped once more.
  ASSERT_TRUE(srv_->Update("people", rt::ArrayOf(rt::ArrayOf("name", "notes")),
                           rt::ArrayOf(rt::ArrayOf("Bob", "it's")), "id = 7"));
  EXPECT_EQ(One("SELECT CONCAT(name, '/', notes) FROM people"), "Bob/it's");
  // Relative assignments: memo columns concatenate, numbers add.
  ASSERT_TRUE(srv_->Update("people", rt::ArrayOf("notes", "amount"),
                           rt::ArrayOf(rt::ArrayOf(" more'"), rt::ArrayOf(1)), "id = 7"));
  EXPECT_EQ(One("SELECT CONCAT(notes, '/', amount) FROM people"),
            "it'smore'/1234567890123456713.3456789012");  // literals are trimmed
  log_.entries.clear();
  // (a list of one array would be unwrapped: two columns keep the relative value an array)
  EXPECT_FALSE(srv_->Update("people", rt::ArrayOf("name", "nosuch"),
                            rt::ArrayOf("x", rt::ArrayOf(1))));
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_TRUE(log_.entries[0].internal) << log_.entries[0].number;
  EXPECT_NE(log_.entries[0].extra.AsString().find("nosuch"), std::string::npos);
  // Through the module functions, on the default server.
  SETSERVERDEFAULT(rt::Value(srv_));
  _INSERTMYSQL(rt::Value(), "people", rt::ArrayOf("id", "name"), rt::ArrayOf(8, "Eve"));
  _UPDATEMYSQL(rt::Value(), "people", rt::ArrayOf("name"), rt::ArrayOf("Eva"), "id = 8");
  EXPECT_EQ(One("SELECT name FROM people WHERE id = 8"), "Eva");
}

// Adding to a character column would fail in strict mode and write 0 in any other.
TEST_P(ServerTest, RelativeUpdateConcatenatesCharacterColumns) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE rel (id INT, name VARCHAR(40), code CHAR(5), qty INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO rel VALUES (1, 'Ann', 'ab', 5)"));
  for (const char* mode : {"STRICT_TRANS_TABLES", ""}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(srv_->SqlQuery(std::string("SET sql_mode = '") + mode + "'"));
    ASSERT_TRUE(srv_->SqlQuery("UPDATE rel SET name = 'Ann', code = 'ab', qty = 5"));
    EXPECT_TRUE(srv_->Update("rel", rt::ArrayOf("name", "code", "qty"),
                             rt::ArrayOf(rt::ArrayOf("Lee's"), rt::ArrayOf("x"), rt::ArrayOf(2))));
    EXPECT_EQ(Rows("SELECT name, code, qty FROM rel"),
              (std::vector<std::vector<std::string>>{{"AnnLee's", "abx", "7"}}));
  }
  EXPECT_TRUE(log_.entries.empty());
}

// With one column, {{x}} is the relative form too: CHECKARRAY took it for a wrapped list, so
// Update("t", {"n"}, {{2.5}}, "id=1") sent "SET n = 2.5" and overwrote 5 with 2.50.
TEST_P(ServerTest, OneColumnRelativeUpdateIsRelative) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE one (id INT, n DECIMAL(10,2), note TEXT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO one VALUES (1, 5, 'a')"));
  EXPECT_TRUE(srv_->Update("one", rt::ArrayOf("n"), rt::ArrayOf(rt::ArrayOf(2.5)), "id=1"));
  EXPECT_TRUE(srv_->Update("one", rt::ArrayOf("note"), rt::ArrayOf(rt::ArrayOf("b")), "id=1"));
  EXPECT_EQ(Rows("SELECT n, note FROM one"), (std::vector<std::vector<std::string>>{{"7.50", "ab"}}));
  // Wrapped once more, and both lists wrapped: still relative.
  EXPECT_TRUE(srv_->Update("one", rt::ArrayOf("n"), rt::ArrayOf(rt::ArrayOf(rt::ArrayOf(1))), "id=1"));
  EXPECT_TRUE(srv_->Update("one", rt::ArrayOf(rt::ArrayOf("n")), rt::ArrayOf(rt::ArrayOf(1)), "id=1"));
  // A plain value still assigns, and an empty wrapped list is still an empty list.
  EXPECT_EQ(One("SELECT n FROM one"), "9.50");
  EXPECT_TRUE(srv_->Update("one", rt::ArrayOf("note"), rt::ArrayOf("c"), "id=1"));
  EXPECT_EQ(One("SELECT note FROM one"), "c");
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_FALSE(srv_->Update("one", rt::ArrayOf("n"), rt::ArrayOf(rt::NewArray()), "id=1"));
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 9007);
}

// Under NO_BACKSLASH_ESCAPES a backslash before a quote escapes nothing: text escaped without
// the connection would end its literal there, and the rest of the value would run as SQL.
TEST_P(ServerTest, InsertAndUpdateEscapeForTheConnectionsMode) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE acct (id INT, name VARCHAR(60), admin INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO acct VALUES (1, 'root', 1), (2, 'guest', 0)"));
  ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"));
  const std::string sneaky = "', admin = 1 -- \\";
  EXPECT_TRUE(srv_->Update("acct", rt::ArrayOf("name"), rt::ArrayOf(sneaky), "id = 2"));
  EXPECT_TRUE(srv_->Update("acct", rt::ArrayOf("id", "name"),
                           rt::ArrayOf(2, rt::ArrayOf(" x'")), "id = 2"));
  const std::string values = "x\\'), (3, 'evil', 1) -- ";
  EXPECT_TRUE(srv_->Insert("acct", rt::ArrayOf("id", "name"), rt::ArrayOf(4, values)));
  EXPECT_EQ(Rows("SELECT id, name, admin FROM acct ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"1", "root", "1"},
                                                   {"2", rt::ALLTRIM(sneaky).AsString() + "x'", "0"},
                                                   {"4", rt::ALLTRIM(values).AsString(), ""}}));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
}

// Computed numbers keep their value on the way to SQL: STR's "0.33" stored 0.33 for 1/3,
// "0.00" stored 0 for 1/10^10, and asterisks were no SQL at all. A date past 9999-12-31 stored
// '0000-01-01'; infinity has no value to store.
TEST_P(ServerTest, ComputedNumbersAndDatesStoreTheirValue) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE num (id INT, d DOUBLE, born DATE)"));
  const rt::Value numbers[] = {rt::Divide(1, 3), rt::Divide(1, rt::Power(10, 10)),
                               rt::Multiply(1000000000000000LL, 10000000000LL),
                               rt::Plus(0.1, 0.2), rt::LOG(0)};
  const rt::Value too_late = rt::Plus(rt::Date::FromYmd(9999, 12, 31), 1);
  for (int id = 0; id < 5; ++id) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(srv_->Insert("num", rt::ArrayOf("id", "d", "born"),
                             rt::ArrayOf(id, numbers[id], too_late)));
    const auto row = Rows("SELECT d, born IS NULL, d IS NULL FROM num WHERE id = " +
                          std::to_string(id));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][1], "1");
    if (id == 4) {
      EXPECT_EQ(row[0][2], "1") << "infinity is NULL";
      continue;
    }
    double stored = 0;
    std::from_chars(row[0][0].data(), row[0][0].data() + row[0][0].size(), stored);
    EXPECT_EQ(stored, numbers[id].AsDouble()) << row[0][0];
  }
}

// The module functions escape through the default server: escaped without a connection, a
// quote's backslash escapes nothing under NO_BACKSLASH_ESCAPES and the rest of the value ran as
// SQL (the INSERT stored CURRENT_USER(), the UPDATE changed every row).
TEST_P(ServerTest, ModuleFunctionsEscapeForTheDefaultServersMode) {
  SETSERVERDEFAULT(rt::Value(srv_));
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (id INT, c VARCHAR(80), b VARCHAR(80), n INT)"));
  const std::string hostile[] = {"x', (SELECT CURRENT_USER())) #", "x', n=99 #", "back\\slash\\",
                                 std::string("nul\0byte", 8), "line\r\nend\n\"quoted\"\x1A"};
  for (const char* mode : {"", "NO_BACKSLASH_ESCAPES"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(srv_->SqlQuery(std::string("SET SESSION sql_mode = '") + mode + "'"));
    ASSERT_TRUE(srv_->SqlQuery("DELETE FROM t"));
    ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t VALUES (1, 'a', 'a', 1), (2, 'b', 'b', 2)"));
    int id = 10;
    for (const std::string& v : hostile) {
      SCOPED_TRACE(id);
      ASSERT_TRUE(srv_->SqlQuery(
          BUILDINSERT("t", rt::ArrayOf("id", "c", "b"), rt::ArrayOf(id, v, "harmless"))));
      EXPECT_EQ(Rows("SELECT c, b FROM t WHERE id = " + std::to_string(id)),
                (std::vector<std::vector<std::string>>{{v, "harmless"}}));
      ASSERT_TRUE(srv_->SqlQuery("UPDATE t SET c = " + CLIPVALUE2SQL(v, "B").AsString() +
                                 " WHERE id = 1"));
      EXPECT_EQ(One("SELECT c FROM t WHERE id = 1"), v);
      EXPECT_EQ(One("SELECT GROUP_CONCAT(n ORDER BY id) FROM t WHERE id < 10"), "1,2");
      ++id;
    }
  }
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
}

TEST_P(ServerTest, InsertAndUpdateCheckTheirListsBeforeSending) {
  struct Case {
    bool insert;
    rt::Value table, columns, values;
    std::int64_t code;
  } cases[] = {
      {true, "t", rt::NewArray(), rt::NewArray(), 9007},
      {true, "", rt::ArrayOf("a"), rt::ArrayOf(1), 9008},
      {true, "t", rt::ArrayOf("a"), rt::NewArray(), 9009},
      {true, "t", rt::ArrayOf("a", "b"), rt::ArrayOf(1), 9009},
      {false, "t", rt::ArrayOf("a"), rt::NewArray(), 9007},
      {false, "  ", rt::ArrayOf("a"), rt::ArrayOf(1), 9008},
      {false, "t", rt::ArrayOf("a", "b"), rt::ArrayOf(1), 9009},
  };
  int traced = 0;
  srv_->bDebug = rt::NewBlock([&](rt::Args) -> rt::Value {
    ++traced;
    return rt::Value();
  });
  for (const Case& c : cases) {
    log_.entries.clear();
    bool ok = c.insert ? srv_->Insert(c.table, c.columns, c.values)
                       : srv_->Update(c.table, c.columns, c.values);
    EXPECT_FALSE(ok);
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_EQ(log_.entries[0].number, c.code);
  }
  EXPECT_EQ(traced, 0);
}

TEST_P(ServerTest, EndTwiceAndDefaultServerKept) {
  SETSERVERDEFAULT(rt::Value(srv_));
  rt::Value name = srv_->cNameHost;
  srv_->End();
  EXPECT_EQ(srv_->hMysql.AsInt(), 0);
  EXPECT_TRUE(GETSERVERFROMNAME(name).IsNil());
  EXPECT_TRUE(GETSERVERDEFAULT().Same(rt::Value(srv_)));
  srv_->End();
  EXPECT_EQ(srv_->hMysql.AsInt(), 0);
}

// The connection keeps a failed statement's error until the next statement; a code raised
// afterwards is that operation's error, under its own number, with the column in its text.
TEST_P(ServerTest, AnErrorRaisedAfterAFailedStatementCarriesItsOwnCode) {
  rt::Ref<TTalvernQry> q = srv_->Query("SELECT 1 AS one");
  EXPECT_FALSE(srv_->SqlQuery("SELEC 1"));
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 1064);
  struct Case {
    std::function<void()> raise;
    std::int64_t number;
    std::string column;
  };
  const Case cases[] = {
      {[&] { q->FieldGet("nosuch"); }, kErrFieldName, "nosuch"},
      {[&] { q->FieldPut("one", "text"); }, kErrFieldType, "one"},
      {[&] { q->FieldPos("Other"); }, kErrFieldName, "Other"},
  };
  for (const Case& c : cases) {
    log_.entries.clear();
    c.raise();
    ASSERT_FALSE(log_.entries.empty()) << c.column;
    EXPECT_EQ(log_.entries[0].number, c.number);
    EXPECT_EQ(log_.entries[0].extra.AsString(), c.column);
    for (const auto& e : log_.entries) EXPECT_TRUE(e.internal) << e.number;
  }
  // Without bOnError, the runtime error's description names the column.
  srv_->bOnError = rt::Value();
  try {
    q->FieldGet("nosuch");
    ADD_FAILURE() << "no failure";
  } catch (const rt::Failure& f) {
    EXPECT_EQ(f.SubSystem(), "TTALVERN");
    EXPECT_EQ(f.SubCode(), kErrFieldName);
    EXPECT_EQ(f.Description(), "Internal Error nosuch");
  }
  srv_->bOnError = log_.Block();
  // A statement that has just failed is still the operation's error.
  log_.entries.clear();
  EXPECT_FALSE(srv_->SqlQuery("SELEC 2"));
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 1064);
  EXPECT_FALSE(log_.entries[0].internal);
  q->End();
}

// A server that was ended, or whose start failed, has no connection to run a statement on:
// each statement and each query made on it reports so, under the library's own code (a lost
// connection's number would have the server reconnect).
TEST_P(ServerTest, AStatementWithoutAConnectionIsReported) {
  std::vector<rt::Ref<TTalvernSrv>> servers;
  if (GetParam() == ServerKind::kRemote) {
    servers.push_back(Connect());
    servers.push_back(TTalvernSrv::Create()->New(remote_.host, remote_.user, remote_.password, 1,
                                                 rt::Value(), rt::Value(), log_.Block()));
  } else {
    servers.push_back(TTalvernSrv::Create()->Embedded(rt::Value(), rt::Value(), rt::Value(),
                                                      log_.Block()));
  }
  for (const auto& s : servers) {
    s->End();
    ASSERT_EQ(s->hMysql.AsInt(), 0);
    log_.entries.clear();
    EXPECT_FALSE(s->SqlQuery("SELECT 1"));
    rt::Ref<TTalvernQry> q = s->Query("SELECT 1 AS one");
    ASSERT_EQ(log_.entries.size(), 2u) << "the statement, then the query's load";
    for (const auto& e : log_.entries) {
      EXPECT_EQ(e.number, kErrNoConnection);
      EXPECT_TRUE(e.internal);
      EXPECT_EQ(e.extra.AsString(), "no connection");
    }
    EXPECT_EQ(q->LastRec(), 0);
    // Not registered on the ended server: nothing would end it, and the two would keep each
    // other for good.
    EXPECT_EQ(s->aQueries.items().size(), 0u);
    s->bOnError = rt::Value();
    try {
      s->SqlQuery("SELECT 1");
      ADD_FAILURE() << "no failure";
    } catch (const rt::Failure& f) {
      EXPECT_EQ(f.SubCode(), kErrNoConnection);
      EXPECT_EQ(f.Description(), "Internal Error no connection");
    }
  }
}

TEST_P(ServerTest, PingAndErrorNumbers) {
  EXPECT_TRUE(srv_->Ping());
  EXPECT_EQ(srv_->ErrorNo().AsInt(), 0);
  EXPECT_FALSE(srv_->Failed());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ServerTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

// ---- remote only ------------------------------------------------------------------------------

class RemoteServerTest : public ServerTest {};

TEST_P(RemoteServerTest, NewDefaultsAndAFailedConnection) {
  rt::Ref<TTalvernSrv> srv = TTalvernSrv::Create()->New("127.0.0.1", "nobody", "wrong",
                                                          rt::Value(), rt::Value(), rt::Value(),
                                                          log_.Block());
  EXPECT_EQ(srv->nPort.AsInt(), 3306);
  EXPECT_TRUE(srv->lReConnect.AsBool());
  EXPECT_TRUE(srv->Failed());
  EXPECT_EQ(srv->hMysql.AsInt(), 0);
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_FALSE(log_.entries[0].internal);
  // Still registered and the default, as a failed start leaves it.
  EXPECT_TRUE(GETSERVERDEFAULT().Same(rt::Value(srv)));
  EXPECT_TRUE(GETSERVERFROMNAME(srv->cNameHost).Same(rt::Value(srv)));

  log_.entries.clear();
  rt::Ref<TTalvernSrv> denied = TTalvernSrv::Create()->New(
      remote_.host, remote_.user, "wrong password", static_cast<int>(remote_.port), rt::Value(),
      rt::Value(), log_.Block());
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 1045);
}

TEST_P(RemoteServerTest, AutomaticNamesAndTheHostRegistry) {
  std::int64_t next = ServerNameCounter().AsInt();
  rt::Ref<TTalvernSrv> a = Connect(), b = Connect(), c = Connect("Third");
  EXPECT_EQ(a->cNameHost.AsString(), "TEMP" + std::to_string(next));
  EXPECT_EQ(b->cNameHost.AsString(), "TEMP" + std::to_string(next + 1));
  EXPECT_EQ(c->cNameHost.AsString(), "Third");
  EXPECT_EQ(ServerNameCounter().AsInt(), next + 2);
  EXPECT_TRUE(GETSERVERDEFAULT().Same(rt::Value(c)));
  EXPECT_TRUE(GETSERVERFROMNAME("tHIRD").Same(rt::Value(c)));
  EXPECT_TRUE(GETSERVERFROMNAME(rt::Value()).IsNil());

  EXPECT_EQ(_SELECTHOST(a->cNameHost).AsString(), a->cNameHost.AsString());
  EXPECT_TRUE(GETSERVERDEFAULT().Same(rt::Value(a)));

  c->SetNameServer("Renamed");
  EXPECT_TRUE(GETSERVERFROMNAME("Third").IsNil());
  EXPECT_TRUE(GETSERVERFROMNAME("RENAMED").Same(rt::Value(c)));

  _CLOSEHOSTS(b->cNameHost);
  EXPECT_EQ(b->hMysql.AsInt(), 0);
  _CLOSEHOSTS(" all ");
  for (const auto& s : {a, c, srv_}) EXPECT_EQ(s->hMysql.AsInt(), 0);
  EXPECT_TRUE(GETSERVERFROMNAME("Renamed").IsNil());
  EXPECT_TRUE(GETSERVERFROMNAME(a->cNameHost).IsNil());
}

// Names may repeat in the host list. A start that fails under the name of a registered server
// ends itself before it takes the name, so the other server keeps its entry, reported or thrown.
TEST_P(RemoteServerTest, AFailedStartUnderATakenNameLeavesTheOtherEntry) {
  rt::Ref<TTalvernSrv> main = Connect("Main");
  rt::Ref<TTalvernSrv> failed = TTalvernSrv::Create()->New(
      remote_.host, remote_.user, "wrong password", static_cast<int>(remote_.port), rt::Value(),
      rt::Value(), log_.Block(), "Main");
  ASSERT_TRUE(failed->Failed());
  EXPECT_TRUE(GETSERVERFROMNAME("Main").Same(rt::Value(main))) << "the first entry of the name";
  EXPECT_TRUE(GETSERVERDEFAULT().Same(rt::Value(failed)));
  EXPECT_EQ(failed->cNameHost.AsString(), "Main");
  EXPECT_THROW(TTalvernSrv::Create()->New(remote_.host, remote_.user, "wrong password",
                                          static_cast<int>(remote_.port), rt::Value(), rt::Value(),
                                          rt::Value(), "MAIN"),
               rt::Failure);
  EXPECT_TRUE(GETSERVERFROMNAME("Main").Same(rt::Value(main)));
  _CLOSEHOSTS("ALL");
  EXPECT_EQ(main->hMysql.AsInt(), 0) << "still registered, so ended with all the others";
  EXPECT_TRUE(GETSERVERFROMNAME("Main").IsNil());
}

TEST_P(RemoteServerTest, UnknownHostNamesAreInternalError9036) {
  rt::Value before = GETSERVERDEFAULT();
  for (auto call : {+[] { return _SELECTHOST("no such host"); },
                    +[] { return _CLOSEHOSTS("no such host"); },
                    +[] { return _SELECTHOST(rt::Value(rt::ERRORNEW())); }}) {
    try {
      EXPECT_TRUE(call().IsNil());
      FAIL() << "no failure";
    } catch (const rt::Failure& f) {
      EXPECT_EQ(f.SubSystem(), "TTALVERN");
      EXPECT_EQ(f.SubCode(), 9036);
      EXPECT_EQ(f.Description(), "Internal Error ");
    }
  }
  EXPECT_TRUE(GETSERVERDEFAULT().Same(before));
}

// The lost statement is not repeated; with lReConnect the server reconnects, and either way
// the statement failed and is reported under the number the connection gave.
TEST_P(RemoteServerTest, LostConnectionReconnectsOrIsReported) {
  rt::Ref<TTalvernSrv> killer = Connect();
  for (bool reconnect : {true, false}) {
    log_.entries.clear();
    srv_->lReConnect = reconnect;
    std::string id = One("SELECT CONNECTION_ID()");
    ASSERT_TRUE(killer->SqlQuery("KILL " + id)) << id << " " << killer->ErrorTxt().AsString();
    EXPECT_FALSE(srv_->SqlQuery("SELECT 1"));
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_TRUE(log_.entries[0].number == kServerGoneAway ||
                log_.entries[0].number == kServerLost)
        << log_.entries[0].number;
    EXPECT_FALSE(log_.entries[0].internal);
    if (reconnect) {
      EXPECT_NE(One("SELECT CONNECTION_ID()"), id);  // a new connection answers
    }
  }
  // Without bOnError the report is the runtime error, raised after the reconnect, with the
  // lost connection's own text.
  srv_->lReConnect = true;
  srv_->ReConnect();
  srv_->bOnError = rt::Value();
  std::string id = One("SELECT CONNECTION_ID()");
  ASSERT_TRUE(killer->SqlQuery("KILL " + id)) << killer->ErrorTxt().AsString();
  try {
    srv_->SqlQuery("SELECT 1");
    ADD_FAILURE() << "no failure";
  } catch (const rt::Failure& f) {
    EXPECT_EQ(f.SubSystem(), "MYSQL");
    EXPECT_TRUE(f.SubCode() == kServerGoneAway || f.SubCode() == kServerLost) << f.SubCode();
    EXPECT_NE(f.Description().find("server"), std::string::npos) << f.Description();
  }
  srv_->bOnError = log_.Block();
  EXPECT_NE(One("SELECT CONNECTION_ID()"), id);
  srv_->ReConnect();
  EXPECT_EQ(One("SELECT 1"), "1");
}

// A reconnect runs again only the queries that read: a query on an UPDATE or an INSERT left
// the registry instead of writing once more on each reconnect.
TEST_P(RemoteServerTest, AReconnectRefreshesOnlyQueriesThatRead) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE cnt (n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE log (msg VARCHAR(9))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO cnt VALUES (0)"));
  rt::Ref<TTalvernQry> update = srv_->Query("UPDATE cnt SET n = n + 1");
  rt::Ref<TTalvernQry> insert = srv_->Query("INSERT INTO log VALUES ('x')");
  rt::Ref<TTalvernQry> reads = srv_->Query("SELECT n FROM cnt");
  rt::Ref<TTalvernQry> shows = srv_->Query("SHOW TABLES");
  ASSERT_EQ(reads->FieldGet(1).AsInt(), 1);
  for (int i = 0; i < 3; ++i) srv_->ReConnect();
  EXPECT_EQ(One("SELECT n FROM cnt"), "1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM log"), "1");
  ASSERT_TRUE(srv_->SqlQuery("UPDATE cnt SET n = 5"));
  srv_->ReConnect();
  EXPECT_EQ(reads->FieldGet(1).AsInt(), 5);  // refreshed
  EXPECT_EQ(shows->LastRec(), 2);
  EXPECT_EQ(srv_->aQueries.items().size(), 2u);
  EXPECT_TRUE(log_.entries.empty());
}

// The server stays down after the connection was lost: the reconnect fails, and the refresh of
// each query on that connection loses it again. That is reported, not answered by reconnecting
// once more (which recursed until the stack ran out).
TEST_P(RemoteServerTest, AFailedReconnectIsReportedNotRepeated) {
  rt::Ref<TTalvernQry> qry = srv_->Query("SELECT 1 AS one");
  rt::Ref<TTalvernSrv> killer = Connect();
  const rt::Value port = srv_->nPort;
  auto lose_connection = [&] {
    std::string id = One("SELECT CONNECTION_ID()");
    ASSERT_TRUE(killer->SqlQuery("KILL " + id)) << killer->ErrorTxt().AsString();
    srv_->nPort = 1;  // nothing listens there: the reconnect is refused
  };
  lose_connection();
  log_.entries.clear();
  EXPECT_FALSE(srv_->SqlQuery("SELECT 2"));
  ASSERT_EQ(log_.entries.size(), 2u) << "the query's refresh, then the lost statement";
  EXPECT_EQ(log_.entries[0].number, kServerGoneAway);
  EXPECT_FALSE(log_.entries[0].internal);
  EXPECT_TRUE(log_.entries[1].number == kServerGoneAway || log_.entries[1].number == kServerLost);

  // Without bOnError the report throws out of the refresh; the next loss reconnects again.
  srv_->nPort = port;
  EXPECT_EQ(One("SELECT 3"), "<none>") << "lost on the refused connection: reconnected";
  lose_connection();
  srv_->bOnError = rt::Value();
  EXPECT_THROW(srv_->SqlQuery("SELECT 4"), rt::Failure);
  srv_->nPort = port;
  srv_->bOnError = log_.Block();
  log_.entries.clear();
  EXPECT_FALSE(srv_->SqlQuery("SELECT 5"));
  ASSERT_EQ(log_.entries.size(), 1u) << "reconnected, and the statement reported";
  EXPECT_EQ(log_.entries[0].number, kServerGoneAway);
  EXPECT_EQ(One("SELECT 6"), "6");
  EXPECT_EQ(qry->FieldGet("one").AsInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemoteServerTest, ::testing::Values(ServerKind::kRemote),
                         KindName);

// Runs in a fresh process (the embedded server starts once per process): an embedded start on a
// database that does not exist, reported through the default block (the reason in the error's
// description) and then, the server being ended, through bOnError; a statement on the failed
// server reports that it has no connection.
[[noreturn]] void FailedEmbeddedStart() {
  const auto datadir = FreshEmbeddedDataDir();
  try {
    TTalvernSrv::Create()->Embedded("no_such_db", EmbeddedOptions(datadir.string()));
    std::fprintf(stderr, "no failure\n");
  } catch (const rt::Failure& f) {
    std::fprintf(stderr, "failure %s %lld [%s]\n", f.SubSystem().c_str(),
                 (long long)f.SubCode(), f.Description().c_str());
  }
  ErrorLog log;
  rt::Ref<TTalvernSrv> srv = TTalvernSrv::Create()->Embedded(
      "no_such_db", EmbeddedOptions(datadir.string()), rt::ArrayOf("talvern_test_SERVER"),
      log.Block(), "Failing");
  std::fprintf(stderr, "reports=%zu number=%lld internal=%d failed=%d handle=%lld default=%d\n",
               log.entries.size(), log.entries.empty() ? 0LL : (long long)log.entries[0].number,
               !log.entries.empty() && log.entries[0].internal, srv->Failed(),
               (long long)srv->hMysql.AsInt(), GETSERVERDEFAULT().Same(rt::Value(srv)));
  log.entries.clear();
  srv->SqlQuery("SELECT 1");
  std::fprintf(stderr, "then %lld\n", log.entries.empty() ? 0LL : (long long)log.entries[0].number);
  std::fflush(stderr);
  std::exit(0);
}

TEST(ServerEmbedded, AFailedStartIsReported) {
#ifdef TALVERN_CLIENT_ONLY
  GTEST_SKIP() << "this build of the library has no embedded server";
#endif
  if (!std::getenv("TALVERN_TEST_DATADIR_TEMPLATE"))
    GTEST_SKIP() << "TALVERN_TEST_DATADIR_TEMPLATE not set: run through scripts/test";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FailedEmbeddedStart(), ::testing::ExitedWithCode(0),
              "failure MYSQL 1049 \\[Unknown database 'no_such_db' \\]\n"
              "reports=1 number=2000 internal=0 failed=1 handle=0 default=1\n"
              "then 9040\n");
}

// Write through the embedded server in one process, end it normally (with and without
// _CLOSEHOSTS), start again on the same data directory: its MyISAM tables must come up intact,
// with no "marked as crashed" repair. Each step runs in a process of its own, since the server
// starts once per process; the data directory is handed down through the environment.
[[noreturn]] void WriteAndExit(const std::string& datadir, int first, bool close_hosts) {
  ::umask(022);
  rt::Ref<TTalvernSrv> srv = TTalvernSrv::Create()->Embedded(
      rt::Value(), EmbeddedOptions(datadir), rt::ArrayOf("talvern_test_SERVER"));
  srv->SqlQuery("CREATE DATABASE IF NOT EXISTS r");
  srv->SqlQuery("USE r");
  srv->SqlQuery("CREATE TABLE IF NOT EXISTS t (id INT PRIMARY KEY, name VARCHAR(20), KEY (name))"
                " ENGINE=MyISAM");
  std::string insert = "INSERT INTO t VALUES ";
  for (int i = first; i < first + 500; ++i)
    insert += (i == first ? "(" : ", (") + std::to_string(i) + ", 'name " + std::to_string(i) + "')";
  srv->SqlQuery(insert);
  // A file the application makes after the start keeps the process's mask.
  const std::string probe = datadir + ".probe";
  if (std::FILE* f = std::fopen(probe.c_str(), "w")) std::fclose(f);
  struct stat st {};
  ::stat(probe.c_str(), &st);
  std::remove(probe.c_str());
  std::fprintf(stderr, "mode=%o\n", static_cast<unsigned>(st.st_mode & 0777));
  if (close_hosts) _CLOSEHOSTS("ALL");
  std::fflush(stderr);
  std::exit(0);
}

[[noreturn]] void ReadAndExit(const std::string& datadir) {
  rt::Ref<TTalvernSrv> srv = TTalvernSrv::Create()->Embedded(
      "r", EmbeddedOptions(datadir), rt::ArrayOf("talvern_test_SERVER"));
  rt::Ref<TTalvernQry> count = srv->Query("SELECT COUNT(*) FROM t");
  rt::Ref<TTalvernQry> check = srv->Query("CHECK TABLE t");
  std::fprintf(stderr, "rows=%lld check=%s\n", static_cast<long long>(count->FieldGet(1).AsInt()),
               rt::ALLTRIM(check->FieldGet(4)).AsString().c_str());
  std::fflush(stderr);
  std::exit(0);
}

TEST(ServerEmbedded, ASecondRunFindsItsTablesIntact) {
#ifdef TALVERN_CLIENT_ONLY
  GTEST_SKIP() << "this build of the library has no embedded server";
#endif
  if (!std::getenv("TALVERN_TEST_DATADIR_TEMPLATE"))
    GTEST_SKIP() << "TALVERN_TEST_DATADIR_TEMPLATE not set: run through scripts/test";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* kDirVariable = "TALVERN_TEST_RESTART_DATADIR";
  const char* handed = std::getenv(kDirVariable);
  const std::string datadir = handed ? handed : FreshEmbeddedDataDir().string();
  ASSERT_FALSE(datadir.empty());
  ::setenv(kDirVariable, datadir.c_str(), 1);
  using ::testing::AllOf;
  using ::testing::HasSubstr;
  using ::testing::Not;
  EXPECT_EXIT(WriteAndExit(datadir, 1, true), ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("mode=644\n"), Not(HasSubstr("crashed"))));
  EXPECT_EXIT(WriteAndExit(datadir, 501, false), ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("mode=644\n"), Not(HasSubstr("crashed"))));
  EXPECT_EXIT(ReadAndExit(datadir), ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("rows=1000 check=OK\n"), Not(HasSubstr("crashed"))));
  ::unsetenv(kDirVariable);
}

// Macro texts and vector files reach the module functions by name.
TEST(ServerModule, FunctionsAreRegisteredByName) {
  RegisterServerFunctions();
  for (const char* name : {"TTALVERNSRV", "SETSERVERDEFAULT", "GETSERVERDEFAULT",
                           "GETSERVERFROMNAME", "_SELECTHOST", "_CLOSEHOSTS", "TALVERN_DEFERROR",
                           "_INSERTMYSQL", "_UPDATEMYSQL", "CHECKARRAY", "CLIPVALUE2SQL",
                           "T_LOWERCASE"})
    EXPECT_NE(rt::FindFunction(name), nullptr) << name;
  rt::Value srv = rt::CallFunction("TTalvernSrv", {});
  EXPECT_NE(AsServer(srv), nullptr);
  EXPECT_EQ(rt::Send(srv, "cBuild").AsString(), "22-Sep-10 9:27:25 PM");
  try {
    const rt::Value args[] = {rt::Value(), 9036, true};
    rt::CallFunction("TALVERN_DEFERROR", args);
    FAIL() << "no failure";
  } catch (const rt::Failure& f) {
    EXPECT_EQ(f.SubSystem(), "TTALVERN");
    EXPECT_EQ(f.SubCode(), 9036);
    EXPECT_EQ(f.Description(), "Internal Error ");
  }
}

TEST(ServerModule, CheckArrayUnwrapsOneLevel) {
  rt::Value inner = rt::ArrayOf("a", "b");
  EXPECT_TRUE(CHECKARRAY(rt::ArrayOf(inner)).Same(inner));
  rt::Value one_string = rt::ArrayOf("a");
  EXPECT_TRUE(CHECKARRAY(one_string).Same(one_string));
  rt::Value two_arrays = rt::ArrayOf(rt::ArrayOf(1), rt::ArrayOf(2));
  EXPECT_TRUE(CHECKARRAY(two_arrays).Same(two_arrays));
}

}  // namespace
}  // namespace talvern::testing
