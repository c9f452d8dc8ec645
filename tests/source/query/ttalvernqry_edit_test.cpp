// The writing side against the embedded and the remote server: column messages, FieldPut, Undo,
// blank rows and appends, the statements Save and Delete send, key conditions, and the
// errors of queries over more than one table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "source/common/errors.h"
#include "source/query/ttalvernqry.h"
#include "source/query/ttalvernrow.h"
#include "tests/source/query/edit_fixture.h"

namespace talvern::testing {
namespace {

using Errors = std::vector<std::int64_t>;
using Statements = std::vector<std::string>;

// The runtime errors that reach the error block while it is alive.
struct ErrorCatcher {
  std::vector<rt::Value> errors;
  rt::ErrorBlockGuard guard{rt::NewBlock([this](rt::Args args) -> rt::Value {
    errors.push_back(rt::Arg(args, 0));
    return rt::Value();
  })};
};

TEST_P(EditTest, ColumnMessagesReadAssignOrFail) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people");
  const rt::Value qv(q);
  EXPECT_EQ(Text(rt::Send(qv, "NAME")), "Ann");
  EXPECT_EQ(Num(rt::Send(qv, "Amount")), "12.50");
  // The assignment form stores as FieldPut does and answers the value that came.
  EXPECT_EQ(rt::Send(qv, "_name", "  Zed ").AsString(), "  Zed ");
  EXPECT_EQ(Text(q->FieldGet("name")), "Zed");
  // Assigning NIL reads and changes nothing.
  EXPECT_EQ(Text(rt::Send(qv, "_name", rt::Value())), "Zed");
  // A class message answers before a column could.
  EXPECT_EQ(rt::Send(qv, "RecNo").AsInt(), 1);

  ErrorCatcher catcher;
  EXPECT_TRUE(rt::Send(qv, "NOSUCH").IsNil());
  EXPECT_TRUE(rt::Send(qv, "_NoSuch", 5).IsNil());
  ASSERT_EQ(catcher.errors.size(), 2u);
  struct {
    int subcode, gencode;
  } expected[] = {{1004, rt::EG_NOMETHOD}, {1005, rt::EG_NOVARMETHOD}};
  for (std::size_t i = 0; i < 2; ++i) {
    const rt::Value& e = catcher.errors[i];
    EXPECT_EQ(rt::Send(e, "SubSystem").AsString(), "BASE");
    EXPECT_EQ(rt::Send(e, "SubCode").AsInt(), expected[i].subcode);
    EXPECT_EQ(rt::Send(e, "GenCode").AsInt(), expected[i].gencode);
    EXPECT_EQ(rt::Send(e, "Severity").AsInt(), rt::ES_ERROR);
    EXPECT_EQ(rt::Send(e, "Description").AsString(), "Message not found");
    EXPECT_EQ(rt::Send(e, "Operation").AsString(), "TTALVYRNQRY: nosuch");
  }
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(EditTest, UnknownMessageThrowsWithTheDefaultErrorBlock) {
  auto q = Open("SELECT 1 AS one");
  EXPECT_EQ(rt::Send(rt::Value(q), "one").AsInt(), 1);
  try {
    rt::Send(rt::Value(q), "two");
    FAIL() << "no error";
  } catch (const rt::Failure& f) {
    EXPECT_EQ(f.SubCode(), 1004);
    EXPECT_EQ(f.Operation(), "TTALVYRNQRY: two");
  }
}

TEST_P(EditTest, FieldPutTrimsAndChecksTypes) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people");
  RecordStatements();
  // Trimmed and held as given (FieldGet pads it again); Save escapes it in its statement.
  EXPECT_EQ(q->FieldPut("name", "  O'Hara  ").AsString(), "O'Hara");
  EXPECT_EQ(q->FieldGet("name").AsString(), "O'Hara    ");
  EXPECT_FALSE(q->IsEqual("name"));
  EXPECT_TRUE(q->IsEqual("amount"));
  // Another type than the column's value: 9026, the row unchanged.
  EXPECT_TRUE(q->FieldPut("name", 5).IsNil());
  EXPECT_TRUE(q->FieldPut(5, "text").IsNil());  // the DECIMAL column
  EXPECT_EQ(TakeErrors(), (Errors{9026, 9026}));
  EXPECT_EQ(Num(q->FieldGet("amount")), "12.50");
  // Positions out of range: NIL and no error; an unknown name: 9012.
  EXPECT_TRUE(q->FieldPut(7, "x").IsNil());
  EXPECT_TRUE(q->FieldPut(0, "x").IsNil());
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_TRUE(q->FieldPut("nosuch", "x").IsNil());
  EXPECT_EQ(TakeErrors(), Errors{9012});
  // By position the key is the column's name; numbers go in as they are.
  EXPECT_EQ(Num(q->FieldPut(5, rt::VAL("99.95"))), "99.95");

  // The apostrophe travels as one literal and reads back without its escape.
  EXPECT_EQ(q->Save().AsBool(), true);
  EXPECT_EQ(sent_, Statements{"UPDATE people SET `name`='O\\'Hara',`amount`=99.95 WHERE `id` = 1"});
  EXPECT_EQ(Text(q->FieldGet("name")), "O'Hara");
  EXPECT_EQ(Rows("SELECT name, amount FROM people ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"O'Hara", "99.95"}, {"Bob", "-3.00"}}));
}

// FieldPut kept the escaped text in the row: after FieldPut("c", "a'b\c") FieldGet gave
// a\'b\\c until the row was read again, and row objects saw it too. The row holds the value;
// Save escapes it for the connection's mode, in its UPDATE and its INSERT.
TEST_P(EditTest, FieldPutHoldsTheValueSaveEscapesIt) {
  MakePeople(2);
  const std::string value("a'b\\c\0\"q\"\r\nend\\", 15);
  for (const char* mode : {"", "NO_BACKSLASH_ESCAPES"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(srv_->SqlQuery(std::string("SET SESSION sql_mode = '") + mode + "'"));
    ASSERT_TRUE(srv_->SqlQuery("DELETE FROM people WHERE id > 2"));
    ASSERT_TRUE(srv_->SqlQuery("UPDATE people SET name = 'Ann', note = 'first' WHERE id = 1"));
    auto q = Open("SELECT * FROM people ORDER BY id");
    EXPECT_EQ(q->FieldPut("note", "  " + value + "  ").AsString(), value);
    EXPECT_EQ(q->FieldGet("note").AsString(), value);
    const rt::Value row(q->GetRowObj());
    EXPECT_EQ(rt::Send(row, "note").AsString(), value);
    EXPECT_EQ(rt::Send(row, "_name", " it's\\ ").AsString(), "it's\\");
    EXPECT_EQ(q->Save().AsBool(), true);
    EXPECT_EQ(Rows("SELECT name, note FROM people WHERE id = 1"),
              (std::vector<std::vector<std::string>>{{"it's\\", value}}));

    q->GetBlankRow(false);
    q->FieldPut("id", 3);
    q->FieldPut("name", "x', 1) #");
    q->FieldPut("note", value);
    EXPECT_EQ(Text(q->FieldGet("name")), "x', 1) #");
    EXPECT_EQ(q->Save().AsBool(), true);
    EXPECT_EQ(Rows("SELECT name, note FROM people WHERE id = 3"),
              (std::vector<std::vector<std::string>>{{"x', 1) #", value}}));
  }
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(EditTest, SaveWithoutChangeSendsNothing) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people");
  RecordStatements();
  q->FieldPut("name", "Ann");  // the same text, so no difference
  EXPECT_EQ(q->Save().AsBool(), false);
  EXPECT_TRUE(sent_.empty());

  // A blank row of columns that have no blank value writes nothing either, and ends the append.
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE stamps (ts TIMESTAMP NULL)"));
  auto s = Open("SELECT * FROM stamps");
  sent_.clear();
  s->GetBlankRow(false);
  EXPECT_TRUE(s->lAppend.AsBool());
  EXPECT_EQ(s->Save().AsBool(), false);
  EXPECT_FALSE(s->lAppend.AsBool());
  EXPECT_TRUE(sent_.empty());
}

TEST_P(EditTest, UpdateShapeAndReload) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (id INT NOT NULL PRIMARY KEY, name VARCHAR(10))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t VALUES (5, 'Cy'), (7, 'Ann'), (9, 'Dee')"));
  auto q = Open("SELECT * FROM t ORDER BY id DESC");
  q->GoTo(2);
  RecordStatements();
  q->FieldPut("name", "Bob");
  EXPECT_EQ(q->Save().AsBool(), true);
  EXPECT_EQ(sent_, Statements{"UPDATE t SET `name`='Bob' WHERE `id` = 7"});
  // Reloaded on the same row number, with the row as the table now has it.
  EXPECT_EQ(q->RecNo(), 2);
  EXPECT_EQ(Text(q->FieldGet("name")), "Bob");
  EXPECT_TRUE(q->IsEqual("name"));
  EXPECT_EQ(q->cOrder.AsString(), "id DESC");  // the reload's split does not repeat DESC
  EXPECT_EQ(One("SELECT GROUP_CONCAT(name ORDER BY id) FROM t"), "Cy,Bob,Dee");

  // A statement the server rejects: reported, no reload, and the Save failed.
  ASSERT_TRUE(srv_->SqlQuery("ALTER TABLE t MODIFY name VARCHAR(3)"));
  q->FieldPut("name", "Bobby");
  EXPECT_EQ(q->Save().AsBool(), false);
  EXPECT_EQ(TakeErrors().size(), 1u);  // the server's "data too long"
  EXPECT_EQ(Text(q->FieldGet("name")), "Bobby");
}

// With the default error block the rejected INSERT throws out of Save; the append has ended
// all the same, so the next change of a loaded row is an update and not a second insert.
TEST_P(EditTest, ARejectedAppendEndsTheAppendWhenTheReportThrows) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people");
  q->GetBlankRow(false);
  q->FieldPut("id", 1);  // row 1's key
  srv_->bOnError = rt::Value();
  EXPECT_THROW(q->Save(), rt::Failure);
  EXPECT_FALSE(q->lAppend.AsBool());
  srv_->bOnError = log_.Block();
  q->GoTo(2);
  q->FieldPut("name", "Zed");
  RecordStatements();
  EXPECT_EQ(q->Save().AsBool(), true);
  EXPECT_EQ(sent_, Statements{"UPDATE people SET `name`='Zed' WHERE `id` = 2"});
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(EditTest, KeyConditions) {
  struct Case {
    const char* table;
    const char* row;
    const char* where;
  } cases[] = {
      {"(id INT NOT NULL PRIMARY KEY, name VARCHAR(10))", "(7, 'Ann')", "`id` = 7"},
      {"(code CHAR(4), year INT, name VARCHAR(9), PRIMARY KEY (code, year))", "('A1', 2010, 'x')",
       "`code` = 'A1' AND `year` = 2010"},
      // A non-unique index joins the key; a unique one alone is no key.
      {"(id INT PRIMARY KEY, town VARCHAR(9), INDEX (town))", "(3, 'Oslo')",
       "`id` = 3 AND `town` = 'Oslo'"},
      {"(id INT UNIQUE, name VARCHAR(9))", "(3, 'x')", ""},
      {"(id INT, name VARCHAR(9))", "(3, 'x')", ""},
      // An escaped key text.
      {"(code VARCHAR(9) PRIMARY KEY)", "('it''s')", "`code` = 'it\\'s'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(srv_->SqlQuery(std::string("CREATE TABLE k ") + c.table));
    ASSERT_TRUE(srv_->SqlQuery(std::string("INSERT INTO k VALUES ") + c.row));
    auto q = Open("SELECT * FROM k");
    EXPECT_EQ(q->MakePrimaryKeyWhere().AsString(), c.where);
    ASSERT_TRUE(srv_->SqlQuery("DROP TABLE k"));
  }
}

TEST_P(EditTest, DataWhereOfNullAndNotNull) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE w (c VARCHAR(5) NULL, n INT NOT NULL)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO w VALUES (NULL, 5), ('', 6)"));
  auto q = Open("SELECT * FROM w");
  EXPECT_EQ(q->BuildDataWhere().AsString(), "`c` IS NULL AND `n` = 5");
  q->Skip();
  // An empty text that is not NULL is matched as itself, byte for byte.
  EXPECT_EQ(q->BuildDataWhere().AsString(), "`c` = '' COLLATE utf8mb4_nopad_bin AND `n` = 6");
  EXPECT_EQ(Open("SELECT n FROM w WHERE n > 9")->BuildDataWhere().AsString(), "");
}

TEST_P(EditTest, BlankRowThroughTheRowObjectInsertsEveryColumn) {
  MakePeople(1);
  auto q = Open("SELECT * FROM people");
  RecordStatements();
  rt::Ref<TTalvernRow> row = q->GetBlankRow();
  ASSERT_TRUE(row);
  EXPECT_TRUE(q->oRow.Same(rt::Value(row)));
  EXPECT_TRUE(q->lAppend.AsBool());
  EXPECT_EQ(q->RecNo(), 1);
  // The blank values, in both hashes.
  EXPECT_EQ(q->FieldGet("name").AsString(), std::string(10, ' '));
  EXPECT_EQ(q->FieldGet("amount").AsInt(), 0);
  EXPECT_TRUE(q->FieldGet("born").AsDate().IsBlank());
  EXPECT_FALSE(q->FieldGet("flag").AsBool());
  EXPECT_TRUE(q->IsEqual("name"));

  const rt::Value rv(row);
  EXPECT_EQ(rt::Send(rv, "_id", 6).AsInt(), 6);
  EXPECT_EQ(rt::Send(rv, "_name", " Zoe's ").AsString(), "Zoe's");
  rt::Send(rv, "_born", rt::Date::FromYmd(2020, 2, 29));
  EXPECT_EQ(q->Save().AsBool(), true);
  EXPECT_TRUE(q->oRow.IsNil());
  EXPECT_FALSE(q->lAppend.AsBool());
  EXPECT_EQ(sent_, Statements{"INSERT INTO people SET `id`=6,`name`='Zoe\\'s',`born`='2020-02-29',"
                              "`flag`=0,`amount`=0,`note`=NULL"});
  EXPECT_EQ(
      Rows("SELECT id, name, born, flag, amount, note IS NULL FROM people WHERE id = 6"),
      (std::vector<std::vector<std::string>>{{"6", "Zoe's", "2020-02-29", "0", "0.00", "1"}}));
  // The reload stands on the row number it had.
  EXPECT_EQ(q->LastRec(), 2);
  EXPECT_EQ(q->RecNo(), 1);

  // Nullable blanks go in as NULL, NOT NULL ones as their empty literal.
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE b (id INT, t VARCHAR(5) NULL, tn VARCHAR(5) NOT NULL, d DATE NULL, "
      "dn DATE NOT NULL, ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)"));
  auto b = Open("SELECT * FROM b");
  sent_.clear();
  EXPECT_FALSE(b->GetBlankRow(false));
  EXPECT_TRUE(b->oRow.IsNil());
  b->FieldPut("id", 1);
  EXPECT_EQ(b->Save().AsBool(), true);
  // The timestamp has no blank value and is left to the server's default.
  EXPECT_EQ(sent_, Statements{"INSERT INTO b SET `id`=1,`t`=NULL,`tn`='',`d`=NULL,`dn`='0000-00-00'"});
  EXPECT_EQ(Rows("SELECT id, t IS NULL, tn, d IS NULL, dn, ts > '2000-01-01' FROM b"),
            (std::vector<std::vector<std::string>>{{"1", "1", "", "1", "0000-00-00", "1"}}));
}

TEST_P(EditTest, UndoOneColumnOrAll) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people");
  q->FieldPut("name", "Zed");
  q->FieldPut("amount", rt::VAL("1.00"));
  const rt::Value old_row = q->hOldRow;
  q->Undo("name");
  EXPECT_EQ(Text(q->FieldGet("name")), "Ann");
  EXPECT_EQ(Num(q->FieldGet("amount")), "1.00");
  q->Undo();
  EXPECT_EQ(Num(q->FieldGet("amount")), "12.50");
  EXPECT_TRUE(q->hOldRow.Same(old_row));
  // A name no column has: 9012, then every column restored; a position past the end: nothing.
  q->FieldPut("name", "Zed");
  q->FieldPut("amount", rt::VAL("1.00"));
  q->Undo(9);
  EXPECT_EQ(Text(q->FieldGet("name")), "Zed");
  q->Undo("nosuch");
  EXPECT_EQ(TakeErrors(), Errors{9012});
  EXPECT_EQ(Text(q->FieldGet("name")), "Ann");
  EXPECT_EQ(Num(q->FieldGet("amount")), "12.50");

  // With a row object held, Undo works on its copy; sent to the row object it is forwarded.
  rt::Ref<TTalvernRow> row = q->GetRowObj();
  rt::Send(rt::Value(row), "_name", "Zed");
  rt::Send(rt::Value(row), "Undo", "name");
  EXPECT_EQ(Text(rt::Send(rt::Value(row), "name")), "Ann");
}

TEST_P(EditTest, RowObjectSavedAfterTheQueryMoved) {
  struct Case {
    const char* table;
  } cases[] = {{"(id INT PRIMARY KEY, name VARCHAR(10))"}, {"(id INT, name VARCHAR(10))"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(srv_->SqlQuery(std::string("CREATE TABLE r ") + c.table));
    ASSERT_TRUE(srv_->SqlQuery("INSERT INTO r VALUES (1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e')"));
    auto q = Open("SELECT * FROM r");
    rt::Ref<TTalvernRow> row = q->GetRowObj(3);
    EXPECT_EQ(row->nRecno.AsInt(), 3);
    q->GoTo(5);
    rt::Send(rt::Value(row), "_name", "three");
    // The query's row is untouched by the copy.
    EXPECT_EQ(Text(q->FieldGet("name")), "e");
    EXPECT_EQ(rt::Send(rt::Value(row), "Save").AsBool(), true);  // forwarded to the query
    EXPECT_EQ(One("SELECT GROUP_CONCAT(name ORDER BY id) FROM r"), "a,b,three,d,e");
    EXPECT_EQ(q->RecNo(), 5);
    ASSERT_TRUE(srv_->SqlQuery("DROP TABLE r"));
  }
}

TEST_P(EditTest, DeleteAndZapOnAQueryWithAWherePart) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE Customer (name VARCHAR(9), town VARCHAR(9) NULL)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO Customer VALUES ('Ann', 'Oslo'), ('Bob', 'Bergen'), ('Cy', 'Oslo')"));
  auto q = Open("SELECT * FROM Customer WHERE town = 'Oslo'");
  q->GoTo(2);
  RecordStatements();
  EXPECT_TRUE(q->Delete());
  EXPECT_EQ(sent_, Statements{"DELETE FROM Customer WHERE `name` = 'Cy' COLLATE utf8mb4_nopad_bin "
                              "AND `town` = 'Oslo' COLLATE utf8mb4_nopad_bin LIMIT 1"});
  EXPECT_EQ(q->LastRec(), 1);
  EXPECT_EQ(One("SELECT GROUP_CONCAT(name ORDER BY name) FROM Customer"), "Ann,Bob");
  sent_.clear();
  EXPECT_TRUE(q->Zap());
  EXPECT_EQ(sent_, Statements{"DELETE FROM Customer"});
  EXPECT_EQ(One("SELECT COUNT(*) FROM Customer"), "0");
  EXPECT_EQ(q->LastRec(), 0);
  // A rejected statement: .F. and no reload.
  ASSERT_TRUE(srv_->SqlQuery("DROP TABLE Customer"));
  EXPECT_FALSE(q->Zap());
  EXPECT_EQ(TakeErrors().size(), 1u);
}

// A blank row holds NIL for a timestamp: the row's key is not known, so no statement may stand
// for it. A condition without that column ("a = 0") would change every row sharing the rest.
TEST_P(EditTest, ARowWithoutKnownKeyChangesNoRow) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE g (a INT, ts TIMESTAMP, PRIMARY KEY (a, ts))"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO g VALUES (0, '2020-01-01 00:00:00'), (0, '2021-01-01 00:00:00')"));
  const char* kRows = "SELECT GROUP_CONCAT(a, '/', ts ORDER BY ts) FROM g";
  const std::string before = One(kRows);
  auto q = Open("SELECT * FROM g");
  q->GetBlankRow(false);
  RecordStatements();
  // An append the server rejects (no timestamp) leaves the blank row in place; changed and
  // saved again it is no update of the table's rows.
  q->FieldPut("a", 0);
  EXPECT_EQ(q->Save().AsBool(), false);
  EXPECT_EQ(TakeErrors().size(), 1u);
  q->FieldPut("a", 5);
  sent_.clear();
  EXPECT_EQ(q->Save().AsBool(), false);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(One(kRows), before);
  // No row loaded at all: nothing to delete, and no statement.
  EXPECT_FALSE(Open("SELECT * FROM g WHERE a > 5")->Delete());
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_P(EditTest, RowsAlikeInEveryColumnChangeOneAtATime) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE twins (name VARCHAR(9), n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO twins VALUES ('x', 1), ('x', 1), ('x', 1)"));
  auto q = Open("SELECT * FROM twins ORDER BY n");
  q->FieldPut("n", 2);
  EXPECT_EQ(q->Save().AsBool(), true);
  EXPECT_EQ(One("SELECT GROUP_CONCAT(n ORDER BY n) FROM twins"), "1,1,2");
  q->GoTo(1);
  ASSERT_EQ(q->FieldGet("n").AsInt(), 1);
  EXPECT_TRUE(q->Delete());
  EXPECT_EQ(One("SELECT GROUP_CONCAT(n ORDER BY n) FROM twins"), "1,2");
  EXPECT_TRUE(q->Zap());
  EXPECT_EQ(One("SELECT COUNT(*) FROM twins"), "0");
}

TEST_P(EditTest, DigitsSurviveSaveAndAppend) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE n (d DECIMAL(30,10), b BIGINT, u BIGINT UNSIGNED, name VARCHAR(5))"));
  ASSERT_TRUE(
      srv_->SqlQuery("INSERT INTO n VALUES (12345678901234567890.1234567890, "
                     "-9223372036854775808, 18446744073709551615, 'a')"));
  const std::vector<std::string> digits = {"12345678901234567890.1234567890",
                                           "-9223372036854775808", "18446744073709551615"};
  auto q = Open("SELECT * FROM n");
  // The row is found by its digits (no key), written, reloaded and read the same.
  q->FieldPut("name", "b");
  EXPECT_EQ(q->Save().AsBool(), true);
  EXPECT_EQ(One("SELECT name FROM n"), "b");
  const rt::Value read[] = {q->FieldGet("d"), q->FieldGet("b"), q->FieldGet("u")};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Num(read[i]), digits[i]);
  // Values read go back digit for digit.
  q->GetBlankRow(false);
  q->FieldPut("d", read[0]);
  q->FieldPut("b", read[1]);
  q->FieldPut("u", read[2]);
  q->FieldPut("name", "c");
  EXPECT_EQ(q->Save().AsBool(), true);
  EXPECT_EQ(Rows("SELECT d, b, u FROM n WHERE name = 'c'"),
            std::vector<std::vector<std::string>>{digits});
}

TEST_P(EditTest, QueriesOverTwoTablesCannotBeEdited) {
  MakePeople(1);
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE other (x INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO other VALUES (1)"));
  auto q = Open("SELECT * FROM people, other");
  RecordStatements();
  EXPECT_FALSE(q->GetBlankRow());
  EXPECT_FALSE(q->lAppend.AsBool());
  q->FieldPut("name", "Zed");
  EXPECT_TRUE(q->Save().IsNil());
  EXPECT_FALSE(q->Delete());
  EXPECT_FALSE(q->Zap());
  EXPECT_EQ(TakeErrors(), (Errors{9015, 9016, 9022, 9022}));
  EXPECT_TRUE(sent_.empty());
  // A query without a table is no single table either.
  EXPECT_TRUE(Open("SELECT 1")->Save().IsNil());
  EXPECT_EQ(TakeErrors(), Errors{9016});
}

TEST_P(EditTest, MessagesByNameReachTheEditingMethods) {
  MakePeople(2);
  const rt::Value q(Open("SELECT * FROM people"));
  RegisterQueryFunctions();
  rt::Send(q, "FieldPut", "name", "Zed");
  EXPECT_FALSE(rt::Send(q, "IsEqual", "name").AsBool());
  EXPECT_EQ(rt::Send(q, "MakePrimaryKeyWhere").AsString(), "`id` = 1");
  EXPECT_TRUE(rt::Send(q, "Save").AsBool());
  EXPECT_TRUE(AsRow(rt::Send(q, "GetRowObj", 2)));
  EXPECT_TRUE(rt::Send(q, "Delete").AsBool());
  EXPECT_EQ(One("SELECT GROUP_CONCAT(name) FROM people"), "Zed");
  EXPECT_TRUE(AsRow(rt::CallFunction("TTALVERNROW", rt::Args{})));
}

// A selection that leaves out a column of the table's key (the primary key, or a composite
// UNIQUE NOT NULL key standing in for it) cannot say which row it loaded: nothing is written,
// and the report names the missing columns. With the whole key the same edits change one row.
TEST_P(EditTest, APartialKeyChangesNoRow) {
  struct Table {
    const char* create;
    const char* name;
  };
  const Table tables[] = {
      {"CREATE TABLE ol (ord INT NOT NULL, line INT NOT NULL, item VARCHAR(9), "
       "PRIMARY KEY (ord, line))", "ol"},
      {"CREATE TABLE ou (ord INT NOT NULL, line INT NOT NULL, item VARCHAR(9), "
       "UNIQUE KEY (ord, line))", "ou"},
  };
  for (const Table& t : tables) {
    const std::string name = t.name;
    ASSERT_TRUE(srv_->SqlQuery(t.create));
    ASSERT_TRUE(srv_->SqlQuery("INSERT INTO " + name +
                               " VALUES (7, 1, 'ink'), (7, 2, 'pen'), (7, 3, 'ink'), (8, 1, 'ink')"));
    const std::string rows = "SELECT GROUP_CONCAT(ord, '/', line, '/', item ORDER BY ord, line) FROM " + name;
    const std::string before = One(rows);
    struct Selection {
      const char* columns;
      const char* missing;
    };
    for (const Selection& sel : {Selection{"ord, item", "line"}, Selection{"item", "ord, line"},
                                 Selection{"line, item", "ord"}}) {
      const std::string columns = sel.columns;
      auto q = Open("SELECT " + columns + " FROM " + name + " WHERE item = 'ink'");
      RecordStatements();
      EXPECT_FALSE(q->Delete()) << name << ": " << columns;
      q->FieldPut("item", "ink2");
      EXPECT_FALSE(q->Save().AsBool()) << name << ": " << columns;
      EXPECT_TRUE(sent_.empty()) << sent_[0];
      ASSERT_EQ(log_.entries.size(), 2u) << name << ": " << columns;
      for (const auto& e : log_.entries) {
        EXPECT_EQ(e.number, kErrRowNotIdentified);
        EXPECT_EQ(e.extra.AsString(), "key columns not loaded: " + std::string(sel.missing));
      }
      log_.entries.clear();
      EXPECT_EQ(One(rows), before);
    }
    auto q = Open("SELECT ord, line, item FROM " + name + " WHERE item = 'ink' ORDER BY ord, line");
    q->GoTo(2);
    q->FieldPut("item", "ink2");
    EXPECT_TRUE(q->Save().AsBool());
    EXPECT_EQ(One(rows), "7/1/ink,7/2/pen,7/3/ink2,8/1/ink") << name;
    q->GoTo(1);
    EXPECT_TRUE(q->Delete());
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(One(rows), "7/2/pen,7/3/ink2,8/1/ink") << name;
  }
}

// A blank row was never sent by the server, so it is in no table: deleting it cancels the
// append and sends nothing, and no Save after a Delete inserts a row that nobody appended.
TEST_P(EditTest, DeletingABlankRowCancelsTheAppend) {
  MakePeople(2);
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE nokey (name VARCHAR(9) NULL, n INT NOT NULL)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO nokey VALUES (NULL, 0), ('x', 1)"));
  for (const char* table : {"people", "nokey"}) {
    const std::string count = std::string("SELECT COUNT(*) FROM ") + table;
    auto q = Open(std::string("SELECT * FROM ") + table);
    RecordStatements();
    q->GetBlankRow(false);
    EXPECT_TRUE(q->Delete()) << table;
    EXPECT_FALSE(q->lAppend.AsBool());
    EXPECT_TRUE(sent_.empty()) << sent_[0];
    EXPECT_EQ(One(count), "2") << table;
    EXPECT_EQ(q->FieldGet(2).IsNil(), false);  // the loaded row is current again
    EXPECT_EQ(q->Save().AsBool(), false);      // and unchanged: nothing to write
    EXPECT_TRUE(sent_.empty()) << sent_[0];
  }
  // Zap during an append empties the table and ends the append: the reload is not inserted.
  auto q = Open("SELECT * FROM people");
  q->GetBlankRow(false);
  EXPECT_TRUE(q->Zap());
  EXPECT_FALSE(q->lAppend.AsBool());
  RecordStatements();
  EXPECT_EQ(q->Save().AsBool(), false);
  EXPECT_TRUE(sent_.empty()) << sent_[0];
  EXPECT_EQ(One("SELECT COUNT(*) FROM people"), "0");
  EXPECT_TRUE(TakeErrors().empty());
}

// A server that tells the letter case of table names apart (lower_case_table_names=0, the
// default on Linux) finds a mixed-case table only under its own name: Save names it so.
TEST_P(EditTest, AMixedCaseTableIsSavedUnderItsName) {
  if (One("SELECT @@lower_case_table_names") != "0")
    GTEST_SKIP() << "this server does not tell the case of table names apart";
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE MixedT (id INT PRIMARY KEY, name VARCHAR(9))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO MixedT VALUES (1, 'Ann')"));
  auto q = Open("SELECT * FROM MixedT");
  RecordStatements();
  q->FieldPut("name", "Bob");
  EXPECT_TRUE(q->Save().AsBool());
  q->GetBlankRow(false);
  q->FieldPut("id", 2);
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_EQ(sent_, (Statements{"UPDATE MixedT SET `name`='Bob' WHERE `id` = 1",
                               "INSERT INTO MixedT SET `id`=2,`name`=NULL"}));
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_EQ(One("SELECT GROUP_CONCAT(id, name) FROM MixedT"), "1Bob");
}

INSTANTIATE_TEST_SUITE_P(Kinds, EditTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

// ---- a lost connection (remote: the embedded connection cannot be killed) -----------------

class RemoteEditTest : public EditTest {
 protected:
  void KillConnection() {
    if (!killer_) killer_ = Connect();
    const std::string id = One("SELECT CONNECTION_ID()");
    ASSERT_TRUE(killer_->SqlQuery("KILL " + id)) << killer_->ErrorTxt().AsString();
  }
  rt::Ref<TTalvernSrv> killer_;
};

// The statement lost with the connection is not repeated after the reconnect, but it failed:
// each write reports the connection's own number and answers as a failure.
TEST_P(RemoteEditTest, WritesOnALostConnectionFailAndReport) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people");
  struct Write {
    const char* name;
    std::function<bool()> run;
  };
  const Write writes[] = {
      {"Save", [&] { q->FieldPut("name", "Zed"); return q->Save().AsBool(); }},
      {"Delete", [&] { return q->Delete(); }},
      {"Insert", [&] {
         return srv_->Insert("people", rt::ArrayOf("id", "name"), rt::ArrayOf(9, "Ivy"));
       }},
      {"Update", [&] {
         return srv_->Update("people", rt::ArrayOf("name"), rt::ArrayOf("Zed"), "id = 2");
       }},
  };
  for (const Write& w : writes) {
    KillConnection();
    log_.entries.clear();
    EXPECT_FALSE(w.run()) << w.name;
    ASSERT_EQ(log_.entries.size(), 1u) << w.name;
    EXPECT_TRUE(log_.entries[0].number == kServerGoneAway ||
                log_.entries[0].number == kServerLost)
        << w.name << " " << log_.entries[0].number;
    EXPECT_FALSE(log_.entries[0].internal);
  }
  EXPECT_EQ(One("SELECT GROUP_CONCAT(id, name ORDER BY id) FROM people"), "1Ann,2Bob,3Cid");
  // Reconnected: the next write runs.
  q->FieldPut("name", "Zed");
  EXPECT_TRUE(q->Save().AsBool());
  EXPECT_EQ(One("SELECT name FROM people WHERE id = 1"), "Zed");
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemoteEditTest, ::testing::Values(ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
