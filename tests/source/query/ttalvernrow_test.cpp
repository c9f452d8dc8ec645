// The row object against both servers: an independent copy of the query's row, its column
// messages, forwarding to the query, and copying back.
#include "source/query/ttalvernrow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/source/query/edit_fixture.h"

namespace talvern::testing {
namespace {

class RowTest : public EditTest {};

TEST_P(RowTest, NewCopiesTheRowIndependently) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people");
  q->GoTo(2);
  rt::Ref<TTalvernRow> row = q->GetRowObj();
  EXPECT_TRUE(row->oQuery.Same(rt::Value(q)));
  EXPECT_EQ(row->nRecno.AsInt(), 2);
  EXPECT_FALSE(row->uRow.Same(q->hRow));
  EXPECT_FALSE(row->uOldRow.Same(q->hOldRow));
  q->GoTo(3);
  const rt::Value rv(row);
  EXPECT_EQ(Text(rt::Send(rv, "name")), "Bob");
  EXPECT_EQ(Text(rt::Send(rv, "NAME")), "Bob");
  // A new row object replaces the one the query held; the old one still works.
  rt::Ref<TTalvernRow> next = q->GetRowObj(1);
  EXPECT_TRUE(q->oRow.Same(rt::Value(next)));
  EXPECT_EQ(Text(rt::Send(rt::Value(next), "name")), "Ann");
  EXPECT_EQ(Text(rt::Send(rv, "name")), "Bob");
  // End drops the row object.
  q->End();
  EXPECT_TRUE(q->oRow.IsNil());
}

TEST_P(RowTest, ColumnMessagesStoreAsFieldPutWithoutTypeCheck) {
  MakePeople(1);
  auto q = Open("SELECT * FROM people");
  const rt::Value rv(q->GetRowObj());
  EXPECT_EQ(rt::Send(rv, "_name", "  it's  ").AsString(), "it's");
  EXPECT_EQ(rt::Send(rv, "name").AsString(), "it's");           // as stored, not padded
  EXPECT_EQ(rt::Send(rv, "_amount", "7.5").AsString(), "7.5");  // no type check
  EXPECT_EQ(rt::Send(rv, "_born", rt::Value()).AsDate(), rt::Date::FromYmd(2010, 9, 22));
  EXPECT_EQ(Text(q->FieldGet("name")), "Ann");  // the query's row is another copy
}

TEST_P(RowTest, OtherMessagesGoToTheQuery) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people");
  const rt::Value rv(q->GetRowObj(2));
  q->GoTo(3);
  // A read: the query's current row, not the row object's copy.
  EXPECT_EQ(Text(rt::Send(rv, "FieldGet", "name")), "Cid");
  EXPECT_EQ(rt::Send(rv, "RecNo()").AsInt(), 3);
  // An assignment form reaches the query's member or column.
  EXPECT_EQ(rt::Send(rv, "_Cargo", 5).AsInt(), 5);
  EXPECT_EQ(q->Cargo.AsInt(), 5);
  rt::Send(rv, "GoTo", 1);
  EXPECT_EQ(q->RecNo(), 1);
  // Neither the row's nor the query's: the query's error.
  rt::Value seen;
  {
    rt::ErrorBlockGuard guard(rt::NewBlock([&](rt::Args args) -> rt::Value {
      seen = rt::Arg(args, 0);
      return rt::Value();
    }));
    EXPECT_TRUE(rt::Send(rv, "NoSuch").IsNil());
  }
  ASSERT_TRUE(seen.IsObject());
  EXPECT_EQ(rt::Send(seen, "Operation").AsString(), "TTALVYRNQRY: nosuch");
}

TEST_P(RowTest, SetDataCopiesBackAndSaveWritesIt) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people");
  rt::Ref<TTalvernRow> row = q->GetRowObj(2);
  rt::Send(rt::Value(row), "_name", "Zed");
  q->GoTo(3);
  row->SetData();
  EXPECT_EQ(Text(q->FieldGet("name")), "Zed");
  EXPECT_FALSE(q->IsEqual("name"));
  EXPECT_EQ(q->MakePrimaryKeyWhere().AsString(), "`id` = 2");
  EXPECT_FALSE(q->hRow.Same(row->uRow));
  // Save copies the held row object back itself and drops it.
  q->GoTo(1);
  EXPECT_EQ(q->Save().AsBool(), true);
  EXPECT_TRUE(q->oRow.IsNil());
  EXPECT_EQ(One("SELECT GROUP_CONCAT(name ORDER BY id) FROM people"), "Ann,Zed,Cid");
  // A dropped row object still copies into the query.
  row->SetData();
  EXPECT_EQ(q->MakePrimaryKeyWhere().AsString(), "`id` = 2");
  // A move reads the row as stored again.
  q->GoTo(3);
  EXPECT_EQ(q->MakePrimaryKeyWhere().AsString(), "`id` = 3");
  // After a load of other columns the carried cells do not apply; the loaded values do.
  q->cQuery = "SELECT name, id FROM people";
  q->LoadQuery();
  row->SetData();
  EXPECT_EQ(q->BuildDataWhere().AsString(), "`name` = 'Bob' AND `id` = 2");
}

TEST_P(RowTest, ClassTableAndRegistration) {
  rt::Ref<TTalvernRow> row = TTalvernRow::Create();
  EXPECT_EQ(row->ClassName(), "TTALVERNROW");
  EXPECT_EQ(row->GetClass().AllMemberNames(),
            (std::vector<std::string>{"uRow", "uOldRow", "oQuery", "nRecno"}));
  for (const rt::Value* m : {&row->uRow, &row->uOldRow, &row->oQuery, &row->nRecno})
    EXPECT_TRUE(m->IsNil());
  RegisterQueryFunctions();
  rt::Value made = rt::CallFunction("TTALVERNROW", rt::Args{});
  EXPECT_TRUE(AsRow(made));
  MakePeople(1);
  auto q = Open("SELECT * FROM people");
  rt::Value same = rt::Send(made, "New", rt::Value(q));
  EXPECT_TRUE(same.Same(made));
  EXPECT_EQ(rt::Send(made, "nRecno").AsInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RowTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
