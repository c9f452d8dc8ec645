// Backup files of the server object, byte for byte, and their restore, against both servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/registry.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/internal/file_system.h"
#include "source/common/settings.h"
#include "source/server/ttalvernsrv.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

using Lines = std::vector<std::string>;

// One callback event: its code and further arguments as text ("t" for a name, numbers as digits).
using Event = std::vector<std::string>;
using Events = std::vector<Event>;

std::string Text(const rt::Value& v) {
  return v.IsNumeric() ? std::to_string(v.AsInt()) : v.AsString();
}

// Puts the file system calls back when it goes out of scope.
struct FileFault {
  ~FileFault() { rt::internal::Files() = rt::internal::SystemFiles(); }
};

class BackupTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    file_ = (std::filesystem::temp_directory_path() / (ProcessUniqueName("backup") + ".sql"))
                .string();
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(file_, ignored);
    ServerTest::TearDown();
  }

  rt::Value Recorder(Events* events) {
    return rt::NewBlock([events](rt::Args args) -> rt::Value {
      Event e;
      for (const rt::Value& a : args) e.push_back(Text(a));
      events->push_back(std::move(e));
      return rt::Value();
    });
  }

  std::string Bytes() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // The file's lines at CR LF; the text after the last CR LF is the last element.
  Lines FileLines() const {
    Lines lines;
    std::string bytes = Bytes();
    std::size_t from = 0;
    for (std::size_t at; (at = bytes.find("\r\n", from)) != std::string::npos; from = at + 2)
      lines.push_back(bytes.substr(from, at - from));
    lines.push_back(bytes.substr(from));
    return lines;
  }

  void Write(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }

  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    for (auto& row : Rows(sql)) {
      std::string joined;
      for (auto& cell : row) joined += cell + "|";
      out.push_back(joined);
    }
    return out;
  }

  std::string file_;
};

TEST_P(BackupTest, FileLayoutBatchesAndEvents) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (id INT, name VARCHAR(10))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'c')"));
  const std::string create = srv_->CreateInfo("t").AsString();
  Events events;
  rt::Value tables = rt::ArrayOf(rt::ArrayOf(" T "));  // wrapped once, name not normalised
  rt::Value cancel = false;
  EXPECT_FALSE(srv_->Backup(tables, file_, true, rt::Value(), 2, rt::Value(), rt::Value(),
                            &cancel, Recorder(&events)));
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_EQ(tables.at(1).at(1).AsString(), "t");

  Lines lines = FileLines();
  ASSERT_GE(lines.size(), 2u);
  const std::string trailer = lines[lines.size() - 2];
  EXPECT_EQ(trailer.rfind("-- Dump completed on " + rt::DTOC(rt::DATE()).AsString() + " ", 0), 0u)
      << trailer;
  lines.erase(lines.end() - 2);
  const Lines expected = {"-- CLASS TTalvern, for [x]Harbour",
                          std::string(33, '-'),
                          "",
                          "** Table:  T ",
                          "",
                          "",
                          "** Create database **",
                          "CREATE DATABASE IF NOT EXISTS " + db_,
                          "",
                          "** BEGIN t",
                          "DROP TABLE IF EXISTS t",
                          create,
                          "",
                          "",
                          "--",
                          "-- Dumping data for table t",
                          "--",
                          "",
                          "",
                          "LOCK TABLES t WRITE;",
                          "INSERT INTO t (id,name) VALUES (1,'a'),(2,'b')",
                          "INSERT INTO t (id,name) VALUES (3,'c')",
                          "",
                          "UNLOCK TABLES",
                          "",
                          "** END t",
                          "",
                          "",
                          ""};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(events, (Events{{"1"},
                            {"2", "t", "1", "1"},
                            {"4", "t", "1", "1", "0"},
                            {"4", "t", "1", "1", "2"},
                            {"4", "t", "1", "1", "3"},
                            {"3", file_}}));
}

// A step dividing the row count exactly: the batch at the row count reads nothing, writes
// nothing. A table without rows: no comment or LOCK lines. A caller's header and footer.
TEST_P(BackupTest, ExactBatchesEmptyTablesAndCallersTexts) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE big (n INT)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO big SELECT seq FROM seq_1_to_500"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE empty (n INT)"));
  Events events;
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("big", "empty"), file_, false, false, rt::Value(), "HEAD",
                            "FOOT", nullptr, Recorder(&events)));
  const std::string bytes = Bytes();
  EXPECT_EQ(bytes.rfind("HEAD\r\n** Table: big\r\n** Table: empty\r\n\r\n\r\n** BEGIN big\r\n", 0),
            0u);
  std::size_t data = bytes.find("INSERT INTO big (n) VALUES (1),(2),");
  ASSERT_NE(data, std::string::npos);
  EXPECT_EQ(bytes.find("INSERT INTO", data + 1), std::string::npos);
  EXPECT_NE(bytes.find(",(500)\r\n\r\nUNLOCK TABLES\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("** BEGIN empty\r\n\r\nUNLOCK TABLES\r\n\r\n** END empty\r\n\r\n\r\nFOOT"),
            std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "FOOT");
  EXPECT_EQ(bytes.find("DROP TABLE"), std::string::npos);
  EXPECT_EQ(bytes.find("LOCK TABLES empty"), std::string::npos);
  EXPECT_EQ(events, (Events{{"1"},
                            {"2", "big", "2", "1"},
                            {"4", "big", "2", "1", "0"},
                            {"4", "big", "2", "1", "500"},
                            {"4", "big", "2", "1", "500"},
                            {"2", "empty", "2", "2"},
                            {"4", "empty", "2", "2", "0"},
                            {"4", "empty", "2", "2", "0"},
                            {"3", file_}}));
}

// Values by type letter, escaped through the connection: under NO_BACKSLASH_ESCAPES a quote
// escaped with a backslash would end the literal. The rebuilt table holds the same values
// (blanks around texts dropped, as the format writes them).
TEST_P(BackupTest, ValuesAreWrittenOnOneLineAndRoundTrip) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE v (id INT, txt VARCHAR(40), d DATE, ok TINYINT(1), amount DECIMAL(12,2))"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO v VALUES (1, 'It''s\\nA\\\\B', '2024-02-29', 1, 12.50),"
      " (2, '  MiXeD  ', '1999-12-31', 0, -3.00)"));
  for (bool no_backslash : {false, true}) {
    SCOPED_TRACE(no_backslash);
    if (no_backslash) {
      ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"));
    }
    EXPECT_FALSE(srv_->Backup(rt::ArrayOf("v"), file_, true, true));
    // Without backslash escapes a line break has no escape sequence: the text goes as hex.
    const std::string first = no_backslash ? "X'497427730A415C42'" : "'It\\'s\\nA\\\\B'";
    const std::string data = "INSERT INTO v (id,txt,d,ok,amount) VALUES (1," + first +
                             ",'20240229',1,12.50),(2,'MiXeD','19991231',0,-3.00)";
    const Lines lines = FileLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), data), lines.end()) << Bytes();
    ASSERT_TRUE(srv_->SqlQuery("DROP TABLE v"));
    EXPECT_TRUE(srv_->Restore(file_));
    EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
    EXPECT_EQ(Column("SELECT * FROM v ORDER BY id"),
              (std::vector<std::string>{"1|It's\nA\\B|2024-02-29|1|12.50|",
                                        "2|MiXeD|1999-12-31|0|-3.00|"}));
  }
  ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = DEFAULT"));
}

// NULL and zero dates and times reach the backup blank; written as they are read, the server's
// strict mode would refuse them and the restore would lose the row.
TEST_P(BackupTest, BlankDatesAndTimesKeepTheirRows) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE bd (n INT, d DATE, dt DATETIME, tm TIME, ts TIMESTAMP NULL, s VARCHAR(5))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO bd VALUES (1, NULL, NULL, NULL, NULL, NULL),"
                             " (2, '2020-01-02', '2020-01-02 03:04:05', '10:11:12',"
                             " '2021-02-03 04:05:06', 'x')"));
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("bd"), file_, true, true, 1));
  EXPECT_NE(Bytes().find("VALUES (1,0,0,0,0,'')\r\n"), std::string::npos) << Bytes();
  EXPECT_TRUE(srv_->Restore(file_));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_EQ(Column("SELECT n, d, dt, tm, ts, s FROM bd ORDER BY n"),
            (std::vector<std::string>{
                "1|0000-00-00|0000-00-00 00:00:00|00:00:00|0000-00-00 00:00:00||",
                "2|2020-01-02|2020-01-02 03:04:05|10:11:12|2021-02-03 04:05:06|x|"}));
}

// The logical-value setting reads every TINYINT as a logical; the backup must not turn 5 or -3
// into 1. The setting is the caller's again afterwards.
TEST_P(BackupTest, TinyIntegersKeepTheirValues) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE tb (n TINYINT, flag TINYINT(1))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO tb VALUES (5, 1), (-3, 0)"));
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("tb"), file_));
  EXPECT_NE(Bytes().find("INSERT INTO tb (n,flag) VALUES (5,1),(-3,0)\r\n"), std::string::npos)
      << Bytes();
  EXPECT_TRUE(LogicalValue());
}

TEST_P(BackupTest, CapitalsAreKeptWhateverTheCaseSetting) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE c (txt VARCHAR(10))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO c VALUES ('AbC')"));
  T_SETCASESENSITIVE(std::vector<rt::Value>{rt::Value(true)});
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("c"), file_));
  ResetModuleSettings();
  EXPECT_NE(Bytes().find("INSERT INTO c (txt) VALUES ('AbC')\r\n"), std::string::npos);
}

// With the drop-and-create flag the file makes its database and selects it; without it the
// rows are added to the rows already there.
TEST_P(BackupTest, RestoreRebuildsOrRefills) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE r (n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO r VALUES (1),(2)"));
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("r"), file_));
  EXPECT_TRUE(srv_->Restore(file_));
  EXPECT_EQ(One("SELECT COUNT(*) FROM r"), "4");

  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("r"), file_, true, true));
  ASSERT_TRUE(srv_->SqlQuery("DROP DATABASE " + db_));
  srv_->cDBName = "";
  Events events;
  EXPECT_TRUE(srv_->Restore(file_, nullptr, Recorder(&events)));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_EQ(srv_->cDBName.AsString(), db_);
  EXPECT_EQ(One("SELECT DATABASE()"), db_);
  EXPECT_EQ(One("SELECT COUNT(*) FROM r"), "4");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), Event{"1"});
  EXPECT_EQ(events.back(), Event{"4"});
  EXPECT_TRUE(srv_->bOnRestore.IsBlock());
}

// Each line runs once, whatever phrases it holds; the callback's table name is the text after
// the latest begin marker.
TEST_P(BackupTest, RestoreRunsEachLineOnceAndNamesItsTable) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE x (txt VARCHAR(60))"));
  Write("header\r\n** BEGIN x\r\nLOCK TABLES x WRITE;\r\n"
        "INSERT INTO x (txt) VALUES ('DROP TABLE x; UNLOCK TABLES CREATE TABLE')\r\n"
        "UNLOCK TABLES\r\n** END x\r\n** BEGIN other one\r\n-- INSERT INTO nowhere");
  std::vector<std::string> sent;
  srv_->bDebug = rt::NewBlock([&sent](rt::Args args) -> rt::Value {
    sent.push_back(rt::Arg(args, 0).AsString());
    return rt::Value();
  });
  Events events;
  EXPECT_TRUE(srv_->Restore(file_, nullptr, Recorder(&events)));
  srv_->bDebug = rt::Value();
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "LOCK TABLES x WRITE",
                      "INSERT INTO x (txt) VALUES ('DROP TABLE x; UNLOCK TABLES CREATE TABLE')",
                      "UNLOCK TABLES", "-- INSERT INTO nowhere"}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM x"), "1");
  EXPECT_EQ(events, (Events{{"1"},
                            {"3", "", "8", "1"},
                            {"3", "", "8", "2"},
                            {"3", "x", "8", "3"},
                            {"3", "x", "8", "4"},
                            {"3", "x", "8", "5"},
                            {"3", "x", "8", "6"},
                            {"3", "x", "8", "7"},
                            {"3", "other one", "8", "8"},
                            {"4"}}));
}

TEST_P(BackupTest, RestoreGoesOnAfterAFailingLine) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE g (n INT)"));
  Write("INSERT INTO nosuch VALUES (1)\r\nINSERT INTO g VALUES (7)\r\n");
  EXPECT_TRUE(srv_->Restore(file_));
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 1146);
  EXPECT_EQ(One("SELECT n FROM g"), "7");
}

TEST_P(BackupTest, Cancelling) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE k (n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO k VALUES (1),(2),(3)"));
  // Already cancelled: the header part only.
  Events events;
  rt::Value cancel = true;
  EXPECT_TRUE(srv_->Backup(rt::ArrayOf("k"), file_, false, false, 2, rt::Value(), rt::Value(),
                           &cancel, Recorder(&events)));
  EXPECT_EQ(Bytes(), "-- CLASS TTalvern, for [x]Harbour\r\n" + std::string(33, '-') +
                         "\r\n\r\n** Table: k\r\n");
  EXPECT_EQ(events, (Events{{"1"}, {"0"}}));

  // Cancelled by the callback before the second batch: the file stops after the first.
  cancel = false;
  const rt::Value stop = rt::NewBlock([&cancel](rt::Args args) -> rt::Value {
    if (rt::Arg(args, 0).AsInt() == 4 && rt::Arg(args, 4).AsInt() == 2) cancel = true;
    return rt::Value();
  });
  EXPECT_TRUE(srv_->Backup(rt::ArrayOf("k"), file_, false, true, 2, rt::Value(), rt::Value(),
                           &cancel, stop));
  const std::string bytes = Bytes();
  EXPECT_TRUE(bytes.ends_with("LOCK TABLES k WRITE;\r\nINSERT INTO k (n) VALUES (1),(2)\r\n"))
      << bytes;
  EXPECT_TRUE(srv_->bOnBackUp.Same(stop));

  // A restore cancelled by its callback: false, event 0, and no line after it runs.
  ASSERT_TRUE(srv_->SqlQuery("DELETE FROM k"));
  Write("INSERT INTO k VALUES (1)\r\nINSERT INTO k VALUES (2)\r\n");
  events.clear();
  cancel = false;
  const rt::Value record = Recorder(&events);
  const rt::Value restore_stop = rt::NewBlock([&](rt::Args args) -> rt::Value {
    rt::EVAL(record, rt::Arg(args, 0));
    // The line of this event still runs: the flag is read before the next one.
    if (rt::Arg(args, 0).AsInt() == 3 && rt::Arg(args, 3).AsInt() == 1) cancel = true;
    return rt::Value();
  });
  EXPECT_FALSE(srv_->Restore(file_, &cancel, restore_stop));
  EXPECT_EQ(One("SELECT COUNT(*) FROM k"), "1");
  EXPECT_EQ(events, (Events{{"1"}, {"3"}, {"0"}}));
}

TEST_P(BackupTest, Refusals) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE f (n INT)"));
  const auto refused = [&](int code) {
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_EQ(log_.entries[0].number, code);
    EXPECT_TRUE(log_.entries[0].internal);
    log_.entries.clear();
  };
  Write("keep");
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("f"), file_));
  refused(9020);
  EXPECT_EQ(Bytes(), "keep");
  for (const rt::Value& none : {rt::Value(), rt::NewArray(), rt::ArrayOf(rt::NewArray())}) {
    EXPECT_FALSE(srv_->Backup(none, file_, false, true));
    refused(9021);
  }
  EXPECT_EQ(Bytes(), "keep");
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("f"), file_ + "/missing/dir.sql"));
  refused(9038);
  {
    FileFault fault;
    rt::internal::Files().remove = [](const char*) {
      errno = EACCES;
      return -1;
    };
    EXPECT_FALSE(srv_->Backup(rt::ArrayOf("f"), file_, false, true));
    refused(9037);
  }
  EXPECT_EQ(Bytes(), "keep");
  {
    // A full disk after the header: reported, not returned as a finished backup.
    FileFault fault;
    rt::internal::Files().write = [](int fd, const void* data, std::size_t count) -> long long {
      static int calls = 0;
      if (++calls == 1) return rt::internal::SystemFiles().write(fd, data, count);
      errno = ENOSPC;
      return -1;
    };
    EXPECT_FALSE(srv_->Backup(rt::ArrayOf("f"), file_, true, true));
    refused(9045);
  }
  std::filesystem::remove(file_);

  EXPECT_FALSE(srv_->Restore(file_));
  refused(9020);
  const rt::Value db = srv_->cDBName;
  srv_->cDBName = "";
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("f"), file_));
  srv_->cDBName = db;
  refused(9018);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

// The module functions work on the default server and lend their cancel flag; by name the
// flag counts as passed.
TEST_P(BackupTest, ModuleFunctions) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE m (n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO m VALUES (5)"));
  RegisterServerFunctions();
  SETSERVERDEFAULT(rt::Value(srv_));
  rt::Value cancel = false;
  const rt::Value stop = rt::NewBlock([&cancel](rt::Args args) -> rt::Value {
    if (rt::Arg(args, 0).AsInt() == 2) cancel = true;
    return rt::Value();
  });
  EXPECT_TRUE(_BACKUPMYSQL(rt::Value(), rt::ArrayOf("m"), file_, false, false, rt::Value(),
                           rt::Value(), rt::Value(), &cancel, stop)
                  .IsNil());
  EXPECT_TRUE(cancel.AsBool());
  // Cancelled as the table began: its definition part is written, no data and no end.
  EXPECT_TRUE(Bytes().ends_with("\r\n** BEGIN m\r\n\r\n\r\n--\r\n-- Dumping data for table m"
                                "\r\n--\r\n\r\n\r\nLOCK TABLES m WRITE;\r\n"))
      << Bytes();

  srv_->bOnBackUp = rt::Value();
  rt::CallFunction("_BACKUPMYSQL",
                   std::vector<rt::Value>{rt::Value(srv_), rt::ArrayOf("m"), file_, false, true});
  EXPECT_NE(Bytes().find("INSERT INTO m (n) VALUES (5)\r\n"), std::string::npos);
  EXPECT_TRUE(rt::Send(rt::Value(srv_), "Backup", rt::ArrayOf("m"), file_, false, true,
                       rt::Value(), rt::Value(), rt::Value(), true)
                  .AsBool());

  ASSERT_TRUE(srv_->SqlQuery("DELETE FROM m"));
  Write("INSERT INTO m VALUES (6)\r\n");
  rt::CallFunction("_RESTOREMYSQL", std::vector<rt::Value>{rt::Value(), file_});
  EXPECT_EQ(One("SELECT n FROM m"), "6");
  EXPECT_TRUE(rt::Send(rt::Value(srv_), "Restore", file_).AsBool());
  EXPECT_TRUE(log_.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, BackupTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
