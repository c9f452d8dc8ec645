// The SQL script export against both servers: the script byte for byte, run back into the
// table, its values (quoted, escaped, NULL, empty), hooks, and its errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "runtime/rtl/internal/file_system.h"
#include "tests/source/export/export_fixture.h"

namespace talvern::testing {
namespace {

using SqlTest = ExportTest;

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

  const std::string create = srv_->CreateInfo("people").AsString();
  const std::string head = "INSERT INTO people (id,name,born,flag,amount,note) VALUES ";
  EXPECT_EQ(ReadFile(Path("out.sql")),
            "DROP TABLE IF EXISTS people;\r\n" + create + ";\r\n" + head +
                "(1,'Ann','2010-09-22',1,12.50,'first');\r\n" + head +
                "(2,'Bob',NULL,0,-3.00,NULL);\r\n" + head +
                "(3,'O\\'Hara\\\\','1999-12-31',2,0.05,'a\\nb\\0c');\r\n" + head +
                "(4,'Dee','2000-01-01',NULL,100.00,'');\r\n" + head +
                "(5,'Eve','2001-02-03',1,7.25,'fifth');\r\n");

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
  const std::string create = srv_->CreateInfo("people").AsString();
  EXPECT_EQ(ReadFile(Path("out.sql")), "DROP TABLE IF EXISTS people;\r\n" + create + ";\r\n");
  auto all = Open("SELECT * FROM people");
  auto f = MakeExport(6, all, Path("out.sql"), rt::ArrayOf("name", "id"));
  rt::Send(rt::Value(f), "_lDropTable", false);
  f->Start();
  EXPECT_EQ(ReadFile(Path("out.sql")),
            "INSERT INTO people (name,id) VALUES ('Ann',1);\r\n"
            "INSERT INTO people (name,id) VALUES ('Bob',2);\r\n");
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
  EXPECT_EQ(ReadFile(Path("out.sql")),
            "INSERT INTO kinds (t,dt,e,b,bl) VALUES ('2020-01-02 03:04:05',"
            "'2021-02-03 04:05:06','b\\'c','A','x\\'y');\r\n");
  const auto before = Rows("SELECT * FROM kinds");
  ASSERT_TRUE(srv_->SqlQuery("DELETE FROM kinds"));
  std::string s = ReadFile(Path("out.sql"));
  ASSERT_TRUE(srv_->SqlQuery(s.substr(0, s.size() - 3)));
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

TEST_P(SqlTest, FileThatCannotBeErasedIs9034AndNothingIsWritten) {
  MakePeople(1);
  const std::string target = Path("out.sql");
  WriteFile(target, "old");
  auto q = Open("SELECT * FROM people");
  auto e = MakeExport(6, q, target);
  int hooks = 0;
  e->bOnStart = rt::NewBlock([&](rt::Args) {
    ++hooks;
    return rt::Value();
  });
  // The file system refuses to remove it (a file held open elsewhere, a read-only folder).
  rt::internal::FileSystem& files = rt::internal::Files();
  const rt::internal::FileSystem saved = files;
  files.remove = [](const char*) {
    errno = EACCES;
    return -1;
  };
  EXPECT_TRUE(e->Start().IsNil());
  files = saved;
  EXPECT_EQ(TakeErrors(), std::vector<std::int64_t>{9034});
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(hooks, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, SqlTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
