// Batches, scripts, transactions and row counts of the server object, against both servers;
// rollbacks against the remote server's InnoDB tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/registry.h"
#include "source/bridge/client_faults.h"
#include "source/common/errors.h"
#include "source/query/ttalvernqry.h"
#include "source/server/ttalvernsrv.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

// Records the error objects that reach the error block, which returns so that the operation
// goes on; the previous block is back when it goes out of scope.
class ErrorBlockLog {
 public:
  ErrorBlockLog()
      : block_(rt::NewBlock([this](rt::Args args) -> rt::Value {
          errors_.push_back(rt::Arg(args, 0));
          return rt::Value();
        })),
        guard_(block_) {}

  const rt::Value& block() const { return block_; }
  std::size_t size() const { return errors_.size(); }
  std::string SubSystem(std::size_t i) const { return Field(i, "subSystem").AsString(); }
  std::int64_t SubCode(std::size_t i) const { return Field(i, "subCode").AsInt(); }
  std::string Description(std::size_t i) const { return Field(i, "description").AsString(); }

 private:
  rt::Value Field(std::size_t i, const char* name) const { return rt::Send(errors_.at(i), name); }

  std::vector<rt::Value> errors_;
  rt::Value block_;
  rt::ErrorBlockGuard guard_;
};

class ScriptTest : public ServerTest {
 protected:
  void TearDown() override {
    std::error_code ignored;
    for (const auto& file : files_) std::filesystem::remove(file, ignored);
    ServerTest::TearDown();
  }

  // The statements that reach SqlQuery from now on.
  std::vector<std::string>& TraceStatements() {
    srv_->bDebug = rt::NewBlock([this](rt::Args args) -> rt::Value {
      sent_.push_back(rt::Arg(args, 0).AsString());
      return rt::Value();
    });
    return sent_;
  }

  // The (position, total) pairs a batch callback receives.
  rt::Value Progress(std::vector<std::pair<std::int64_t, std::int64_t>>* calls) {
    return rt::NewBlock([calls](rt::Args args) -> rt::Value {
      calls->emplace_back(rt::Arg(args, 0).AsInt(), rt::Arg(args, 1).AsInt());
      return rt::Value();
    });
  }

  // A script file of exactly these bytes.
  std::string WriteScript(const std::string& bytes) {
    auto path = std::filesystem::temp_directory_path() /
                (ProcessUniqueName("script") + "_" + std::to_string(files_.size()) + ".sql");
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path.string();
  }

  std::vector<std::string> sent_;
  std::vector<std::filesystem::path> files_;
};

using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Rows left unread by a SELECT or a CALL would make the next statement fail ("Commands out of
// sync") on the remote server and are not allowed on the embedded one either.
TEST_P(ScriptTest, BatchRunsInOrderDropsUnreadResultsAndStripsTheCallersEntries) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (a INT)"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE PROCEDURE two() BEGIN SELECT 1; SELECT 2, 3; END"));
  rt::Value list = rt::ArrayOf("INSERT INTO t\r\n VALUES (1)", "", "SELECT * FROM t", "CALL two()",
                               "\r\n", "INSERT INTO t VALUES (2)");
  Calls calls;
  const rt::Value progress = Progress(&calls);
  auto& sent = TraceStatements();

  EXPECT_TRUE(srv_->MultiQuery(list, rt::Value(), progress));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_EQ(calls, (Calls{{1, 5}, {3, 5}, {4, 5}, {6, 5}}));  // empty entries get no callback
  EXPECT_EQ(sent, (std::vector<std::string>{"BEGIN", "INSERT INTO t VALUES (1)", "SELECT * FROM t",
                                            "CALL two()", "INSERT INTO t VALUES (2)"}));
  EXPECT_EQ(list.at(1).AsString(), "INSERT INTO t VALUES (1)");
  EXPECT_EQ(list.at(5).AsString(), "");
  EXPECT_TRUE(srv_->bOnMultiQry.Same(progress));
  EXPECT_EQ(One("SELECT COUNT(*) FROM t"), "2");

  // The stored callback serves the next batch; without a transaction nothing but the list runs.
  calls.clear();
  sent.clear();
  EXPECT_TRUE(srv_->MultiQuery(rt::ArrayOf("SHOW TABLES", "DELETE FROM t"), false));
  EXPECT_EQ(calls, (Calls{{1, 1}, {2, 1}}));
  EXPECT_EQ(sent, (std::vector<std::string>{"SHOW TABLES", "DELETE FROM t"}));
}

TEST_P(ScriptTest, EmptyListsAndEmptyEntries) {
  auto& sent = TraceStatements();
  for (const rt::Value& empty : {rt::NewArray(), rt::Value(), rt::Value("SELECT 1")}) {
    log_.entries.clear();
    EXPECT_FALSE(srv_->MultiQuery(empty));
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_EQ(log_.entries[0].number, 9024);
    EXPECT_TRUE(log_.entries[0].internal);
  }
  EXPECT_TRUE(sent.empty());
  // Only empty entries: a transaction begun and committed, and nothing else sent.
  log_.entries.clear();
  Calls calls;
  EXPECT_TRUE(srv_->MultiQuery(rt::ArrayOf("", "\r\n", "  "), rt::Value(), Progress(&calls)));
  EXPECT_EQ(sent, std::vector<std::string>{"BEGIN"});
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(log_.entries.empty());
}

// Without bOnError the failing statement's own error is caught by the batch; one 9025 with the
// entry as it was given is what the error block sees. The previous error block is back after.
TEST_P(ScriptTest, FailingStatementWithoutOnErrorAbandonsTheBatch) {
  srv_->bOnError = rt::Value();
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (a INT)"));
  auto& sent = TraceStatements();
  ErrorBlockLog errors;
  const std::string failing = "INSERT INTO \r\nno_such VALUES (2)";
  EXPECT_FALSE(srv_->MultiQuery(
      rt::ArrayOf("INSERT INTO t VALUES (1)", failing, "INSERT INTO t VALUES (3)")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.SubSystem(0), "TTALVERN");
  EXPECT_EQ(errors.SubCode(0), 9025);
  EXPECT_EQ(errors.Description(0), "Internal Error " + failing);
  EXPECT_EQ(sent.back(), "INSERT INTO no_such VALUES (2)") << "the third was sent";
  EXPECT_TRUE(rt::ERRORBLOCK().Same(errors.block()));

  // A runtime error in the callback abandons the batch the same way.
  rt::Value bad = rt::NewBlock([](rt::Args) -> rt::Value { return rt::Send(rt::Value(), "x"); });
  EXPECT_FALSE(srv_->MultiQuery(rt::ArrayOf("DO 1", "DO 2"), false, bad));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors.Description(1), "Internal Error DO 1");
  EXPECT_TRUE(rt::ERRORBLOCK().Same(errors.block()));
}

// A C++ exception from a callback is no runtime error: it leaves MultiQuery as it is, with the
// caller's error block in place.
TEST_P(ScriptTest, ExceptionFromTheCallbackRestoresTheErrorBlock) {
  ErrorBlockLog errors;
  rt::Value throws = rt::NewBlock([](rt::Args) -> rt::Value { throw std::runtime_error("stop"); });
  EXPECT_THROW(srv_->MultiQuery(rt::ArrayOf("DO 1", "DO 2"), rt::Value(), throws),
               std::runtime_error);
  EXPECT_TRUE(rt::ERRORBLOCK().Same(errors.block()));
  EXPECT_EQ(errors.size(), 0u);
  EXPECT_EQ(One("SELECT 1"), "1") << "the connection is still in step";
}

TEST_P(ScriptTest, ScriptsSplitAtSemicolons) {
  struct Case {
    const char* id;
    std::string text;
    Calls calls;
    const char* rows;
  } cases[] = {
      // Three pieces: the second begins with a CR LF pair, the third holds only one.
      {"1 ended by semicolons",
       "INSERT INTO s VALUES (1);\r\nINSERT INTO s VALUES (2);\r\n",
       {{1, 2}, {2, 2}},
       "2"},
      {"2 last without semicolon",
       "INSERT INTO s VALUES (1);\r\nINSERT INTO s VALUES (2)",
       {{1, 1}, {2, 1}},
       "2"},
      // The statement goes on over the line end with a blank before it.
      {"3 a statement over two lines", "INSERT INTO s \r\nVALUES (7);", {{1, 1}}, "1"},
      {"4 empty file", "", {}, "0"},
  };
  Calls calls;  // the callback stays installed after each script
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(srv_->SqlQuery("CREATE OR REPLACE TABLE s (a INT)"));
    calls.clear();
    EXPECT_TRUE(srv_->ExecuteScript(WriteScript(c.text), Progress(&calls)).IsNil());
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(One("SELECT COUNT(*) FROM s"), c.rows);
    EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  }
  // A failing script still gives NIL; the stored callback serves it.
  calls.clear();
  EXPECT_TRUE(srv_->ExecuteScript(WriteScript("INSERT INTO no_such VALUES (1);")).IsNil());
  EXPECT_EQ(calls, (Calls{{1, 1}}));
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 1146);
}

TEST_P(ScriptTest, MissingScriptIs9020AndAnEmptyNameDoesNothing) {
  auto& sent = TraceStatements();
  EXPECT_TRUE(srv_->ExecuteScript("").IsNil());
  EXPECT_TRUE(srv_->ExecuteScript(rt::Value()).IsNil());
  EXPECT_TRUE(log_.entries.empty());
  const rt::Value missing = srv_->ExecuteScript("/nonexistent/dir/script.sql");
  ASSERT_TRUE(missing.IsLogical());
  EXPECT_FALSE(missing.AsBool());
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 9020);
  EXPECT_TRUE(log_.entries[0].internal);
  EXPECT_TRUE(sent.empty());
}

TEST_P(ScriptTest, ModuleFunctionsRunOnTheDefaultServer) {
  RegisterServerFunctions();
  ASSERT_TRUE(GETSERVERDEFAULT().Same(rt::Value(srv_)));
  const std::string file = WriteScript("CREATE TABLE m (a INT);\r\nINSERT INTO m VALUES (5);");
  Calls calls;
  EXPECT_TRUE(
      rt::CallFunction("_ExecuteScript", rt::ArrayOf(rt::Value(), file, Progress(&calls)).items())
          .IsNil());
  EXPECT_EQ(calls, (Calls{{1, 2}, {2, 2}}));
  EXPECT_EQ(One("SELECT a FROM m"), "5");
  auto& sent = TraceStatements();
  for (const char* name : {"_BEGINTRANSACTION", "_COMMITTRANSACTION", "_ROLLBACK"})
    EXPECT_TRUE(rt::CallFunction(name, rt::ArrayOf(rt::Value(srv_)).items()).IsNil()) << name;
  EXPECT_EQ(sent, std::vector<std::string>{"BEGIN"});
  EXPECT_TRUE(log_.entries.empty());
}

TEST_P(ScriptTest, RowCountsAndTheLastValue) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE n (id INT, name VARCHAR(10))"));
  const std::size_t registered = srv_->aQueries.items().size();
  EXPECT_EQ(srv_->GetRowsFromTable(" N ").AsInt(), 0);
  EXPECT_EQ(srv_->LastDownData("n", "id", 42).AsInt(), 42) << "an empty table gives the default";
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO n VALUES (3, 'c'), (9, 'i'), (5, 'e'), (7, 'g')"));
  EXPECT_EQ(srv_->GetRowsFromTable("n").AsInt(), 4);
  EXPECT_EQ(srv_->LastDownData("n", "id", 0).AsInt(), 9);
  EXPECT_EQ(rt::ALLTRIM(srv_->LastDownData("N", "Name")).AsString(), "i");

  // Empty names: the default, and no statement.
  auto& sent = TraceStatements();
  EXPECT_EQ(srv_->LastDownData("", "id", "none").AsString(), "none");
  EXPECT_TRUE(srv_->LastDownData("n").IsNil());
  EXPECT_TRUE(sent.empty());

  // A missing table: the database's error once, and the count 0.
  EXPECT_EQ(srv_->GetRowsFromTable("no_such").AsInt(), 0);
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 1146);
  EXPECT_EQ(srv_->aQueries.items().size(), registered) << "every counting query was ended";
}

TEST_P(ScriptTest, GetRowsFromQryCountsTheSelectionWithoutItsOrderAndLimit) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE n (id INT, grp INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO n VALUES (1, 1), (2, 1), (3, 2), (4, 2), (5, 2)"));
  auto count = [&](const std::string& sql) {
    rt::Ref<TTalvernQry> q = srv_->Query(sql);
    auto& sent = TraceStatements();
    sent.clear();
    rt::Value n = srv_->GetRowsFromQry(rt::Value(q));
    EXPECT_EQ(sent.size(), 1u);
    srv_->bDebug = rt::Value();
    q->End();
    return std::make_pair(n.AsInt(), sent.empty() ? std::string() : sent[0]);
  };
  EXPECT_EQ(count("SELECT id FROM n WHERE id > 1 ORDER BY id DESC LIMIT 2"),
            std::make_pair(std::int64_t{4}, std::string("SELECT count(*) FROM n WHERE id > 1")));
  EXPECT_EQ(count("SELECT grp, COUNT(*) FROM n GROUP BY grp HAVING grp > 1").first, 3)
      << "the count of the (first) group";
  EXPECT_EQ(count("SELECT grp FROM n WHERE id > 9 GROUP BY grp").first, 0) << "no group at all";

  for (const rt::Value& not_a_query : {rt::Value(), rt::Value(7), rt::Value(srv_)}) {
    log_.entries.clear();
    EXPECT_EQ(srv_->GetRowsFromQry(not_a_query).AsInt(), 0);
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_EQ(log_.entries[0].number, 9019);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScriptTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

// ---- transactions: the remote server's InnoDB tables ------------------------------------------

class TransactionTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (a INT) ENGINE=InnoDB"));
  }
  std::string TableRows() {
    std::string all;
    for (const auto& row : ServerTest::Rows("SELECT a FROM t ORDER BY a")) all += row[0] + " ";
    return all;
  }
  const rt::Value three_ = rt::ArrayOf("INSERT INTO t VALUES (1)", "INSERT INTO no_such VALUES (2)",
                                       "INSERT INTO t VALUES (3)");
};

TEST_P(TransactionTest, AFailingSecondOfThree) {
  struct Case {
    const char* id;
    bool on_error;
    rt::Value transaction;
    bool result;
    const char* rows;
  } cases[] = {
      {"1 no bOnError: rolled back", false, rt::Value(), false, ""},
      {"2 bOnError: the rest run and are committed", true, rt::Value(), true, "1 3 "},
      // The rollback is made without a transaction too, but the first was committed alone.
      {"3 no transaction", false, false, false, "1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(srv_->SqlQuery("DELETE FROM t"));
    log_.entries.clear();
    srv_->bOnError = c.on_error ? log_.Block() : rt::Value();
    auto& sent = TraceStatements();
    sent.clear();
    ErrorBlockLog errors;
    EXPECT_EQ(srv_->MultiQuery(three_, c.transaction), c.result);
    srv_->bOnError = log_.Block();
    srv_->bDebug = rt::Value();
    EXPECT_EQ(TableRows(), c.rows);
    if (c.on_error) {
      EXPECT_EQ(errors.size(), 0u);
      ASSERT_EQ(log_.entries.size(), 1u);
      EXPECT_EQ(log_.entries[0].number, 1146);
      EXPECT_EQ(sent.back(), "INSERT INTO t VALUES (3)");
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors.SubCode(0), 9025);
      EXPECT_EQ(errors.Description(0), "Internal Error INSERT INTO no_such VALUES (2)");
      EXPECT_EQ(sent.back(), "INSERT INTO no_such VALUES (2)");
    }
  }
}

// The connection dies after statement 2 of 5: the server has rolled back 1 and 2, and 3 is lost.
// The reconnect must not carry the batch on in autocommit: it stops there, reported, .F.,
// whether or not bOnError returns; a script likewise.
TEST_P(TransactionTest, ALostConnectionEndsTheBatch) {
  rt::Ref<TTalvernSrv> killer = Connect();
  const rt::Value five = rt::ArrayOf("INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)",
                                     "INSERT INTO t VALUES (3)", "INSERT INTO t VALUES (4)",
                                     "INSERT INTO t VALUES (5)");
  const std::string script = WriteScript(
      "INSERT INTO t VALUES (1);INSERT INTO t VALUES (2);INSERT INTO t VALUES (3);"
      "INSERT INTO t VALUES (4);INSERT INTO t VALUES (5);");
  rt::Value kill_after_two = rt::NewBlock([&](rt::Args args) -> rt::Value {
    if (rt::Arg(args, 0).AsInt() == 2) {
      EXPECT_TRUE(killer->SqlQuery("KILL " + One("SELECT CONNECTION_ID()")));
    }
    return rt::Value();
  });
  for (bool on_error : {true, false}) {
    for (bool from_script : {false, true}) {
      SCOPED_TRACE(std::string(on_error ? "bOnError" : "no bOnError") +
                   (from_script ? ", script" : ", list"));
      ASSERT_TRUE(srv_->SqlQuery("DELETE FROM t"));
      log_.entries.clear();
      srv_->bOnError = on_error ? log_.Block() : rt::Value();
      auto& sent = TraceStatements();
      sent.clear();
      ErrorBlockLog errors;
      const rt::Value result = from_script ? srv_->ExecuteScript(script, kill_after_two)
                                           : rt::Value(srv_->MultiQuery(five, rt::Value(),
                                                                        kill_after_two));
      EXPECT_TRUE(result.IsLogical() && !result.AsBool());
      srv_->bOnError = log_.Block();
      srv_->bDebug = rt::Value();
      EXPECT_EQ(TableRows(), "");
      EXPECT_EQ(sent.back(), "INSERT INTO t VALUES (3)");
      std::vector<std::int64_t> numbers;
      for (const auto& e : log_.entries) numbers.push_back(e.number);
      for (std::size_t i = 0; i < errors.size(); ++i) numbers.push_back(errors.SubCode(i));
      ASSERT_EQ(numbers.size(), on_error ? 2u : 1u);
      if (on_error) {
        EXPECT_TRUE(numbers[0] == kServerGoneAway || numbers[0] == kServerLost) << numbers[0];
      }
      EXPECT_EQ(numbers.back(), 9025);
    }
  }
}

// A commit that fails loses the batch: reported, rolled back, false.
TEST_P(TransactionTest, AFailedCommitIsNoSuccess) {
  srv_->bOnError = rt::Value();
  ErrorBlockLog errors;
  TEST_FailClientCall(ClientCall::kCommit, 1180, "Got error 1 during COMMIT");
  EXPECT_FALSE(srv_->MultiQuery(rt::ArrayOf("INSERT INTO t VALUES (1)")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.SubCode(0), 9025);
  EXPECT_EQ(errors.Description(0), "Internal Error COMMIT");
  EXPECT_EQ(TableRows(), "");
}

// The exception leaves no transaction open: what the batch had done is rolled back.
TEST_P(TransactionTest, AnExceptionRollsTheBatchBack) {
  rt::Value throws = rt::NewBlock([](rt::Args) -> rt::Value { throw std::runtime_error("stop"); });
  EXPECT_THROW(srv_->MultiQuery(rt::ArrayOf("INSERT INTO t VALUES (1)"), rt::Value(), throws),
               std::runtime_error);
  EXPECT_EQ(TableRows(), "");
}

// One entry holding several statements (CLIENT_MULTI_STATEMENTS): a failing later statement
// is only seen when its result is read, and is not taken for success.
TEST_P(TransactionTest, AFailureInsideAMultiStatementEntry) {
  constexpr int kMultiStatements = 1 << 16;
  rt::Ref<TTalvernSrv> multi = TTalvernSrv::Create()->New(
      remote_.host, remote_.user, remote_.password, static_cast<int>(remote_.port),
      kMultiStatements, db_, rt::Value());
  ASSERT_FALSE(multi->Failed());
  ErrorBlockLog errors;
  const std::string entry = "INSERT INTO t VALUES (1); SELECT 1; INSERT INTO no_such VALUES (2)";
  EXPECT_FALSE(multi->MultiQuery(rt::ArrayOf(entry, "INSERT INTO t VALUES (3)")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.Description(0), "Internal Error " + entry);
  EXPECT_EQ(TableRows(), "");
  EXPECT_TRUE(multi->MultiQuery(
      rt::ArrayOf("INSERT INTO t VALUES (4); SELECT 2", "INSERT INTO t VALUES (5)")));
  EXPECT_EQ(TableRows(), "4 5 ");
  multi->End();
}

TEST_P(TransactionTest, TheTransactionMessages) {
  EXPECT_TRUE(srv_->BeginTransaction());
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t VALUES (1)"));
  EXPECT_EQ(srv_->RollBack().AsInt(), 0);
  EXPECT_EQ(TableRows(), "");
  EXPECT_TRUE(rt::Send(rt::Value(srv_), "BeginTransaction").AsBool());
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t VALUES (2)"));
  EXPECT_TRUE(rt::Send(rt::Value(srv_), "CommitTransaction").AsBool());
  EXPECT_EQ(TableRows(), "2 ");
  // A failed commit kept nothing: it is reported, not only answered.
  TEST_FailClientCall(ClientCall::kCommit, 1180, "Got error 1 during COMMIT");
  EXPECT_FALSE(srv_->CommitTransaction());
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 1180);
  EXPECT_FALSE(log_.entries[0].internal);
}

// Begin, a write, the connection lost, more writes, commit: the server rolled the first write
// back with the connection, so the writes after it must not run in autocommit on the new
// connection, and the commit must not answer .T. Everything up to the rollback is refused with
// "the transaction was lost"; after it the server works as before.
TEST_P(TransactionTest, ATransactionLostWithItsConnectionIsRefusedUntilTheRollback) {
  rt::Ref<TTalvernSrv> killer = Connect();
  for (const bool begun_by_statement : {false, true}) {
    log_.entries.clear();
    if (begun_by_statement)
      ASSERT_TRUE(srv_->SqlQuery("START TRANSACTION"));
    else
      ASSERT_TRUE(srv_->BeginTransaction());
    ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(killer->SqlQuery("KILL " + One("SELECT CONNECTION_ID()")));
    EXPECT_FALSE(srv_->SqlQuery("INSERT INTO t VALUES (2)"));  // lost, and reconnected
    EXPECT_FALSE(srv_->SqlQuery("INSERT INTO t VALUES (3)"));
    EXPECT_FALSE(srv_->CommitTransaction());
    ASSERT_EQ(log_.entries.size(), 3u);
    EXPECT_TRUE(log_.entries[0].number == kServerLost || log_.entries[0].number == kServerGoneAway);
    for (std::size_t i = 1; i < 3; ++i) {
      EXPECT_EQ(log_.entries[i].number, kErrTransactionLost);
      EXPECT_EQ(log_.entries[i].extra.AsString(), "the transaction was lost");
    }
    EXPECT_EQ(srv_->RollBack().AsInt(), 0);
    EXPECT_EQ(TableRows(), "") << begun_by_statement;
  }
  EXPECT_TRUE(srv_->SqlQuery("INSERT INTO t VALUES (4)"));
  EXPECT_EQ(TableRows(), "4 ");
  killer->End();
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransactionTest, ::testing::Values(ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
