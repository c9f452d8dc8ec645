// The DBF export against both servers: the table read back by an independent reader (dbfread),
// its structure, hooks, the alias and work area, and the file name rule.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/dbf/workareas.h"
#include "runtime/rtl/internal/file_system.h"
#include "tests/source/export/export_fixture.h"

namespace talvern::testing {
namespace {

using DbfExportTest = ExportTest;

// Every record as "name=repr(value)" fields joined by "|", one line each, after the fields'
// "name type length decimals" line.
std::string Script(const std::string& path) {
  return "import dbfread\n"
         "t = dbfread.DBF('" +
         path +
         "', encoding='utf-8', char_decode_errors='strict')\n"
         "print(' '.join('%s %s %d %d' % (f.name, f.type, f.length, f.decimal_count)"
         " for f in t.fields))\n"
         "for r in t:\n"
         "    print('|'.join('%s=%r' % (k, v) for k, v in r.items()))\n";
}

TEST_P(DbfExportTest, TableReadBackFromTheCurrentRow) {
  MakePeople(5);
  auto q = Open("SELECT * FROM people");
  q->GoTo(2);
  auto e = MakeExport(3, q, Path("people"));
  EXPECT_EQ(e->cFileName.AsString(), Path("people.dbf"));
  rt::Value worker = e->oExport;
  const std::string alias = rt::Send(worker, "cAlias").AsString();
  ASSERT_EQ(alias.size(), 8u);
  EXPECT_EQ(alias.substr(0, 4), "TEMP");
  EXPECT_GE(std::stoi(alias.substr(4)), 100);
  EXPECT_LE(std::stoi(alias.substr(4)), 999);
  std::vector<std::int64_t> rows;
  int starts = 0, ends = 0;
  e->bOnStart = rt::NewBlock([&](rt::Args a) {
    starts += rt::Arg(a, 0).Same(worker);
    return rt::Value();
  });
  e->bOnRow = rt::NewBlock([&](rt::Args a) {
    if (rt::Arg(a, 0).Same(worker)) rows.push_back(rt::Arg(a, 1).AsInt());
    return rt::Value();
  });
  e->bOnEnd = rt::NewBlock([&](rt::Args a) {
    ends += rt::Arg(a, 0).Same(worker);
    return rt::Value();
  });
  e->Start();
  EXPECT_EQ(rt::Send(worker, "cDriver").AsString(), "DBFNTX");
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(rows, (std::vector<std::int64_t>{2, 3, 4, 5}));
  EXPECT_TRUE(q->Eof());
  // The table stays open under the alias in the selected area.
  EXPECT_EQ(rt::ALIAS().AsString(), alias);
  EXPECT_EQ(rt::RECCOUNT().AsInt(), 4);
  rt::DBCLOSEALL();
  // dbfread reads an empty memo (block 0) as None.
  EXPECT_EQ(Python(Script(Path("people.dbf"))),
            "ID N 11 0 NAME C 10 0 BORN D 8 0 FLAG L 1 0 AMOUNT N 14 2 NOTE M 10 0\n"
            "ID=2|NAME='Bob'|BORN=None|FLAG=False|AMOUNT=-3.0|NOTE=None\n"
            "ID=3|NAME='Cid'|BORN=datetime.date(1999, 12, 31)|FLAG=True|AMOUNT=0.05|NOTE='third'\n"
            "ID=4|NAME='Dee'|BORN=datetime.date(2000, 1, 1)|FLAG=False|AMOUNT=100.0|NOTE=None\n"
            "ID=5|NAME='Eve'|BORN=datetime.date(2001, 2, 3)|FLAG=True|AMOUNT=7.25|NOTE='fifth'\n");
  EXPECT_TRUE(log_.entries.empty());
}

TEST_P(DbfExportTest, ColumnListAndEmptyQuery) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people");
  auto e = MakeExport(3, q, Path("cols.dbf"), rt::ArrayOf("NAME", "id", "nosuch"));
  e->Start();
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9012});  // the unknown name gets no field
  rt::DBCLOSEALL();
  EXPECT_EQ(Python(Script(Path("cols.dbf"))),
            "NAME C 10 0 ID N 11 0\nNAME='Ann'|ID=1\nNAME='Bob'|ID=2\n");
  auto empty = Open("SELECT id FROM people WHERE id > 10");
  auto f = MakeExport(3, empty, Path("empty.dbf"));
  f->Start();
  rt::DBCLOSEALL();
  EXPECT_EQ(Python(Script(Path("empty.dbf"))), "ID N 11 0\n");
}

TEST_P(DbfExportTest, TimestampAndFloatingColumnsGetFieldsThatHoldThem) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE m (t TIMESTAMP NULL, d DOUBLE NULL, e ENUM('a','b'))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO m VALUES ('2020-01-02 03:04:05', 2.5, 'b')"));
  auto q = Open("SELECT * FROM m");
  auto e = MakeExport(3, q, Path("m.dbf"));
  e->Start();
  rt::DBCLOSEALL();
  EXPECT_EQ(Python(Script(Path("m.dbf"))),
            "T C 19 0 D F 24 15 E C 1 0\nT='2020-01-02 03:04:05'|D=2.5|E='b'\n");
}

TEST_P(DbfExportTest, FileNameGetsTheExtensionUnlessItHoldsIt) {
  MakePeople(1);
  auto q = Open("SELECT id FROM people");
  struct Case {
    const char* given;
    const char* kept;
  } cases[] = {
      {"t", "t.dbf"}, {"t.DBF", "t.DBF"}, {"t.dbf.bak", "t.dbf.bak"}, {"t.txt", "t.txt.dbf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    q->GoTop();
    auto e = MakeExport(3, q, Path(c.given));
    EXPECT_EQ(e->cFileName.AsString(), Path(c.kept));
    e->Start();
    // The table opened is the one created, also when ".dbf" is not the last extension.
    EXPECT_EQ(rt::RECCOUNT().AsInt(), 1);
    rt::DBCLOSEALL();
    EXPECT_EQ(Python(Script(Path(c.kept))), "ID N 11 0\nID=1\n");
  }
}

// The table: floating values the old fields could not hold (the export stopped
// half-written with 1021), multibyte text cut inside its field, names alike in their first ten
// bytes, decimals past 15 and the widest unsigned integer. Everything reads back whole.
TEST_P(DbfExportTest, EveryValueFitsItsFieldAndEveryNameIsItsOwn) {
  ASSERT_TRUE(
      srv_->SqlQuery("CREATE TABLE h (f FLOAT, d DOUBLE, word VARCHAR(5), smile VARCHAR(8), "
                     "description_long VARCHAR(3), description_short VARCHAR(3), descript_2 INT, "
                     "frac DECIMAL(20,18), big BIGINT UNSIGNED) CHARACTER SET utf8mb4"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO h VALUES (123.5, -1.5, '\xC3\xB1"
      "and\xC3\xBA', "
      "'\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80', 'a', 'b', 7, "
      "1.234567890123456789, 18446744073709551615), "
      "(-3.4e38, 1.7976931348623157e308, 'abc', '', 'c', 'd', 8, -0.000000000000000001, 0), "
      "(1e-30, -2.2250738585072014e-308, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
  auto q = Open("SELECT * FROM h");
  auto e = MakeExport(3, q, Path("h.dbf"));
  int ends = 0;
  e->bOnEnd = rt::NewBlock([&](rt::Args) {
    ++ends;
    return rt::Value();
  });
  e->Start();
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(log_.entries.empty());
  // The file is whole while the table is still open under its alias.
  const std::string read =
      "import dbfread\n"
      "t = dbfread.DBF('" +
      Path("h.dbf") +
      "', encoding='utf-8', char_decode_errors='strict')\n"
      "print(' '.join('%s %s %d %d' % (f.name, f.type, f.length, f.decimal_count)"
      " for f in t.fields))\n"
      "for r in t:\n"
      "    print([r['F'], r['D'], r['WORD'], r['SMILE'], r['DESCRIPTIO'], r['DESCRIPT_3'],"
      " r['DESCRIPT_2'], r['BIG']])\n"
      "for r in dbfread.DBF('" +
      Path("h.dbf") +
      "', raw=True):\n"
      "    print(r['FRAC'].strip().decode())\n";
  EXPECT_EQ(Python(read),
            "F F 24 15 D F 24 15 WORD C 7 0 SMILE C 17 0 DESCRIPTIO C 3 0 DESCRIPT_3 C 3 0 "
            "DESCRIPT_2 N 11 0 FRAC N 22 18 BIG N 20 0\n"
            "[123.5, -1.5, '\xC3\xB1"
            "and\xC3\xBA', '\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80', 'a', 'b', 7, "
            "18446744073709551615]\n"
            "[-3.4e+38, 1.7976931348623157e+308, 'abc', '', 'c', 'd', 8, 0]\n"
            // The query reads a NULL number as 0; a DBF field has no NULL.
            "[1e-30, -2.2250738585072014e-308, '', '', '', '', 0, 0]\n"
            "1.234567890123456789\n"
            "-0.000000000000000001\n"
            "0.000000000000000000\n");
  // The driver reads the same numbers, exactly.
  rt::DBGOTOP();
  EXPECT_EQ(rt::FIELDGET(2).AsDouble(), -1.5);
  EXPECT_TRUE(rt::FIELDGET(8).DecimalMantissa() == 1234567890123456789LL);
  EXPECT_EQ(rt::FIELDGET(8).decimals(), 18);
  EXPECT_TRUE(rt::FIELDGET(9).DecimalMantissa() ==
              static_cast<rt::Int128>(18446744073709551615ULL));
}

// A field name holds ASCII only: a Latin-1 letter becomes its base letter, another character
// "_", so every reader opens the table.
TEST_P(DbfExportTest, FieldNamesOfNonAsciiColumnNamesAreAscii) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE n (`\xC3\xB1" "and\xC3\xBA_\xC3\x85rhus` INT, `\xE6\x97\xA5\xE6\x9C\xAC` INT) "
      "CHARACTER SET utf8mb4"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO n VALUES (1, 2)"));
  MakeExport(3, Open("SELECT * FROM n"), Path("n.dbf"))->Start();
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_EQ(Python("import dbfread\n"
                   "t = dbfread.DBF('" + Path("n.dbf") + "')\n"
                   "print(t.field_names, [dict(r) for r in t])\n"),
            "['NANDU_ARHU', '__'] [{'NANDU_ARHU': 1, '__': 2}]\n");
}

// A memo holding 0x1A (where a DBT memo ends) is refused with 9047, never cut: the export stops
// and the earlier file stays.
TEST_P(DbfExportTest, MemoWithTheEndByteIsRefusedNotCut) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE m (id INT, note TEXT, bl BLOB)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO m VALUES (1, 'fine', X'00FF'), (2, 'also fine', CONCAT(X'41', X'1A', X'42'))"));
  WriteFile(Path("m.dbf"), "earlier");
  MakeExport(3, Open("SELECT * FROM m ORDER BY id"), Path("m.dbf"))->Start();
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 9047);
  EXPECT_EQ(log_.entries[0].extra.AsString(), "column bl, row 2: a memo cannot hold the byte 0x1A");
  log_.entries.clear();
  EXPECT_EQ(ReadFile(Path("m.dbf")), "earlier");
}

// The driver's failures reach the export's caller, and the export stops at them: a table that
// cannot be created (a missing folder) and one whose rows the disk does not take.
TEST_P(DbfExportTest, DriverFailuresStopTheExport) {
  MakePeople(3);
  struct Guard {
    ~Guard() { rt::internal::Files() = rt::internal::SystemFiles(); }
  } guard;
  std::vector<std::string> errors;
  rt::ErrorBlockGuard block(rt::NewBlock([&](rt::Args a) -> rt::Value {
    const rt::Ref<rt::Error> err =
        rt::Arg(a, 0).IsObject()
            ? rt::Ref<rt::Error>(dynamic_cast<rt::Error*>(rt::Arg(a, 0).object()))
            : rt::Ref<rt::Error>();
    errors.push_back(err ? err->description.AsString() + " " + err->filename.AsString() : "?");
    return rt::Value();
  }));
  for (bool full_disk : {false, true}) {
    SCOPED_TRACE(full_disk ? "full disk" : "missing folder");
    auto q = Open("SELECT * FROM people");
    const std::string file = full_disk ? Path("full.dbf") : Path("no/such/folder/t.dbf");
    auto e = MakeExport(3, q, file);
    int ends = 0;
    e->bOnEnd = rt::NewBlock([&](rt::Args) {
      ++ends;
      return rt::Value();
    });
    // The table is made and opened; the rows then find the disk full.
    if (full_disk)
      e->bOnRow = rt::NewBlock([](rt::Args) {
        rt::internal::Files().write = [](int, const void*, std::size_t) -> long long {
          errno = ENOSPC;
          return -1;
        };
        return rt::Value();
      });
    errors.clear();
    log_.entries.clear();
    e->Start();
    rt::internal::Files() = rt::internal::SystemFiles();
    if (full_disk) {
      ASSERT_EQ(errors.size(), 1u);
      // The memos go first: the memo file is the one named, by its own name.
      EXPECT_EQ(errors[0], "Write error " + Path("full.dbt"));
    } else {
      // The file writer's refusal, before the driver is asked for anything.
      EXPECT_TRUE(errors.empty());
      ASSERT_EQ(log_.entries.size(), 1u);
      EXPECT_EQ(log_.entries[0].number, 9046);
      EXPECT_EQ(log_.entries[0].extra.AsString(),
                "cannot create " + file + ": No such file or directory");
    }
    log_.entries.clear();
    EXPECT_EQ(ends, 0);
    rt::DBCLOSEALL();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, DbfExportTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
