// The spreadsheet's object model: a workbook built by messages, saved and read back by openpyxl
// and LibreOffice; Paste's rules; the automation errors of bad arguments and unwritable files.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "runtime/core/array.h"
#include "runtime/rtl/clipboard.h"
#include "runtime/rtl/internal/file_system.h"
#include "tests/runtime/office/office_fixture.h"

namespace rt::office::testing {
namespace {

class ExcelTest : public OfficeTest {
 protected:
  void SetUp() override {
    OfficeTest::SetUp();
    excel_ = CREATEOBJECT("Excel.Application");
    book_ = Send(Send(excel_, "Workbooks"), "Add");
    sheet_ = Send(excel_, "ActiveSheet");
  }
  Value Cell(int r, int c) { return Send(sheet_, "Cells", r, c); }
  void Paste(int r, int c, const std::string& text) {
    Send(Cell(r, c), "Select");
    ClipboardOpen();
    ASSERT_TRUE(ClipboardEmpty());
    ASSERT_TRUE(ClipboardSetText(text));
    ClipboardClose();
    Send(sheet_, "Paste");
  }
  // Every cell as "A1=repr(value)|number format", one per line, then the formulas' cached
  // values (data_only), widths, bold, borders and wrapping where set.
  std::string Read(const std::string& path) {
    return Python(
        "import openpyxl\n"
        "wb = openpyxl.load_workbook('" +
        path +
        "')\n"
        "ws = wb.active\n"
        "vals = openpyxl.load_workbook('" +
        path +
        "', data_only=True).active\n"
        "print(ws.title)\n"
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
        "for k, d in sorted(ws.column_dimensions.items()):\n"
        "    if d.width: print('width %s %s' % (k, d.width))\n");
  }

  Value excel_, book_, sheet_;
};

TEST_F(ExcelTest, WorkbookReadBackByIndependentReaders) {
  SetInterfaceLanguage(3082);  // formats and formulas in Spanish, with the user's separators
  ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
  Send(excel_, "Quit");
  excel_ = CREATEOBJECT("Excel.Application");
  book_ = Send(Send(excel_, "Workbooks"), "Add");
  sheet_ = Send(excel_, "ActiveSheet");

  Send(Cell(1, 1), "_Value", "name");
  Send(Cell(1, 2), "_Value", "amount");
  Send(Cell(1, 3), "_Value", "=born");  // a name is text, never a formula
  Send(Cell(1, 4), "_Value", "ok");
  Send(Send(sheet_, "Columns", 1), "_ColumnWidth", 15);
  Send(Send(sheet_, "Columns", 2), "_NumberFormat", "#.##0,00");
  Send(Send(sheet_, "Columns", 2), "_HorizontalAlignment", -4152);
  Send(Send(sheet_, "Columns", 3), "_NumberFormat", "dd/mm/aaaa");
  Send(Send(sheet_, "Columns", 5), "_ColumnWidth", 254);
  Send(Send(sheet_, "Columns", 5), "_WrapText", true);
  Send(Send(Send(sheet_, "Rows", 1), "Font"), "_Bold", true);
  Send(Send(sheet_, "Range", Cell(1, 1), Cell(1, 4)), "Select");
  const Value border = Send(Send(excel_, "Selection"), "Borders", 9);
  Send(border, "_LineStyle", 1);
  Send(border, "_Weight", -4138);

  Paste(2, 1,
        "Ann\t 1234.50\t2024-02-29\tVERDADERO\tline one\nline two\t\r\n"
        "=1+1\t  -0.25\t1899-12-31\tfalso\tcr\ronly\t\r\n");
  const std::string sum =
      "=SUMA(" +
      Send(Send(sheet_, "Range", Cell(2, 2), Cell(3, 2)), "Address", false, false).AsString() + ")";
  EXPECT_EQ(sum, "=SUMA(B2:B3)");
  Send(Cell(4, 2), "_Formula", sum);
  EXPECT_EQ(Send(Cell(4, 2), "Value").AsDouble(), 1234.25);
  Send(book_, "SaveAs", Path("book.xlsx"));
  EXPECT_EQ(Send(book_, "FullName").AsString(), Path("book.xlsx"));

  EXPECT_EQ(Read(Path("book.xlsx")),
            "Hoja1\n"
            "A1='name'|General bold bottom=medium\n"
            "B1='amount'|#,##0.00 bold bottom=medium right\n"
            "C1='=born'|dd/mm/yyyy bold bottom=medium\n"
            "D1='ok'|General bold bottom=medium\n"
            "E1=None|General bold wrap\n"
            "A2='Ann'|General\n"
            "B2=1234.5|#,##0.00 right\n"
            "C2=datetime.datetime(2024, 2, 29, 0, 0)|dd/mm/yyyy\n"
            "D2=True|General\n"
            "E2='line one\\nline two'|General wrap\n"
            "A3='=1+1'|General\n"
            "B3=-0.25|#,##0.00 right\n"
            "C3='1899-12-31'|dd/mm/yyyy\n"
            "D3=False|General\n"
            // openpyxl leaves the format's escape of a lone CR as it stands; LibreOffice
            // reads it back as the CR below.
            "E3='cr_x000D_only'|General wrap\n"
            "B4='=SUM(B2:B3)'|#,##0.00 cached=1234.25 right\n"
            "width A 15.7109375\n"
            "width B 9.140625\n"
            "width C 9.140625\n"
            "width E 254.7109375\n");
  // LibreOffice opens it (no repair) and reads the same values: the date as a date (in its
  // own CSV form), the total computed.
  EXPECT_EQ(LibreOffice(Path("book.xlsx"), "csv"),
            "name,amount,=born,ok,\n"
            "Ann,1234.5,02/29/2024,TRUE,\"line one\nline two\"\n"
            "=1+1,-0.25,1899-12-31,FALSE,\"cr\ronly\"\n"
            ",1234.25,,,\n");
}

TEST_F(ExcelTest, PasteRulesByField) {
  struct Case {
    const char* field;
    const char* value;  // VALTYPE and text of what the cell holds
  } cases[] = {
      {"42", "N 42"},
      {"   -3.50", "N -3.5"},
      {"0.25", "N 0.25"},
      {"007", "C 007"},  // not STR's form: a leading zero
      {"+5", "C +5"},
      {"-", "C -"},
      {"1e5", "N 100000"},
      {"2.5e-3", "N 0.0025"},
      {"5e-324", "C 5e-324"},  // below the sheet's smallest number
      {"0.500000000000000000000000000000", "N 0.5"},  // trailing zeros are no digits
      {"2021-07-04 12:30:00.5", "D 20210704"},
      {"12345678901234567", "C 12345678901234567"},  // past 15 digits a number would round
      {"=A1", "C =A1"},
      {"@x", "C @x"},
      {"TRUE", "L .T."},
      {"false", "L .F."},
      {"VERDADERO", "C VERDADERO"},  // another language's word
      {"2021-07-04", "D 20210704"},
      {"2021-02-30", "C 2021-02-30"},
      {"2021-7-4", "C 2021-7-4"},
      {" padded ", "C  padded "},
  };
  std::string text;
  for (const Case& c : cases) text += std::string(c.field) + "\r\n";
  Paste(3, 2, text);
  int row = 3;
  for (const Case& c : cases) {
    const Value v = Send(Cell(row++, 2), "Value");
    std::string shown(1, v.ValType());
    shown += ' ';
    shown += v.IsNumeric()   ? Send(Cell(row - 1, 2), "Formula").AsString()
             : v.IsLogical() ? (v.AsBool() ? ".T." : ".F.")
             : v.IsDate()
                 ? std::to_string(v.AsDate().julian - Date::FromYmd(2021, 7, 4).julian + 20210704)
                 : v.AsString();
    EXPECT_EQ(shown, c.value) << c.field;
  }
  EXPECT_TRUE(Send(Cell(2, 2), "Value").IsNil()) << "nothing above the selected cell";
}

TEST_F(ExcelTest, BadArgumentsAreAutomationErrors) {
  AutomationFailure([&] { Send(sheet_, "Cells", 1048577, 1); });
  AutomationFailure([&] { Send(sheet_, "Cells", 1, 16385); });
  AutomationFailure([&] { Send(sheet_, "Cells", "A", 1); });
  AutomationFailure([&] { Send(Send(sheet_, "Columns", 1), "_ColumnWidth", 256); });
  AutomationFailure([&] { Send(Send(sheet_, "Columns", 1), "_HorizontalAlignment", 99); });
  AutomationFailure([&] { Send(Send(Cell(1, 1), "Borders", 9), "_Weight", 7); });
  AutomationFailure([&] { Send(Cell(1, 1), "_Formula", "=NOSUCH(A1)"); });
  AutomationFailure([&] { Send(Cell(1, 1), "_Value", std::string(32768, 'x')); });
  // The limit is in UTF-16 units: 20,000 'é' (40,000 bytes) fit, 16,384 emoji (32,768) do not.
  std::string accents, emoji;
  for (int i = 0; i < 20000; ++i) accents += "\xC3\xA9";
  for (int i = 0; i < 16384; ++i) emoji += "\xF0\x9F\x98\x80";
  Send(Cell(1, 1), "_Value", accents);
  EXPECT_EQ(Send(Cell(1, 1), "Value").AsString(), accents);
  AutomationFailure([&] { Send(Cell(1, 1), "_Value", emoji); });
  Paste(1, 2, accents + "\r\n");
  EXPECT_EQ(Send(Cell(1, 2), "Value").AsString(), accents);
  EXPECT_NE(AutomationFailure([&] { Paste(1, 3, emoji + "\r\n"); }).find("32767"),
            std::string::npos);
  // A paste past the sheet's last row pastes nothing.
  EXPECT_NE(AutomationFailure([&] { Paste(1048576, 1, "a\r\nb\r\n"); }).find("does not fit"),
            std::string::npos);
  EXPECT_TRUE(Send(Cell(1048576, 1), "Value").IsNil());
  ClipboardOpen();
  ASSERT_TRUE(ClipboardEmpty());
  ClipboardClose();
  AutomationFailure([&] { Send(sheet_, "Paste"); });
}

TEST_F(ExcelTest, UnwritableFileFailsAndLeavesTheOldOne) {
  Send(Cell(1, 1), "_Value", 1);
  AutomationFailure([&] { Send(book_, "SaveAs", Path("no/such/dir/book.xlsx")); });
  // A file already there survives a save that fails (here the finished file cannot take its
  // place, which holds for root too).
  std::ofstream(Path("old.xlsx")) << "old";
  rt::internal::Files().rename = [](const char*, const char*) {
    errno = EACCES;
    return -1;
  };
  AutomationFailure([&] { Send(book_, "SaveAs", Path("old.xlsx")); });
  rt::internal::Files() = rt::internal::SystemFiles();
  std::ifstream in(Path("old.xlsx"));
  std::string old;
  in >> old;
  EXPECT_EQ(old, "old");
  // Nothing of the failed save is left beside it.
  int names = 0;
  const std::filesystem::path folder = std::filesystem::path(Path("old.xlsx")).parent_path();
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names += e.path().filename().string().find("old.xlsx") != std::string::npos;
  EXPECT_EQ(names, 1);
  EXPECT_FALSE(Send(book_, "Saved").AsBool());
  EXPECT_TRUE(Send(book_, "FullName").AsString().empty());
}

TEST_F(ExcelTest, ClosedWorkbookAndQuitApplicationRefuseMessages) {
  Send(book_, "Close", false);
  EXPECT_EQ(Send(Send(excel_, "Workbooks"), "Count").AsInt(), 0);
  AutomationFailure([&] { Send(sheet_, "Cells", 1, 1); });
  AutomationFailure([&] { Send(book_, "SaveAs", Path("x.xlsx")); });
  const Value other = Send(Send(excel_, "Workbooks"), "Add");
  Send(excel_, "Quit");
  AutomationFailure([&] { Send(other, "ActiveSheet"); });
  EXPECT_EQ(RunningInstances("Excel.Application"), 0);
}

}  // namespace
}  // namespace rt::office::testing
