// The statement splitter, the rebuilder and part replacement, on query objects without a
// server (none of these reach one unless they load).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/rt.h"
#include "source/common/conversion.h"
#include "source/common/settings.h"
#include "source/query/ttalvernqry.h"

namespace talvern {
namespace {

using Texts = std::vector<std::string>;

// Turns an array of the runtime into plain strings, so that EXPECT_EQ can compare it with a brace
// list and print both sides. Nothing is trimmed: the blank in front of " name" survives and has to
// stand in the expected list too.
Texts TextsOf(const rt::Value& array) {
  Texts out;
  for (const rt::Value& v : array.items()) out.push_back(v.AsString());
  return out;
}

// The rows of kSplits fill this struct by position. The last five fields share one type, so a
// reordered field or a forgotten "" still compiles and compares the wrong parts.
struct SplitCase {
  // Serves only as the trace printed with a failure; it is compared with nothing.
  const char* id;
  const char* statement;
  // The pieces between the commas, blanks kept: "SELECT a, b" gives "a" and " b". An empty list
  // means the statement has no such part, as the columns of a DELETE.
  Texts columns, tables;
  // Each is the text behind its keyword, without the keyword, and "" where the part is absent. A
  // limit may also be "" because it was dropped: LIMIT 1 and LIMIT 0, 50 vanish, LIMIT 2 stays as
  // "2".
  const char *where, *group, *having, *order, *limit;
};

// The splitting rules: the statement's own keywords start its parts, whatever separates them.
const SplitCase kSplits[] = {
    {"1 the example", "SELECT id, name FROM customer WHERE town = 'Oslo' ORDER BY name DESC LIMIT 20, 10",
     {"id", " name"}, {"customer"}, "town = 'Oslo'", "", "", "name DESC", "20, 10"},
    {"2 lower case", "select * from test", {"*"}, {"test"}, "", "", "", "", ""},
    {"3 direction", "SELECT a, b FROM t ORDER BY a DESC", {"a", " b"}, {"t"}, "", "", "", "a DESC", ""},
    {"4 LIMIT 1 dropped", "SELECT * FROM t LIMIT 1", {"*"}, {"t"}, "", "", "", "", ""},
    {"5 LIMIT 0, 50 dropped", "SELECT * FROM t LIMIT 0, 50", {"*"}, {"t"}, "", "", "", "", ""},
    {"6 LIMIT 2 kept", "SELECT * FROM t LIMIT 2", {"*"}, {"t"}, "", "", "", "", "2"},
    {"7 a subquery stays in its part",
     "SELECT * FROM t WHERE id IN ( SELECT id FROM u WHERE x = 1 )", {"*"}, {"t"},
     "id IN ( SELECT id FROM u WHERE x = 1 )", "", "", "", ""},
    {"8 keywords after line ends and tabs", "SELECT *\nFROM\tt\r\n  WHERE a = 1\n\tORDER\n BY a",
     {"*"}, {"t"}, "a = 1", "", "", "a", ""},
    {"9 a bar inside a literal", "SELECT * FROM t WHERE a = 'x|y' ORDER BY a", {"*"}, {"t"},
     "a = 'x|y'", "", "", "a", ""},
    {"10 grouping", "SELECT town, COUNT(*) FROM t GROUP BY town HAVING COUNT(*) > 1", {"town", " COUNT(*)"},
     {"t"}, "", "town", "COUNT(*) > 1", "", ""},
    {"11 two directions", "SELECT * FROM t ORDER BY a DESC, b ASC", {"*"}, {"t"}, "", "", "", "a DESC, b ASC", ""},
    {"12 a command", "DELETE FROM t WHERE id = 3", {}, {"t"}, "id = 3", "", "", "", ""},
    {"13 nothing to split", "SHOW TABLES", {}, {}, "", "", "", "", ""},
    {"14 tables keep their blanks", "SELECT * FROM a, b", {"*"}, {"a", " b"}, "", "", "", "", ""},
    {"15 (SELECT is no keyword", "SELECT x FROM (SELECT 1 AS x) AS d", {"x"}, {"(SELECT 1 AS x) AS d"}, "", "",
     "", "", ""},
    // Words inside literals, backquoted names and comments are no keywords; a line comment is
    // left out of the part it stands in, so no rebuilt statement carries it before a part.
    {"16 keywords in a literal", "SELECT * FROM t WHERE a = 'x FROM y ORDER BY z' LIMIT 5", {"*"},
     {"t"}, "a = 'x FROM y ORDER BY z'", "", "", "", "5"},
    {"17 an escaped quote", "SELECT * FROM t WHERE a = 'it\\'s FROM' ORDER BY a", {"*"}, {"t"},
     "a = 'it\\'s FROM'", "", "", "a", ""},
    {"18 double quotes", "SELECT * FROM t WHERE name = \"x LIMIT 5\"", {"*"}, {"t"},
     "name = \"x LIMIT 5\"", "", "", "", ""},
    {"19 a backquoted name", "SELECT `a FROM b` FROM t", {"`a FROM b`"}, {"t"}, "", "", "", "", ""},
    {"20 a block comment", "SELECT * FROM t /* WHERE x = 1 */ ORDER BY id DESC", {"*"},
     {"t /* WHERE x = 1 */"}, "", "", "", "id DESC", ""},
    {"21 a line comment at the end", "SELECT * FROM w -- all", {"*"}, {"w"}, "", "", "", "", ""},
    {"22 a line comment inside", "SELECT * FROM t WHERE a = 1 # WHERE b\n AND c = 2 ORDER BY a",
     {"*"}, {"t"}, "a = 1 \n AND c = 2", "", "", "a", ""},
    {"23 two dashes without a blank are minus signs", "SELECT * FROM t WHERE a = 1--1 ORDER BY a",
     {"*"}, {"t"}, "a = 1--1", "", "", "a", ""},
    {"24 a subquery in the column list",
     "SELECT id, (SELECT MAX(n) FROM u WHERE u.id = t.id) AS m FROM t ORDER BY id",
     {"id", " (SELECT MAX(n) FROM u WHERE u.id = t.id) AS m"}, {"t"}, "", "", "", "id", ""},
    {"25 a window", "SELECT id, ROW_NUMBER() OVER (PARTITION BY g ORDER BY id DESC) AS r FROM t",
     {"id", " ROW_NUMBER() OVER (PARTITION BY g ORDER BY id DESC) AS r"}, {"t"}, "", "", "", "",
     ""},
    {"26 a statement in parentheses", "(SELECT a FROM t WHERE a > 1 ORDER BY a)", {"a"}, {"t"},
     "a > 1", "", "", "a", ""},
    {"27 a locking clause is no part", "SELECT * FROM t WHERE a = 1 LIMIT 5 FOR UPDATE", {"*"},
     {"t"}, "a = 1", "", "", "", "5"},
    {"28 a qualified name is no keyword", "SELECT t.order, t.from FROM t", {"t.order", " t.from"},
     {"t"}, "", "", "", "", ""},
};

TEST(BuildDatas, SplitsByTheDocumentedRules) {
  for (const SplitCase& c : kSplits) {
    SCOPED_TRACE(c.id);
    // Each case needs a fresh object, because a part once set outlives the next split. On a shared
    // one the WHERE of case 1 would still stand in case 2, which expects "".
    auto q = TTalvernQry::Create();
    q->BuildDatas(c.statement);
    EXPECT_EQ(TextsOf(q->aColumns), c.columns);
    EXPECT_EQ(TextsOf(q->aTables), c.tables);
    EXPECT_EQ(q->cWhere.AsString(), c.where);
    EXPECT_EQ(q->cGroup.AsString(), c.group);
    EXPECT_EQ(q->cHaving.AsString(), c.having);
    EXPECT_EQ(q->cOrder.AsString(), c.order);
    EXPECT_EQ(q->cLimit.AsString(), c.limit);
  }
}

// Splits one statement twice and then another that differs in every part it has, so each check
// shows which of the two statements the part came from.
TEST(BuildDatas, ARepeatedSplitKeepsSetPartsAndOneDirection) {
  auto q = TTalvernQry::Create();
  q->cQuery = "SELECT * FROM t WHERE a = 1 ORDER BY name DESC LIMIT 20";
  q->BuildDatas();
  // The same text again: a direction added a second time would show up as "name DESC DESC".
  q->BuildDatas();
  q->BuildDatas("SELECT b FROM u WHERE a = 2 ORDER BY town ASC LIMIT 30");
  EXPECT_EQ(TextsOf(q->aColumns), Texts{"b"});  // the SELECT part is always taken
  EXPECT_EQ(TextsOf(q->aTables), Texts{"t"});
  EXPECT_EQ(q->cWhere.AsString(), "a = 1");
  EXPECT_EQ(q->cOrder.AsString(), "name DESC");
  EXPECT_EQ(q->cLimit.AsString(), "20");
  // The parts are passed in one by one, and the result mixes both statements: column b from the
  // last split, table, condition, order and limit from the first.
  EXPECT_EQ(q->BuildQuery(q->aColumns, q->aTables, q->cWhere, q->cGroup, q->cHaving, q->cOrder,
                          q->cLimit)
                .AsString(),
            "SELECT b FROM t WHERE a = 1 ORDER BY name DESC LIMIT 20");
}

// A rebuilt statement keeps the locking clause at its end, where the server takes it.
TEST(BuildDatas, ALockingClauseStaysAtTheEndOfARebuiltStatement) {
  // Module settings do not belong to the query object, so a new object alone would not bring them
  // back. The exact texts below are written for the settings this call leaves.
  ResetModuleSettings();
  auto q = TTalvernQry::Create();
  // Has to come before the split: it sets the parts to "", and the split still fills a part that
  // is "".
  q->BuildQuery();
  q->BuildDatas("SELECT * FROM t WHERE a = 1 FOR UPDATE");
  // The false keeps the setter from loading, which would need a server; cQuery is rebuilt all the
  // same. ORDER BY and then LIMIT must each land in front of FOR UPDATE, which belongs to none of
  // the parts.
  q->SetOrder("a", false);
  q->SetLimit(3, false);
  EXPECT_EQ(q->cQuery.AsString(), "SELECT * FROM t WHERE a = 1 ORDER BY a LIMIT 3 FOR UPDATE");
  // A new object again, since the old one would carry ORDER BY a and LIMIT 3 into the second
  // statement.
  q = TTalvernQry::Create();
  q->BuildQuery();
  q->BuildDatas("SELECT * FROM t LOCK IN SHARE MODE");
  q->SetWhere("a = 2", false);
  EXPECT_EQ(q->cQuery.AsString(), "SELECT * FROM t WHERE a = 2 LOCK IN SHARE MODE");
}

// "SELECT * FROM w -- all" with a WHERE part set sent "... FROM w -- all WHERE id = 1": every
// row, no error.
TEST(BuildDatas, ARebuiltStatementPutsNoPartInsideAComment) {
  ResetModuleSettings();
  auto q = TTalvernQry::Create();
  q->cQuery = "SELECT * FROM w -- all";
  // Without an argument the split reads cQuery. The table part becomes "w" with the comment gone,
  // so the WHERE added next has nothing in front of it that could hide it.
  q->BuildDatas();
  q->SetWhere("id = 1", false);
  EXPECT_EQ(q->cQuery.AsString(), "SELECT * FROM w WHERE id = 1");
}

// The two answers are independent: "SELECT 1" is a command without a single table, "SHOW TABLES"
// is neither.
TEST(IsCommand, TellsCommandsFromSelections) {
  struct {
    const char* statement;
    // What IsSingleTable and IsCommand must answer. A join counts as a single table while "a, b"
    // does not, and a SELECT without FROM counts as a command just as DELETE does.
    bool single, command;
  } cases[] = {
      {"DELETE FROM t", true, true},
      {"SELECT 1", false, true},
      {"SELECT NOW()", false, true},
      {"SELECT * FROM t", true, false},
      {"SHOW TABLES", false, false},
      {"SELECT * FROM a JOIN b ON a.id = b.id", true, false},
      {"SELECT * FROM a, b", false, false},
  };
  for (const auto& c : cases) {
    auto q = TTalvernQry::Create();
    // Both answers rest on the split alone; the statement is never run.
    q->BuildDatas(c.statement);
    EXPECT_EQ(q->IsSingleTable(), c.single) << c.statement;
    EXPECT_EQ(q->IsCommand(), c.command) << c.statement;
  }
}

TEST(BuildQuery, StoresThePartsAndNormalisesNames) {
  ResetModuleSettings();
  auto q = TTalvernQry::Create();
  q->cQuery = "unchanged";
  // With no parts given, the columns fall back to * and every other keyword is left out, FROM
  // included.
  EXPECT_EQ(q->BuildQuery().AsString(), "SELECT *");
  EXPECT_TRUE(q->aColumns.IsArray());
  EXPECT_EQ(q->cWhere.AsString(), "");
  // Names are trimmed and put in lower case: "Name" and " Total" become "name, total", "Sales"
  // becomes "sales". The closing true adds WITH ROLLUP behind the GROUP BY text.
  EXPECT_EQ(q->BuildQuery(rt::ArrayOf("Name", " Total"), rt::ArrayOf("Sales"), "a = 1", "town",
                          "n > 1", "name", "5", true)
                .AsString(),
            "SELECT name, total FROM sales WHERE a = 1 GROUP BY town WITH ROLLUP HAVING n > 1 "
            "ORDER BY name LIMIT 5");
  EXPECT_EQ(q->cHaving.AsString(), "n > 1");
  // BuildQuery stores the parts and returns the text but leaves cQuery alone; it is the setters
  // that write the rebuilt statement there.
  EXPECT_EQ(q->cQuery.AsString(), "unchanged");
}

TEST(SetNewFilter, ReplacesOnePartAndRebuildsWithoutLoading) {
  ResetModuleSettings();
  const char* example =
      "SELECT id, name FROM customer WHERE town = 'Oslo' ORDER BY name DESC LIMIT 20, 10";
  struct Case {
    const char* id;
    // 1 is WHERE, 2 GROUP BY, 3 HAVING, 4 ORDER BY and 5 LIMIT. 6 stands for a number that names
    // no part.
    int part;
    // Kept as a Value because its type matters for LIMIT: the text "5, 5" and the number 25 are
    // both taken, a logical is ignored.
    rt::Value value;
    // The part as it was before the call: "" if it was not set, NIL if the number names no part.
    rt::Value previous;
    const char* statement;
  } cases[] = {
      {"1 where", 1, "town = 'Bergen'", "town = 'Oslo'",
       "SELECT id, name FROM customer WHERE town = 'Bergen' ORDER BY name DESC LIMIT 20, 10"},
      {"2 group", 2, "town", "",
       "SELECT id, name FROM customer WHERE town = 'Oslo' GROUP BY town ORDER BY name DESC LIMIT 20, 10"},
      {"3 having", 3, "id > 1", "",
       "SELECT id, name FROM customer WHERE town = 'Oslo' HAVING id > 1 ORDER BY name DESC LIMIT 20, 10"},
      {"4 order", 4, "id", "name DESC",
       "SELECT id, name FROM customer WHERE town = 'Oslo' ORDER BY id LIMIT 20, 10"},
      {"5 limit text", 5, "5, 5", "20, 10",
       "SELECT id, name FROM customer WHERE town = 'Oslo' ORDER BY name DESC LIMIT 5, 5"},
      {"6 limit number", 5, 25, "20, 10",
       "SELECT id, name FROM customer WHERE town = 'Oslo' ORDER BY name DESC LIMIT 25"},
      {"7 limit logical changes nothing", 5, true, "20, 10",
       "SELECT id, name FROM customer WHERE town = 'Oslo' ORDER BY name DESC LIMIT 20, 10"},
      {"8 removing a part", 1, "", "town = 'Oslo'",
       "SELECT id, name FROM customer ORDER BY name DESC LIMIT 20, 10"},
      {"9 NIL removes it too", 4, rt::Value(), "name DESC",
       "SELECT id, name FROM customer WHERE town = 'Oslo' LIMIT 20, 10"},
      {"10 another part number", 6, "x", rt::Value(),
       "SELECT id, name FROM customer WHERE town = 'Oslo' ORDER BY name DESC LIMIT 20, 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto q = TTalvernQry::Create();
    q->BuildQuery();  // every part "", as New leaves them
    q->BuildDatas(example);
    // Returns the old part, while the new statement goes to cQuery.
    rt::Value previous = q->SetNewFilter(c.part, c.value, false);
    EXPECT_TRUE(previous.Same(c.previous)) << previous.AsString();
    // Checked even where nothing is replaced: cases 7 and 10 must still give the whole example.
    EXPECT_EQ(q->cQuery.AsString(), c.statement);
  }
  // The five short forms are part numbers 1 to 5.
  auto q = TTalvernQry::Create();
  q->BuildDatas(example);
  // The example already has a WHERE, an ORDER BY and a LIMIT, which are replaced, while GROUP BY
  // and HAVING are new. The parts must come out in SQL's order.
  q->SetWhere("a", false);
  q->SetGroup("b", false);
  q->SetHaving("c", false);
  q->SetOrder("d", false);
  q->SetLimit(7, false);
  EXPECT_EQ(q->cQuery.AsString(),
            "SELECT id, name FROM customer WHERE a GROUP BY b HAVING c ORDER BY d LIMIT 7");
  // Sent by name, the setter returns the previous part as well: "a", put there by the SetWhere
  // call above.
  EXPECT_EQ(rt::Send(rt::Value(q), "SetWhere", "e", false).AsString(), "a");
}

}  // namespace
}  // namespace talvern
