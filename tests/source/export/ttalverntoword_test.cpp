// The word-processor export against both servers: the document read back by python-docx and
// LibreOffice, the header rule, the table of LastRec + 1 rows, attach-or-start and the errors
// 9031 and 9032.
#include "source/export/ttalverntoword.h"

#include <gtest/gtest.h>

#include "runtime/core/array.h"
#include "tests/source/export/office_export_fixture.h"

namespace talvern::testing {
namespace {

using WordExportTest = OfficeExportTest;

// Builds a Python program that prints, for each table, its row count, column count and style name,
// then one line per row with the cell texts joined by "|". The path goes into a single-quoted
// Python literal as it is, so it must hold no quote or backslash. The expected strings in the
// tests below follow this format.
std::string Script(const std::string& path) {
  return "import docx\n"
         "d = docx.Document('" +
         path +
         "')\n"
         "for t in d.tables:\n"
         "    print(len(t.rows), len(t.columns), t.style.name)\n"
         "    for row in t.rows:\n"
         "        print('|'.join(c.text for c in row.cells))\n";
}

TEST_P(WordExportTest, DocumentReadBack) {
  MakePeople(3);
  auto q = Open("SELECT id, name, born, flag, amount FROM people");
  auto e = MakeExport(5, q, Path("people.docx"), rt::Value(),
                      rt::ArrayOf(rt::Value(), "@!", rt::Value(), rt::Value(), "999.99"));
  rt::Value worker = e->oExport;
  ASSERT_TRUE(worker.IsObject());
  EXPECT_EQ(worker.object()->ClassName(), "TTALVERNTOWORD");
  EXPECT_TRUE(e->lAddHeader.AsBool()) << "the worker's New sets the export object's flag";
  std::vector<std::string> hooks;
  e->bOnStart = rt::NewBlock([&](rt::Args a) {
    hooks.push_back(rt::Arg(a, 0).Same(worker) ? "start" : "?");
    return rt::Value();
  });
  e->bOnRow = rt::NewBlock([&](rt::Args a) {
    hooks.push_back((rt::Arg(a, 0).Same(worker) ? "row " : "? ") +
                    std::to_string(rt::Arg(a, 1).AsInt()));
    return rt::Value();
  });
  e->bOnEnd = rt::NewBlock([&](rt::Args a) {
    hooks.push_back(rt::Arg(a, 0).Same(worker) ? "end" : "?");
    return rt::Value();
  });
  e->Start();
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_EQ(hooks, (std::vector<std::string>{"start", "row 1", "row 2", "row 3", "end"}));
  EXPECT_EQ(rt::office::RunningInstances("Word.Application"), 0);
  EXPECT_EQ(Python(Script(Path("people.docx"))),
            "4 5 Talvern AutoFormat 36\n"
            "id|name|born|flag|amount\n"
            "1|ANN       |2010-09-22|.T.| 12.50\n"
            "2|BOB       ||.F.| -3.00\n"
            "3|CID       |1999-12-31|2|  0.05\n");
  const std::string text = LibreOffice(Path("people.docx"), "txt:Text (encoded):UTF8");
  for (const char* cell : {"amount", "ANN", "1999-12-31", "-3.00"})
    EXPECT_NE(text.find(cell), std::string::npos) << cell << " in\n" << text;
}

// Header off: row 1 stays empty. A query on its fifth row: the table still has LastRec + 1
// rows, the last ones empty.
TEST_P(WordExportTest, HeaderOffAndTheFifthRow) {
  MakePeople(5);
  auto q = Open("SELECT id FROM people");
  // Rows are exported from the current one on, so only id 5 is written, into table row 2. The
  // expected text is therefore an empty line for row 1, then 5, then four empty lines: six rows in
  // all.
  q->GoTo(5);
  auto e = MakeExport(5, q, Path("fifth.docx"));
  // This has to follow MakeExport, because construction switches the flag on.
  e->lAddHeader = false;
  e->Start();
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_EQ(Python(Script(Path("fifth.docx"))), "6 1 Talvern AutoFormat 36\n\n5\n\n\n\n\n");
}

TEST_P(WordExportTest, NoRowsGiveTheHeaderRowAlone) {
  MakePeople(0);
  auto q = Open("SELECT id, name FROM people");
  MakeExport(5, q, Path("empty.docx"))->Start();
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_EQ(Python(Script(Path("empty.docx"))), "1 2 Talvern AutoFormat 36\nid|name\n");
}

TEST_P(WordExportTest, NoInstanceGives9031ThenStartGives9032) {
  // The fault must be set before MakeExport, since the instance is requested during construction:
  // 9031 is logged before Start is called. Returning nullopt lets other class names through.
  rt::office::TEST_SetCreateFault([](std::string_view id) -> std::optional<std::string> {
    if (id == "Word.Application") return std::string("Class not registered");
    return std::nullopt;
  });
  MakePeople(1);
  auto q = Open("SELECT * FROM people");
  auto e = MakeExport(5, q, Path("none.docx"));
  EXPECT_EQ(TakeErrorTexts(), std::vector<std::string>{"9031 Class not registered"});
  EXPECT_TRUE(rt::Send(e, "oWord").IsNil());
  // Start without an instance does not throw; it logs its own error. The 9031 was already taken
  // from the log, so 9032 stands alone.
  e->Start();
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9032});
}

// A failed save is 9032: a started instance quits; a running one keeps running with only the
// document closed, its alerts and screen updating on again.
TEST_P(WordExportTest, UnwritableFileGives9032) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people");
  MakeExport(5, q, Path("no/such/dir/x.docx"))->Start();
  const std::vector<std::string> errors = TakeErrorTexts();
  // An assertion, because the next lines index errors[0].
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].substr(0, 5), "9032 ");
  EXPECT_NE(errors[0].find("cannot save"), std::string::npos) << errors[0];
  EXPECT_EQ(rt::office::RunningInstances("Word.Application"), 0);

  // Created before MakeExport so that the export finds an instance to attach to, and held here so
  // that its state can be read afterwards.
  const rt::Value running = rt::CREATEOBJECT("Word.Application");
  q->GoTop();
  auto e = MakeExport(5, q, Path("no/such/dir/x.docx"));
  EXPECT_TRUE(rt::Send(e, "lOpened").AsBool());
  e->Start();
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9032});
  EXPECT_EQ(rt::office::RunningInstances("Word.Application"), 1);
  EXPECT_EQ(rt::Send(rt::Send(running, "Documents"), "Count").AsInt(), 0);
  EXPECT_TRUE(rt::Send(running, "DisplayAlerts").AsBool());
  EXPECT_TRUE(rt::Send(running, "ScreenUpdating").AsBool());

  // The failed save must leave the instance usable: the same query, rewound, now exports through
  // it to a path that can be written.
  q->GoTop();
  MakeExport(5, q, Path("ok.docx"))->Start();
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_EQ(rt::office::RunningInstances("Word.Application"), 1) << "still running";
  EXPECT_FALSE(rt::Send(running, "Visible").AsBool());
  EXPECT_TRUE(std::filesystem::exists(Path("ok.docx")));
}

INSTANTIATE_TEST_SUITE_P(Servers, WordExportTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
