// Paging of query objects against the embedded and the remote server: page windows, the
// recount of every move, the page hook, empty selections and queries without paging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/query/ttalvernqry.h"
#include "tests/source/query/query_fixture.h"

namespace talvern::testing {
namespace {

// Drives page moves over a table of 25 consecutive ids and checks the window offset, page number,
// rebuilt statement, loaded rows and page hook after each step. A test fills the table, opens a
// query and calls SetPages, which counts the selection and rewrites the LIMIT but leaves loading
// to a refresh or a move. Two blocks that the fixture installs write into its counter and its text
// of directions, so both must be cleared before the step being measured. The last window is
// aligned to the end of the selection, so it is full and overlaps the page before it.
class PagingTest : public QueryTest {
 protected:
  // nums: ids 1..25.
  void MakeNums() {
    ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE nums (id INT PRIMARY KEY)"));
    // One INSERT carries all the rows, starting at 1 so that the loop can put a comma before each
    // later id. With no gaps, the first id of an ordered page is its offset plus 1.
    std::string insert = "INSERT INTO nums VALUES (1)";
    for (int i = 2; i <= 25; ++i) insert += ", (" + std::to_string(i) + ")";
    ASSERT_TRUE(srv_->SqlQuery(insert));
  }

  // Counts the statements that reach the server from now on.
  int& CountStatements() {
    // Replaces the server's debug block and leaves the counter as it is, so a caller that wants a
    // fresh count must zero it through the returned reference.
    srv_->bDebug = rt::NewBlock([this](rt::Args) -> rt::Value {
      ++statements_;
      return rt::Value();
    });
    return statements_;
  }

  // Records what bOnChangePage receives ("F" forward, "T" back).
  void WatchPages(TTalvernQry& q) {
    q.bOnChangePage = rt::NewBlock([this](rt::Args args) -> rt::Value {
      EXPECT_EQ(args.size(), 1u);
      EXPECT_TRUE(rt::Arg(args, 0).IsLogical());
      // Appends instead of assigning, so a hook called twice in one move leaves "FF" and fails the
      // comparison with a single letter.
      changes_ += rt::Arg(args, 0).AsBool() ? "T" : "F";
      return rt::Value();
    });
  }

  // Both start afresh for each test, because the framework builds a new fixture object every time.
  int statements_ = 0;
  std::string changes_;
};

TEST_P(PagingTest, TwentyFiveRowsByTen) {
  MakeNums();
  auto q = Open("SELECT * FROM nums ORDER BY id");
  WatchPages(*q);
  q->SetPages(10);
  EXPECT_TRUE(q->lPagination.AsBool());
  // The total is that of the whole selection, not of the window: 25 rows by 10 make two full pages
  // and one of 5, hence 3 pages.
  EXPECT_EQ(q->nTotalRows.AsInt(), 25);
  EXPECT_EQ(q->nMaxPages.AsInt(), 3);
  EXPECT_EQ(q->nCurrentPage.AsInt(), 1);
  EXPECT_EQ(q->cLimit.AsString(), "0,10");
  EXPECT_EQ(q->cQuery.AsString(), "SELECT * FROM nums ORDER BY id LIMIT 0,10");
  EXPECT_EQ(q->LastRec(), 25) << "SetPages does not load";
  q->Refresh();
  EXPECT_EQ(q->LastRec(), 10);
  // Neither SetPages nor Refresh counts as a change of page, so the hook stays silent.
  EXPECT_TRUE(changes_.empty());

  // The moves form one walk: each starts where the one before it ended, so entries cannot be
  // reordered or dropped alone. The last page starts at 25 - 10 = 15, and one step back from there
  // gives offset 5, so page 2 begins at id 6 in move 3 but at id 11 in moves 1 and 7. Steps too
  // far are clamped: move 8 would reach 10 + 70 = 80 and stops at 15.
  struct Move {
    const char* id;
    void (*move)(TTalvernQry&);
    std::int64_t offset, page, first_id;
    const char* change;
  } moves[] = {
      {"1 next", [](TTalvernQry& p) { p.NextPage(); }, 10, 2, 11, "F"},
      {"2 next to the last page", [](TTalvernQry& p) { p.NextPage(); }, 15, 3, 16, "F"},
      {"3 back from the last page", [](TTalvernQry& p) { p.PrevPage(); }, 5, 2, 6, "T"},
      {"4 first", [](TTalvernQry& p) { p.FirstPage(); }, 0, 1, 1, "T"},
      {"5 last", [](TTalvernQry& p) { p.LastPage(); }, 15, 3, 16, "F"},
      {"6 first again", [](TTalvernQry& p) { p.FirstPage(); }, 0, 1, 1, "T"},
      {"7 go to page 2", [](TTalvernQry& p) { p.GoToPage(2); }, 10, 2, 11, "F"},
      {"8 far forward", [](TTalvernQry& p) { p.NextPage(7); }, 15, 3, 16, "F"},
      {"9 far back", [](TTalvernQry& p) { p.PrevPage(7); }, 0, 1, 1, "T"},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.id);
    changes_.clear();
    int& statements = CountStatements();
    statements = 0;
    m.move(*q);
    EXPECT_EQ(statements, 2) << "the count and the page";
    EXPECT_EQ(q->nCurrentLimit.AsInt(), m.offset);
    EXPECT_EQ(q->nCurrentPage.AsInt(), m.page);
    EXPECT_EQ(q->cLimit.AsString(), std::to_string(m.offset) + ",10");
    EXPECT_EQ(q->LastRec(), 10);
    // A reload can keep the row number, so the first row of the page has to be asked for before
    // its id is compared.
    q->GoTop();
    EXPECT_EQ(q->FieldGet("id").AsInt(), m.first_id);
    EXPECT_EQ(changes_, m.change);
  }
  // The page already shown: nothing at all.
  statements_ = 0;
  changes_.clear();
  q->GoToPage(1);
  EXPECT_EQ(statements_, 0);
  EXPECT_TRUE(changes_.empty());
  // The streamed entry is read only when the check fails, which is when the log has one to show.
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
}

TEST_P(PagingTest, AMoveWithoutRefreshOnlyRebuildsTheStatement) {
  MakeNums();
  auto q = Open("SELECT * FROM nums");
  WatchPages(*q);
  q->SetPages(10);
  // With false as the second argument the offset and the statement move on while the 25 rows
  // loaded by Open stay in place.
  q->NextPage(1, false);
  EXPECT_EQ(q->nCurrentLimit.AsInt(), 10);
  EXPECT_EQ(q->cQuery.AsString(), "SELECT * FROM nums LIMIT 10,10");
  EXPECT_EQ(q->LastRec(), 25);
  EXPECT_TRUE(changes_.empty());
  // The last page is that of the selection as the move counts it, with rows that came since
  // the previous count (3 pages then, 4 now).
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO nums VALUES (26), (27), (28), (29), (30), (31)"));
  q->LastPage();
  EXPECT_EQ(q->nTotalRows.AsInt(), 31);
  EXPECT_EQ(q->nMaxPages.AsInt(), 4);
  EXPECT_EQ(q->nCurrentPage.AsInt(), 4);
  // 31 - 10 = 21, so the last page holds the ten rows from the 22nd to the 31st.
  EXPECT_EQ(q->nCurrentLimit.AsInt(), 21);
  EXPECT_EQ(q->LastRec(), 10);
  EXPECT_EQ(changes_, "F");
}

// The reload after Save splits the statement again; the first page's window «0,10» is no
// LIMIT of the statement to drop, so a later rebuild still reads one page.
TEST_P(PagingTest, ASaveOnTheFirstPageKeepsThePageWindow) {
  MakeNums();
  ASSERT_TRUE(srv_->SqlQuery("ALTER TABLE nums ADD name VARCHAR(5)"));
  auto q = Open("SELECT * FROM nums ORDER BY id");
  q->SetPages(10);
  q->Refresh();
  // Save needs a changed field to send anything and so to reload; that is why the table got a
  // second column beside its key.
  q->FieldPut("name", "x");
  EXPECT_EQ(q->Save().AsBool(), true);
  EXPECT_EQ(q->cLimit.AsString(), "0,10");
  q->SetOrder("id DESC");
  EXPECT_EQ(q->cQuery.AsString(), "SELECT * FROM nums ORDER BY id DESC LIMIT 0,10");
  EXPECT_EQ(q->LastRec(), 10);
  // Ids descend from 25, and the window limits the result to ten of them; a lost LIMIT would give
  // 25 rows in the check above.
  EXPECT_EQ(q->FieldGet("id").AsInt(), 25);
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
}

// With no rows there are 0 pages, and the last page's offset of 0 - 10 must not go below 0.
TEST_P(PagingTest, AnEmptySelection) {
  MakeNums();
  auto q = Open("SELECT * FROM nums WHERE id > 100");
  q->SetPages(10);
  EXPECT_EQ(q->nTotalRows.AsInt(), 0);
  EXPECT_EQ(q->nMaxPages.AsInt(), 0);
  q->NextPage();
  EXPECT_EQ(q->nCurrentPage.AsInt(), 0);
  EXPECT_EQ(q->nCurrentLimit.AsInt(), 0);
  EXPECT_EQ(q->LastRec(), 0);
  // From page 0 the first page is page 1 at offset 0, not one page further on.
  q->FirstPage();
  EXPECT_EQ(q->nCurrentPage.AsInt(), 1);
  EXPECT_EQ(q->nCurrentLimit.AsInt(), 0);
  q->NextPage();
  q->PrevPage();
  EXPECT_EQ(q->nCurrentPage.AsInt(), 1);
  EXPECT_EQ(q->nCurrentLimit.AsInt(), 0);
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
}

TEST_P(PagingTest, WithoutPagingTheMovesDoNothing) {
  MakeNums();
  auto q = Open("SELECT * FROM nums");
  WatchPages(*q);
  int& statements = CountStatements();
  // Wrapping the query in a value lets the loop send each move as a message by name, without
  // arguments.
  const rt::Value query(q);
  for (const char* move : {"NextPage", "PrevPage", "FirstPage", "LastPage"}) rt::Send(query, move);
  rt::Send(query, "GoToPage", 3);
  EXPECT_EQ(statements, 0);
  EXPECT_TRUE(changes_.empty());
  EXPECT_TRUE(q->nCurrentPage.IsNil());
  EXPECT_TRUE(q->nMaxPages.IsNil());
  EXPECT_EQ(q->cLimit.AsString(), "");
  EXPECT_EQ(q->LastRec(), 25);
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
}

TEST_P(PagingTest, PageSizes) {
  MakeNums();
  auto q = Open("SELECT * FROM nums");
  struct Case {
    rt::Value size;
    std::int64_t step, pages;
  } cases[] = {{rt::Value(), 100, 1}, {7, 7, 4}, {25, 25, 1}, {0, 100, 1}, {-3, 100, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    rt::Send(rt::Value(q), "SetPages", c.size);
    EXPECT_EQ(q->nPageStep.AsInt(), c.step);
    EXPECT_EQ(q->nMaxPages.AsInt(), c.pages);
    EXPECT_EQ(q->cLimit.AsString(), "0," + std::to_string(c.step));
  }
}

// Runs every test above once per kind of server, with the same expectations for both.
INSTANTIATE_TEST_SUITE_P(Kinds, PagingTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
