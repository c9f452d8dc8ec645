// The HTML export against both servers: the page line by line, its hooks, the header row, the
// markup in values, and the file name check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/source/export/export_fixture.h"

namespace talvern::testing {
namespace {

using HtmlTest = ExportTest;

// Pages are compared byte for byte, so these are the exact opening bytes, down to the CRLF ends
// and the break inside the meta tag.
const char kHead[] =
    "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\"\r\n"
    "content=\"text/html; charset=UTF-8\">\r\n</head>\r\n"
    "<body bgcolor=\"#FFFFFF\">\r\n<table border=\"1\">\r\n";
const char kEnd[] = "</table>\r\n</body>\r\n</html>\r\n";

TEST_P(HtmlTest, PageWithHeaderRowAndHooks) {
  MakePeople(5);
  // This value holds all four characters that the expected page shows as entities: <b>&" must come
  // out as &lt;b&gt;&amp;&quot;.
  ASSERT_TRUE(srv_->SqlQuery("UPDATE people SET name = '<b>&\"' WHERE id = 5"));
  auto q = Open("SELECT id, name, flag FROM people");
  // The page starts at the query's current row, so of five people only rows 4 and 5 are expected.
  // The row hook still counts from 1, whatever the row's position in the query.
  q->GoTo(4);
  auto e = MakeExport(4, q, Path("out.html"));
  rt::Value worker = e->oExport;
  std::vector<std::string> calls;
  auto hook = [&](const char* what) {
    // The parameter what is copied because it is gone once hook returns, while the block runs
    // later, inside Start. The references to calls and worker stay good because both locals
    // outlive that call.
    return rt::NewBlock([&, what](rt::Args a) {
      std::string c = what;
      c += rt::Arg(a, 0).Same(worker) ? " worker" : " ?";
      // Only the row hook is expected to get more than the worker: a running number and the row's
      // closing text, as in "row worker 1 </tr>". Extra arguments to the start or end hook would
      // change their entries and fail the comparison.
      if (a.size() > 1)
        c += " " + std::to_string(rt::Arg(a, 1).AsInt()) + " " + rt::Arg(a, 2).AsString();
      calls.push_back(c);
      return rt::Value();
    });
  };
  e->bOnStart = hook("start");
  e->bOnRow = hook("row");
  e->bOnEnd = hook("end");
  e->Start();
  // Header cells each take a line of their own, while a row's data cells share one. The NULL flag
  // of row 4 gives an empty cell, and the 1 of row 5 gives .T.
  EXPECT_EQ(ReadFile(Path("out.html")),
            std::string(kHead) +
                "<tr>\r\n<td>id</td>\r\n<td>name</td>\r\n<td>flag</td>\r\n</tr>\r\n"
                "<tr>\r\n<td>4</td><td>Dee</td><td></td>\r\n</tr>\r\n"
                "<tr>\r\n<td>5</td><td>&lt;b&gt;&amp;&quot;</td><td>.T.</td>\r\n</tr>\r\n" +
                kEnd);
  EXPECT_EQ(calls, (std::vector<std::string>{"start worker", "row worker 1 </tr>",
                                             "row worker 2 </tr>", "end worker"}));
  // The export leaves the query at its end and does not go back to the row it started from.
  EXPECT_TRUE(q->Eof());
  EXPECT_TRUE(log_.entries.empty());
}

TEST_P(HtmlTest, HeaderOffOnTheWorkerAndEmptyQuery) {
  MakePeople(1);
  auto q = Open("SELECT id FROM people WHERE id > 10");
  auto e = MakeExport(4, q, Path("out.html"));
  e->lAddHeader = false;  // the export object's flag: the worker's stays on
  e->Start();
  // With no rows to write, the page still gets its header row, between the usual opening and
  // closing.
  EXPECT_EQ(ReadFile(Path("out.html")),
            std::string(kHead) + "<tr>\r\n<td>id</td>\r\n</tr>\r\n" + kEnd);
  rt::Send(e->oExport, "_lAddHeader", false);
  // The footer is set on the export object, not on the worker, and still reaches the page. The
  // text has no line end of its own, yet CRLF is expected after it.
  rt::Send(rt::Value(e), "_cFooter", "</table></body></html>");
  e->Start();
  EXPECT_EQ(ReadFile(Path("out.html")), std::string(kHead) + "</table></body></html>\r\n");
}

TEST_P(HtmlTest, FileNameExtensionIsCheckedByContainment) {
  MakePeople(1);
  auto q = Open("SELECT id FROM people");
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"a.htm", true},  {"a.html", true}, {"a.HTM", true},
               {"a.txt", false}, {"noext", false}, {"html", true},
               {"a.h", true},    {"a.ht", true},   {"x.y.html", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Relative names: without a "." the whole name, folders included, is the extension.
    auto e = MakeExport(4, q, c.name);
    // The name is checked when the export is made, so 9030 is expected here although Start is
    // never called in this loop.
    EXPECT_EQ(TakeErrors(), c.ok ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{9030});
    ASSERT_TRUE(e->oExport.IsObject());
  }
  // The worker of a refused name still exports.
  auto e = MakeExport(4, q, Path("page.txt"));
  TakeErrors();
  e->Start();
  EXPECT_NE(ReadFile(Path("page.txt")).find("<td>1</td>"), std::string::npos);
}

// A real HTML parser (Python's html.parser) reads every cell back as the value, markup and
// entities in values included: the table has as many rows and cells as the query.
TEST_P(HtmlTest, AnHtmlParserReadsEveryCellBack) {
  // The emoji below takes four bytes in UTF-8, so the character set is named here and not left to
  // the server's default.
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE w (id INT, t VARCHAR(30)) CHARACTER SET utf8mb4"));
  // Row 2 already contains an entity, so its ampersand must be escaped again: written as it
  // stands, &amp; would be read back as a bare &. Row 4 would close the table early if its markup
  // went out raw.
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO w VALUES (1, '<script>alert(1)</script>'), (2, 'a &amp; b \"q\"'), "
      "(3, '\xF0\x9F\x98\x80 \xC3\xB1'), (4, '</td></tr></table>')"));
  auto q = Open("SELECT id, t FROM w");
  auto e = MakeExport(4, q, Path("w.html"));
  e->Start();
  // Any tag the page itself should not have adds a row such as 'tag script', so markup that
  // escapes its cell shows up in the printed list. Text outside a cell, such as line ends between
  // tags, is ignored.
  EXPECT_EQ(Python("from html.parser import HTMLParser\n"
                   "class Cells(HTMLParser):\n"
                   "    def __init__(self):\n"
                   "        super().__init__(convert_charrefs=True)\n"
                   "        self.rows, self.cell = [], None\n"
                   "    def handle_starttag(self, tag, attrs):\n"
                   "        if tag == 'tr': self.rows.append([])\n"
                   "        if tag == 'td': self.cell = ''\n"
                   "        if tag not in ('html', 'head', 'meta', 'body', 'table', 'tr', 'td'):\n"
                   "            self.rows.append(['tag ' + tag])\n"
                   "    def handle_endtag(self, tag):\n"
                   "        if tag == 'td': self.rows[-1].append(self.cell); self.cell = None\n"
                   "    def handle_data(self, data):\n"
                   "        if self.cell is not None: self.cell += data\n"
                   "p = Cells()\n"
                   "p.feed(open('" +
                   Path("w.html") +
                   "', encoding='utf-8').read())\n"
                   "print([[c.rstrip() for c in r] for r in p.rows])\n"),
            "[['id', 't'], ['1', '<script>alert(1)</script>'], ['2', 'a &amp; b \"q\"'], "
            "['3', '\xF0\x9F\x98\x80 \xC3\xB1'], ['4', '</td></tr></table>']]\n");
}

// Without pictures the cells are the server's values, read back by html.parser: doubles in
// their shortest exact text, DECIMAL(65,30) with every digit, four-digit years, NULL an empty
// cell, a TINYINT its number.
TEST_P(HtmlTest, CellsAreTheServersExactValues) {
  // DECIMAL(65,30) keeps 30 digits after the point, so -0.5 is expected back padded with zeros to
  // that length.
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE h (d DOUBLE NULL, m DECIMAL(65,30) NULL, t TINYINT NULL, dt DATE NULL)"));
  // The doubles sit at the limits of the type. The largest needs 17 digits: cut to 15 it becomes
  // 1.79769313486232e308, which overflows to infinity when read back.
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO h VALUES (1.7976931348623157e308, "
      "99999999999999999999999999999999999.999999999999999999999999999999, 127, '1950-06-01'), "
      "(5e-324, -0.5, -128, '2050-06-01'), (-2.225e-308, NULL, NULL, NULL)"));
  auto q = Open("SELECT * FROM h");
  MakeExport(4, q, Path("h.html"))->Start();
  // The first cell goes through float, so any spelling of the same double passes, while the other
  // cells must match as text. The header row is skipped because its "d" is no number. A cell
  // begins as empty text, so NULL prints as ''.
  EXPECT_EQ(Python("from html.parser import HTMLParser\n"
                   "class P(HTMLParser):\n"
                   "    rows = []\n"
                   "    def handle_starttag(self, tag, a):\n"
                   "        if tag == 'tr': self.rows.append([])\n"
                   "        if tag == 'td': self.rows[-1].append('')\n"
                   "    def handle_data(self, d):\n"
                   "        if self.rows and self.rows[-1] and d.strip(): self.rows[-1][-1] += d\n"
                   "p = P()\n"
                   "p.feed(open('" + Path("h.html") + "', encoding='utf-8').read())\n"
                   "for r in p.rows[1:]: print(float(r[0]), r[1:])\n"),
            "1.7976931348623157e+308 "
            "['99999999999999999999999999999999999.999999999999999999999999999999', '127', "
            "'1950-06-01']\n"
            "5e-324 ['-0.500000000000000000000000000000', '-128', '2050-06-01']\n"
            "-2.225e-308 ['', '', '']\n");
}

// Each TEST_P above runs once per server kind, so an expected page has to hold for both.
INSTANTIATE_TEST_SUITE_P(Servers, HtmlTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
