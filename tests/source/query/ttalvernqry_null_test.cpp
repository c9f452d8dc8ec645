// FieldIsNull against the embedded and the remote server: a NULL told from '', 0 and the blank
// date that FieldGet reads alike, by name and by position, across moves, changes of the
// application, blank rows and row objects, and its reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/arith.h"
#include "source/query/ttalvernqry.h"
#include "source/query/ttalvernrow.h"
#include "tests/source/query/edit_fixture.h"

namespace talvern::testing {
namespace {

using Errors = std::vector<std::int64_t>;

class NullTest : public EditTest {
 protected:
  // Row 1 all NULL, row 2 the values a NULL reads as, row 3 plain values.
  void SetUp() override {
    EditTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(srv_->SqlQuery(
        "CREATE TABLE nulls (id INT PRIMARY KEY, s VARCHAR(5) NULL, n INT NULL, d DATE NULL, "
        "b TINYINT(1) NULL)"));
    ASSERT_TRUE(
        srv_->SqlQuery("INSERT INTO nulls VALUES (1, NULL, NULL, NULL, NULL), "
                       "(2, '', 0, '0000-00-00', 0), (3, 'x', 7, '2020-01-02', 1)"));
  }

  // FieldIsNull of every column of the current row, by name and by position (which must agree),
  // as "id s n d b" letters: N for NULL, - for not.
  std::string Nulls(TTalvernQry& q) {
    std::string out;
    for (int i = 1; i <= q.FCount(); ++i) {
      const rt::Value by_name = q.FieldIsNull(q.FieldName(i));
      const rt::Value by_position = q.FieldIsNull(i);
      EXPECT_TRUE(by_name.IsLogical()) << i;
      EXPECT_EQ(by_name.AsBool(), by_position.AsBool()) << i;
      out += by_name.AsBool() ? 'N' : '-';
    }
    return out;
  }
};

TEST_P(NullTest, TellsNullFromTheValuesItReadsAs) {
  auto q = Open("SELECT * FROM nulls");
  // What FieldGet cannot tell: the NULL row and the blank row read alike.
  q->GoTo(1);
  const std::vector<rt::Value> null_row = {q->FieldGet("s"), q->FieldGet("n"), q->FieldGet("d"),
                                           q->FieldGet("b")};
  q->GoTo(2);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(rt::ExactEqual(q->FieldGet(i + 2), null_row[static_cast<std::size_t>(i)]).AsBool())
        << i;

  // Every move answers for the row it lands on, backwards too.
  struct {
    int row;
    const char* nulls;
  } const moves[] = {{3, "-----"}, {1, "-NNNN"}, {2, "-----"}, {1, "-NNNN"}};
  for (const auto& m : moves) {
    q->GoTo(m.row);
    EXPECT_EQ(Nulls(*q), m.nulls) << "row " << m.row;
  }
  q->Skip();
  EXPECT_EQ(Nulls(*q), "-----");
  q->Skip(-1);
  EXPECT_EQ(Nulls(*q), "-NNNN");
  // As a message, and by a name in another letter case.
  EXPECT_TRUE(rt::Send(q, "FieldIsNull", "D").AsBool());
  EXPECT_FALSE(rt::Send(q, "FieldIsNull", "id").AsBool());
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(NullTest, AValueTheApplicationPutIsNoNull) {
  auto q = Open("SELECT * FROM nulls WHERE id = 1");
  q->FieldPut("s", "x");
  q->FieldPut(3, 5);
  EXPECT_EQ(Nulls(*q), "---NN");
  q->Undo("s");
  EXPECT_EQ(Nulls(*q), "-N-NN");
  q->Undo();
  EXPECT_EQ(Nulls(*q), "-NNNN");
  // The value loaded put back changes nothing: Save sends nothing, the table keeps its NULL.
  q->FieldPut("n", q->FieldGet("n"));
  q->FieldPut("d", q->FieldGet("d"));
  EXPECT_EQ(Nulls(*q), "-NNNN");
  RecordStatements();
  EXPECT_FALSE(q->Save().AsBool());
  EXPECT_TRUE(sent_.empty());
  // A saved change reloads: the server's answer from then on.
  q->FieldPut("s", "y");
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_EQ(Nulls(*q), "--NNN");
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(NullTest, ABlankRowHoldsNoNullAndARowObjectCarriesItsCells) {
  auto q = Open("SELECT * FROM nulls");
  q->GetBlankRow(false);
  EXPECT_EQ(Nulls(*q), "-----");
  q->GoTo(1);
  EXPECT_EQ(Nulls(*q), "-NNNN") << "a move ends the blank row";

  // Row 1's object copied back while the query stands on row 3: row 1's cells answer.
  rt::Ref<TTalvernRow> row = q->GetRowObj();
  q->GoTo(3);
  row->SetData();
  EXPECT_EQ(q->RecNo(), 3);
  EXPECT_EQ(Nulls(*q), "-NNNN");
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(NullTest, UnknownColumnsAreReportedAsFieldGetReportsThem) {
  auto q = Open("SELECT * FROM nulls");
  EXPECT_TRUE(q->FieldIsNull("nosuch").IsNil());
  EXPECT_EQ(TakeErrors(), (Errors{9012}));
  for (const rt::Value& position :
       {rt::Value(0), rt::Value(6), rt::Value(-1), rt::Value(1.5), rt::Value()}) {
    EXPECT_TRUE(q->FieldIsNull(position).IsNil());
    EXPECT_EQ(TakeErrors(), (Errors{9011}));
  }
  // No row at all: an empty result holds no value of the server's.
  auto empty = Open("SELECT * FROM nulls WHERE id = 0");
  EXPECT_FALSE(empty->FieldIsNull("s").AsBool());
  EXPECT_TRUE(TakeErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, NullTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
