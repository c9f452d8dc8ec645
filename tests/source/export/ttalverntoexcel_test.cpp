// The spreadsheet export against both servers: the workbook read back by openpyxl and
// LibreOffice (values, types, formats, widths, header, totals), the language, the block rule,
// the attach-or-start rule and the errors 9028 and 9029.
#include "source/export/ttalverntoexcel.h"

#include <gtest/gtest.h>

#include "runtime/core/array.h"
#include "runtime/rtl/clipboard.h"
#include "tests/source/export/office_export_fixture.h"

namespace talvern::testing {
namespace {

using ExcelExportTest = OfficeExportTest;

// Every cell with a value or a style as "A1=repr(value)|format[ bold][ bottom=...][ right]
// [ wrap][ cached=...]", then the widths.
std::string Script(const std::string& path) {
  // The workbook is loaded twice because openpyxl gives either a formula's text or the value saved
  // with it: the first load shows '=SUM(A2:A6)', the data_only load the 15 behind "cached=". A
  // cell with neither value nor style prints no line, so an empty date is seen as a missing line.
  // The path goes unescaped into a Python literal and must hold no quote or backslash.
  return "import openpyxl\n"
         "wb = openpyxl.load_workbook('" +
         path +
         "')\n"
         "ws = wb.active\n"
         "vals = openpyxl.load_workbook('" +
         path +
         "', data_only=True).active\n"
         "for row in ws.iter_rows():\n"
         "    for c in row:\n"
         "        if c.value is None and not c.has_style: continue\n"
         "        extra = ''\n"
         "        if c.data_type == 'f': extra += ' cached=%r' % vals[c.coordinate].value\n"
         "        if c.font.b: extra += ' bold'\n"
         "        if c.border.bottom.style: extra += ' bottom=' + c.border.bottom.style\n"
         "        if c.alignment.horizontal: extra += ' ' + c.alignment.horizontal\n"
         "        if c.alignment.wrap_text: extra += ' wrap'\n"
         "        print('%s=%r|%s%s' % (c.coordinate, c.value, c.number_format, extra))\n"
         "print(' '.join('%s=%s' % (k, d.width) for k, d in sorted(ws.column_dimensions.items())"
         " if d.width))\n";
}

// Only the values, row by row.
std::string Values(const std::string& path) {
  // With data_only a total shows as its saved number, not as a formula. Each row is printed as a
  // Python tuple, so a single column gives "(1,)" and an empty cell None.
  return "import openpyxl\n"
         "ws = openpyxl.load_workbook('" +
         path +
         "', data_only=True).active\n"
         "for row in ws.iter_rows(values_only=True):\n"
         "    print(row)\n";
}

TEST_P(ExcelExportTest, WorkbookFromTheCurrentRowReadBack) {
  MakePeople(5);
  auto q = Open("SELECT id, name, born, amount, note FROM people");
  q->GoTo(2);
  auto e = MakeExport(2, q, Path("people.xlsx"), rt::Value(),
                      rt::ArrayOf(rt::Value(), rt::Value(), rt::Value(), "999,999.99"));
  rt::Value worker = e->oExport;
  ASSERT_TRUE(worker.IsObject());
  EXPECT_EQ(worker.object()->ClassName(), "TTALVERNTOEXCEL");
  EXPECT_FALSE(rt::Send(worker, "lOpened").AsBool());
  EXPECT_EQ(rt::Send(e, "cxlSum").AsString(), "SUM(");  // through the forwarding
  EXPECT_EQ(rt::Send(worker, "cxyearformat").AsString(), "y");
  std::vector<std::string> hooks;
  e->bOnStart = rt::NewBlock([&](rt::Args a) {
    hooks.push_back(std::string("start ") + (rt::Arg(a, 0).Same(worker) ? "worker" : "?"));
    return rt::Value();
  });
  e->bOnRow = rt::NewBlock([&](rt::Args a) {
    hooks.push_back("row " + std::to_string(rt::Arg(a, 0).AsInt()) +
                    (rt::Arg(a, 1).Same(worker) ? " worker" : " ?"));
    return rt::Value();
  });
  e->bOnEnd = rt::NewBlock([&](rt::Args a) {
    hooks.push_back(
        std::string("end ") + (rt::Arg(a, 0).Same(rt::Send(worker, "oExcel")) ? "app" : "?") + " " +
        std::to_string(rt::Arg(a, 1).AsInt()) + " " + std::to_string(rt::Arg(a, 2).AsInt()));
    return rt::Value();
  });
  e->Start();
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_EQ(hooks, (std::vector<std::string>{"start worker", "row 2 worker", "row 3 worker",
                                             "row 4 worker", "row 5 worker", "end app 6 0"}));
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(rt::office::RunningInstances("Excel.Application"), 0) << "the started one quits";
  EXPECT_FALSE(rt::ClipboardText()) << "the clipboard is left empty";
  // Widths: the greater of the name's length and the length plus 2 (id 11, name 10, born 10,
  // amount 14); the memo column 254 with wrapping. Dates in SET(4)'s format with the
  // language's codes and a four-digit year; the empty date an empty cell.
  // Names as the server sent them (no padding); numbers, dates (an empty one an empty cell) and memos in
  // their columns' formats; the header row bold over a medium border.
  EXPECT_EQ(Python(Script(Path("people.xlsx"))),
            "A1='id'|0 bold bottom=medium right\n"
            "B1='name'|General bold bottom=medium\n"
            "C1='born'|mm/dd/yyyy bold bottom=medium right\n"
            "D1='amount'|#,##0.00 bold bottom=medium right\n"
            "E1='note'|General bold bottom=medium wrap\n"
            "A2=2|0 right\nB2='Bob'|General\nD2=-3|#,##0.00 right\n"
            "A3=3|0 right\nB3='Cid'|General\n"
            "C3=datetime.datetime(1999, 12, 31, 0, 0)|mm/dd/yyyy right\n"
            "D3=0.05|#,##0.00 right\nE3='third'|General wrap\n"
            "A4=4|0 right\nB4='Dee'|General\n"
            "C4=datetime.datetime(2000, 1, 1, 0, 0)|mm/dd/yyyy right\nD4=100|#,##0.00 right\n"
            "A5=5|0 right\nB5='Eve'|General\n"
            "C5=datetime.datetime(2001, 2, 3, 0, 0)|mm/dd/yyyy right\n"
            "D5=7.25|#,##0.00 right\nE5='fifth'|General wrap\n"
            "A=13.7109375 B=12.7109375 C=12.7109375 D=16.7109375 E=254.7109375\n");
  EXPECT_EQ(LibreOffice(Path("people.xlsx"), "csv"),
            "id,name,born,amount,note\n"
            "2,Bob,,-3,\n"
            "3,Cid,12/31/1999,0.05,third\n"
            "4,Dee,01/01/2000,100,\n"
            "5,Eve,02/03/2001,7.25,fifth\n");
}

TEST_P(ExcelExportTest, TotalsInTheInterfaceLanguage) {
  // The language must be set before MakeExport: the export has its words before Start, as the
  // cxlTrue check below shows.
  rt::office::SetInterfaceLanguage(3082);
  MakePeople(5);
  auto q = Open("SELECT id, flag, born, amount FROM people");
  auto e = MakeExport(2, q, Path("totals.xlsx"), rt::Value(),
                      rt::ArrayOf(rt::Value(), rt::Value(), "dd/mm/yyyy", "9999.99"));
  // Sending the name with a leading underscore assigns the member. It is sent to the export object
  // and still turns the totals on, unlike lAddHeader, which the export object has as a member of
  // its own.
  rt::Send(e, "_lMakeTotals", true);
  int end_row = 0, end_col = 0;
  e->bOnEnd = rt::NewBlock([&](rt::Args a) {
    end_row = static_cast<int>(rt::Arg(a, 1).AsInt());
    end_col = static_cast<int>(rt::Arg(a, 2).AsInt());
    return rt::Value();
  });
  EXPECT_EQ(rt::Send(e, "cxlTrue").AsString(), "VERDADERO");
  e->Start();
  EXPECT_TRUE(log_.entries.empty());
  // With totals the end block gets the totals row itself: header on 1, five data rows on 2 to 6,
  // totals on 7. The column is then the last one, 4.
  EXPECT_EQ(end_row, 7);
  EXPECT_EQ(end_col, 4);
  const std::string read = Python(Script(Path("totals.xlsx")));
  // The Spanish format and formula reach the file in its own form, the logical words as
  // logicals, and the sum carries its value.
  for (const char* line :
       {"C2=datetime.datetime(2010, 9, 22, 0, 0)|dd/mm/yyyy right\n", "B2=True|General\n",
        "B3=False|General\n", "D6=7.25|0.00 bottom=medium right\n",
        "A7='=SUM(A2:A6)'|0 cached=15 bold right\n",
        "D7='=SUM(D2:D6)'|0.00 cached=116.8 bold right\n"})
    EXPECT_NE(read.find(line), std::string::npos) << line << " in\n" << read;
  // The find on "B7=" works because an empty unstyled cell prints no line, so a total or even a
  // style on that cell would show up here.
  EXPECT_EQ(read.find("B7="), std::string::npos) << "no total of a logical column";
  // LibreOffice must agree with the saved sums: 1+2+3+4+5 = 15 and 12.5-3+0.05+100+7.25 = 116.8.
  // The two empty fields between them are the logical and the date column.
  const std::string csv = LibreOffice(Path("totals.xlsx"), "csv");
  EXPECT_NE(csv.find("\n15,,,116.8\n"), std::string::npos) << csv;
}

// Totals with the header off sum exactly the data rows written, which then start on row 1.
TEST_P(ExcelExportTest, TotalsWithTheHeaderOff) {
  MakePeople(3);
  auto q = Open("SELECT id, amount FROM people");
  auto e = MakeExport(2, q, Path("noheader.xlsx"));
  rt::Send(e, "_lMakeTotals", true);
  rt::Send(e->oExport, "_lAddHeader", false);  // the worker's own flag, set on the worker
  EXPECT_TRUE(e->lAddHeader.IsNil());
  e->Start();
  EXPECT_TRUE(log_.entries.empty());
  // Without a header the data takes rows 1 to 3 and the totals row 4: 1+2+3 = 6 and 12.5-3+0.05 =
  // 9.55. A range still starting at row 2 would lose the first record and give 5.
  EXPECT_EQ(Python(Values(Path("noheader.xlsx"))), "(1, 12.5)\n(2, -3)\n(3, 0.05)\n(6, 9.55)\n");
  const std::string read = Python(Script(Path("noheader.xlsx")));
  EXPECT_NE(read.find("A4='=SUM(A1:A3)'"), std::string::npos) << read;
  // The medium line sits under the last data row, setting it off from the totals below it.
  EXPECT_NE(read.find("A3=3|0 bottom=medium right"), std::string::npos) << read;
}

TEST_P(ExcelExportTest, NoRowsGiveTheHeaderAlone) {
  MakePeople(0);
  auto q = Open("SELECT id, name FROM people");
  auto e = MakeExport(2, q, Path("empty.xlsx"));
  rt::Send(e, "_lMakeTotals", true);
  e->Start();
  EXPECT_TRUE(log_.entries.empty());
  // The totals are on, so a second row follows the header even without data: the sum of id is 0,
  // and the text column has no total.
  EXPECT_EQ(Python(Values(Path("empty.xlsx"))), "('id', 'name')\n(0, None)\n");
}

// Values that would split rows or cells, or turn into formulas, arrive whole and as text; a
// block past 16000 characters is pasted at its first row and the next one follows.
TEST_P(ExcelExportTest, AwkwardValuesAndBlocks) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE odd (id INT PRIMARY KEY, t VARCHAR(2000))"));
  ASSERT_TRUE(
      srv_->SqlQuery("INSERT INTO odd VALUES (1, 'a\\r\\nb'), (2, 'tab\\there'), (3, 'lf\\nonly'), "
                     "(4, '=1+1'), (5, '+5'), (6, '@sum'), (7, '-x'), (8, '-12.5')"));
  // seq_9_to_40 is a table of MariaDB's sequence engine and yields the ids 9 to 40. The 32 rows of
  // 1500 characters make 48000, so the text passes the 16000 limit more than once. Id 26 gives
  // CHAR(64), a long value that starts with "@".
  ASSERT_TRUE(
      srv_->SqlQuery("INSERT INTO odd SELECT seq, REPEAT(CHAR(64 + seq % 26), 1500) "
                     "FROM seq_9_to_40"));
  // Padding is turned off before the query opens. Padded to the column's 2000 characters, the
  // short values would not equal the plain strings expected below.
  const rt::Value off = false;
  T_SETPADRIGHT({&off, 1});
  auto q = Open("SELECT * FROM odd ORDER BY id");
  auto e = MakeExport(2, q, Path("odd.xlsx"));
  e->Start();
  EXPECT_TRUE(log_.entries.empty());
  // Sheet row r holds id r - 1, because the header takes row 1. Rows 2 to 9 are the awkward
  // values; from row 10 on, both the id and the repeated letter must match, so a block pasted one
  // row off is listed as misplaced.
  const std::string values = Python(
      "import openpyxl\n"
      "ws = openpyxl.load_workbook('" +
      Path("odd.xlsx") +
      "').active\n"
      "print(ws.max_row)\n"
      "for r in range(2, 10): print(repr(ws.cell(r, 2).value))\n"
      "bad = [r for r in range(10, ws.max_row + 1)\n"
      "       if ws.cell(r, 1).value != r - 1 or ws.cell(r, 2).value != chr(64 + (r - 1) % 26) * "
      "1500]\n"
      "print('misplaced', bad)\n");
  // The last row is 41: the header and 40 records. A CR LF pair becomes " ; " and a tab a space,
  // while a lone LF stays. '-12.5' arrives as a number although its column is text; '-x' stays
  // text.
  EXPECT_EQ(values,
            "41\n'a ; b'\n'tab here'\n'lf\\nonly'\n'=1+1'\n'+5'\n'@sum'\n'-x'\n-12.5\n"
            "misplaced []\n");
  // The load above returns '=1+1' for a formula and for a text alike, so it cannot tell them
  // apart. LibreOffice can: a formula would put 2 in the csv.
  const std::string csv = LibreOffice(Path("odd.xlsx"), "csv");
  EXPECT_NE(csv.find("\n4,=1+1\n"), std::string::npos)
      << "text, not a formula LibreOffice computes";
}

// Cells are the server's values: a number the sheet holds as a number (15 digits, its range),
// any other as its exact text (never asterisks, never rounded); NULL an empty cell; small
// integers as numbers; dates and DATETIMEs as date cells with four-digit years (a date before
// 1900 as its ISO text); text without padding; a BLOB with a NUL byte as hex, the rows after it
// all there.
TEST_P(ExcelExportTest, CellsAreTheServersExactValues) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE h (id INT, d DOUBLE NULL, f FLOAT NULL, m DECIMAL(65,30) NULL, "
      "c DECIMAL(12,2) NULL, u BIGINT UNSIGNED NULL, t TINYINT NULL, b BIT(8) NULL, "
      "l TINYINT(1) NULL, dt DATE NULL, ts DATETIME(6) NULL, v VARCHAR(12) NULL, bl BLOB NULL) "
      "CHARACTER SET utf8mb4"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO h VALUES "
      "(1, 0.1, 3.14, 99999999999999999999999999999999999.999999999999999999999999999999, "
      "-3045744.36, 18446744073709551615, 127, b'11111111', 1, '1950-06-01', "
      "'2024-02-29 12:30:00.500000', 'x  ', X'00FF1A'), "
      "(2, 1.7976931348623157e308, -1.5, 0.5, 0.05, 0, -128, 0, 5, '2050-06-01', "
      "'1999-12-31 23:59:59', '001', X'41'), "
      "(3, 5e-324, NULL, NULL, NULL, NULL, NULL, NULL, 0, '0001-01-01', NULL, "
      "'\xF0\x9F\x98\x80 \xC3\xB1', NULL), "
      "(4, 1e300, NULL, NULL, NULL, NULL, NULL, NULL, NULL, '9999-12-31', NULL, NULL, NULL), "
      "(5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
  auto q = Open("SELECT * FROM h ORDER BY id");
  MakeExport(2, q, Path("h.xlsx"))->Start();
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_EQ(Python("import openpyxl\n"
                   "ws = openpyxl.load_workbook('" + Path("h.xlsx") + "').active\n"
                   "for row in ws.iter_rows(min_row=2, values_only=True): print(row)\n"
                   "print([ws.cell(2, c).number_format for c in (2, 4, 5, 6, 10, 11)])\n"),
            "(1, 0.1, 3.14, '99999999999999999999999999999999999.999999999999999999999999999999', "
            "-3045744.36, '18446744073709551615', 127, 255, True, "
            "datetime.datetime(1950, 6, 1, 0, 0), datetime.datetime(2024, 2, 29, 12, 30, 0, 500000), "
            "'x  ', '0x00FF1A')\n"
            "(2, '1.7976931348623157e308', -1.5, 0.5, 0.05, 0, -128, 0, 5, "
            "datetime.datetime(2050, 6, 1, 0, 0), datetime.datetime(1999, 12, 31, 23, 59, 59), "
            "'001', 'A')\n"
            "(3, '5e-324', None, None, None, None, None, None, False, '0001-01-01', None, "
            "'\xF0\x9F\x98\x80 \xC3\xB1', None)\n"
            "(4, 1e+300, None, None, None, None, None, None, None, "
            "datetime.datetime(9999, 12, 31, 0, 0), None, None, None)\n"
            "(5, None, None, None, None, None, None, None, None, None, None, None, None)\n"
            "['General', '0." + std::string(30, '0') + "', '0.00', '0', 'mm/dd/yyyy', "
            "'yyyy-mm-dd hh:mm:ss']\n");
}

TEST_P(ExcelExportTest, ColumnWidthsByDescriptor) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE w (a_very_long_name VARCHAR(10), wide VARCHAR(300), memo TEXT, n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO w VALUES ('x', 'y', 'z', 1)"));
  auto q = Open("SELECT * FROM w");
  MakeExport(2, q, Path("w.xlsx"))->Start();
  const std::string read = Python(Script(Path("w.xlsx")));
  EXPECT_NE(read.find("A=16.7109375 B=254.7109375 C=254.7109375 D=13.7109375"), std::string::npos)
      << read;
  EXPECT_NE(read.find("B2='y'|General wrap"), std::string::npos)
      << read;
}

// A language outside the table leaves the words NIL: an export without logicals or totals
// succeeds, one with either fails with 9029, and an instance that was running keeps running
// with its screen updating again.
TEST_P(ExcelExportTest, LanguageOutsideTheTable) {
  rt::office::SetInterfaceLanguage(1043);
  const rt::Value running = rt::CREATEOBJECT("Excel.Application");
  MakePeople(2);
  auto q = Open("SELECT id, name, flag FROM people");
  auto plain = MakeExport(2, q, Path("nl.xlsx"), rt::ArrayOf("id", "name"));
  EXPECT_TRUE(rt::Send(plain, "lOpened").AsBool());
  EXPECT_TRUE(rt::Send(plain, "cxlSum").IsNil());
  plain->Start();
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_EQ(Python(Values(Path("nl.xlsx"))),
            "('id', 'name')\n(1, 'Ann')\n(2, 'Bob')\n");

  q->GoTop();
  auto logical = MakeExport(2, q, Path("nl2.xlsx"));
  logical->Start();
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9029});
  EXPECT_EQ(q->RecNo(), 1) << "the query stays where the failure happened";
  q->GoTop();
  auto totals = MakeExport(2, q, Path("nl3.xlsx"), rt::ArrayOf("id"));
  rt::Send(totals, "_lMakeTotals", true);
  totals->Start();
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9029});
  EXPECT_FALSE(std::filesystem::exists(Path("nl2.xlsx")));
  EXPECT_FALSE(std::filesystem::exists(Path("nl3.xlsx")));
  EXPECT_EQ(rt::office::RunningInstances("Excel.Application"), 1);
  EXPECT_EQ(rt::Send(rt::Send(running, "Workbooks"), "Count").AsInt(), 0) << "closed unsaved";
  EXPECT_TRUE(rt::Send(running, "ScreenUpdating").AsBool());
}

TEST_P(ExcelExportTest, NoInstanceGives9028ThenStartGives9029) {
  // The fault ignores the class asked for and returns an error text for each creation. It must be
  // in place before MakeExport, since the export looks for its instance there and not in Start.
  rt::office::TEST_SetCreateFault([](std::string_view) -> std::optional<std::string> {
    return std::string("Class not registered");
  });
  MakePeople(1);
  auto q = Open("SELECT * FROM people");
  auto e = MakeExport(2, q, Path("none.xlsx"));
  // Taking the texts also empties the log, so the check after Start sees only the error of Start.
  EXPECT_EQ(TakeErrorTexts(), std::vector<std::string>{"9028 Class not registered"});
  EXPECT_TRUE(rt::Send(e, "oExcel").IsNil());
  EXPECT_TRUE(rt::Send(e, "cxyearformat").IsNil()) << "the language step is skipped";
  e->Start();
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9029});
}

TEST_P(ExcelExportTest, UnwritableFileGives9029AndTheStartedInstanceQuits) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people");
  // Making the export raises nothing for the missing folder; the one error comes from Start.
  auto e = MakeExport(2, q, Path("no/such/dir/x.xlsx"));
  e->Start();
  const std::vector<std::string> errors = TakeErrorTexts();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].substr(0, 5), "9029 ");
  EXPECT_NE(errors[0].find("cannot access the file"), std::string::npos) << errors[0];
  // The export started this instance itself, so it must end it on failure too, or a process would
  // be left behind.
  EXPECT_EQ(rt::office::RunningInstances("Excel.Application"), 0);
}

// An instance that ran before keeps running: only the workbook closes, and each Start adds a
// new one.
TEST_P(ExcelExportTest, RunningInstanceKeepsRunning) {
  const rt::Value running = rt::CREATEOBJECT("Excel.Application");
  MakePeople(2);
  auto q = Open("SELECT id FROM people");
  auto e = MakeExport(2, q, Path("run.xlsx"));
  EXPECT_TRUE(rt::Send(e, "lOpened").AsBool());
  EXPECT_TRUE(rt::Send(e, "oExcel").Same(running));
  e->Start();
  // The first Start leaves the query at its end, so it must go back to the top for the second to
  // have rows.
  q->GoTop();
  e->Start();
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_EQ(rt::office::RunningInstances("Excel.Application"), 1);
  EXPECT_EQ(rt::Send(rt::Send(running, "Workbooks"), "Count").AsInt(), 0);
  EXPECT_FALSE(rt::Send(running, "DisplayAlerts").AsBool()) << "stays false";
  // The second Start replaces the file of the first: the two records appear once, not twice.
  EXPECT_EQ(Python(Values(Path("run.xlsx"))), "('id',)\n(1,)\n(2,)\n");
}

// The function needs no server, so this is a plain TEST that runs once. No picture gives "0", one
// without comma or point an empty format, and a comma alone "#,##".
TEST(Clp2XlNumPic, FormatOfAPicture) {
  struct Case {
    const char* locale;
    rt::Value picture;
    const char* format;
  } cases[] = {
      {"en_US.UTF-8", rt::Value(), "0"},
      {"en_US.UTF-8", "999,999.99", "#,##0.00"},
      {"en_US.UTF-8", "99999.99", "0.00"},
      {"en_US.UTF-8", "99999", ""},
      {"en_US.UTF-8", "@E 999,999", "#,##"},
      {"de_DE.UTF-8", "999,999.99", "#.##0,00"},  // the user's separators, as the sheet reads them
  };
  // The value is copied because setenv may invalidate the pointer getenv returned. The optional
  // keeps an unset variable apart from an empty one.
  const char* was = std::getenv("LC_ALL");
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  for (const Case& c : cases) {
    ::setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(talvern::internal::CLP2XLNUMPIC(c.picture).AsString(), c.format)
        << c.picture.AsString();
  }
  // The environment belongs to the whole process, so a locale left behind would change the
  // separators for tests that run later.
  if (saved)
    ::setenv("LC_ALL", saved->c_str(), 1);
  else
    ::unsetenv("LC_ALL");
}

INSTANTIATE_TEST_SUITE_P(Servers, ExcelExportTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
