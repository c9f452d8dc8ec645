// Tables written through the driver are read back by an outside reader (dbfread) and by the
// driver itself; the error road is checked for the failures an application meets.
#include "runtime/dbf/workareas.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime/core/array.h"  // NewBlock
#include "runtime/core/registry.h"
#include "tests/runtime/dbf/dbf_fixture.h"

namespace rt {
namespace {

// The files are examined only after the close, since appended records may be held back until a
// commit or close. The same four records are then checked three ways: through dbfread, byte by
// byte, and through FIELDGET on the reopened table.
TEST_F(DbfTest, EveryTypeReadsBackThroughDbfreadAndFieldget) {
  // These widths fix the record layout: a flag byte at 0, name at 1, qty at 13, price at 19, born
  // at 28, ok at 36 and note at 37, 47 bytes in all. The byte checks below count on them, so
  // changing a width means recounting those.
  CreateAndUse("every", {Row("name", "C", 12, 0), Row("qty", "N", 6, 0), Row("price", "N", 9, 2),
                         Row("born", "D", 8, 0), Row("ok", "L", 1, 0), Row("note", "M", 10, 0)});
  const std::string long_memo(1500, 'x');  // three blocks with its end marks
  // Full values, UTF-8 text cut at a character boundary, a long memo.
  DBAPPEND();
  FIELDPUT(Value(1), Value("Ærøskøbié"));  // 13 bytes: the cut at 12 falls inside "é"
  FIELDPUT(Value(2), Value(-42));
  // Put with more decimals than the field has: it is rounded, not cut, and stored as 1234.57.
  FIELDPUT(Value(3), Value(1234.567));
  FIELDPUT(Value(4), Value(Date::FromYmd(2024, 2, 29)));
  FIELDPUT(Value(5), Value(true));
  FIELDPUT(Value(6), Value(long_memo + "é"));
  // A blank record.
  DBAPPEND();
  // NIL everywhere leaves blanks; an empty memo takes no block.
  DBAPPEND();
  // NIL must be accepted by all six types without a type error, and the record must come out the
  // same as the one before it, where nothing was put.
  for (int i = 1; i <= 6; ++i) FIELDPUT(Value(i), Value());
  FIELDPUT(Value(6), Value(""));
  // False, a short memo with a line break.
  DBAPPEND();
  FIELDPUT(Value(1), Value("plain"));
  FIELDPUT(Value(3), Value(0.5));
  FIELDPUT(Value(5), Value(false));
  FIELDPUT(Value(6), Value("line one\r\nline two"));
  DBCLOSEAREA();

  const std::string name = Path("every.dbf");
  // Blank numbers, dates and logicals arrive here as None. FIELDGET has no such answer for the
  // same record: below it gives 0, a blank date and false.
  EXPECT_EQ(
      DbfRead(name, dir_),
      "NAME='Ærøskøbi'|QTY=-42|PRICE=1234.57|BORN=datetime.date(2024, 2, 29)|OK=True|"
      "NOTE='" +
          long_memo +
          "é'\n"
          "NAME=''|QTY=None|PRICE=None|BORN=None|OK=None|NOTE=None\n"
          "NAME=''|QTY=None|PRICE=None|BORN=None|OK=None|NOTE=None\n"
          "NAME='plain'|QTY=None|PRICE=0.5|BORN=None|OK=False|NOTE='line one\\r\\nline two'\n");

  // The bytes dbfread does not show: version, count, end byte, layout of numbers and dates.
  const std::string dbf = ReadFile(name);
  // 0x83 marks a table that has a memo file; the plain table in the next test has 0x03.
  EXPECT_EQ(static_cast<unsigned char>(dbf[0]), 0x83);
  EXPECT_EQ(static_cast<unsigned char>(dbf[4]), 4);
  EXPECT_EQ(dbf.back(), '\x1A');
  // 32 bytes of fixed header, 32 for each of the six fields and one terminator make 225, so the
  // terminator is byte 224 and the first record starts at 225.
  const std::size_t header = 32 + 6 * 32 + 1;
  EXPECT_EQ(dbf[header - 1], '\x0D');
  // The cut name fills 11 of its 12 bytes. Of the four spaces after "bi", one pads the name and
  // three push -42 to the right of its six bytes.
  EXPECT_EQ(dbf.substr(header, 1 + 12 + 6 + 9 + 8 + 1),
            " \xC3\x86r\xC3\xB8sk\xC3\xB8"
            "bi    -42  1234.5720240229T");
  // Record 2 starts 47 bytes further on; past its flag byte and name, 34 bytes remain. The memo
  // pointer is among them: no memo is written as spaces, not as a zero.
  EXPECT_EQ(dbf.substr(header + 47 + 13, 6 + 9 + 8 + 1 + 10), std::string(34, ' '));
  const std::string dbt = ReadFile(Path("every.dbt"));
  ASSERT_EQ(dbt.size() % 512, 0u);
  // Header block, three blocks of the long memo, one of the short one: next free is 5.
  EXPECT_EQ(static_cast<unsigned char>(dbt[0]), 5);
  // The first memo starts at block 1, byte 512. Its text is 1500 bytes plus two for "é", so the
  // end marks follow 1502 bytes in.
  EXPECT_EQ(dbt.substr(512 + 1502, 2), "\x1A\x1A");

  // Without an alias the area is named after the file, in upper case.
  DBUSEAREA(Value(false), Value(), Value(name), Value(), Value(true), Value(true));
  EXPECT_EQ(ALIAS().AsString(), "EVERY");
  EXPECT_EQ(RECCOUNT().AsInt(), 4);
  // Unlike dbfread, FIELDGET keeps the padding: 11 bytes of text and one space.
  EXPECT_EQ(FIELDGET(Value(1)).AsString(), "Ærøskøbi ");
  EXPECT_EQ(FIELDGET(Value(2)).AsInt(), -42);
  // The number comes back as an exact decimal, mantissa 123457 with two decimals, so it can be
  // compared without binary rounding.
  EXPECT_EQ(FIELDGET(Value(3)).DecimalMantissa(), 123457);
  EXPECT_EQ(FIELDGET(Value(3)).decimals(), 2);
  EXPECT_TRUE(FIELDGET(Value(4)).AsDate() == Date::FromYmd(2024, 2, 29));
  EXPECT_TRUE(FIELDGET(Value(5)).AsBool());
  EXPECT_EQ(FIELDGET(Value(6)).AsString(), long_memo + "é");
  DBSKIP();
  EXPECT_EQ(FIELDGET(Value(1)).AsString(), std::string(12, ' '));
  EXPECT_EQ(FIELDGET(Value(2)).AsInt(), 0);
  EXPECT_TRUE(FIELDGET(Value(4)).AsDate().IsBlank());
  EXPECT_FALSE(FIELDGET(Value(5)).AsBool());
  EXPECT_EQ(FIELDGET(Value(6)).AsString(), "");
  DBGOTO(Value(4));
  EXPECT_EQ(FIELDGET(Value(6)).AsString(), "line one\r\nline two");

  const Value s = DBSTRUCT();
  ASSERT_EQ(s.items().size(), 6u);
  // Rows and columns count from 1: name, type, width, decimals.
  EXPECT_EQ(s.at(3).at(1).AsString(), "PRICE");
  EXPECT_EQ(s.at(3).at(2).AsString(), "N");
  EXPECT_EQ(s.at(3).at(3).AsInt(), 9);
  EXPECT_EQ(s.at(3).at(4).AsInt(), 2);
  EXPECT_EQ(s.at(6).at(3).AsInt(), 10);
  EXPECT_EQ(FIELDPOS(Value("Born")).AsInt(), 4);
  EXPECT_EQ(FIELDPOS(Value("nothing")).AsInt(), 0);
  EXPECT_EQ(FIELDNAME(Value(5)).AsString(), "OK");
  EXPECT_EQ(FCOUNT().AsInt(), 6);
}

TEST_F(DbfTest, ManyRecordsAndAReplacedFile) {
  // A memo table first, so that replacing it by a plain one is seen in its version byte.
  CreateAndUse("many", {Row("m", "M", 10, 0)});
  DBCLOSEAREA();
  CreateAndUse("many", {Row("id", "N", 7, 0), Row("label", "C", 30, 0)});
  constexpr int kRecords = 20000;
  for (int i = 1; i <= kRecords; ++i) {
    DBAPPEND();
    FIELDPUT(Value(1), Value(i));
    FIELDPUT(Value(2), Value("record " + std::to_string(i)));
  }
  EXPECT_EQ(LASTREC().AsInt(), kRecords);
  // After a commit the file counts every record.
  DBCOMMIT();
  // 20000 is 0x4E20, stored low byte first. The length 4 is passed because the literal holds zero
  // bytes, at which the string would otherwise end.
  EXPECT_EQ(ReadFile(Path("many.dbf")).substr(4, 4), std::string("\x20\x4E\0\0", 4));
  DBGOTOP();
  long long sum = 0;
  int walked = 0;
  // Skipping off the last record is what sets end of file and stops the loop. The count and the
  // sum are both checked, since a record read twice in place of another would leave the count
  // right.
  for (; !DBEOF().AsBool(); DBSKIP()) {
    sum += FIELDGET(Value(1)).AsInt();
    ++walked;
  }
  EXPECT_EQ(walked, kRecords);
  EXPECT_EQ(sum, 1LL * kRecords * (kRecords + 1) / 2);
  DBCLOSEAREA();
  const std::string dbf = ReadFile(Path("many.dbf"));
  EXPECT_EQ(static_cast<unsigned char>(dbf[0]), 0x03);
  // 97 bytes of header, 20000 records of 38 bytes (flag, 7 and 30) and the end byte: 760098. A
  // byte left from the earlier memo table or a second end mark would show here.
  EXPECT_EQ(dbf.size(), 32u + 2 * 32 + 1 + kRecords * 38u + 1);
  EXPECT_EQ(Python("import dbfread\n"
                   "t = list(dbfread.DBF('" +
                       Path("many.dbf") +
                       "'))\n"
                       "print(len(t), sum(r['ID'] for r in t), t[-1]['LABEL'])\n",
                   dir_),
            "20000 200010000 record 20000\n");
}

// An export run twice: the table left open by the first run is replaced by the second.
TEST_F(DbfTest, ReplacingATableThatIsStillOpen) {
  // Run 1 leaves three records, 101 to 103, and its table open. Run 2 must create the file anew
  // under that open table and end with 201 to 206 alone; nine records, or a number from the first
  // run, would mean the old table got through.
  const Value structure = Value(std::vector<Value>{Row("n", "N", 5, 0), Row("m", "M", 10, 0)});
  for (int run = 1; run <= 2; ++run) {
    ASSERT_TRUE(DBCREATE(Value(Path("again")), structure, Value("DBFNTX")).AsBool());
    // No new area is asked for, so the second run takes over the area of the first and can use the
    // alias EXP again.
    DBUSEAREA(Value(false), Value(), Value(Path("again")), Value("EXP"), Value(false),
              Value(false));
    for (int i = 1; i <= 3 * run; ++i) {
      DBAPPEND();
      FIELDPUT(Value(1), Value(run * 100 + i));
      FIELDPUT(Value(2), Value(std::string(600, 'a' + run)));
    }
  }
  EXPECT_EQ(RECCOUNT().AsInt(), 6);
  DBCLOSEAREA();
  EXPECT_EQ(Python("import dbfread\n"
                   "t = list(dbfread.DBF('" +
                       Path("again.dbf") +
                       "'))\n"
                       "print(len(t), [r['N'] for r in t], {len(r['M']) for r in t})\n",
                   dir_),
            "6 [201, 202, 203, 204, 205, 206] {600}\n");
}

TEST_F(DbfTest, WalkingStopsAtBothEnds) {
  CreateAndUse("walk", {Row("n", "N", 3, 0)});
  // An empty table is at both ends at once, on record 1, which is one past its last.
  EXPECT_TRUE(DBEOF().AsBool());
  EXPECT_TRUE(DBBOF().AsBool());
  EXPECT_EQ(RECNO().AsInt(), 1);
  for (int i = 1; i <= 3; ++i) {
    DBAPPEND();
    FIELDPUT(Value(1), Value(i * 10));
  }
  DBGOTOP();
  EXPECT_FALSE(DBBOF().AsBool());
  // Skipping back from the first record sets the beginning flag but leaves the position on record
  // 1.
  DBSKIP(Value(-1));
  EXPECT_TRUE(DBBOF().AsBool());
  EXPECT_EQ(RECNO().AsInt(), 1);
  // Going too far forward stops one past the last record, at 4 and not at 6. That place reads as
  // blank, and one step back from it is record 3.
  DBSKIP(Value(5));
  EXPECT_TRUE(DBEOF().AsBool());
  EXPECT_EQ(RECNO().AsInt(), 4);
  EXPECT_TRUE(FIELDGET(Value(1)).AsInt() == 0);
  DBSKIP(Value(-1));
  EXPECT_EQ(FIELDGET(Value(1)).AsInt(), 30);
  DBGOTO(Value(2));
  EXPECT_EQ(FIELDGET(Value(1)).AsInt(), 20);
  DBGOTO(Value(99));
  EXPECT_TRUE(DBEOF().AsBool());
  DBGOBOTTOM();
  EXPECT_EQ(RECNO().AsInt(), 3);
  // A value put on a record is seen after leaving it and coming back.
  FIELDPUT(Value(1), Value(7));
  DBGOTOP();
  DBGOTO(Value(3));
  EXPECT_EQ(FIELDGET(Value(1)).AsInt(), 7);
}

TEST_F(DbfTest, AreasAliasesAndSelection) {
  CreateAndUse("first", {Row("a", "C", 1, 0)});
  EXPECT_EQ(SELECT().AsInt(), 1);
  EXPECT_TRUE(USED().AsBool());
  ASSERT_TRUE(
      DBCREATE(Value(Path("second")), Value(std::vector<Value>{Row("b", "L", 1, 0)})).AsBool());
  // The first argument asks for a new area, so the first table stays open in area 1.
  DBUSEAREA(Value(true), Value(), Value(Path("second")), Value(), Value(), Value());
  EXPECT_EQ(SELECT().AsInt(), 2);
  EXPECT_EQ(ALIAS().AsString(), "SECOND");
  EXPECT_EQ(ALIAS(Value(1)).AsString(), "T");
  // Aliases are found without regard to case, and an unknown one gives 0 instead of an error.
  EXPECT_EQ(SELECT(Value("t")).AsInt(), 1);
  EXPECT_EQ(SELECT(Value("none")).AsInt(), 0);
  DBSELECTAREA(Value("T"));
  EXPECT_EQ(FIELDNAME(Value(1)).AsString(), "A");
  // Opening in a used area closes its table first.
  DBUSEAREA(Value(false), Value(), Value(Path("second")), Value("again"), Value(), Value());
  EXPECT_EQ(ALIAS(Value(1)).AsString(), "AGAIN");
  EXPECT_EQ(FIELDNAME(Value(1)).AsString(), "B");
  // On an area without a table the questions are answered with zero, NIL or an empty array. Only
  // calls that need a table, such as DBAPPEND, raise an error, as the next test shows.
  DBSELECTAREA(Value(3));
  EXPECT_FALSE(USED().AsBool());
  EXPECT_EQ(FCOUNT().AsInt(), 0);
  EXPECT_TRUE(FIELDGET(Value(1)).IsNil());
  EXPECT_EQ(DBSTRUCT().items().size(), 0u);
  // The registry reaches the driver under the runtime's names.
  EXPECT_TRUE(CallFunction("eof", {}).AsBool());
  EXPECT_EQ(CallFunction("Select", {}).AsInt(), 3);
  DBCLOSEALL();
  EXPECT_EQ(ALIAS(Value(2)).AsString(), "");
  EXPECT_EQ(SELECT().AsInt(), 1);
}

// A date field holds the years 1 to 9999 in eight digits. A day number outside them (date
// arithmetic makes them) was stored as the last four digits of its year, or as a blank date,
// and read back as another date: it is a data width error, and the field keeps what it held.
TEST_F(DbfTest, DatesOutsideTheYearsOfTheFormatAreAWidthError) {
  CreateAndUse("d", {Row("d", "D", 8, 0)});
  DBAPPEND();
  const Date last = Date::FromYmd(9999, 12, 31), first = Date::FromYmd(1, 1, 1);
  FIELDPUT(Value(1), Value(last));
  for (const Date day : {Date{last.julian + 1}, Date{first.julian - 1}, Date{-5},
                         Date{std::numeric_limits<std::int32_t>::max()}})
    EXPECT_EQ(Code(Raised([&] { FIELDPUT(Value(1), Value(day)); })),
              "DBFNTX/1021 34 Data width error")
        << day.julian;
  EXPECT_EQ(FIELDGET(Value(1)).AsDate(), last);
  FIELDPUT(Value(1), Value(first));
  DBCLOSEAREA();
  DBUSEAREA(Value(false), Value(), Value(Path("d")), Value(), Value(), Value(true));
  EXPECT_EQ(FIELDGET(Value(1)).AsDate(), first);
}

TEST_F(DbfTest, ErrorsGoThroughTheErrorRoad) {
  const Value good = Value(std::vector<Value>{Row("n", "N", 4, 1), Row("c", "C", 3, 0)});
  // The rows are captured by value because the returned call runs later, when the argument of
  // create is gone.
  auto create = [&](std::vector<Value> rows) {
    return [this, rows] { DBCREATE(Value(Path("bad")), Value(rows)); };
  };
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* code;
  };
  // These calls are only listed here. They run after the unreadable files, and the first three
  // need an area with no table in it.
  const std::vector<Case> before_open = {
      {"append without table", [] { DBAPPEND(); }, "DBCMD/2001 35 Workarea not in use"},
      {"put without table", [] { FIELDPUT(Value(1), Value(1)); },
       "DBCMD/2001 35 Workarea not in use"},
      {"skip without table", [] { DBSKIP(); }, "DBCMD/2001 35 Workarea not in use"},
      {"structure not an array", [this] { DBCREATE(Value(Path("bad")), Value("x")); },
       "DBCMD/1014 1 Argument error"},
      {"row too short", create({Value(std::vector<Value>{Value("a"), Value("C")})}),
       "DBCMD/1014 1 Argument error"},
      {"unknown type", create({Row("a", "X", 3, 0)}), "DBFNTX/1020 33 Data type error"},
      {"character of no length", create({Row("a", "C", 0, 0)}), "DBFNTX/1021 34 Data width error"},
      {"decimals without room", create({Row("a", "N", 3, 2)}), "DBFNTX/1021 34 Data width error"},
      {"unknown driver", [&] { DBCREATE(Value(Path("bad")), good, Value("NOPE")); },
       "DBCMD/1015 1 Argument error"},
      {"create in a missing folder", [&] { DBCREATE(Value(Path("no/such")), good); },
       "DBFNTX/1004 20 Create error"},
      {"open a missing file",
       [this] { DBUSEAREA(Value(), Value(), Value(Path("missing")), Value(), Value(), Value()); },
       "DBFNTX/1001 21 Open error"},
  };
  std::ofstream(Path("junk.dbf")) << "not a table";
  const std::vector<Case> unreadable = {
      {"not a table",
       [this] { DBUSEAREA(Value(), Value(), Value(Path("junk")), Value(), Value(), Value()); },
       "DBFNTX/1012 32 Corruption detected"},
      {"memo file gone",
       [this] {
         // The table is made whole and then loses its memo file, so the open fails on the second
         // file. The .dbf stays behind for the check of the file name below.
         DBCREATE(Value(Path("memo")), Value(std::vector<Value>{Row("m", "M", 10, 0)}));
         std::filesystem::remove(Path("memo.dbt"));
         DBUSEAREA(Value(), Value(), Value(Path("memo")), Value(), Value(), Value());
       },
       "DBFNTX/1001 21 Open error"},
  };
  for (const Case& c : unreadable) EXPECT_EQ(Code(Raised(c.call)), c.code) << c.what;
  const Ref<Error> memo = Raised(
      [this] { DBUSEAREA(Value(), Value(), Value(Path("memo")), Value(), Value(), Value()); });
  ASSERT_TRUE(memo);
  EXPECT_EQ(memo->filename.AsString(), Path("memo.dbt"));
  // A failed open must leave the area unused, or the cases without a table that follow would find
  // one.
  EXPECT_FALSE(USED().AsBool());
  for (const Case& c : before_open) EXPECT_EQ(Code(Raised(c.call)), c.code) << c.what;
  EXPECT_FALSE(std::filesystem::exists(Path("bad.dbf")));

  const Ref<Error> open = Raised(
      [this] { DBUSEAREA(Value(), Value(), Value(Path("missing")), Value(), Value(), Value()); });
  ASSERT_TRUE(open);
  EXPECT_EQ(open->filename.AsString(), Path("missing.dbf"));
  EXPECT_EQ(open->osCode.AsInt(), ENOENT);

  CreateAndUse("t", {Row("n", "N", 4, 1), Row("c", "C", 3, 0)});
  DBAPPEND();
  const std::vector<Case> open_table = {
      {"text into a number", [] { FIELDPUT(Value(1), Value("1")); },
       "DBFNTX/1020 33 Data type error"},
      {"number into text", [] { FIELDPUT(Value(2), Value(1)); }, "DBFNTX/1020 33 Data type error"},
      {"number too wide", [] { FIELDPUT(Value(1), Value(123)); },
       "DBFNTX/1021 34 Data width error"},
      {"alias in use",
       [this] { DBUSEAREA(Value(true), Value(), Value(Path("t")), Value("t"), Value(), Value()); },
       "DBCMD/1011 18 Alias already in use"},
  };
  // The third case matters beyond its error code: 123 with one decimal is "123.0", five characters
  // for a field of four, and what it leaves in the record is checked after the commit.
  for (const Case& c : open_table) EXPECT_EQ(Code(Raised(c.call)), c.code) << c.what;
  // The last case asked for a new area, so the table is selected again by its alias before the
  // commit.
  DBSELECTAREA(Value("T"));
  // A value too wide is stored as asterisks, as the runtime shows it; the text is untouched.
  DBCOMMIT();
  // 97 bytes of header precede the record: its flag, four asterisks, and three spaces where the
  // refused number left the text field blank.
  EXPECT_EQ(ReadFile(Path("t.dbf")).substr(32 + 64 + 1, 8), " ****   ");

  DBUSEAREA(Value(false), Value(), Value(Path("t")), Value(), Value(), Value(true));
  EXPECT_EQ(Code(Raised([] { FIELDPUT(Value(1), Value(1)); })), "DBFNTX/1025 39 Write not allowed");
  EXPECT_EQ(Code(Raised([] { DBAPPEND(); })), "DBFNTX/1025 39 Write not allowed");

  // An error block that returns lets the call go on: the field keeps its value.
  DBUSEAREA(Value(false), Value(), Value(Path("t")), Value(), Value(), Value());
  int errors = 0;
  ErrorBlockGuard guard(NewBlock([&](Args) -> Value {
    ++errors;
    return Value();
  }));
  FIELDPUT(Value(2), Value("abc"));
  // With a block that returns, the refused put gives NIL. The "abc" put before it has to survive,
  // and the block must have run once, for this call alone.
  EXPECT_TRUE(FIELDPUT(Value(2), Value(5)).IsNil());
  EXPECT_EQ(FIELDGET(Value(2)).AsString(), "abc");
  EXPECT_EQ(errors, 1);
}

}  // namespace
}  // namespace rt
