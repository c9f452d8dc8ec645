// The delimited text export against both servers: the file read back byte for byte, its hooks,
// the header, the qualifier and delimiter, appending and replacing, and the picture list.
#include <gtest/gtest.h>

#include <cstdlib>  // system: LibreOffice reads the CSV back
#include <string>
#include <vector>

#include "tests/source/export/export_fixture.h"

namespace talvern::testing {
namespace {

using TextTest = ExportTest;

const char kRows[] =
    "1;Ann       ;09/22/10;.T.;12.50\r\n"
    "2;Bob       ;  /  /  ;.F.;-3.00\r\n"
    "3;Cid       ;12/31/99;.T.;0.05\r\n";

rt::Value Cols() { return rt::ArrayOf("id", "name", "born", "flag", "amount"); }

TEST_P(TextTest, LinesAndHooksWithTheDefaults) {
  MakePeople(3);
  auto q = Open("SELECT * FROM people");
  auto e = MakeExport(1, q, Path("out.txt"), Cols());
  ASSERT_TRUE(e->oExport.IsObject());
  EXPECT_EQ(e->oExport.object()->ClassName(), "TTALVERNTOTEXT");
  std::vector<std::string> calls;
  rt::Value worker = e->oExport;
  e->bOnStart = rt::NewBlock([&](rt::Args a) {
    calls.push_back("start " + std::to_string(a.size()) +
                    (rt::Arg(a, 0).Same(worker) ? " worker" : " ?"));
    return rt::Value();
  });
  e->bOnRow = rt::NewBlock([&](rt::Args a) {
    calls.push_back("row " + std::to_string(rt::Arg(a, 1).AsInt()) + " " +
                    rt::Arg(a, 2).AsString() + (rt::Arg(a, 0).Same(worker) ? "worker" : "?"));
    return rt::Value();
  });
  e->bOnEnd = rt::NewBlock([&](rt::Args a) {
    calls.push_back(std::string("end") + (rt::Arg(a, 0).Same(worker) ? " worker" : " ?"));
    return rt::Value();
  });
  EXPECT_TRUE(e->Start().IsNil());
  EXPECT_EQ(ReadFile(Path("out.txt")), kRows);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "start 1 worker", "row 1 1;Ann       ;09/22/10;.T.;12.50\r\nworker",
                       "row 2 2;Bob       ;  /  /  ;.F.;-3.00\r\nworker",
                       "row 3 3;Cid       ;12/31/99;.T.;0.05\r\nworker", "end worker"}));
  EXPECT_TRUE(q->Eof());
  EXPECT_TRUE(log_.entries.empty());
}

TEST_P(TextTest, HeaderQualifierAndDelimiter) {
  MakePeople(1);
  ASSERT_TRUE(srv_->SqlQuery("UPDATE people SET name = 'A\"n;n' WHERE id = 1"));
  // The header pads or cuts every name to its column's length: "name" is 10 wide, "flag" 1.
  struct Case {
    const char* id;
    const char* qualifier;
    const char* delimiter;
    const char* row_end;
    const char* expected;
  } cases[] = {
      {"1 plain", "", ";", "\r\n", "id         ;name      ;f\r\n1;A\"n;n     ;.T.\r\n"},
      {"2 quotes kept", "\"", ",", "\n",
       "\"id         \",\"name      \",\"f\"\n\"1\",\"A\"n;n     \",\".T.\"\n"},
      {"3 run together", "", "", "|", "id         name      f|1A\"n;n     .T.|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto q = Open("SELECT id, name, flag FROM people");
    auto e = MakeExport(1, q, Path("out.txt"));
    rt::Send(rt::Value(e), "_cTextQualifer", c.qualifier);
    rt::Send(rt::Value(e), "_cFieldDelimiter", c.delimiter);
    rt::Send(rt::Value(e), "_cRowDelimiter", c.row_end);
    rt::Send(e->oExport, "_lAddHeader", true);
    e->Start();
    EXPECT_EQ(ReadFile(Path("out.txt")), c.expected);
  }
}

TEST_P(TextTest, HeaderFlagOfTheExportObjectDoesNotReachTheWorker) {
  MakePeople(1);
  auto q = Open("SELECT id FROM people");
  auto e = MakeExport(1, q, Path("out.txt"));
  e->lAddHeader = true;
  e->Start();
  EXPECT_EQ(ReadFile(Path("out.txt")), "1\r\n");
}

TEST_P(TextTest, ExportRunsFromTheCurrentRowAndReplacesOrAppends) {
  MakePeople(5);
  auto q = Open("SELECT id FROM people");
  q->GoTo(5);
  // A longer file there before: afterwards the file holds exactly the new export.
  WriteFile(Path("out.txt"), std::string(100, 'x'));
  auto e = MakeExport(1, q, Path("out.txt"));
  rt::Send(e->oExport, "_lAddHeader", true);
  e->Start();
  EXPECT_EQ(ReadFile(Path("out.txt")), "id         \r\n5\r\n");
  EXPECT_TRUE(q->Eof());
  // Again without moving back: the header alone.
  e->Start();
  EXPECT_EQ(ReadFile(Path("out.txt")), "id         \r\n");
  // Appending adds only a header line; with the header off too, nothing at all.
  rt::Send(rt::Value(e), "_lAppend", true);
  e->Start();
  EXPECT_EQ(ReadFile(Path("out.txt")), "id         \r\nid         \r\n");
  rt::Send(e->oExport, "_lAddHeader", false);
  e->Start();
  EXPECT_EQ(ReadFile(Path("out.txt")), "id         \r\nid         \r\n");
  // Replacing with the header off empties the file.
  rt::Send(rt::Value(e), "_lAppend", false);
  e->Start();
  EXPECT_EQ(ReadFile(Path("out.txt")), "");
  // Appending rows after existing content.
  q->GoTo(4);
  rt::Send(rt::Value(e), "_lAppend", true);
  WriteFile(Path("out.txt"), "before\r\n");
  e->Start();
  EXPECT_EQ(ReadFile(Path("out.txt")), "before\r\n4\r\n5\r\n");
}

TEST_P(TextTest, PictureListGrowsInPlaceAndFormatsItsColumns) {
  MakePeople(2);
  auto q = Open("SELECT id, amount, name FROM people");
  rt::Value pictures = rt::ArrayOf(rt::Value(), "@E 999.99");
  auto e = MakeExport(1, q, Path("out.txt"), rt::Value(), pictures);
  e->Start();
  EXPECT_EQ(ReadFile(Path("out.txt")), "1; 12,50;Ann       \r\n2; -3,00;Bob       \r\n");
  EXPECT_EQ(pictures.items().size(), 3u);
  EXPECT_TRUE(e->aColumns.IsNil());  // the list of all columns is not stored
  // A longer list is cut to the column count.
  rt::Value longer = rt::ArrayOf(rt::Value(), rt::Value(), rt::Value(), "@!", "@!");
  e->aPictures = longer;
  q->GoTop();
  e->Start();
  EXPECT_EQ(longer.items().size(), 3u);
}

TEST_P(TextTest, NoQueryWritesNothingAndFailsNothing) {
  MakePeople(2);
  // Not a query object: nothing is touched and no hook runs.
  int hooks = 0;
  auto count = rt::NewBlock([&](rt::Args) {
    ++hooks;
    return rt::Value();
  });
  auto none = TTalvernExport::Create()->New(1, rt::Value(), Path("none.txt"));
  none->bOnStart = count;
  EXPECT_TRUE(none->Start().IsNil());
  EXPECT_FALSE(std::filesystem::exists(Path("none.txt")));
  EXPECT_EQ(hooks, 0);
  EXPECT_TRUE(log_.entries.empty());
}

// A memo column's declared width is up to 4 GB (LONGTEXT): its header name is not padded to it.
TEST_P(TextTest, MemoColumnsAreNotPaddedInTheHeader) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE lt (id INT, lt LONGTEXT, note TEXT, name VARCHAR(6))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO lt VALUES (1, 'long', 'short', 'Ann')"));
  auto q = Open("SELECT id, lt, note, name FROM lt");
  auto e = MakeExport(1, q, Path("out.txt"));
  rt::Send(e->oExport, "_lAddHeader", true);
  e->Start();
  EXPECT_EQ(ReadFile(Path("out.txt")), "id         ;lt;note;name  \r\n1;long;short;Ann   \r\n");
}

// The opt-in CSV: hostile values read back cell for cell by Python's csv module and by
// LibreOffice (which keeps a line break inside a cell as LF).
TEST_P(TextTest, CsvModeRoundTripsThroughPythonAndLibreOffice) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE c (id INT, t VARCHAR(40) NULL, amount DECIMAL(8,2), born DATE NULL, "
      "ok TINYINT(1)) CHARACTER SET utf8mb4"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO c VALUES (1, 'plain', 12.50, '2010-09-22', 1), "
      "(2, 'a \"quoted\" word', -3.00, NULL, 0), (3, 'comma, and; semicolon', 0.05, "
      "'1999-12-31', 1), (4, CONCAT('line', CHAR(13), CHAR(10), 'break'), 100, '2000-01-01', 0), "
      "(5, '  lead', 1, '2001-02-03', 1), (6, '\xF0\x9F\x98\x80 \xC3\xB1', 2, NULL, 1), "
      "(7, '', 3, NULL, 0), (8, NULL, 4, NULL, 0)"));
  auto q = Open("SELECT * FROM c");
  auto e = MakeExport(1, q, Path("out.csv"));
  rt::Send(rt::Value(e), "_lCsv", true);
  e->Start();
  // An export appended to the file adds rows, not a second header.
  q->GoTo(8);
  rt::Send(rt::Value(e), "_lAppend", true);
  e->Start();
  const std::string expected =
      "[['id', 't', 'amount', 'born', 'ok'], ['1', 'plain', '12.50', '2010-09-22', '.T.'], "
      "['2', 'a \"quoted\" word', '-3.00', '', '.F.'], ['3', 'comma, and; semicolon', '0.05', "
      "'1999-12-31', '.T.'], ['4', 'line\\r\\nbreak', '100.00', '2000-01-01', '.F.'], "
      "['5', '  lead', '1.00', '2001-02-03', '.T.'], ['6', '\xF0\x9F\x98\x80 \xC3\xB1', "
      "'2.00', '', '.T.'], ['7', '', '3.00', '', '.F.'], ['8', '', '4.00', '', '.F.'], "
      "['8', '', '4.00', '', '.F.']]\n";
  const std::string read =
      "import csv\n"
      "def rows(path):\n"
      "    with open(path, newline='', encoding='utf-8') as f:\n"
      "        return [r for r in csv.reader(f, strict=True)]\n";
  EXPECT_EQ(Python(read + "print(rows('" + Path("out.csv") + "'))\n"), expected);
  // LibreOffice reads it (every column as text, so 12.50 stays 12.50) and writes it back.
  const std::string office = "soffice -env:UserInstallation=file://" + Path("lo-profile") +
                             " --headless --infilter=CSV:44,34,76,1,1/2/2/2/3/2/4/2/5/2 "
                             "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' "
                             "--outdir " +
                             Path("lo") + " " + Path("out.csv") + " > " + Path("lo.log") + " 2>&1";
  ASSERT_EQ(std::system(office.c_str()), 0) << ReadFile(Path("lo.log"));
  EXPECT_EQ(Python(read + "print(rows('" + Path("lo/out.csv") +
                   "') == [[c.replace('\\r\\n', '\\n') for c in r] for r in rows('" +
                   Path("out.csv") + "')])\n"),
            "True\n");
}

// The CSV's cells are the server's values: every number with all its digits (doubles in their
// shortest exact text), NULL an empty field apart from the quoted "", small integers as numbers,
// four-digit ISO years, text without a blank added or removed; a value the application put in
// a column is written instead of the one loaded.
TEST_P(TextTest, CsvCellsAreTheServersExactValues) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE h (id INT, d DOUBLE NULL, f FLOAT NULL, m DECIMAL(65,30) NULL, "
      "u BIGINT UNSIGNED NULL, t TINYINT NULL, b BIT(8) NULL, l TINYINT(1) NULL, dt DATE NULL, "
      "ts DATETIME(6) NULL, v VARCHAR(12) NULL) CHARACTER SET utf8mb4"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO h VALUES "
      "(1, 0.1, 3.14, 99999999999999999999999999999999999.999999999999999999999999999999, "
      "18446744073709551615, 127, b'11111111', 1, '0001-01-01', '2024-02-29 23:59:59.123456', "
      "'x  '), "
      "(2, 1.7976931348623157e308, -1.5, "
      "-99999999999999999999999999999999999.999999999999999999999999999999, 0, -128, 0, 0, "
      "'1950-06-01', '1000-01-01 00:00:00', ''), "
      "(3, 5e-324, 3.14, 0.000000000000000000000000000001, 1, 0, 1, 5, '2050-06-01', "
      "'9999-12-31 23:59:59.999999', '\xF0\x9F\x98\x80 \xC3\xB1'), "
      "(4, -2.225e-308, NULL, NULL, NULL, NULL, NULL, NULL, '9999-12-31', NULL, ' lead'), "
      "(5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
  auto q = Open("SELECT * FROM h ORDER BY id");
  q->FieldPut("f", 2.5);
  auto e = MakeExport(1, q, Path("out.csv"));
  rt::Send(rt::Value(e), "_lCsv", true);
  e->Start();
  const std::string file = ReadFile(Path("out.csv"));
  // NULL is nothing between the commas; the empty VARCHAR is "".
  EXPECT_NE(file.find("\r\n2,1.7976931348623157e308,-1.5,"), std::string::npos) << file;
  EXPECT_NE(file.find(",1950-06-01,1000-01-01 00:00:00.000000,\"\"\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\r\n5,,,,,,,,,,\r\n"), std::string::npos) << file;
  // Read back by Python's csv, every number compared by its own reader at full precision.
  EXPECT_EQ(Python("import csv\n"
                   "from decimal import Decimal as D\n"
                   "with open('" + Path("out.csv") + "', newline='', encoding='utf-8') as f:\n"
                   "    rows = list(csv.reader(f, strict=True))\n"
                   "print(rows[0])\n"
                   "print([float(r[1]) if r[1] else None for r in rows[1:]])\n"
                   "print([D(r[3]) if r[3] else None for r in rows[1:]])\n"
                   "for r in rows[1:]: print(r[2], r[4:])\n"),
            "['id', 'd', 'f', 'm', 'u', 't', 'b', 'l', 'dt', 'ts', 'v']\n"
            "[0.1, 1.7976931348623157e+308, 5e-324, -2.225e-308, None]\n"
            "[Decimal('99999999999999999999999999999999999.999999999999999999999999999999'), "
            "Decimal('-99999999999999999999999999999999999.999999999999999999999999999999'), "
            "Decimal('1E-30'), None, None]\n"
            "2.5 ['18446744073709551615', '127', '255', '.T.', '0001-01-01', "
            "'2024-02-29 23:59:59.123456', 'x  ']\n"
            "-1.5 ['0', '-128', '0', '.F.', '1950-06-01', '1000-01-01 00:00:00.000000', '']\n"
            "3.14 ['1', '0', '1', '5', '2050-06-01', '9999-12-31 23:59:59.999999', "
            "'\xF0\x9F\x98\x80 \xC3\xB1']\n"
            " ['', '', '', '', '9999-12-31', '', ' lead']\n"
            " ['', '', '', '', '', '', '']\n");
  EXPECT_TRUE(log_.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, TextTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
