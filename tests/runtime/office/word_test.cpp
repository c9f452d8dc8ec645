// The word processor's object model: a table built by messages, saved and read back by
// python-docx and LibreOffice; the automation errors of bad arguments and unwritable files.
#include <gtest/gtest.h>

#include "tests/runtime/office/office_fixture.h"

namespace rt::office::testing {
namespace {

// Each case starts with one running application and one new document. A case may close or quit
// them itself, as the last one does, because the base TearDown quits only instances that are still
// running.
class WordTest : public OfficeTest {
 protected:
  void SetUp() override {
    OfficeTest::SetUp();
    word_ = CREATEOBJECT("Word.Application");
    Send(Send(word_, "Documents"), "Add");
    // The document comes from ActiveDocument, not from Add's result, so every case also relies on
    // Add making the new document the active one.
    doc_ = Send(word_, "ActiveDocument");
  }
  Value AddTable(int rows, int columns) {
    // Range(0, 0) is the empty span at the document's start, so a later table lands before the
    // earlier ones.
    return Send(Send(doc_, "Tables"), "Add", Send(doc_, "Range", 0, 0), rows, columns);
  }
  void Put(const Value& table, int r, int c, const std::string& text) {
    Send(Send(Send(table, "Cell", r, c), "Range"), "InsertBefore", text);
  }
  // Tables, their size and style, the first row's properties and every cell's text.
  std::string Read(const std::string& path) {
    // repr keeps each cell on one output line: a line break shows as \n and a tab as \t, so a row
    // always prints as one line.
    return Python(
        "import docx\n"
        "d = docx.Document('" +
        path +
        "')\n"
        "for t in d.tables:\n"
        "    print(len(t.rows), len(t.columns), t.style.name if t.style else None)\n"
        "    tr = t.rows[0]._tr\n"
        "    print('header row' if tr.xpath('./w:trPr/w:tblHeader') else 'no header')\n"
        "    for row in t.rows:\n"
        "        print('|'.join(repr(c.text) for c in row.cells))\n");
  }

  Value word_, doc_;
};

TEST_F(WordTest, DocumentReadBackByIndependentReaders) {
  const Value table = AddTable(3, 2);
  Put(table, 1, 1, "name");
  Put(table, 1, 2, "note");
  Put(table, 2, 1, "Ann & <Bob>");
  // The CR LF pair must come back as one line break, not two. Cell (3, 1) is never filled and must
  // read back as ''.
  Put(table, 2, 2, "two\r\nlines\tand a tab");
  Put(table, 3, 2, "end");
  Put(table, 3, 2, "the ");  // InsertBefore puts it first
  Send(table, "AutoFormat", 36);
  Send(doc_, "SaveAs", Path("doc.docx"));
  EXPECT_EQ(Read(Path("doc.docx")),
            "3 2 Talvern AutoFormat 36\n"
            "header row\n"
            "'name'|'note'\n"
            "'Ann & <Bob>'|'two\\nlines\\tand a tab'\n"
            "''|'the end'\n");
  // The style's first row differs from the others: bold white text on a dark fill.
  EXPECT_EQ(Python("import docx\n"
                   "d = docx.Document('" +
                   Path("doc.docx") +
                   "')\n"
                   "s = d.tables[0].style.element\n"
                   "ns = {'w': 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'}\n"
                   "first = s.find('w:tblStylePr[@w:type=\"firstRow\"]', ns)\n"
                   "print(first.find('w:rPr/w:b', ns) is not None,\n"
                   "      first.find('w:tcPr/w:shd', ns).get('{%s}fill' % ns['w']))\n"),
            "True 1F3864\n");
  // The export's layout is not compared, only that the texts occur in it. For the two-line cell
  // only its second line is looked for.
  const std::string text = LibreOffice(Path("doc.docx"), "txt:Text (encoded):UTF8");
  for (const char* cell : {"name", "note", "Ann & <Bob>", "lines\tand a tab", "the end"})
    EXPECT_NE(text.find(cell), std::string::npos) << cell << " in\n" << text;
}

TEST_F(WordTest, NewTableIsAGridAndAutoFormatZeroPlain) {
  // The format goes to the 1x1 table alone; the 2x3 table is left as Add made it and so shows the
  // default grid style.
  Send(AddTable(1, 1), "AutoFormat", 0);
  AddTable(2, 3);                     // at the start again: it comes first
  Send(doc_, "SaveAs", Path("two"));  // the format's extension is added
  EXPECT_EQ(Read(Path("two.docx")),
            "2 3 Table Grid\nno header\n''|''|''\n''|''|''\n"
            "1 1 Normal Table\nno header\n''\n");
}

TEST_F(WordTest, BadArgumentsAndUnwritableFilesAreAutomationErrors) {
  const Value table = AddTable(2, 2);
  // Rows and columns count from 1, so in a 2x2 table row 3 is just past the end and column 0 just
  // before the start.
  AutomationFailure([&] { Send(table, "Cell", 3, 1); });
  AutomationFailure([&] { Send(table, "Cell", 1, 0); });
  AutomationFailure([&] { Send(table, "AutoFormat", 5); });
  AutomationFailure([&] { AddTable(0, 2); });
  AutomationFailure([&] { AddTable(2, 64); });
  // The place for a table must be a range object; a cell name as text is refused even with a valid
  // size.
  AutomationFailure([&] { Send(Send(doc_, "Tables"), "Add", "A1", 1, 1); });
  AutomationFailure([&] { Send(doc_, "SaveAs", Path("no/such/dir/x.docx")); });
  EXPECT_FALSE(std::filesystem::exists(Path("no/such/dir/x.docx")));
  EXPECT_FALSE(Send(doc_, "Saved").AsBool());
  // The order matters: the table is tried after its document closes, ActiveDocument while the
  // application runs with no document, and Documents only after Quit.
  Send(doc_, "Close", false);
  AutomationFailure([&] { Send(table, "Cell", 1, 1); });
  AutomationFailure([&] { Send(word_, "ActiveDocument"); });
  Send(word_, "Quit");
  AutomationFailure([&] { Send(word_, "Documents"); });
}

}  // namespace
}  // namespace rt::office::testing
