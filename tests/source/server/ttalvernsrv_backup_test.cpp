// Backup files of the server object, byte for byte, and their restore, against both servers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/registry.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/internal/file_system.h"
#include "source/bridge/client_faults.h"
#include "source/bridge/streamed_result.h"
#include "source/common/settings.h"
#include "source/server/internal/backup_file.h"
#include "source/server/ttalvernsrv.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

using Lines = std::vector<std::string>;

// The file's session lines: after the table list, and before the trailer.
const std::string kSessionSet = std::string(talvern::internal::kSessionSave) + "\r\n" +
                                std::string(talvern::internal::kSessionSetHead) + "utf8mb4\r\n";
const std::string kSessionEnd = std::string(talvern::internal::kSessionRestore) + "\r\n";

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

  // Entries of the temporary directory whose names begin with the test file's name.
  std::size_t FilesBeside() const {
    const std::filesystem::path path(file_);
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
      if (entry.path().filename().string().find(path.filename().string()) != std::string::npos)
        ++n;
    return n;
  }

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
                          std::string(talvern::internal::kSessionSave),
                          std::string(talvern::internal::kSessionSetHead) + "utf8mb4",
                          "",
                          "",
                          "** Create database **",
                          "CREATE DATABASE IF NOT EXISTS `" + db_ + "`",
                          "",
                          "** BEGIN t",
                          "DROP TABLE IF EXISTS `t`",
                          create,
                          "",
                          "",
                          "--",
                          "-- Dumping data for table t",
                          "--",
                          "",
                          "",
                          "LOCK TABLES `t` WRITE;",
                          "INSERT INTO `t` (`id`,`name`) VALUES (1,'a'),(2,'b')",
                          "INSERT INTO `t` (`id`,`name`) VALUES (3,'c')",
                          "",
                          "UNLOCK TABLES",
                          "",
                          "** END t",
                          "",
                          "",
                          std::string(talvern::internal::kSessionRestore),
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
  EXPECT_EQ(bytes.rfind("HEAD\r\n** Table: big\r\n** Table: empty\r\n" + kSessionSet +
                            "\r\n\r\n** BEGIN big\r\n",
                        0),
            0u);
  std::size_t data = bytes.find("INSERT INTO `big` (`n`) VALUES (1),(2),");
  ASSERT_NE(data, std::string::npos);
  EXPECT_EQ(bytes.find("INSERT INTO", data + 1), std::string::npos);
  EXPECT_NE(bytes.find(",(500)\r\n\r\nUNLOCK TABLES\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("** BEGIN empty\r\n\r\nUNLOCK TABLES\r\n\r\n** END empty\r\n\r\n\r\n" +
                       kSessionEnd + "FOOT"),
            std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "FOOT");
  EXPECT_EQ(bytes.find("DROP TABLE"), std::string::npos);
  EXPECT_EQ(bytes.find("LOCK TABLES `empty`"), std::string::npos);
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

// Values from the server's own text, escaped through the connection: under NO_BACKSLASH_ESCAPES
// a quote escaped with a backslash would end the literal. The rebuilt table holds the same
// values, blanks around texts included.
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
    // The file sets its own mode, whatever the backup's session had: backslashes escape.
    const std::string first = "'It\\'s\\nA\\\\B'";
    const std::string data = "INSERT INTO `v` (`id`,`txt`,`d`,`ok`,`amount`) VALUES (1," + first +
                             ",'2024-02-29',1,12.50),(2,'  MiXeD  ','1999-12-31',0,-3.00)";
    const Lines lines = FileLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), data), lines.end()) << Bytes();
    ASSERT_TRUE(srv_->SqlQuery("DROP TABLE v"));
    EXPECT_TRUE(srv_->Restore(file_));
    EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
    EXPECT_EQ(Column("SELECT * FROM v ORDER BY id"),
              (std::vector<std::string>{"1|It's\nA\\B|2024-02-29|1|12.50|",
                                        "2|  MiXeD  |1999-12-31|0|-3.00|"}));
  }
  ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = DEFAULT"));
}

// A NULL is written as NULL (as 0 or '' a NULL ENUM, INET6 or JSON makes the strict mode refuse
// the whole line); zero and odd dates keep their text.
TEST_P(BackupTest, NullsAndZeroDatesKeepTheirRows) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE bd (n INT, d DATE, dt DATETIME, tm TIME, ts TIMESTAMP NULL, s VARCHAR(5),"
      " e ENUM('a','b'), ip INET6)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO bd VALUES (1, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      " (2, '2024-00-00', '0000-00-00 00:00:00', '-838:59:59', '0000-00-00 00:00:00', '', 'b',"
      " '::1')"));
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("bd"), file_, true, true, 1));
  EXPECT_NE(Bytes().find("VALUES (1,NULL,NULL,NULL,NULL,NULL,NULL,NULL)\r\n"), std::string::npos)
      << Bytes();
  EXPECT_TRUE(srv_->Restore(file_));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_EQ(Column("SELECT n, d IS NULL, s IS NULL, e IS NULL, ip IS NULL, d, dt, tm, ts, s, e, ip"
                   " FROM bd ORDER BY n"),
            (std::vector<std::string>{
                "1|1|1|1|1||||||||",
                "2|0|0|0|0|2024-00-00|0000-00-00 00:00:00|-838:59:59|0000-00-00 00:00:00||b|::1|"}));
}

// The logical-value setting reads every TINYINT as a logical; the backup must not turn 5 or -3
// into 1. The setting is the caller's again afterwards.
TEST_P(BackupTest, TinyIntegersKeepTheirValues) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE tb (n TINYINT, flag TINYINT(1))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO tb VALUES (5, 1), (-3, 0)"));
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("tb"), file_));
  EXPECT_NE(Bytes().find("INSERT INTO `tb` (`n`,`flag`) VALUES (5,1),(-3,0)\r\n"), std::string::npos)
      << Bytes();
  EXPECT_TRUE(LogicalValue());
}

TEST_P(BackupTest, CapitalsAreKeptWhateverTheCaseSetting) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE c (txt VARCHAR(10))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO c VALUES ('AbC')"));
  T_SETCASESENSITIVE(std::vector<rt::Value>{rt::Value(true)});
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("c"), file_));
  ResetModuleSettings();
  EXPECT_NE(Bytes().find("INSERT INTO `c` (`txt`) VALUES ('AbC')\r\n"), std::string::npos);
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
  Write("header\r\n** Table: x\r\n** Table: other one\r\n** BEGIN x\r\nLOCK TABLES x WRITE;\r\n"
        "INSERT INTO x (txt) VALUES ('DROP TABLE x; UNLOCK TABLES CREATE TABLE')\r\n"
        "UNLOCK TABLES\r\n** END x\r\n** BEGIN other one\r\n-- INSERT INTO nowhere\r\n"
        "** END other one");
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
                            {"3", "", "11", "1"},
                            {"3", "", "11", "2"},
                            {"3", "", "11", "3"},
                            {"3", "", "11", "4"},
                            {"3", "x", "11", "5"},
                            {"3", "x", "11", "6"},
                            {"3", "x", "11", "7"},
                            {"3", "x", "11", "8"},
                            {"3", "x", "11", "9"},
                            {"3", "other one", "11", "10"},
                            {"3", "other one", "11", "11"},
                            {"4"}}));
}

// A failing line is reported and the next one still runs, but the run has failed.
TEST_P(BackupTest, RestoreGoesOnAfterAFailingLine) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE g (n INT)"));
  Write("** Table: g\r\n** BEGIN g\r\nINSERT INTO nosuch VALUES (1)\r\nINSERT INTO g VALUES (7)\r\n"
        "** END g\r\n");
  EXPECT_FALSE(srv_->Restore(file_));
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
                         "\r\n\r\n** Table: k\r\n" + kSessionSet);
  EXPECT_EQ(events, (Events{{"1"}, {"0"}}));

  // Cancelled by the callback before the second batch: the file stops after the first. Over an
  // earlier file, the earlier file stays instead: a cancelled run never costs a good backup.
  const rt::Value stop = rt::NewBlock([&cancel](rt::Args args) -> rt::Value {
    if (rt::Arg(args, 0).AsInt() == 4 && rt::Arg(args, 4).AsInt() == 2) cancel = true;
    return rt::Value();
  });
  Write("an earlier backup");
  ::chmod(file_.c_str(), 0640);
  cancel = false;
  EXPECT_TRUE(srv_->Backup(rt::ArrayOf("k"), file_, false, true, 2, rt::Value(), rt::Value(),
                           &cancel, stop));
  EXPECT_EQ(Bytes(), "an earlier backup");
  std::filesystem::remove(file_);
  cancel = false;
  EXPECT_TRUE(srv_->Backup(rt::ArrayOf("k"), file_, false, true, 2, rt::Value(), rt::Value(),
                           &cancel, stop));
  const std::string bytes = Bytes();
  EXPECT_TRUE(bytes.ends_with("LOCK TABLES `k` WRITE;\r\nINSERT INTO `k` (`n`) VALUES (1),(2)\r\n"))
      << bytes;
  EXPECT_TRUE(srv_->bOnBackUp.Same(stop));
  EXPECT_EQ(FilesBeside(), 1u);

  // A restore cancelled by its callback: false, event 0, and no line after it runs.
  ASSERT_TRUE(srv_->SqlQuery("DELETE FROM k"));
  Write("** Table: k\r\n** BEGIN k\r\nINSERT INTO k VALUES (1)\r\nINSERT INTO k VALUES (2)\r\n"
        "** END k\r\n");
  events.clear();
  cancel = false;
  const rt::Value record = Recorder(&events);
  const rt::Value restore_stop = rt::NewBlock([&](rt::Args args) -> rt::Value {
    rt::EVAL(record, rt::Arg(args, 0));
    // The line of this event still runs: the flag is read before the next one.
    if (rt::Arg(args, 0).AsInt() == 3 && rt::Arg(args, 3).AsInt() == 3) cancel = true;
    return rt::Value();
  });
  EXPECT_FALSE(srv_->Restore(file_, &cancel, restore_stop));
  EXPECT_EQ(One("SELECT COUNT(*) FROM k"), "1");
  EXPECT_EQ(events, (Events{{"1"}, {"3"}, {"3"}, {"3"}, {"0"}}));
}

TEST_P(BackupTest, Refusals) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE f (n INT)"));
  // Each refusal of a file names it and the system's reason (9037, 9038 and 9045 named none).
  const auto refused = [&](int code, const std::string& says = "") {
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_EQ(log_.entries[0].number, code);
    EXPECT_TRUE(log_.entries[0].internal);
    if (!says.empty()) {
      EXPECT_EQ(log_.entries[0].extra.AsString(), says);
    }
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
  refused(9038, "cannot create " + file_ + "/missing/dir.sql: Not a directory");
  {
    // The finished file cannot take the target's place: the earlier file stays.
    FileFault fault;
    rt::internal::Files().rename = [](const char*, const char*) {
      errno = EACCES;
      return -1;
    };
    EXPECT_FALSE(srv_->Backup(rt::ArrayOf("f"), file_, false, true));
    refused(9037, "cannot save " + file_ + ": Permission denied");
  }
  EXPECT_EQ(Bytes(), "keep");
  {
    // A full disk after the header: reported, not returned as a finished backup, and the
    // earlier backup is still there.
    FileFault fault;
    rt::internal::Files().write = [](int fd, const void* data, std::size_t count) -> long long {
      static int calls = 0;
      if (++calls == 1) return rt::internal::SystemFiles().write(fd, data, count);
      errno = ENOSPC;
      return -1;
    };
    EXPECT_FALSE(srv_->Backup(rt::ArrayOf("f"), file_, true, true));
    refused(9045, "cannot write " + file_ + ": No space left on device");
  }
  EXPECT_EQ(Bytes(), "keep");
  EXPECT_EQ(FilesBeside(), 1u);  // no part file left behind
  // A target that is no regular file is refused, not replaced.
  const std::string link = file_ + ".link";
  std::filesystem::create_symlink(file_, link);
  const std::string dir = file_ + ".dir";
  std::filesystem::create_directory(dir);
  // A special file of the test's own, never a system one: a backup that got this wrong would
  // replace it (it once replaced /dev/null for the whole machine).
  const std::string fifo = file_ + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  for (const std::string& target : {link, dir, fifo}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(srv_->Backup(rt::ArrayOf("f"), target, false, true));
    refused(9037);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(Bytes(), "keep");
  std::filesystem::remove(link);
  std::filesystem::remove(dir);
  std::filesystem::remove(fifo);
  std::filesystem::remove(file_);

  // A new backup holds a whole database: 0600 whatever the umask. One that replaces a file
  // keeps that file's mode.
  {
    const mode_t umask_was = ::umask(022);
    EXPECT_FALSE(srv_->Backup(rt::ArrayOf("f"), file_));
    ::umask(umask_was);
    EXPECT_EQ(std::filesystem::status(file_).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ::chmod(file_.c_str(), 0640);
    EXPECT_FALSE(srv_->Backup(rt::ArrayOf("f"), file_, false, true));
    EXPECT_EQ(std::filesystem::status(file_).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    EXPECT_TRUE(log_.entries.empty());
    std::filesystem::remove(file_);
  }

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
                                "\r\n--\r\n\r\n\r\nLOCK TABLES `m` WRITE;\r\n"))
      << Bytes();

  srv_->bOnBackUp = rt::Value();
  rt::CallFunction("_BACKUPMYSQL",
                   std::vector<rt::Value>{rt::Value(srv_), rt::ArrayOf("m"), file_, false, true});
  EXPECT_NE(Bytes().find("INSERT INTO `m` (`n`) VALUES (5)\r\n"), std::string::npos);
  EXPECT_TRUE(rt::Send(rt::Value(srv_), "Backup", rt::ArrayOf("m"), file_, false, true,
                       rt::Value(), rt::Value(), rt::Value(), true)
                  .AsBool());

  ASSERT_TRUE(srv_->SqlQuery("DELETE FROM m"));
  Write("** Table: m\r\n** BEGIN m\r\nINSERT INTO m VALUES (6)\r\n** END m\r\n");
  rt::CallFunction("_RESTOREMYSQL", std::vector<rt::Value>{rt::Value(), file_});
  EXPECT_EQ(One("SELECT n FROM m"), "6");
  EXPECT_TRUE(rt::Send(rt::Value(srv_), "Restore", file_).AsBool());
  EXPECT_TRUE(log_.entries.empty());
}

// Every cell of a statement's rows exactly as the server sends it, NULL apart from "".
using Cells = std::vector<std::vector<std::optional<std::string>>>;
Cells CellsOf(const rt::Value& hMysql, const std::string& sql) {
  Cells cells;
  auto rows = StreamedResult::Open(hMysql, sql);
  if (!rows) return cells;
  while (rows->Fetch()) {
    auto& row = cells.emplace_back();
    for (unsigned i = 0; i < rows->FieldCount(); ++i)
      row.push_back(rows->IsNull(i) ? std::nullopt
                                    : std::optional<std::string>(std::string(rows->Text(i))));
  }
  return cells;
}

// A table of every column type (and the names that need quoting), rows of extremes, blanks,
// binary bytes and NULLs, a generated column, a view, capitals and a reserved table name: the
// round trip keeps every cell, in the server's default strict mode.
TEST_P(BackupTest, EveryColumnTypeSurvivesTheRoundTrip) {
  ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = DEFAULT"));
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE `AllTypes` (id INT PRIMARY KEY, ti TINYINT, si SMALLINT, mi MEDIUMINT,"
      " i INT, bi BIGINT, ub BIGINT UNSIGNED, de DECIMAL(30,10), fl FLOAT, db DOUBLE,"
      " bt BIT(10), bo BOOLEAN, d DATE, dt DATETIME(6), ts TIMESTAMP(6) NULL, tm TIME(6),"
      " y YEAR, c CHAR(10), vc VARCHAR(50), bn BINARY(8), vb VARBINARY(20), tb TINYBLOB,"
      " bl BLOB, mb MEDIUMBLOB, lb LONGBLOB, tt TINYTEXT, tx TEXT, mt MEDIUMTEXT, lt LONGTEXT,"
      " en ENUM('a','b c'), st SET('x','y'), js JSON, i4 INET4, i6 INET6, uu UUID,"
      " g GEOMETRY, pt POINT, `order` INT, `my col` VARCHAR(5) COMMENT 'a `tick`',"
      " gen INT AS (i + 1) VIRTUAL, gst VARCHAR(60) AS (CONCAT(vc, '!')) STORED)"
      " COMMENT 'table `tick`'"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO `AllTypes` (id) VALUES (1)"));  // every other cell NULL
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO `AllTypes` (id, ti, si, mi, i, bi, ub, de, fl, db, bt, bo, d, dt, ts, tm, y, c,"
      " vc, bn, vb, tb, bl, mb, lb, tt, tx, mt, lt, en, st, js, i4, i6, uu, g, pt, `order`,"
      " `my col`) VALUES"
      " (2, -128, -32768, -8388608, -2147483648, -9223372036854775808, 18446744073709551615,"
      " -12345678901234567890.1234567890, 3.40282e38, 1.7976931348623157e308, b'1010101010', 1,"
      " '2024-00-00', '0000-00-00 00:00:00', '2038-01-19 03:14:07.999999', '-838:59:59.000000',"
      " 1901, 'x', '  sp ', X'2000000000000020', X'20410020', X'', X'00FF2022', X'0D0A0D0A',"
      " X'000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262728292A5C27',"
      " 'It''s', 'a\\nb\\rc\\\\d\\Z\\0e', 'CREATE DATABASE IF NOT EXISTS x', '\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80',"
      " 'b c', 'x,y', '{\"a\": [1, \"x\\\\ny\"]}', '10.0.0.1', '::ffff:1.2.3.4',"
      " '123e4567-e89b-12d3-a456-426655440000', ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 0))'),"
      " POINT(1.5, -2.25), 7, 'q'),"
      " (3, 0, 0, 0, 0, 0, 0, 0.0000000001, -1.17549e-38, 2.2e-308, b'0', 0, '1000-01-01',"
      " '9999-12-31 23:59:59.999999', '1970-01-01 00:00:01', '838:59:59.999999', 2155, '', '',"
      " X'', X'', X'20', X'20', X'', X'FF', '', ' ', '  ', ' \\t ', 'a', '', '[]', '0.0.0.0', '::',"
      " '00000000-0000-0000-0000-000000000000', ST_GeomFromText('LINESTRING(0 0,1 1)'),"
      " POINT(0, 0), 0, ''),"
      " (4, 127, 32767, 8388607, 2147483647, 9223372036854775807, 0, 99999999999999999999.9999999999,"
      " 1e-10, 5e-324, b'1111111111', 0, '9999-12-31', '1000-01-01 00:00:00.000001', NULL,"
      " '00:00:00.000001', 0, 'ABC', 'MiXeD', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
      " NULL, NULL, '', 'null', NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      " (5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0.1, 123456789.12345679, NULL, NULL, NULL,"
      " NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
      " NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      " (6, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 1e-300, NULL, NULL, NULL, NULL, NULL,"
      " NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
      " NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE `order` (`select` INT, `Key` VARCHAR(3))"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO `order` VALUES (1, 'a'), (NULL, NULL)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE VIEW `Big Ones` AS SELECT id, vc FROM `AllTypes` WHERE id > 1"));

  const std::vector<std::string> statements = {
      "SELECT * FROM `AllTypes` ORDER BY id", "SELECT * FROM `order` ORDER BY `select`",
      "SELECT * FROM `Big Ones` ORDER BY id"};
  std::vector<Cells> before;
  for (const std::string& sql : statements) before.push_back(CellsOf(srv_->hMysql, sql));
  const Cells sums = CellsOf(srv_->hMysql, "CHECKSUM TABLE `AllTypes`, `order`");
  ASSERT_EQ(before[0].size(), 6u);
  ASSERT_EQ(before[2].size(), 5u);

  rt::Value tables = rt::ArrayOf("AllTypes", "order", "Big Ones");
  EXPECT_FALSE(srv_->Backup(tables, file_, true, true, 2));
  ASSERT_TRUE(log_.entries.empty()) << log_.entries[0].number << " "
                                    << log_.entries[0].extra.AsString();
  EXPECT_EQ(tables.at(1).AsString(), "AllTypes");
  // The creation line keeps its backticks, also those inside a COMMENT text.
  const Lines lines = FileLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("CREATE TABLE `AllTypes` (") &&
           line.find("`my col` varchar(5) DEFAULT NULL COMMENT 'a `tick`'") != std::string::npos &&
           line.ends_with("COMMENT='table `tick`'");
  }));
  ASSERT_TRUE(srv_->SqlQuery("DROP DATABASE " + db_));
  srv_->cDBName = "";
  EXPECT_TRUE(srv_->Restore(file_));
  ASSERT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_EQ(srv_->cDBName.AsString(), db_);
  for (std::size_t i = 0; i < statements.size(); ++i)
    EXPECT_EQ(CellsOf(srv_->hMysql, statements[i]), before[i]) << statements[i];
  EXPECT_EQ(CellsOf(srv_->hMysql, "CHECKSUM TABLE `AllTypes`, `order`"), sums);
  EXPECT_EQ(One("SELECT table_type FROM information_schema.tables WHERE table_schema = '" + db_ +
                "' AND table_name = 'Big Ones'"),
            "VIEW");
}

// A lost connection in the middle of a table: reported with its own number, the run answers
// as a failed one, and no file that looks complete is left (the earlier one stays).
TEST_P(BackupTest, ALostConnectionFailsTheRun) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE lc (n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO lc SELECT seq FROM seq_1_to_2000"));
  Write("earlier");
  srv_->lReConnect = true;
  TEST_FailClientCallAfter(ClientCall::kStreamFetch, 1500, 2013);
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("lc"), file_, true, true));
  TEST_ClearClientFaults();
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 2013);
  EXPECT_FALSE(log_.entries[0].internal);
  EXPECT_EQ(Bytes(), "earlier");
  EXPECT_EQ(FilesBeside(), 1u);
  // The server allowed a reconnect: the next run works (the embedded server's reconnect is
  // another matter).
  if (GetParam() != ServerKind::kRemote) return;
  log_.entries.clear();
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("lc"), file_, true, true));
  EXPECT_TRUE(log_.entries.empty());
  EXPECT_NE(Bytes().find(",(2000)\r\n"), std::string::npos);
}

// The connection killed by another client between two tables: the read of the second fails.
TEST_P(BackupTest, AKilledConnectionFailsTheRun) {
  if (GetParam() != ServerKind::kRemote) GTEST_SKIP() << "the embedded connection cannot be killed";
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE k1 (n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE k2 (n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO k1 VALUES (1)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO k2 VALUES (2)"));
  const std::string id = One("SELECT CONNECTION_ID()");
  rt::Ref<TTalvernSrv> killer = Connect("killer");
  const rt::Value kill = rt::NewBlock([&](rt::Args args) -> rt::Value {
    if (rt::Arg(args, 0).AsInt() == 2 && rt::Arg(args, 3).AsInt() == 2)
      killer->SqlQuery("KILL " + id);
    return rt::Value();
  });
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("k1", "k2"), file_, false, false, rt::Value(),
                            rt::Value(), rt::Value(), nullptr, kill));
  killer->End();
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_TRUE(log_.entries[0].number == 2013 || log_.entries[0].number == 2006)
      << log_.entries[0].number;
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_EQ(FilesBeside(), 0u);
}

// A table that is not there fails the run with the server's error, and leaves no file.
TEST_P(BackupTest, AMissingTableFailsTheRun) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE here (n INT)"));
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("here", "nosuch"), file_, true));
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 1146);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

// No data line passes the server's packet limit: a batch too big for one line goes on in
// another, and the restore takes every row.
TEST_P(BackupTest, DataLinesFitTheServersPacket) {
  const std::int64_t packet = std::stoll(One("SELECT @@max_allowed_packet"));
  const std::int64_t row = packet / 3;
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE wide (n INT, txt LONGTEXT)"));
  for (int n = 1; n <= 5; ++n)
    ASSERT_TRUE(srv_->SqlQuery("INSERT INTO wide VALUES (" + std::to_string(n) + ", REPEAT('" +
                               std::string(1, static_cast<char>('a' + n)) + "', " +
                               std::to_string(row) + "))"));
  const Cells sums = CellsOf(srv_->hMysql, "CHECKSUM TABLE wide");
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("wide"), file_, true));
  std::size_t data_lines = 0;
  for (const std::string& line : FileLines()) {
    if (!line.starts_with("INSERT INTO")) continue;
    ++data_lines;
    EXPECT_LT(static_cast<std::int64_t>(line.size()), packet);
  }
  EXPECT_GE(data_lines, 2u);
  ASSERT_TRUE(srv_->SqlQuery("DROP TABLE wide"));
  EXPECT_TRUE(srv_->Restore(file_));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_EQ(CellsOf(srv_->hMysql, "CHECKSUM TABLE wide"), sums);
}

INSTANTIATE_TEST_SUITE_P(Servers, BackupTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
