// Restore against damaged and foreign files, on both servers: each case breaks one thing in a
// good backup (or brings a file that is none) and says what the run must answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "source/server/ttalvernsrv.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

// The n-th (1-based) data line of a backup begins at the returned offset.
std::size_t DataLine(const std::string& bytes, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = bytes.find("\r\nINSERT INTO", at + 1);
  return at + 2;
}

struct BadFile {
  const char* name;
  // The file's bytes, made from a good backup of the fixture's tables.
  std::function<std::string(const std::string& good, const std::string& cancelled)> make;
  int code;          // what is reported (0: nothing)
  bool result;       // what Restore answers
  const char* rows;  // rows of src afterwards
};

const BadFile kBadFiles[] = {
    {"Empty", [](auto&, auto&) { return std::string(); }, 9050, false, "501"},
    {"RandomBytes",
     [](auto&, auto&) {
       std::mt19937 random(11);
       std::string bytes(200 * 1024, '\0');
       for (char& c : bytes) c = static_cast<char>(random());
       return bytes;
     },
     9050, false, "501"},
    {"PlainText", [](auto&, auto&) { return std::string("Dear reader,\nno backup here.\n"); },
     9050, false, "501"},
    {"CutInADataLine",
     [](const std::string& good, auto&) { return good.substr(0, DataLine(good, 3) + 500); }, 9051,
     false, "501"},
    {"CutAfterALineEnd",
     [](const std::string& good, auto&) { return good.substr(0, DataLine(good, 4)); }, 9051,
     false, "501"},
    {"CancelledBackup", [](auto&, const std::string& cancelled) { return cancelled; }, 9051,
     false, "501"},
    {"DuplicateKeyInBatch3",
     [](const std::string& good, auto&) {
       std::string bytes = good;
       const std::size_t tuple = bytes.find("VALUES (201,", DataLine(good, 3));
       bytes.replace(tuple, 12, "VALUES (1,  ");
       return bytes;
     },
     1062, false, "401"},
    {"LineFeedsOnly",
     [](const std::string& good, auto&) {
       std::string bytes;
       for (char c : good)
         if (c != '\r') bytes += c;
       return bytes;
     },
     0, true, "501"},
    // The good file itself: one of its values holds the database phrase.
    {"DatabasePhraseInAValue", [](const std::string& good, auto&) { return good; }, 0, true,
     "501"},
};

class BadFileTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    file_ = (std::filesystem::temp_directory_path() / (ProcessUniqueName("restore") + ".sql"))
                .string();
    ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE src (id INT PRIMARY KEY, txt VARCHAR(60))"));
    ASSERT_TRUE(srv_->SqlQuery("INSERT INTO src SELECT seq, CONCAT('row ', seq) FROM seq_1_to_501"));
    ASSERT_TRUE(srv_->SqlQuery(
        "UPDATE src SET txt = 'CREATE DATABASE IF NOT EXISTS elsewhere' WHERE id = 7"));
    ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE other (n INT)"));
    ASSERT_TRUE(srv_->SqlQuery("INSERT INTO other VALUES (1)"));
    ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE outside (n INT)"));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
    ServerTest::TearDown();
  }
  std::string Bytes() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void Write(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }

  std::string file_;
};

class BadFiles : public BadFileTest {};

TEST_P(BadFiles, EachCase) {
  ASSERT_FALSE(srv_->Backup(rt::ArrayOf("src", "other"), file_, true, true, 100));
  const std::string good = Bytes();
  // A cancelled run keeps its file only where no earlier one stood.
  std::filesystem::remove(file_);
  rt::Value cancel = false;
  const rt::Value stop = rt::NewBlock([&cancel](rt::Args args) -> rt::Value {
    if (rt::Arg(args, 0).AsInt() == 4 && rt::Arg(args, 4).AsInt() == 200) cancel = true;
    return rt::Value();
  });
  ASSERT_TRUE(srv_->Backup(rt::ArrayOf("src", "other"), file_, true, true, 100, rt::Value(),
                           rt::Value(), &cancel, stop));
  const std::string cancelled = Bytes();
  ASSERT_TRUE(log_.entries.empty());

  for (const BadFile& bad : kBadFiles) {
    SCOPED_TRACE(bad.name);
    Write(bad.make(good, cancelled));
    EXPECT_EQ(srv_->Restore(file_), bad.result);
    if (bad.code == 0) {
      EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
    } else {
      EXPECT_EQ(log_.entries.size(), 1u);
      EXPECT_EQ(log_.entries.empty() ? 0 : log_.entries[0].number, bad.code);
    }
    log_.entries.clear();
    EXPECT_EQ(srv_->cDBName.AsString(), db_);
    EXPECT_EQ(One("SELECT DATABASE()"), db_);
    // No table left locked: a table outside the file's locks can be read.
    EXPECT_EQ(One("SELECT COUNT(*) FROM src"), bad.rows);
    EXPECT_EQ(One("SELECT COUNT(*) FROM outside"), "0");
    EXPECT_TRUE(log_.entries.empty());
    // Every case starts from the good tables again.
    if (std::string(bad.rows) != "501") {
      ASSERT_TRUE(srv_->SqlQuery("DELETE FROM src"));
      ASSERT_TRUE(srv_->SqlQuery(
          "INSERT INTO src SELECT seq, CONCAT('row ', seq) FROM seq_1_to_501"));
    }
    log_.entries.clear();
  }
}

// A failed line whose report throws (no bOnError): the run leaves, and its tables are unlocked.
TEST_P(BadFiles, TablesAreUnlockedWhenTheReportThrows) {
  ASSERT_FALSE(srv_->Backup(rt::ArrayOf("src"), file_, true, true, 100));
  std::string bytes = Bytes();
  bytes.replace(bytes.find("VALUES (201,"), 12, "VALUES (1,  ");
  Write(bytes);
  srv_->bOnError = rt::Value();
  EXPECT_THROW(srv_->Restore(file_), rt::Failure);
  srv_->bOnError = log_.Block();
  EXPECT_EQ(One("SELECT COUNT(*) FROM outside"), "0");
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
}

// Files written before identifiers were quoted and cells written from the server's text still
// restore: bare names, dates as eight digits, NULLs as zero values.
TEST_P(BadFiles, EarlierFormatStillRestores) {
  Write("-- CLASS TTalvern, for [x]Harbour\r\n" + std::string(33, '-') +
        "\r\n\r\n** Table: old\r\n\r\n\r\n** Create database **\r\nCREATE DATABASE IF NOT EXISTS " +
        db_ +
        "\r\n\r\n** BEGIN old\r\nDROP TABLE IF EXISTS old\r\nCREATE TABLE old (  id int(11) "
        "DEFAULT NULL,  d date DEFAULT NULL,  t varchar(10) DEFAULT NULL) ENGINE=MyISAM\r\n\r\n\r\n"
        "--\r\n-- Dumping data for table old\r\n--\r\n\r\n\r\nLOCK TABLES old WRITE;\r\n"
        "INSERT INTO old (id,d,t) VALUES (1,'20240229','It\\'s'),(2,0,'')\r\n\r\nUNLOCK TABLES"
        "\r\n\r\n** END old\r\n\r\n\r\n-- Dump completed on 12/21/26 10:00:00\r\n");
  EXPECT_TRUE(srv_->Restore(file_));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_EQ(Rows("SELECT id, d, t FROM old ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"1", "2024-02-29", "It's"},
                                                   {"2", "0000-00-00", ""}}));
}

INSTANTIATE_TEST_SUITE_P(Servers, BadFiles,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
