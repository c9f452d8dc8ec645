// talvern::Connection: bound parameters (hostile texts, NUL bytes, extremes), the text form for
// statements the server cannot prepare, errors on the road, transactions, and what is released
// by scope (connections, results, query objects).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/source/cxx/cxx_fixture.h"

namespace talvern::testing {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

using ConnectionTest = CxxTest;

// Runs statements through talvern::Connection against real servers and checks what was stored,
// what was thrown and what was released. The parameterized tests work in a database that CxxTest
// creates and drops, once on the embedded and once on the remote server; the last test opens its
// own connections. Values go in through execute and come back through query, whose Rows hold the
// result while they live. Bytes turns a view with an explicit length into a string, so that
// embedded NULs survive.
std::string Bytes(std::string_view s) { return std::string(s); }

TEST_P(ConnectionTest, HostileTextsGoInAsValuesAndComeBackByteForByte) {
  db().execute("CREATE TABLE t (id INT PRIMARY KEY, v LONGTEXT, b LONGBLOB)");
  // The view's length of 11 counts both NULs: three letters, NUL, six letters, NUL. The DROP TABLE
  // text would end its literal if it were pasted into the statement, and the row count below would
  // then fail.
  const std::vector<std::string> texts = {
      "",
      "it's",
      "back\\slash\\",
      Bytes(std::string_view("nul\0inside\0", 11)),
      "a ? that is no placeholder",
      "'); DROP TABLE t; -- ",
      "\" ` \\' \\\\ \n\r\t\x1A",
      "Trondheim, Tromsø, 東京, \xF0\x9F\x98\x80",
      std::string(100000, 'z'),
  };
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(db().execute("INSERT INTO t VALUES (?, ?, ?)", static_cast<int>(i), texts[i],
                           Blob{texts[i]}),
              1u);
  // The temporary Rows lives until the end of the full expression, so the int is copied out before
  // the result goes away.
  EXPECT_EQ(db().query("SELECT COUNT(*) FROM t").begin()->get<int>(0),
            static_cast<int>(texts.size()));
  // Matching in the WHERE clause is not enough, since a text damaged the same way in both
  // statements would still match. The cells are therefore compared with the original as well.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The server compares the value bound with the value stored.
    auto rows = db().query("SELECT id, v, b FROM t WHERE v = ? AND b = ?", texts[i], Blob{texts[i]});
    auto it = rows.begin();
    // An ASSERT leaves the test here, because the reads below would dereference the end iterator.
    ASSERT_FALSE(it == rows.end()) << "text " << i;
    EXPECT_EQ(it->get<std::size_t>("id"), i);
    EXPECT_EQ(it->get<std::string>("v"), texts[i]) << "text " << i;
    EXPECT_EQ(it->get<std::string>("b"), texts[i]) << "text " << i;
  }
}

TEST_P(ConnectionTest, NumbersAndTimesRoundTrip) {
  db().execute("CREATE TABLE n (i BIGINT, u BIGINT UNSIGNED, d DOUBLE, f FLOAT, flag BOOL, "
               "dt DATE, dtm DATETIME(6), tm TIME(6), o INT, p TEXT, q TEXT)");
  // The moment lies before 1970, so its count of microseconds is negative. Splitting it into date
  // and time has to round the day down, or the fields come out wrong.
  const sys_time<microseconds> when = sys_days(1969y / July / 20) + 20h + 17min + 40s + 123456us;
  // A null char pointer, an empty optional and nullptr are three ways to bind NULL, read back
  // below as p, o and q.
  const char* no_text = nullptr;
  db().execute("INSERT INTO n VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               std::numeric_limits<std::int64_t>::min(),
               std::numeric_limits<std::uint64_t>::max(), 0.1 + 0.2, 1.5f, true,
               2000y / February / 29, when, -(100h + 1us), std::optional<int>(), no_text,
               nullptr);
  // The result needs a name because r refers to a row inside it; a temporary would be gone at the
  // semicolon.
  auto rows = db().query("SELECT * FROM n");
  const Row& r = *rows.begin();
  EXPECT_EQ(r.get<std::int64_t>("i"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(r.get<std::uint64_t>("u"), std::numeric_limits<std::uint64_t>::max());
  // The comparison is exact. The sum 0.1 + 0.2 differs from 0.3 in its last bits, so a value sent
  // with too few digits would be noticed.
  EXPECT_EQ(r.get<double>("d"), 0.1 + 0.2);
  EXPECT_EQ(r.get<float>("f"), 1.5f);
  EXPECT_TRUE(r.get<bool>("flag"));
  EXPECT_EQ(r.get<year_month_day>("dt"), 2000y / February / 29);
  EXPECT_EQ(r.get<sys_time<microseconds>>("dtm"), when);
  EXPECT_EQ(r.get<microseconds>("tm"), -(100h + 1us));
  EXPECT_EQ(r.get<std::optional<int>>("o"), std::nullopt);
  EXPECT_TRUE(r.is_null("p"));
  EXPECT_TRUE(r.is_null("q"));
}

TEST_P(ConnectionTest, ArgumentsMustMatchThePlaceholders) {
  db().execute("CREATE TABLE p (a INT)");
  // The unary plus turns each lambda into a plain function pointer, which gives the braced list
  // one element type.
  for (auto run : {+[](Connection& c) { c.execute("INSERT INTO p VALUES (?)"); },
                   +[](Connection& c) { c.execute("INSERT INTO p VALUES (?)", 1, 2); },
                   +[](Connection& c) { (void)c.query("SELECT ? FROM p"); }}) {
    try {
      run(db());
      // ADD_FAILURE lets the loop go on to the remaining statements, where FAIL would leave the
      // test.
      ADD_FAILURE() << "a statement ran with the wrong number of arguments";
    } catch (const talvern::Error& e) {
      EXPECT_EQ(e.code(), kErrParameterCount) << e.what();
    }
  }
  // The count also shows that the insert with two arguments did not run with the first one and
  // drop the second.
  EXPECT_EQ(db().query("SELECT COUNT(*) FROM p").begin()->get<int>(0), 0);
}

// PREPARE and EXECUTE cannot be prepared themselves (1295): they run as text, each argument a
// literal written for the connection.
TEST_P(ConnectionTest, StatementsTheServerCannotPrepareRunWithLiterals) {
  db().execute("CREATE TABLE lit (v TEXT, n INT)");
  // The text holds a ? of its own. Once it is written in as a literal, that ? must not take the
  // next argument, or 42 would end up inside the text and not in n.
  const std::string hostile = "it's a \\ 'quote' ? \n and a ; -- not a comment";
  // The outer statement has one placeholder. The two inside the argument belong to the statement
  // being prepared and are filled by EXECUTE.
  db().execute("PREPARE ins FROM ?", "INSERT INTO lit VALUES (?, ?)");
  // The ? inside the comment and the quoted text are left alone.
  db().execute("EXECUTE ins USING ? /* ? */, ? -- ?\n", hostile, 42);
  db().execute("DEALLOCATE PREPARE ins");
  {
    auto rows = db().query("SELECT v, n FROM lit");
    auto it = rows.begin();
    ASSERT_FALSE(it == rows.end());
    EXPECT_EQ(it->get<std::string>("v"), hostile);
    EXPECT_EQ(it->get<int>("n"), 42);
  }
  try {
    // The text form counts arguments too: one placeholder, two arguments.
    db().execute("PREPARE two FROM ?", "SELECT 1", 2);
    ADD_FAILURE() << "ran with an argument too many";
  } catch (const talvern::Error& e) {
    EXPECT_EQ(e.code(), kErrParameterCount);
  }
}

// A CALL answers with its rows and then its status, both read.
TEST_P(ConnectionTest, ACallsRowsAndStatusAreRead) {
  db().execute("CREATE PROCEDURE two_sets() BEGIN SELECT 1 AS a; SELECT 2 AS b; END");
  // The second round shows that nothing of the first CALL was left unread on the connection, which
  // would make the next statement fail.
  for (int twice = 0; twice < 2; ++twice) {
    int seen = 0;
    for (const Row& row : db().query("CALL two_sets()")) seen += row.get<int>(0);
    // Only the first result set reaches the loop; with the second the sum would be 3.
    EXPECT_EQ(seen, 1);
  }
  db().execute("CALL two_sets()");
  EXPECT_EQ(db().execute("DO ?", 1), 0u);
}

TEST_P(ConnectionTest, ServerErrorsTakeTheRoadAndAreThrown) {
  db().execute("CREATE TABLE k (id INT PRIMARY KEY)");
  db().execute("INSERT INTO k VALUES (?)", 1);
  try {
    db().execute("INSERT INTO k VALUES (?)", 1);
    // FAIL records the failure and returns without throwing, so the handler below does not catch
    // it.
    FAIL() << "a duplicate key was taken";
  } catch (const talvern::Error& e) {
    EXPECT_EQ(e.subsystem(), "MYSQL");
    EXPECT_EQ(e.code(), 1062);
    EXPECT_NE(e.description().find("Duplicate"), std::string::npos) << e.what();
    // The pointer is checked with an ASSERT because the next line dereferences it.
    ASSERT_TRUE(e.error());
    EXPECT_EQ(e.error()->subCode.AsInt(), 1062);
  }
  try {
    (void)db().query("SELEC nothing");
    FAIL() << "a syntax error was taken";
  } catch (const talvern::Error& e) {
    EXPECT_EQ(e.code(), 1064);
  }
  // The server's bOnError sees the error first; returning does not make it a success.
  std::vector<std::int64_t> seen;
  db().server()->bOnError = rt::NewBlock([&](rt::Args args) {
    seen.push_back(rt::Arg(args, 1).AsInt());
    return rt::Value();
  });
  EXPECT_THROW(db().execute("INSERT INTO k VALUES (1)"), talvern::Error);
  // The block refers to the local vector, so it is taken off the server before the vector goes out
  // of scope.
  db().server()->bOnError = rt::Value();
  // Exactly one entry: the block is called once for the refused insert.
  EXPECT_EQ(seen, std::vector<std::int64_t>{1062});
  // And the connection goes on.
  EXPECT_EQ(db().execute("INSERT INTO k VALUES (?)", 2), 1u);
}

TEST_P(ConnectionTest, AnErrorBlockThatReturnsStillEndsTheCall) {
  std::vector<std::int64_t> seen;
  // The guard is declared after the vector and so is destroyed before it, which keeps the block
  // from outliving what it writes to.
  rt::ErrorBlockGuard guard(rt::NewBlock([&](rt::Args args) {
    if (auto* e = dynamic_cast<rt::Error*>(rt::Arg(args, 0).object()))
      seen.push_back(e->subCode.AsInt());
    return rt::Value(false);
  }));
  try {
    db().execute("DROP TABLE no_such_table");
    FAIL() << "went on after a refused statement";
  } catch (const talvern::Error& e) {
    EXPECT_EQ(e.code(), 1051);
  }
  EXPECT_EQ(seen, std::vector<std::int64_t>{1051});
}

TEST_P(ConnectionTest, TransactionsRollBackUnlessCommitted) {
  if (GetParam() == Kind::kEmbedded)
    GTEST_SKIP() << "the embedded test server runs without InnoDB";
  // The engine is named because the rollback below needs a transactional table; MyISAM would keep
  // the row.
  db().execute("CREATE TABLE acct (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
  {
    // The transaction needs a name although the inserts do not mention it. An unnamed one would
    // end at the semicolon, and the insert would run outside it.
    auto tx = db().transaction();
    db().execute("INSERT INTO acct VALUES (?, ?)", 1, 10);
  }  // dropped: rolled back
  EXPECT_EQ(db().query("SELECT COUNT(*) FROM acct").begin()->get<int>(0), 0);
  {
    auto tx = db().transaction();
    db().execute("INSERT INTO acct VALUES (?, ?)", 2, 20);
    // After the commit the end of the scope must no longer undo anything, which the value 20 read
    // below proves.
    tx.commit();
  }
  EXPECT_EQ(db().query("SELECT v FROM acct WHERE id = ?", 2).begin()->get<int>(0), 20);
}

// Scope releases what the issue found kept: connections, results and query objects.
TEST_P(ConnectionTest, MovesAndDestructionLeakNothing) {
  db().execute("CREATE TABLE big (id INT, v VARCHAR(20))");
  db().execute("INSERT INTO big SELECT seq, 'row' FROM seq_1_to_2000");
  // The count is taken with the fixture's connection open, so only what the block below creates
  // can change it.
  const std::size_t objects = rt::TEST_LiveObjects();
  std::int64_t connection_id = 0;
  {
    Connection c = Open();
    c.execute("USE " + db_);
    // The id is copied to a variable outside the block, to ask the server about this connection
    // once its owners are gone.
    connection_id = c.query("SELECT CONNECTION_ID()").begin()->get<std::int64_t>(0);
    Connection moved = std::move(c);
    EXPECT_FALSE(c.server());
    // Rows dropped after one row of 2000: the rest is dropped, the connection is free.
    for (int i = 0; i < 20; ++i) {
      // Each pass abandons 1999 rows. If they stayed on the connection, the query of the next pass
      // would fail.
      auto rows = moved.query("SELECT * FROM big");
      EXPECT_EQ(rows.begin()->get<int>(0), 1);
    }
    Rows kept = moved.query("SELECT id FROM big WHERE id < ?", 3);
    Rows taken = std::move(kept);
    int n = 0;
    for (const Row& row : taken) n += row.get<int>(0);
    // The ids 1 and 2 add up to 3, read through the new owner of the moved result.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(moved.execute("UPDATE big SET v = ? WHERE id = ?", "new", 7), 1u);
    {
      Query q(moved, "SELECT * FROM big");
      EXPECT_EQ(q->LastRec(), 2000);
      EXPECT_EQ(moved.server()->aQueries.items().size(), 1u);
      // Two owners exist from here to the end of the block, yet the query must be ended once and
      // leave the server's list.
      Query other = std::move(q);
    }
    EXPECT_EQ(moved.server()->aQueries.items().size(), 0u) << "a query outlived its owner";
    Connection second = Open();
    // The first connection has now passed from c through moved to second, and it closes at the end
    // of this block.
    second = std::move(moved);  // ends second's own server first
  }
  EXPECT_EQ(rt::TEST_LiveObjects(), objects) << "a server, query or row object outlived its owner";
  // The server no longer counts the connection (it may take a moment to see it go).
  bool gone = false;
  // Fifty tries with 20 ms between them wait about a second at most.
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = db().query("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?",
                      connection_id)
               .begin()
               ->get<int>(0) == 0;
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << "connection " << connection_id << " is still open";
}

TEST_P(ConnectionTest, ALostConnectionIsReportedAndTheNextStatementReconnects) {
  Connection victim = Open();
  const auto id = victim.query("SELECT CONNECTION_ID()").begin()->get<std::int64_t>(0);
  db().execute("KILL CONNECTION " + std::to_string(id));
  try {
    victim.execute("DO ?", 1);
    FAIL() << "a statement on a killed connection succeeded";
  } catch (const talvern::Error& e) {
    // Which of the two codes arrives depends on whether the client finds the connection gone when
    // sending or while waiting for the answer.
    EXPECT_TRUE(e.code() == 2006 || e.code() == 2013) << e.what();
  }
  // The embedded server object has no remote connection to make again.
  if (GetParam() == Kind::kEmbedded) return;
  // The road reconnected the server object (lReConnect): the connection works again.
  EXPECT_EQ(victim.query("SELECT ? + 1", 41).begin()->get<int>(0), 42);
}

TEST_P(ConnectionTest, TheServerObjectServesTheXBaseStyleApi) {
  db().execute("CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(20))");
  db().execute("INSERT INTO people VALUES (?, ?), (?, ?)", 1, "Ann", 2, "Bob");
  Query q(db(), "SELECT * FROM people ORDER BY id");
  q->GoTo(2);
  q->FieldPut("name", "Robert");
  // Save has to succeed before the table is read, as the next query checks the stored row and not
  // the query object's own copy.
  ASSERT_TRUE(q->Save().AsBool());
  EXPECT_EQ(db().query("SELECT name FROM people WHERE id = ?", 2).begin()->get<std::string>(0),
            "Robert");
  EXPECT_EQ(db().server()->GetRowsFromTable("people").AsInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(BothServers, ConnectionTest,
                         ::testing::Values(Kind::kEmbedded, Kind::kRemote), KindName);

TEST(ConnectionRemote, ConnectsThroughTheSocketAndRefusesABadLogin) {
  // RemoteServer() is empty when no server is configured, so this check must come before the
  // dereference below.
  TALVERN_REQUIRE_REMOTE();
  const RemoteServerInfo r = *RemoteServer();
  if (!r.socket.empty()) {
    Connection c = Connection::Remote(
        {.host = "localhost", .user = r.user, .password = r.password, .socket = r.socket});
    EXPECT_EQ(c.query("SELECT 1").begin()->get<int>(0), 1);
  }
  // The baseline is taken after the socket connection has gone out of scope, so it covers the
  // refused login alone.
  const std::size_t objects = rt::TEST_LiveObjects();
  try {
    (void)Connection::Remote({.host = r.host, .port = static_cast<int>(r.port), .user = r.user,
                              .password = r.password + "wrong"});
    FAIL() << "a wrong password connected";
  } catch (const talvern::Error& e) {
    EXPECT_EQ(e.code(), 1045) << e.what();
  }
  // Without the fixture there is no TearDown to close the hosts, so the test does it before
  // counting objects.
  _CLOSEHOSTS("ALL");
  EXPECT_EQ(rt::TEST_LiveObjects(), objects);
}

}  // namespace
}  // namespace talvern::testing
