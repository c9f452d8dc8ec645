// The SQL script export against both servers: the script byte for byte, run back into the
// table, its values (quoted, escaped, NULL, empty), hooks, and its errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>  // system: the stock client replays the script
#include <string>
#include <vector>

#include "runtime/rtl/internal/file_system.h"
#include "tests/source/export/export_fixture.h"

namespace talvern::testing {
namespace {

using SqlTest = ExportTest;

// The lines every script opens with: what its literals assume.
const std::string kScriptHead =
    "-- Character set utf8mb4 (SET NAMES below). Text is quoted with quotes doubled and no "
    "backslash escapes; values with a backslash, control characters or bytes that are not UTF-8 "
    "are hex literals. So a default client replays it exactly on a server in any sql_mode, "
    "NO_BACKSLASH_ESCAPES included.\r\nSET NAMES utf8mb4;\r\n";
std::string Script(const std::string& table, const std::string& body) {
  return "-- Talvern SQL script of table `" + table + "`: one INSERT per row.\r\n" + kScriptHead +
         body;
}

// SHOW CREATE TABLE's statement on one line, quotes kept.
std::string CreateStatement(TTalvernSrv& srv, const std::string& table) {
  auto q = TTalvernQry::Create()->New("SHOW CREATE TABLE " + table,
                                      rt::Value(rt::Ref<TTalvernSrv>(&srv)));
  std::string create = q->FieldGet(2).AsString();
  q->End();
  std::string out;
  for (char c : create)
    if (c != '\n') out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST_P(SqlTest, ScriptWritesEveryRowAndRunsBack) {
  MakePeople(5);
  ASSERT_TRUE(
      srv_->SqlQuery("UPDATE people SET name = 'O''Hara\\\\', note = 'a\\nb\\0c' WHERE id = 3"));
  auto q = Open("SELECT * FROM people");
  q->GoTo(4);
  auto e = MakeExport(6, q, Path("out.sql"));
  std::vector<std::int64_t> rows;
  int starts = 0, ends = 0;
  rt::Value worker = e->oExport;
  e->bOnStart = rt::NewBlock([&](rt::Args a) {
    starts += rt::Arg(a, 0).Same(worker);
    return rt::Value();
  });
  e->bOnRow = rt::NewBlock([&](rt::Args a) {
    rows.push_back(rt::Arg(a, 0).AsInt());
    return rt::Value();
  });
  e->bOnEnd = rt::NewBlock([&](rt::Args a) {
    ends += a.empty();
    return rt::Value();
  });
  e->Start();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(rows, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  // Every row, whatever the position, and the query back on its first row.
  EXPECT_EQ(q->RecNo(), 1);
  EXPECT_EQ(q->FieldGet("id").AsInt(), 1);

  const std::string create = CreateStatement(*srv_, "people");
  const std::string head =
      "INSERT INTO `people` (`id`,`name`,`born`,`flag`,`amount`,`note`) VALUES ";
  // Quotes doubled; a backslash or a control byte makes the value a hex literal.
  EXPECT_EQ(ReadFile(Path("out.sql")),
            Script("people", "DROP TABLE IF EXISTS `people`;\r\n" + create + ";\r\n" + head +
                                 "(1,'Ann','2010-09-22',1,12.50,'first');\r\n" + head +
                                 "(2,'Bob',NULL,0,-3.00,NULL);\r\n" + head +
                                 "(3,_utf8mb4 X'4F27486172615C','1999-12-31',2,0.05,_utf8mb4 "
                                 "X'610A620063');\r\n" +
                                 head + "(4,'Dee','2000-01-01',NULL,100.00,'');\r\n" + head +
                                 "(5,'Eve','2001-02-03',1,7.25,'fifth');\r\n"));

  // Run back, the table comes back cell for cell (NULL and empty text told apart).
  const auto before = Rows("SELECT id, name, born, flag, amount, note, note IS NULL FROM people");
  ASSERT_TRUE(srv_->SqlQuery("DROP TABLE people"));
  const std::string script = ReadFile(Path("out.sql"));
  for (std::size_t at = 0, end; (end = script.find(";\r\n", at)) != std::string::npos; at = end + 3)
    ASSERT_TRUE(srv_->SqlQuery(script.substr(at, end - at)));
  EXPECT_EQ(Rows("SELECT id, name, born, flag, amount, note, note IS NULL FROM people"), before);
}

TEST_P(SqlTest, ColumnListEmptyQueryAndNoDrop) {
  MakePeople(2);
  auto q = Open("SELECT * FROM people WHERE id > 100");
  auto e = MakeExport(6, q, Path("out.sql"), rt::ArrayOf("name", "id"));
  e->Start();
  const std::string create = CreateStatement(*srv_, "people");
  EXPECT_EQ(ReadFile(Path("out.sql")),
            Script("people", "DROP TABLE IF EXISTS `people`;\r\n" + create + ";\r\n"));
  auto all = Open("SELECT * FROM people");
  auto f = MakeExport(6, all, Path("out.sql"), rt::ArrayOf("name", "id"));
  rt::Send(rt::Value(f), "_lDropTable", false);
  f->Start();
  EXPECT_EQ(ReadFile(Path("out.sql")),
            Script("people",
                   "INSERT INTO `people` (`name`,`id`) VALUES ('Ann',1);\r\n"
                   "INSERT INTO `people` (`name`,`id`) VALUES ('Bob',2);\r\n"));
  EXPECT_TRUE(log_.entries.empty());
}

TEST_P(SqlTest, TextThatIsNoNumberIsQuotedInAnyColumn) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE kinds (t TIMESTAMP NULL, dt DATETIME NULL, e ENUM('a','b''c') NULL, "
      "b BIT(8) NULL, bl BLOB NULL)"));
  ASSERT_TRUE(
      srv_->SqlQuery("INSERT INTO kinds VALUES ('2020-01-02 03:04:05', '2021-02-03 04:05:06', "
                     "'b''c', b'01000001', "
                     "'x''y')"));
  auto q = Open("SELECT * FROM kinds");
  auto e = MakeExport(6, q, Path("out.sql"));
  rt::Send(rt::Value(e), "_lDropTable", false);
  e->Start();
  // A BIT column's cells are raw bytes: always a hex literal.
  const std::string insert =
      "INSERT INTO `kinds` (`t`,`dt`,`e`,`b`,`bl`) VALUES ('2020-01-02 03:04:05',"
      "'2021-02-03 04:05:06','b''c',0x41,'x''y');\r\n";
  EXPECT_EQ(ReadFile(Path("out.sql")), Script("kinds", insert));
  const auto before = Rows("SELECT * FROM kinds");
  ASSERT_TRUE(srv_->SqlQuery("DELETE FROM kinds"));
  ASSERT_TRUE(srv_->SqlQuery(insert.substr(0, insert.size() - 3)));
  EXPECT_EQ(Rows("SELECT * FROM kinds"), before);
}

TEST_P(SqlTest, MoreOrNoTablesAre9033AndStartFails) {
  MakePeople(1);
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE other (k INT)"));
  for (const char* sql : {"SELECT * FROM people, other", "SELECT 1"}) {
    SCOPED_TRACE(sql);
    auto q = Open(sql);
    auto e = MakeExport(6, q, Path("out.sql"));
    EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9033});
    ASSERT_TRUE(e->oExport.IsObject());
    EXPECT_TRUE(rt::Send(e->oExport, "oMain").IsNil());
    EXPECT_TRUE(rt::Send(e->oExport, "lDropTable").IsNil());
    EXPECT_THROW(e->Start(), rt::Failure);
    EXPECT_FALSE(std::filesystem::exists(Path("out.sql")));
  }
}

// The earlier script is never erased first: it is replaced when the new one is whole, and a
// replacement the file system refuses leaves it as it was.
TEST_P(SqlTest, TheEarlierFileIsReplacedOnlyByAWholeScript) {
  MakePeople(1);
  const std::string target = Path("out.sql");
  WriteFile(target, "old");
  rt::internal::FileSystem& files = rt::internal::Files();
  const rt::internal::FileSystem saved = files;
  struct Restore {
    rt::internal::FileSystem& files;
    const rt::internal::FileSystem& saved;
    ~Restore() { files = saved; }
  } restore{files, saved};
  files.rename = [](const char*, const char*) {
    errno = EACCES;
    return -1;
  };
  auto q = Open("SELECT * FROM people");
  EXPECT_TRUE(MakeExport(6, q, target)->Start().IsNil());
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9046});
  EXPECT_EQ(ReadFile(target), "old");
  // A file system that refuses to remove files is no obstacle: nothing is removed.
  files = saved;
  files.remove = [](const char*) {
    errno = EACCES;
    return -1;
  };
  EXPECT_TRUE(MakeExport(6, q, target)->Start().IsNil());
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_NE(ReadFile(target).find("INSERT INTO"), std::string::npos);
}

// The script: written under NO_BACKSLASH_ESCAPES from a query naming its database, with
// a reserved table name, a spaced column, emoji, NUL bytes, backslashes, line ends, bytes that
// are not UTF-8 and bits; replayed by the stock client, with its defaults, into another
// database. Every cell comes back, and the source table is untouched.
TEST_P(SqlTest, AStockClientReplaysTheScriptExactlyIntoAnotherDatabase) {
  if (GetParam() != ServerKind::kRemote) GTEST_SKIP() << "the stock client needs the server";
  ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"));
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE `order` (id INT PRIMARY KEY, `my col` VARCHAR(20), t TEXT, b BLOB, "
      "bits BIT(8), d DECIMAL(30,10)) CHARACTER SET utf8mb4"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO `order` VALUES (1, '\xF0\x9F\x98\x80 \xC3\xB1"
      "and\xC3\xBA', "
      "CONCAT('a', CHAR(0), 'b\\c', CHAR(13), CHAR(10), '''q'), X'00FF805C27', b'00000101', "
      "12345678901234567890.0123456789), (2, '', NULL, '', NULL, -0.5), "
      "(3, 'it''s \\ fine', 'plain', 'x', b'01000001', NULL)"));
  const std::string source = db_ + ".`order`";
  auto q = Open("SELECT * FROM " + source);
  auto e = MakeExport(6, q, Path("out.sql"));
  e->Start();
  ASSERT_TRUE(log_.entries.empty());
  const std::string script = ReadFile(Path("out.sql"));
  EXPECT_EQ(script.find(db_), std::string::npos) << "the database is never named";
  EXPECT_EQ(script.find('\0'), std::string::npos);

  const std::string replay = db_ + "_replay";
  ASSERT_TRUE(srv_->SqlQuery("CREATE DATABASE " + replay));
  const std::string command = "mariadb --no-defaults -h " + remote_.host + " -P " +
                              std::to_string(remote_.port) + " -u " + remote_.user + " -p" +
                              remote_.password + " " + replay + " < " + Path("out.sql") + " > " +
                              Path("client.log") + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(Path("client.log"));
  const std::string cells =
      "SELECT id, HEX(`my col`), HEX(t), t IS NULL, HEX(b), b IS NULL, HEX(bits), d FROM ";
  const auto original = Rows(cells + source + " ORDER BY id");
  EXPECT_EQ(original.size(), 3u);
  EXPECT_EQ(Rows(cells + replay + ".`order` ORDER BY id"), original);
  ASSERT_TRUE(srv_->SqlQuery("DROP DATABASE " + replay));
}

// A creation statement the server refuses (the table gone since the load, a name with an
// alias) stops the export before it writes anything: no drop without the create after it.
TEST_P(SqlTest, ARefusedCreationStatementStopsTheExport) {
  struct Case {
    const char* sql;
    const char* after_load;
    std::int64_t error;
  } cases[] = {
      {"SELECT * FROM people", "DROP TABLE people", 1146},
      {"SELECT * FROM people AS x", nullptr, 1064},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    MakePeople(2);
    auto q = Open(c.sql);
    if (c.after_load) {
      ASSERT_TRUE(srv_->SqlQuery(c.after_load));
    }
    auto e = MakeExport(6, q, Path("out.sql"));
    int hooks = 0;
    e->bOnStart = rt::NewBlock([&](rt::Args) {
      ++hooks;
      return rt::Value();
    });
    EXPECT_TRUE(e->Start().IsNil());
    EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{c.error});
    EXPECT_FALSE(std::filesystem::exists(Path("out.sql")));
    EXPECT_EQ(hooks, 0);
    srv_->SqlQuery("DROP TABLE IF EXISTS people");
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, SqlTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
