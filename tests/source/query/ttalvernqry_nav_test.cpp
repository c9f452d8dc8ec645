// The reading side against the embedded and the remote server: positions, Skip and its hooks,
// FillArray, field values of every column kind, field description, and the three searches.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "runtime/rtl/hashes.h"
#include "source/bridge/client_faults.h"
#include "source/common/settings.h"
#include "source/query/ttalvernqry.h"
#include "tests/source/query/query_fixture.h"

namespace talvern::testing {
namespace {

using Errors = std::vector<std::int64_t>;

class NavTest : public QueryTest {};

TEST_P(NavTest, PositionsFollowTheTable) {
  struct Case {
    int rows;
    int target;  // GoTo's row; -100 for GoTop, 100 for GoBottom
    std::int64_t recno;
    bool bof, eof;
  } cases[] = {
      {0, -100, 1, true, true}, {0, 100, 1, true, true}, {0, 5, 1, true, true},
      {1, 0, 1, true, false},   {1, 2, 1, false, true},  {1, 100, 1, false, false},
      {3, 5, 3, false, true},   {3, 0, 1, true, false},  {3, -1, 1, true, false},
      {3, 2, 2, false, false},  {3, -100, 1, false, false}, {3, 100, 3, false, false},
  };
  MakePeople(3);
  for (const Case& c : cases) {
    SCOPED_TRACE("rows " + std::to_string(c.rows) + " target " + std::to_string(c.target));
    auto q = Open("SELECT * FROM people WHERE id <= " + std::to_string(c.rows) + " ORDER BY id");
    // Right after a load with rows both flags are false.
    EXPECT_EQ(q->Bof(), c.rows == 0);
    EXPECT_EQ(q->Eof(), c.rows == 0);
    std::int64_t got = c.target == -100 ? q->GoTop()
                       : c.target == 100 ? q->GoBottom()
                                         : q->GoTo(c.target);
    EXPECT_EQ(got, c.recno);
    EXPECT_EQ(q->RecNo(), c.recno);
    EXPECT_EQ(q->Bof(), c.bof);
    EXPECT_EQ(q->Eof(), c.eof);
    // The row hashes hold row nRecNo (blank values of each type without rows).
    EXPECT_EQ(q->FieldGet("id").AsInt(), c.rows == 0 ? 0 : c.recno);
  }
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(NavTest, EmptyResultReadsBlankValuesOfEachType) {
  MakePeople(0);
  auto q = Open("SELECT * FROM people");
  EXPECT_EQ(q->GoTop(), 1);
  EXPECT_TRUE(q->Bof() && q->Eof());
  EXPECT_EQ(q->LastRec(), 0);
  EXPECT_EQ(q->FieldGet("amount").AsInt(), 0);
  EXPECT_TRUE(q->FieldGet("amount").IsNumeric());
  EXPECT_EQ(q->FieldGet("name").AsString(), std::string(10, ' '));
  EXPECT_TRUE(q->FieldGet("flag").IsLogical());
  EXPECT_FALSE(q->FieldGet("flag").AsBool());
  EXPECT_TRUE(q->FieldGet("born").IsDate());
  EXPECT_TRUE(q->FieldGet("born").AsDate().IsBlank());
  EXPECT_EQ(q->FieldGet("note").AsString(), "");
  // The searches find nothing at once.
  EXPECT_EQ(q->Find(rt::ArrayOf(1), rt::ArrayOf("id")), 0);
  EXPECT_EQ(q->Locate(rt::ArrayOf(1), rt::ArrayOf("id")), 0);
  EXPECT_EQ(q->Seek(1, "id"), 0);
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(NavTest, SkipMovesAndFiresItsHooks) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people ORDER BY id");
  std::vector<std::string> fired;
  q->bEof = rt::NewBlock([&](rt::Args args) -> rt::Value {
    EXPECT_TRUE(rt::Arg(args, 0).Same(rt::Value(q)));
    fired.push_back("eof");
    return rt::Value();
  });
  q->bBof = rt::NewBlock([&](rt::Args) -> rt::Value {
    fired.push_back("bof");
    return rt::Value();
  });
  EXPECT_EQ(q->Skip(), 1);
  EXPECT_EQ(q->RecNo(), 2);
  EXPECT_EQ(q->Skip(0), 0);
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(q->Skip(-2), -1);
  EXPECT_TRUE(q->Bof());
  EXPECT_EQ(fired, std::vector<std::string>{"bof"});
  q->GoBottom();
  EXPECT_EQ(q->Skip(1), 0);
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->FieldGet("id").AsInt(), 3);
  EXPECT_EQ(fired, (std::vector<std::string>{"bof", "eof"}));
  // Through the class table, as the runtime sends it.
  EXPECT_EQ(rt::Send(rt::Value(q), "Skip", -5).AsInt(), -2);

  // Without rows any move ends at both ends: bEof, then bBof.
  fired.clear();
  q->SetWhere("id > 10");
  EXPECT_EQ(q->Skip(1), 0);
  EXPECT_EQ(fired, (std::vector<std::string>{"eof", "bof"}));
}

TEST_P(NavTest, EveryMoveReplacesTheRowHashes) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people ORDER BY id");
  rt::HashData* row = q->hRow.hash();
  ASSERT_EQ(row->size(), 6u);
  row->Set("_NAME", "Zed");  // an edit, as FieldPut would make it
  EXPECT_EQ(q->FieldGet("name").AsString(), "Zed       ");
  EXPECT_EQ(q->hOldRow.hash()->Find("_name")->AsString(), "Ann       ");
  q->Skip(0);
  EXPECT_EQ(q->FieldGet("name").AsString(), "Ann       ");
  for (int i = 0; i < 10; ++i) q->Skip(i % 2 ? -1 : 1);
  // The entries are overwritten in place, keyed "_" and the column name.
  EXPECT_TRUE(q->hRow.Same(rt::Value(rt::Ref<rt::HashData>(row))));
  std::vector<std::string> keys;
  for (const auto& [key, value] : row->entries()) keys.push_back(key.AsString());
  EXPECT_EQ(keys, (std::vector<std::string>{"_id", "_name", "_born", "_flag", "_amount", "_note"}));
}

TEST_P(NavTest, LongTextIsSharedBetweenTheRowHashes) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (name VARCHAR(40), note TEXT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t VALUES ('Ann', 'a note longer than sixteen bytes')"));
  auto q = Open("SELECT * FROM t");
  for (const char* key : {"_name", "_note"}) {
    const rt::Value* now = q->hRow.hash()->Find(key);
    const rt::Value* old = q->hOldRow.hash()->Find(key);
    ASSERT_TRUE(now && old);
    EXPECT_EQ(now->AsStringView().data(), old->AsStringView().data()) << key;
  }
  EXPECT_EQ(q->FieldGet(1).StringLength(), 40u);
}

TEST_P(NavTest, RowMovesLeaveValuesTheApplicationKeptAlone) {
  // Long texts (their own buffers, overwritten in place when no one else holds them), with a
  // NULL note between two long ones.
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (id INT, name VARCHAR(30), note TEXT)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO t VALUES (1, 'a name longer than sixteen', 'the first note, long enough'), "
      "(2, 'second name, also long', NULL), "
      "(3, 'third', 'the third note, which is longer than the first')"));
  const auto padded = [](std::string text) { return text.append(30 - text.size(), ' '); };
  auto q = Open("SELECT * FROM t ORDER BY id");
  const rt::Value kept_name = q->FieldGet("name");
  const rt::Value kept_note = q->FieldGet(3);
  const rt::Value kept_old = *q->hOldRow.hash()->Find("_note");
  q->Skip();
  EXPECT_EQ(kept_name.AsString(), padded("a name longer than sixteen"));
  EXPECT_EQ(kept_note.AsString(), "the first note, long enough");
  EXPECT_EQ(kept_old.AsString(), "the first note, long enough");
  EXPECT_EQ(q->FieldGet(2).AsString(), padded("second name, also long"));
  EXPECT_EQ(q->FieldGet("note").AsString(), "");
  q->Skip();
  EXPECT_EQ(q->FieldGet(2).AsString(), padded("third"));
  EXPECT_EQ(q->FieldGet(3).AsString(), "the third note, which is longer than the first");
  EXPECT_EQ(q->hOldRow.hash()->Find("_note")->AsString(),
            "the third note, which is longer than the first");

  // Walking back and forth gives every row as a fresh query reads it.
  for (int i = 0; i < 7; ++i) q->Skip(i % 3 == 0 ? -2 : 1);
  for (std::int64_t row = 1; row <= 3; ++row) {
    SCOPED_TRACE(row);
    auto fresh = Open("SELECT * FROM t ORDER BY id");
    fresh->GoTo(row);
    q->GoTo(row);
    for (int column = 1; column <= 3; ++column) {
      EXPECT_EQ(q->FieldGet(column).AsString(), fresh->FieldGet(column).AsString());
      EXPECT_EQ(q->hOldRow.hash()->entries()[column - 1].second.AsString(),
                fresh->FieldGet(column).AsString());
    }
    fresh->End();
  }

  // Padding follows the setting of each read, whatever the move did.
  EXPECT_TRUE(T_SETPADRIGHT(rt::ArrayOf(false).items()).AsBool());
  q->GoTo(2);
  EXPECT_EQ(q->FieldGet("name").AsString(), "second name, also long");
  ResetModuleSettings();
  EXPECT_EQ(q->FieldGet("name").AsString(), padded("second name, also long"));
  EXPECT_TRUE(TakeErrors().empty());
}

// Every way of reading a column (by position, by name in any case, by column message) gives
// what hRow holds now: after a move, a FieldPut, an Undo, an entry the application set, inside
// a hook; and values kept across moves stay as they were read.
TEST_P(NavTest, EveryReadSeesTheCurrentValue) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people ORDER BY id");
  const rt::Value self(q);
  const auto reads = [&](int position, const char* name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return std::vector<rt::Value>{q->FieldGet(position), q->FieldGet(name),
                                  q->FieldGet(upper), rt::Send(self, name),
                                  rt::Send(self, upper)};
  };
  const auto expect_all = [&](int position, const char* name, const rt::Value& want) {
    for (const rt::Value& v : reads(position, name)) EXPECT_TRUE(v.Same(want)) << name;
  };

  const rt::Value kept_name = q->FieldGet("name"), kept_amount = rt::Send(self, "amount");
  q->Skip();
  expect_all(2, "name", "Bob       ");
  expect_all(5, "amount", rt::Value::Decimal(-300, 2, 12));
  EXPECT_EQ(kept_name.AsString(), "Ann       ");
  EXPECT_TRUE(kept_amount.Same(rt::Value::Decimal(1250, 2, 12)));

  q->FieldPut("name", "Zed");
  expect_all(2, "name", "Zed       ");
  EXPECT_EQ(q->hOldRow.hash()->Find("_name")->AsString(), "Bob       ");
  q->Undo("name");
  expect_all(2, "name", "Bob       ");
  q->hRow.hash()->Set("_NAME", "Kim");  // the application's own entry
  expect_all(2, "name", "Kim       ");
  q->FieldPut(1, 42);
  expect_all(1, "id", 42);
  q->Undo();
  expect_all(1, "id", 2);

  // Inside a hook the row is the one the move made current.
  std::vector<std::string> seen;
  q->bEof = rt::NewBlock([&](rt::Args) -> rt::Value {
    for (const rt::Value& v : reads(2, "name")) seen.push_back(v.AsString());
    return rt::Value();
  });
  q->Skip(5);
  EXPECT_EQ(seen, std::vector<std::string>(5, "Cid       "));
  EXPECT_EQ(kept_name.AsString(), "Ann       ");
  EXPECT_TRUE(TakeErrors().empty());

  // A case-sensitive row hash of the application's: the key as T_LOWERCASE spells it.
  rt::Value own = rt::NewHash();
  own.hash()->Set("_name", "Eve");
  q->hRow = own;
  EXPECT_EQ(q->FieldGet("NAME").AsString(), "Eve       ");
  EXPECT_EQ(q->FieldGet(1).IsNil(), true);
  EXPECT_EQ(TakeErrors(), Errors{9013});
}

// A row reached other than by Skip (GoTo, GoTop, a search) is converted as it is read: the row
// hashes hold it whenever anything looks at them, reads give what a walk gives, and values the
// application kept stay as they were read.
TEST_P(NavTest, RowsLandedOnAreConvertedWhenRead) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people ORDER BY id");
  const rt::Value kept_ann = q->FieldGet("name");
  q->GoTo(3);
  EXPECT_EQ(q->hRow.hash()->Find("_name")->AsString(), "Cid       ") << "hRow read first";
  EXPECT_EQ(q->hOldRow.hash()->Find("_id")->AsInt(), 3);
  EXPECT_TRUE(q->FieldGet(3).AsDate() == rt::Date::FromYmd(1999, 12, 31));
  q->GoTo(2);
  const rt::Value bob = q->FieldGet(2);
  EXPECT_TRUE(q->FieldGet("born").AsDate().IsBlank()) << "a NULL date, by the checked path";
  const rt::Value held = q->hRow;  // the application's share of the row hash
  q->GoTo(1);
  EXPECT_EQ(bob.AsString(), "Bob       ");
  EXPECT_EQ(kept_ann.AsString(), "Ann       ");
  EXPECT_EQ(held.hash()->Find("_name")->AsString(), "Ann       ");
  EXPECT_TRUE(rt::Send(rt::Value(q), "amount").Same(rt::Value::Decimal(1250, 2, 12)));

  // Edits on a landed row, read before and after.
  q->GoTo(2);
  q->FieldPut("name", "Zed");
  EXPECT_EQ(q->FieldGet(2).AsString(), "Zed       ");
  EXPECT_EQ(q->hOldRow.hash()->Find("_name")->AsString(), "Bob       ");
  q->Undo("name");
  EXPECT_EQ(q->FieldGet("name").AsString(), "Bob       ");
  q->GoTo(1);
  q->FieldPut(5, 99);  // nothing read on this row before the edit
  EXPECT_EQ(q->FieldGet("amount").AsInt(), 99);
  EXPECT_EQ(q->hOldRow.hash()->Find("_amount")->AsDouble(), 12.5);
  q->Undo();

  // Inside a hook on a landed row: FillArray's block sees the row it is handed, by FieldGet
  // and in hRow.
  q->GoTo(2);
  std::vector<std::string> in_block;
  q->FillArray(rt::NewBlock([&](rt::Args) -> rt::Value {
    in_block.push_back(q->FieldGet("name").AsString() + "/" +
                       q->hRow.hash()->Find("_name")->AsString());
    return rt::Value();
  }));
  EXPECT_EQ(in_block, (std::vector<std::string>{"Bob       /Bob       ", "Cid       /Cid       "}));

  // A search lands on its row; a clone of the row hash copies that row.
  EXPECT_EQ(q->Seek("Cid", "name"), 3);
  EXPECT_EQ(q->hRow.hash()->Find("_id")->AsInt(), 3);
  q->GoTo(1);
  EXPECT_EQ(rt::HB_HCLONE(q->hRow).hash()->Find("_name")->AsString(), "Ann       ");

  // A row hash the application replaced keeps the row it was waiting for.
  q->GoTo(2);
  const rt::Value waiting = q->hRow;
  q->hRow = rt::NewHash();
  q->GoTo(3);
  EXPECT_EQ(waiting.hash()->Find("_name")->AsString(), "Bob       ");
  EXPECT_EQ(q->FieldGet("name").AsString(), "Cid       ");

  // The result ended after a landing: the hashes still hold the row.
  q->GoTo(1);
  q->End();
  EXPECT_EQ(q->hRow.hash()->Find("_name")->AsString(), "Ann       ");
  EXPECT_EQ(q->hOldRow.hash()->Find("_flag")->AsBool(), true);
  EXPECT_TRUE(TakeErrors().empty());
}

// FieldGet of a C++ integer is FieldGet of the runtime number: the same value, or the same
// errors, on a walked row and on one a jump landed on (whose cells wait).
TEST_P(NavTest, FieldGetOfACppIntegerIsThatOfItsNumber) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people ORDER BY id");
  for (const bool jumped : {false, true}) {
    if (jumped)
      q->GoTo(2);
    else
      q->Skip();
    for (const long long n : {1LL, 2LL, 6LL, 0LL, -1LL, 7LL}) {
      SCOPED_TRACE(::testing::Message() << "column " << n << (jumped ? " after GoTo" : ""));
      const rt::Value want = q->FieldGet(rt::Value(n));
      const std::vector<std::int64_t> want_errors = TakeErrors();
      for (const rt::Value& got : {q->FieldGet(n), q->FieldGet(static_cast<int>(n)),
                                   q->FieldGet(static_cast<short>(n))}) {
        EXPECT_TRUE(got.Same(want));
      }
      std::vector<std::int64_t> thrice;
      for (int i = 0; i < 3; ++i)
        thrice.insert(thrice.end(), want_errors.begin(), want_errors.end());
      EXPECT_EQ(TakeErrors(), thrice);
    }
  }
  const unsigned long long huge = 18446744073709551615ULL;
  const rt::Value want = q->FieldGet(rt::Value(huge));
  const std::vector<std::int64_t> want_errors = TakeErrors();
  EXPECT_TRUE(q->FieldGet(huge).Same(want));
  EXPECT_EQ(TakeErrors(), want_errors);
}

// A walk writes hRow and leaves hOldRow to be copied from it when first looked at: that copy
// is made before anything changes hRow, and holds the row the walk is on.
TEST_P(NavTest, WalkedRowsGiveTheOldRowItsCopyFirst) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people ORDER BY id");
  const rt::Value ann_old = *q->hOldRow.hash()->Find("_name");
  q->Skip();
  q->Skip();  // two rows on, hOldRow never looked at on the way
  EXPECT_EQ(q->hOldRow.hash()->Find("_name")->AsString(), "Cid       ");
  EXPECT_EQ(q->hOldRow.hash()->Find("_id")->AsInt(), 3);
  EXPECT_EQ(ann_old.AsString(), "Ann       ") << "a value kept from hOldRow";

  q->Skip(-1);
  q->hRow.hash()->Set("_name", rt::Value("Zed"));  // straight into the row hash
  EXPECT_EQ(q->hOldRow.hash()->Find("_name")->AsString(), "Bob       ");
  EXPECT_FALSE(q->IsEqual("name"));
  q->Skip(-1);
  q->FieldPut("amount", 7);
  EXPECT_EQ(q->hOldRow.hash()->Find("_amount")->AsDouble(), 12.5);
  q->Undo();
  EXPECT_EQ(q->FieldGet("amount").AsDouble(), 12.5);
  EXPECT_TRUE(TakeErrors().empty());
}

// Long texts of landed rows: a text the application kept, from FieldGet or straight from a row
// hash, is never overwritten by the rows read after it.
TEST_P(NavTest, LandedRowsLeaveKeptTextsAlone) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (id INT, note TEXT)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO t VALUES (1, 'the first note, long enough'), (2, 'a second, long note'), "
      "(3, 'the third note, which is longer than the first')"));
  const std::string notes[] = {"the first note, long enough", "a second, long note",
                               "the third note, which is longer than the first"};
  auto q = Open("SELECT * FROM t ORDER BY id");
  std::vector<rt::Value> kept;
  for (int round = 0; round < 3; ++round) {
    for (std::int64_t row = 1; row <= 3; ++row) {
      SCOPED_TRACE(row);
      q->GoTo(row);
      const std::string want = notes[row - 1];
      if (round == 0) kept.push_back(q->FieldGet(2));
      if (round == 1) kept.push_back(*q->hRow.hash()->Find("_note"));
      EXPECT_EQ(q->FieldGet("note").AsString(), want);
      EXPECT_EQ(q->hOldRow.hash()->Find("_note")->AsString(), want);
      EXPECT_EQ(rt::Send(rt::Value(q), "note").AsString(), want);
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].AsString(), notes[i % 3]);
  EXPECT_TRUE(TakeErrors().empty());
}

// The plan follows aStructure: a new array describing the columns otherwise (even one made
// where the old array was freed) changes how values convert; a name taken twice reads the
// first column.
TEST_P(NavTest, ValuesFollowTheStructureArray) {
  MakePeople(2);
  auto twice = Open("SELECT name, id, id AS ID FROM people ORDER BY id");
  EXPECT_EQ(twice->FieldGet("id").AsInt(), 1);
  twice->FieldPut(3, 9);  // each column keeps its own value: by name, the first answers
  EXPECT_EQ(twice->FieldGet(3).AsInt(), 9);
  EXPECT_EQ(twice->FieldGet("ID").AsInt(), 1);
  EXPECT_EQ(twice->FieldGet(2).AsInt(), 1);

  auto q = Open("SELECT name, id FROM people ORDER BY id");
  q->Skip();
  std::vector<rt::Value> descriptors;
  for (const rt::Value& d : q->aStructure.items()) {
    std::vector<rt::Value> copy = d.items();
    descriptors.push_back(rt::Value(std::move(copy)));
  }
  descriptors[1].mutable_items()[8] = "C";  // id read as text
  q->aStructure = rt::Value();       // the array the plan was made from is let go
  q->aStructure = rt::Value(std::move(descriptors));
  q->Skip(0);
  EXPECT_TRUE(q->FieldGet("id").IsString());
  EXPECT_EQ(rt::ALLTRIM(q->FieldGet(2)).AsString(), "2");
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(NavTest, RowHashesTheApplicationReshapedAreRefilled) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people ORDER BY id");
  const auto keys = [](const rt::Value& hash) {
    std::vector<std::string> names;
    for (const auto& [key, value] : hash.hash()->entries()) names.push_back(key.AsString());
    return names;
  };
  const std::vector<std::string> columns{"_id", "_name", "_born", "_flag", "_amount", "_note"};

  q->hRow = rt::NewHash();  // replaced
  q->Skip();
  EXPECT_EQ(keys(q->hRow), columns);
  EXPECT_EQ(q->FieldGet("name").AsString(), "Bob       ");
  EXPECT_EQ(q->FieldGet(1).AsInt(), 2);

  ASSERT_TRUE(q->hRow.hash()->Remove("_name"));  // an entry taken out comes back at the end
  q->Skip(-1);
  EXPECT_EQ(q->FieldGet(2).AsString(), "Ann       ");
  EXPECT_EQ(keys(q->hRow).back(), "_name");

  q->hOldRow.hash()->set_keep_order(false);  // sorted keys: entries move as keys are added
  ASSERT_TRUE(q->hOldRow.hash()->Remove("_amount"));
  q->Skip(2);
  EXPECT_EQ(q->hOldRow.hash()->Find("_id")->AsInt(), 3);
  EXPECT_EQ(q->hOldRow.hash()->Find("_name")->AsString(), "Cid       ");
  EXPECT_EQ(q->hOldRow.hash()->Find("_amount")->AsString(), q->FieldGet("amount").AsString());

  q->hOldRow = q->hRow;  // one hash for both
  q->Skip(-1);
  EXPECT_EQ(q->FieldGet("name").AsString(), "Bob       ");
  EXPECT_EQ(q->hOldRow.hash()->Find("_name")->AsString(), "Bob       ");

  q->hRow = "no hash";
  q->Skip(-1);
  ASSERT_TRUE(q->hRow.IsHash());
  EXPECT_EQ(q->FieldGet("name").AsString(), "Ann       ");
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(NavTest, SkipOfAnyDistanceLandsOnAnEnd) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people ORDER BY id");
  EXPECT_EQ(q->Skip(std::numeric_limits<std::int64_t>::max()), 2);
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->FieldGet("id").AsInt(), 3);
  EXPECT_EQ(q->Skip(std::numeric_limits<std::int64_t>::min()), -2);
  EXPECT_TRUE(q->Bof());
  EXPECT_EQ(q->FieldGet("id").AsInt(), 1);
}

TEST_P(NavTest, FillArrayCopiesFromTheCurrentRowToTheEnd) {
  MakePeople(5);
  auto q = Open("SELECT * FROM people ORDER BY id");
  int eofs = 0;
  q->bEof = rt::NewBlock([&](rt::Args) -> rt::Value {
    ++eofs;
    return rt::Value();
  });
  std::vector<std::int64_t> counts;
  q->GoTo(2);
  rt::Value rows = q->FillArray(rt::NewBlock([&](rt::Args args) -> rt::Value {
                                  counts.push_back(rt::Arg(args, 1).AsInt());
                                  rt::Arg(args, 0).mutable_items()[0] = "changed";  // in place
                                  return rt::Value();
                                }),
                                rt::ArrayOf("ID", "name"));
  ASSERT_EQ(rows.items().size(), 4u);
  EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(rows.at(1).at(1).AsString(), "changed");
  EXPECT_EQ(rows.at(1).at(2).AsString(), "Bob       ");
  EXPECT_EQ(rows.at(4).at(2).AsString(), "Eve       ");
  EXPECT_EQ(q->RecNo(), 5);
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(eofs, 1);
  // At end-of-file there is nothing more; the default block and all columns.
  EXPECT_TRUE(q->FillArray().items().empty());
  int defaults = 0;
  q->bOnFillArray = rt::NewBlock([&](rt::Args) -> rt::Value {
    ++defaults;
    return rt::Value();
  });
  q->GoBottom();
  rows = q->FillArray();
  ASSERT_EQ(rows.items().size(), 1u);
  EXPECT_EQ(rows.at(1).items().size(), 6u);
  EXPECT_EQ(defaults, 1);
  // An unknown name is reported before any row is read.
  q->GoTop();
  rows = q->FillArray(rt::Value(), rt::ArrayOf("id", "nosuch"));
  EXPECT_EQ(TakeErrors(), Errors{9012});
  EXPECT_EQ(rows.items().size(), 5u);
  EXPECT_TRUE(rows.at(1).at(2).IsNil());
}

TEST_P(NavTest, FieldAccessByNameAndPosition) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people ORDER BY id");
  for (const char* name : {"name", "NAME", "Name"})
    EXPECT_EQ(q->FieldGet(name).AsString(), "Ann       ") << name;
  EXPECT_EQ(q->FieldGet(2).AsString(), "Ann       ");
  EXPECT_EQ(q->FieldPos("Name"), 2);
  EXPECT_EQ(q->FieldName(2).AsString(), "name");
  EXPECT_TRUE(TakeErrors().empty());

  struct Case {
    rt::Value field;
    Errors errors;
  } failing[] = {
      {0, {9011, 9013}},        {7, {9011, 9013}}, {-1, {9011, 9013}},
      {"nosuch", {9012, 9013}}, {"", {9012, 9013}},
      // FieldPos does not trim, so the key found in the row is no column's position.
      {" name ", {9012, 9013}},
  };
  for (const Case& c : failing) {
    EXPECT_TRUE(q->FieldGet(c.field).IsNil());
    EXPECT_EQ(TakeErrors(), c.errors) << c.field.AsString() << c.field.AsInt();
  }
  EXPECT_EQ(q->FieldPos(" name"), 0);
  EXPECT_EQ(TakeErrors(), Errors{9012});
  EXPECT_EQ(q->FieldName(9).AsString(), "");
  EXPECT_EQ(TakeErrors(), Errors{9011});
  // With the default error block the first report throws.
  srv_->bOnError = rt::Value();
  EXPECT_THROW(q->FieldGet(99), rt::Failure);
}

TEST_P(NavTest, FieldDescription) {
  MakePeople(1);
  auto q = Open("SELECT * FROM people");
  EXPECT_EQ(q->FCount(), 6);
  EXPECT_EQ(q->FieldLen("name").AsInt(), 10);  // characters, though utf8mb4 takes 40 bytes
  EXPECT_EQ(q->FieldDec("amount").AsInt(), 2);
  EXPECT_EQ(q->FieldDec(2).AsInt(), 0);
  std::string letters;
  for (int i = 1; i <= 6; ++i) letters += q->FieldType(i).AsString();
  EXPECT_EQ(letters, "NCDLNM");
  EXPECT_EQ(q->FieldMySqlType("id").AsInt(), 3);        // LONG
  EXPECT_EQ(q->FieldMySqlType("amount").AsInt(), 246);  // NEWDECIMAL
  EXPECT_EQ(q->FieldLen(7).AsInt(), 0);
  EXPECT_EQ(q->FieldDec(0).AsInt(), 0);
  EXPECT_EQ(q->FieldType(7).AsString(), "U");
  EXPECT_EQ(q->FieldMySqlType(-1).AsString(), "U");
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_EQ(q->FieldLen("nosuch").AsInt(), 0);
  EXPECT_EQ(q->FieldType("nosuch").AsString(), "U");
  EXPECT_EQ(TakeErrors(), (Errors{9012, 9012}));
}

TEST_P(NavTest, CharacterValuesArePaddedInCharacters) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (name VARCHAR(10), code CHAR(3), ts DATETIME)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO t VALUES ('Jos\xC3\xA9', 'ab', '2010-09-22 10:11:12'), (NULL, NULL, NULL)"));
  auto q = Open("SELECT * FROM t");
  EXPECT_EQ(q->FieldGet("name").AsString(), "Jos\xC3\xA9      ");
  EXPECT_EQ(q->FieldGet("code").AsString(), "ab ");
  EXPECT_EQ(q->FieldGet("ts").AsString(), "2010-09-22 10:11:12");
  q->Skip();
  EXPECT_EQ(q->FieldGet("name").AsString(), std::string(10, ' '));  // NULL
  // A shorter value in the row hash is padded on reading too.
  q->hRow.hash()->Set("_name", "X");
  EXPECT_EQ(q->FieldGet("name").AsString(), "X         ");

  EXPECT_TRUE(T_SETPADRIGHT(rt::ArrayOf(false).items()).AsBool());
  q->GoTop();
  EXPECT_EQ(q->FieldGet("name").AsString(), "Jos\xC3\xA9");
  EXPECT_EQ(q->FieldGet("code").AsString(), "ab");
  EXPECT_EQ(q->VerifyValue(1, "x").AsString(), "x");
  ResetModuleSettings();
  EXPECT_EQ(q->VerifyValue(1, "x").AsString(), "x         ");
}

TEST_P(NavTest, LogicalAndDateColumns) {
  MakePeople(4);
  auto q = Open("SELECT flag, born FROM people ORDER BY id");
  const bool flags[] = {true, false, true, false};  // 1, 0, 2, NULL
  for (bool expected : flags) {
    ASSERT_TRUE(q->FieldGet("flag").IsLogical());
    EXPECT_EQ(q->FieldGet("flag").AsBool(), expected) << q->RecNo();
    q->Skip();
  }
  q->GoTop();
  EXPECT_EQ(q->FieldGet("born").AsDate(), rt::Date::FromYmd(2010, 9, 22));
  q->Skip();
  EXPECT_TRUE(q->FieldGet("born").IsDate());
  EXPECT_TRUE(q->FieldGet("born").AsDate().IsBlank());  // NULL
  // VerifyValue: texts convert, values of the type pass, NIL takes the (empty) default.
  EXPECT_EQ(q->VerifyValue(1, "1").AsBool(), true);
  EXPECT_EQ(q->VerifyValue(1, "0").AsBool(), false);
  EXPECT_EQ(q->VerifyValue(1, rt::Value()).AsBool(), false);
  EXPECT_EQ(q->VerifyValue(2, "1999-12-31").AsDate(), rt::Date::FromYmd(1999, 12, 31));
  EXPECT_TRUE(q->VerifyValue(2, "   ").AsDate().IsBlank());
  EXPECT_TRUE(q->VerifyValue(3, "x").IsNil());  // no such column
  // Through the module function the bridge calls.
  EXPECT_EQ(VERIFYVALUE(rt::Value(q), 2, "2001-02-03").AsDate(), rt::Date::FromYmd(2001, 2, 3));
  RegisterQueryFunctions();
  EXPECT_TRUE(rt::CallFunction("VERIFYVALUE", rt::ArrayOf(rt::Value(q), 1, "5").items()).AsBool());

  // With the logical-value setting false, TINYINT is a number.
  T_LOGICALVALUE(rt::ArrayOf(false).items());
  q->Refresh();
  q->GoTop();
  EXPECT_EQ(q->FieldType(1).AsString(), "N");
  EXPECT_EQ(q->FieldGet(1).AsInt(), 1);
}

// A BIT cell arrives as its bytes, not as digits: b'1' is true, b'101' is 5.
TEST_P(NavTest, BitColumnsReadTheirBits) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE b (id INT, f BIT(1), w BIT(12), g BIT(64))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO b VALUES (1, b'1', b'101', 0xFFFFFFFFFFFFFFFF), "
                             "(2, b'0', b'111111111111', 0), (3, NULL, NULL, NULL)"));
  auto q = Open("SELECT f, w, g FROM b ORDER BY id");
  EXPECT_EQ(q->FieldType(1).AsString(), "L");
  EXPECT_EQ(q->FieldGet(1).AsBool(), true);
  q->Skip();
  EXPECT_EQ(q->FieldGet(1).AsBool(), false);
  q->Skip();
  EXPECT_EQ(q->FieldGet(1).AsBool(), false);  // NULL
  // Without the logical-value setting BIT columns are numbers, all 64 bits kept.
  T_LOGICALVALUE(rt::ArrayOf(false).items());
  q->Refresh();
  q->GoTop();
  EXPECT_EQ(q->FieldType(1).AsString(), "N");
  EXPECT_EQ(q->FieldGet(1).AsInt(), 1);
  EXPECT_EQ(q->FieldGet(2).AsInt(), 5);
  EXPECT_EQ(rt::ALLTRIM(rt::STR(q->FieldGet(3))).AsString(), "18446744073709551615");
  q->Skip();
  EXPECT_EQ(q->FieldGet(2).AsInt(), 4095);
  EXPECT_EQ(q->FieldGet(3).AsInt(), 0);
}

TEST_P(NavTest, NumbersArriveWithoutLoss) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE n (i BIGINT, u BIGINT UNSIGNED, d DECIMAL(30,10), m DECIMAL(12,2), "
      "f DOUBLE, r FLOAT, s SMALLINT)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO n VALUES (9223372036854775807, 18446744073709551615, "
      "12345678901234567890.1234567890, 12.50, 1e20, 0.5, -7), "
      "(-9223372036854775808, 0, -0.0000000001, 0, -2.5e-7, 3.25, 0)"));
  auto q = Open("SELECT * FROM n");
  EXPECT_EQ(q->FieldGet("i").num_kind(), rt::NumKind::kInt);
  EXPECT_EQ(q->FieldGet("i").AsInt(), INT64_MAX);
  EXPECT_EQ(q->FieldGet("u").num_kind(), rt::NumKind::kDecimal);
  EXPECT_TRUE(q->FieldGet("u").DecimalMantissa() == static_cast<rt::Int128>(UINT64_MAX));
  EXPECT_EQ(q->FieldGet("d").decimals(), 10);
  EXPECT_EQ(q->FieldGet("m").num_kind(), rt::NumKind::kDecimal);
  EXPECT_EQ(q->FieldGet("m").decimals(), 2);
  EXPECT_EQ(q->FieldGet("f").num_kind(), rt::NumKind::kDouble);
  EXPECT_EQ(q->FieldGet("f").AsDouble(), 1e20);
  EXPECT_EQ(q->FieldGet("r").AsDouble(), 0.5);
  EXPECT_EQ(q->FieldGet("s").AsInt(), -7);
  // What goes back into SQL for each exact value is the text the server sent: a row read,
  // written unchanged and read again keeps its digits.
  const auto raw = Rows("SELECT i, u, d, m, s FROM n");
  for (std::size_t row = 0; row < raw.size(); ++row) {
    q->GoTo(static_cast<int>(row + 1));
    const char* names[] = {"i", "u", "d", "m", "s"};
    for (std::size_t col = 0; col < 5; ++col)
      EXPECT_EQ(CLIPVALUE2SQL(q->FieldGet(names[col]), "N").AsString(), raw[row][col])
          << names[col];
  }
  // Doubles go back as texts that read as the same double.
  EXPECT_EQ(One("SELECT f = " + CLIPVALUE2SQL(q->FieldGet("f"), "N").AsString() + " FROM n LIMIT 1, 1"),
            "1");
}

TEST_P(NavTest, FindAndLocateConvertTheCallersArraysInPlace) {
  MakePeople(5);
  auto q = Open("SELECT * FROM people ORDER BY id");
  rt::Value values = rt::ArrayOf(3), fields = rt::ArrayOf("id");
  EXPECT_EQ(q->Find(values, fields), 3);
  EXPECT_EQ(fields.at(1).AsInt(), 1);
  EXPECT_EQ(values.at(1).AsString(), "3");
  EXPECT_EQ(q->RecNo(), 3);
  // Two columns; a number of a DECIMAL column compares as its text.
  values = rt::ArrayOf("Eve", rt::Value::Decimal(725, 2, 1));
  fields = rt::ArrayOf("name", 5);
  EXPECT_EQ(q->Find(values, fields), 5);
  EXPECT_EQ(values.at(2).AsString(), "7.25");
  // Not found, a range that excludes the row, and no refresh: the position stays.
  EXPECT_EQ(q->Find(rt::ArrayOf("Zed"), rt::ArrayOf("name")), 0);
  EXPECT_EQ(q->Find(rt::ArrayOf("Ann"), rt::ArrayOf("name"), 2), 0);
  EXPECT_EQ(q->Find(rt::ArrayOf("Ann"), rt::ArrayOf("name"), rt::Value(), rt::Value(), false), 1);
  EXPECT_EQ(q->RecNo(), 5);
  EXPECT_EQ(q->Find(rt::ArrayOf(rt::Date::FromYmd(1999, 12, 31)), rt::ArrayOf("born")), 3);
  EXPECT_TRUE(TakeErrors().empty());
  // An unknown column is reported and finds nothing.
  EXPECT_EQ(q->Find(rt::ArrayOf(1), rt::ArrayOf("nosuch")), 0);
  EXPECT_EQ(q->Locate(rt::ArrayOf(1), rt::ArrayOf(9)), 0);
  EXPECT_EQ(TakeErrors(), Errors{9012});
  // Locate halves the range: rows ascending in the listed columns.
  values = rt::ArrayOf(4);
  fields = rt::ArrayOf("ID");
  EXPECT_EQ(q->Locate(values, fields), 4);
  EXPECT_EQ(fields.at(1).AsInt(), 1);
  EXPECT_EQ(values.at(1).AsString(), "4");
  EXPECT_EQ(q->FieldGet("name").AsString(), "Dee       ");
  EXPECT_EQ(rt::Send(rt::Value(q), "Locate", rt::ArrayOf(2), rt::ArrayOf(1)).AsInt(), 2);
}

TEST_P(NavTest, SeekHalvesOneOrderedColumn) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE s (id INT, name VARCHAR(20), born DATE)"));
  std::string insert = "INSERT INTO s VALUES ";
  for (int i = 1; i <= 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%04d", (i * 7919) % 1000);
    insert += (i > 1 ? ",(" : "(") + std::to_string(i) + ",'" + name + "','2010-01-01')";
  }
  ASSERT_TRUE(srv_->SqlQuery(insert));
  auto q = Open("SELECT * FROM s ORDER BY name");
  const std::uint64_t before = TEST_SearchRowReads();
  EXPECT_EQ(q->Seek("n0500", "name"), 501);
  // About log2(1000) rows read, not a walk.
  EXPECT_LE(TEST_SearchRowReads() - before, 30u);
  EXPECT_EQ(q->RecNo(), 501);
  EXPECT_EQ(q->FieldGet("name").AsString().substr(0, 5), "n0500");
  // Soft: a leading part, letter case ignored; no refresh keeps the row.
  EXPECT_EQ(q->Seek("N077", 2, rt::Value(), rt::Value(), true, false), 771);
  EXPECT_EQ(q->RecNo(), 501);
  EXPECT_EQ(q->Seek("n9999", "name"), 0);
  // Dates are not sought at all.
  const std::uint64_t reads = TEST_SearchRowReads();
  EXPECT_EQ(q->Seek(rt::Date::FromYmd(2010, 1, 1), "born"), 0);
  EXPECT_EQ(q->Seek("2010-01-01", 3), 0);
  EXPECT_EQ(TEST_SearchRowReads(), reads);
  // A numeric column takes the number of a text.
  auto by_id = Open("SELECT * FROM s ORDER BY id LIMIT 9");
  EXPECT_EQ(by_id->Seek("7", "id"), 7);
  EXPECT_EQ(by_id->Seek(3, 1), 3);
  EXPECT_EQ(by_id->Seek(1, "nosuch"), 0);
  EXPECT_EQ(TakeErrors(), Errors{9012});
}

// Each search once missed rows that exist on results the server sorted: mixed-case names
// under the default case-blind collation, ids of an INT column, and DECIMAL values sought by
// numbers that print otherwise ("2" against "2.00", 1.5 against "1.50").
TEST_P(NavTest, SearchesFindEveryRowTheServerSorted) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE m (id INT, name VARCHAR(20), amt DECIMAL(8,2))"));
  std::string insert = "INSERT INTO m VALUES ";
  std::vector<std::string> names;
  static const char* const kCases[] = {"name", "NAME", "Name", "nAmE"};
  for (int i = 1; i <= 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%04d", kCases[i % 4], (i * 7919) % 1000);
    names.push_back(name);
    insert += (i > 1 ? ",(" : "(") + std::to_string(i) + ",'" + name + "'," +
              std::to_string(i / 2) + (i % 2 ? ".5)" : ")");
  }
  ASSERT_TRUE(srv_->SqlQuery(insert));

  auto by_name = Open("SELECT * FROM m ORDER BY name");
  int found = 0;
  for (int i = 1; i <= 1000; ++i)
    found += by_name->Seek(names[i - 1], "name") > 0 && by_name->FieldGet("id").AsInt() == i;
  EXPECT_EQ(found, 1000);
  // Exact under the collation: another letter case is the same name, a longer one is not.
  EXPECT_GT(by_name->Seek("NAME0500", "name"), 0);
  EXPECT_EQ(by_name->Seek("name050", "name"), 0);
  EXPECT_GT(by_name->Locate(rt::ArrayOf("name0500"), rt::ArrayOf("name")), 0);
  EXPECT_GT(by_name->Find(rt::ArrayOf("NAME0500"), rt::ArrayOf("name")), 0);

  auto by_id = Open("SELECT * FROM m ORDER BY id");
  for (int id : {1, 9, 10, 11, 100, 999, 1000}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(by_id->Seek(id, "id"), id);
    EXPECT_EQ(by_id->Locate(rt::ArrayOf(id), rt::ArrayOf("id")), id);
  }

  auto by_amt = Open("SELECT * FROM m ORDER BY amt");
  EXPECT_EQ(by_amt->Seek(2, "amt"), 4);
  EXPECT_EQ(by_amt->FieldGet("id").AsInt(), 4) << "the row found is current";
  EXPECT_EQ(by_amt->Seek("2", "amt"), 4);
  EXPECT_EQ(by_amt->Find(rt::ArrayOf(1.5), rt::ArrayOf("amt")), 3);
  EXPECT_EQ(by_amt->Locate(rt::ArrayOf(1.5), rt::ArrayOf("amt")), 3);
  EXPECT_EQ(by_amt->Seek(2.25, "amt"), 0);
  EXPECT_TRUE(TakeErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, NavTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
