// Backups that mean the same to every session: written in one session and restored in another
// of a different SQL mode, time zone or character set, in place and into a fresh database;
// with triggers, foreign keys and views on views; and files that are no backup refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "source/server/ttalvernsrv.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

class BackupSessionTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    file_ = (std::filesystem::temp_directory_path() / (ProcessUniqueName("session") + ".sql"))
                .string();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    if (srv_ && srv_->hMysql.AsInt() != 0) srv_->SqlQuery("DROP DATABASE IF EXISTS " + db_ + "_2");
    ServerTest::TearDown();
  }
  bool Remote() const { return GetParam() == ServerKind::kRemote; }

  // Every row of a table, its cells joined, in key order.
  std::vector<std::string> Table(const std::string& sql) {
    std::vector<std::string> out;
    for (auto& row : Rows(sql)) {
      std::string joined;
      for (auto& cell : row) joined += cell + "|";
      out.push_back(joined);
    }
    return out;
  }
  std::string Bytes() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The session's own settings, which neither run may leave changed.
  std::string Session() { return One("SELECT CONCAT_WS('/', @@SESSION.SQL_MODE, @@SESSION.TIME_ZONE, @@SESSION.FOREIGN_KEY_CHECKS, @@SESSION.CHARACTER_SET_CLIENT)"); }

  std::string file_;
};

struct SessionCase {
  const char* name;
  const char* backup_session;   // run before Backup
  const char* restore_session;  // run before Restore
};

// Each case: the values of a table backed up under one session, restored in place (the table
// dropped) under another; every cell comes back, and both sessions keep their settings.
TEST_P(BackupSessionTest, ValuesComeBackWhateverTheRestoringSession) {
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE s (id INT AUTO_INCREMENT PRIMARY KEY, path VARCHAR(40), l1 VARCHAR(20) "
      "CHARACTER SET latin1, ts TIMESTAMP NULL, d DATE, blob1 BLOB, note VARCHAR(30))"));
  ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO'"));
  ASSERT_TRUE(srv_->SqlQuery(
      "INSERT INTO s VALUES (0, 'C:\\\\temp\\\\new', CONCAT('a', CHAR(13), CHAR(10), 'b'), "
      "'2024-06-01 12:00:00', '0000-00-00', X'00FF5C27', '** END s'),"
      " (500, 'x\\\\', 'caf\\xC3\\xA9', '1999-12-31 23:59:59', '2050-06-01', '', '** BEGIN s')"));
  ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = DEFAULT"));
  const std::string query =
      "SELECT id, path, HEX(l1), UNIX_TIMESTAMP(ts), d, HEX(blob1), note FROM s ORDER BY id";
  const std::vector<std::string> before = Table(query);
  ASSERT_EQ(before.size(), 2u);

  const SessionCase cases[] = {
      {"BackslashesOffThenOn", "SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'",
       "SET SESSION sql_mode=DEFAULT"},
      {"BackslashesOnThenOff", "SET SESSION sql_mode=DEFAULT",
       "SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'"},
      {"BackslashesOffBoth", "SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'",
       "SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'"},
      {"OtherTimeZone", "SET SESSION time_zone='-03:00'", "SET SESSION time_zone='+05:00'"},
      {"Traditional", "SET SESSION sql_mode=DEFAULT", "SET SESSION sql_mode='TRADITIONAL'"},
      {"AnsiQuotesAndGbk", "SET SESSION sql_mode='ANSI_QUOTES'", "SET NAMES gbk"},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(srv_->SqlQuery(c.backup_session));
    const std::string backup_session = Session();
    EXPECT_FALSE(srv_->Backup(rt::ArrayOf("s"), file_, true, true));
    EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
    EXPECT_EQ(Session(), backup_session);
    ASSERT_TRUE(srv_->SqlQuery("SET NAMES utf8mb4"));
    ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode=DEFAULT, time_zone=DEFAULT"));
    ASSERT_TRUE(srv_->SqlQuery("DROP TABLE s"));
    ASSERT_TRUE(srv_->SqlQuery(c.restore_session));
    const std::string restore_session = Session();
    EXPECT_TRUE(srv_->Restore(file_));
    EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
    log_.entries.clear();
    EXPECT_EQ(Session(), restore_session);
    ASSERT_TRUE(srv_->SqlQuery("SET NAMES utf8mb4"));
    ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode=DEFAULT, time_zone=DEFAULT"));
    EXPECT_EQ(Table(query), before);
    // The counter goes on where it stood, not past a 0 taken for a new value.
    EXPECT_EQ(One("SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                  "DATABASE() AND TABLE_NAME = 's'"),
              "501");
  }
}

// A table's trigger, views on views listed before what they read, and (on InnoDB) tables with
// a foreign key listed child first: restored in place and into a fresh database.
TEST_P(BackupSessionTest, TriggersViewsAndForeignKeysRestoreInAnyListOrder) {
  const std::string engine = Remote() ? "InnoDB" : "MyISAM";
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=" + engine));
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TABLE child (id INT PRIMARY KEY, p INT, FOREIGN KEY (p) REFERENCES parent (id)) "
      "ENGINE=" + engine));
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE audit (n INT)"));
  ASSERT_TRUE(srv_->SqlQuery(
      "CREATE TRIGGER child_ins AFTER INSERT ON child FOR EACH ROW\nBEGIN\n  -- count it\n"
      "  INSERT INTO audit VALUES (NEW.id);\nEND"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO parent VALUES (1), (2)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO child VALUES (10, 1), (20, 2)"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE VIEW v1 AS SELECT id, p FROM child"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE VIEW v2 AS SELECT id FROM v1 WHERE p = 2"));
  const std::string audit_before = One("SELECT COUNT(*) FROM audit");

  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("v2", "v1", "child", "parent", "audit"), file_, true,
                            true));
  ASSERT_TRUE(log_.entries.empty()) << log_.entries[0].number;

  // In place: every table and view rebuilt; the rows loaded did not fire the trigger.
  EXPECT_TRUE(srv_->Restore(file_));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  log_.entries.clear();
  EXPECT_EQ(One("SELECT COUNT(*) FROM audit"), audit_before);
  EXPECT_EQ(One("SELECT GROUP_CONCAT(id) FROM v2"), "20");
  EXPECT_EQ(One("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "
                "TRIGGER_SCHEMA = DATABASE()"),
            "1");
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO child VALUES (30, 1)"));
  EXPECT_EQ(One("SELECT COUNT(*) FROM audit WHERE n = 30"), "1");
  if (Remote()) {
    EXPECT_FALSE(srv_->SqlQuery("INSERT INTO child VALUES (40, 9)"));  // the key holds again
    EXPECT_EQ(log_.entries.size(), 1u);
    log_.entries.clear();
  }

  // Into a fresh database: the file's database line names the backup's; a copy of the file
  // with the other name restores everything there.
  std::string bytes = Bytes();
  const std::string from = "CREATE DATABASE IF NOT EXISTS `" + db_ + "`";
  const std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, from.size(), "CREATE DATABASE IF NOT EXISTS `" + db_ + "_2`");
  std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_TRUE(srv_->Restore(file_));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_EQ(One("SELECT DATABASE()"), db_ + "_2");
  EXPECT_EQ(One("SELECT GROUP_CONCAT(id ORDER BY id) FROM child"), "10,20");
  EXPECT_EQ(One("SELECT GROUP_CONCAT(id) FROM v2"), "20");
  EXPECT_EQ(One("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "
                "TRIGGER_SCHEMA = DATABASE()"),
            "1");
  ASSERT_TRUE(srv_->SqlQuery("USE " + db_));
}

// A file is a backup only with its table list and markers: other files run nothing. A caller's
// header is never run, whatever it holds; markers count only at the start of a line.
TEST_P(BackupSessionTest, OnlyBackupsRunAndHeadersNever) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE keepme (n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO keepme VALUES (1)"));
  const std::string dump =
      "-- MariaDB dump 10.19\n/*!40101 SET NAMES utf8mb4 */;\nDROP TABLE IF EXISTS `keepme`;\n"
      "CREATE TABLE `keepme` (\n  `n` int(11)\n);\nINSERT INTO `keepme` VALUES (2);\n";
  for (const std::string& foreign : {dump, std::string("INSERT INTO keepme VALUES (3);\n")}) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << foreign;
    EXPECT_FALSE(srv_->Restore(file_));
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_EQ(log_.entries[0].number, 9050);
    log_.entries.clear();
    EXPECT_EQ(One("SELECT GROUP_CONCAT(n) FROM keepme"), "1");
  }

  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("keepme"), file_, false, true, rt::Value(),
                            "-- INSERT INTO keepme VALUES (9) was our first statement\r\n"));
  ASSERT_TRUE(srv_->SqlQuery("DELETE FROM keepme"));
  EXPECT_TRUE(srv_->Restore(file_));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_EQ(One("SELECT GROUP_CONCAT(n) FROM keepme"), "1");
}

// A line longer than the server takes is refused before anything runs, and never read whole:
// /dev/zero is one endless line.
TEST_P(BackupSessionTest, EndlessLinesAreRefusedWithTheirNumber) {
  EXPECT_FALSE(srv_->Restore("/dev/zero"));
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 9052);
  EXPECT_NE(log_.entries[0].extra.AsString().find("line 1 of /dev/zero"), std::string::npos)
      << log_.entries[0].extra.AsString();
}

// A large blob goes as an escaped string (not hex, twice its size) and comes back; a row that
// cannot fit in any statement the server takes is reported by Backup, naming table and row.
TEST_P(BackupSessionTest, LargeRowsFitOrAreReportedByTheBackup) {
  const std::int64_t packet = std::stoll(One("SELECT @@max_allowed_packet"));
  const std::int64_t size = packet * 9 / 16;  // 9 MB under the default 16 MB
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE big (id INT PRIMARY KEY, b LONGBLOB)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO big VALUES (1, REPEAT('ab', " +
                             std::to_string(size / 2) + "))"));
  const std::string sum = One("SELECT MD5(b) FROM big");
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("big"), file_, true, true));
  ASSERT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_TRUE(srv_->Restore(file_));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_EQ(One("SELECT MD5(b) FROM big"), sum);

  // Bytes that all need escaping double in size: past the packet.
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO big VALUES (2, REPEAT(CHAR(0), " +
                             std::to_string(size) + "))"));
  std::ofstream(file_, std::ios::binary | std::ios::trunc) << "earlier";
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("big"), file_, true, true));
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 9053);
  EXPECT_NE(log_.entries[0].extra.AsString().find("table big, row 2"), std::string::npos)
      << log_.entries[0].extra.AsString();
  EXPECT_EQ(Bytes(), "earlier");
}

// With a snapshot, the tables are read as of one moment: a transfer between two tables made
// while the backup runs (between the two tables' reads) is in neither or both.
TEST_P(BackupSessionTest, ASnapshotReadsEveryTableAsOfOneMoment) {
  if (!Remote()) GTEST_SKIP() << "a consistent snapshot needs InnoDB, which the embedded tests skip";
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE acc_a (id INT PRIMARY KEY, amount INT) ENGINE=InnoDB"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE acc_b (id INT PRIMARY KEY, amount INT) ENGINE=InnoDB"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO acc_a VALUES (1, 100)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO acc_b VALUES (1, 100)"));
  rt::Ref<TTalvernSrv> writer = Connect();
  ASSERT_TRUE(writer->SqlQuery("USE " + db_));
  // Moves 10 from acc_a to acc_b as the backup begins acc_b, after it has read acc_a.
  const rt::Value move = rt::NewBlock([&](rt::Args args) -> rt::Value {
    if (rt::Arg(args, 0).AsInt() == 2 && rt::Arg(args, 1).AsString() == "acc_b") {
      EXPECT_TRUE(writer->MultiQuery(rt::ArrayOf("UPDATE acc_a SET amount = amount - 10",
                                                 "UPDATE acc_b SET amount = amount + 10"),
                                     true));
    }
    return rt::Value();
  });
  for (const bool snapshot : {true, false}) {
    SCOPED_TRACE(snapshot);
    rt::Value cancel = false;
    EXPECT_FALSE(srv_->Backup(rt::ArrayOf("acc_a", "acc_b"), file_, true, true, rt::Value(),
                              rt::Value(), rt::Value(), &cancel, move, snapshot));
    ASSERT_TRUE(log_.entries.empty()) << log_.entries[0].number;
    EXPECT_TRUE(srv_->Restore(file_));
    const std::string total =
        One("SELECT (SELECT SUM(amount) FROM acc_a) + (SELECT SUM(amount) FROM acc_b)");
    // Without it the transfer is half in the file: the run is the fault this shows.
    EXPECT_EQ(total == "200", snapshot) << total;
    ASSERT_TRUE(srv_->SqlQuery("UPDATE acc_a SET amount = 100"));
    ASSERT_TRUE(srv_->SqlQuery("UPDATE acc_b SET amount = 100"));
  }
  // Inside the application's transaction the snapshot would commit it: refused.
  ASSERT_TRUE(srv_->BeginTransaction());
  EXPECT_FALSE(srv_->Backup(rt::ArrayOf("acc_a"), file_, true, true, rt::Value(), rt::Value(),
                            rt::Value(), nullptr, rt::Value(), true));
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].number, 9054);
  srv_->RollBack();
  writer->End();
}

INSTANTIATE_TEST_SUITE_P(Servers, BackupSessionTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
