// Hostile texts, names and numbers through every writer of SQL text, read back from the server:
// Insert, Update, Save (and its row condition), BUILDINSERT, CLIPVALUE2SQL, the backup and its
// restore, and the SQL export replayed; in four SQL modes and two client character sets, on
// both servers. Each value comes back exactly or is refused with a report, and nothing else in
// the database changes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "source/common/settings.h"
#include "source/export/ttalvernexport.h"
#include "source/query/ttalvernqry.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

// The reader of a session: what the library must write for.
struct Session {
  const char* mode;
  const char* names;
};
const Session kSessions[] = {
    {"", "utf8mb4"},
    {"NO_BACKSLASH_ESCAPES", "utf8mb4"},
    {"ANSI_QUOTES", "utf8mb4"},
    {"NO_BACKSLASH_ESCAPES,ANSI_QUOTES", "utf8mb4"},
    {"", "gbk"},
    {"NO_BACKSLASH_ESCAPES", "gbk"},
    {"ANSI_QUOTES", "gbk"},
    {"NO_BACKSLASH_ESCAPES,ANSI_QUOTES", "gbk"},
};

struct Hostile {
  const char* id;
  std::string text;
};
const std::vector<Hostile>& HostileTexts() {
  static const std::vector<Hostile> texts = {
      {"quote", "it's"},
      {"lone backslash", "a\\"},
      {"backslash quote", "x\\'y"},
      {"NUL", std::string("a\0b", 3)},
      {"CR LF", "a\r\nb"},
      {"0xbf27", "\xbf' , n=96 #"},
      {"end marker", "** END t"},
      {"emoji", "\xf0\x9f\x98\x80"},
      {"invalid UTF-8", "\xc3\x28\xff"},
      {"path", "C:\\temp\\new"},  // a backslash and no quote: the backup's fast path
  };
  return texts;
}

bool IsAscii(const std::string& t) {
  for (unsigned char c : t)
    if (c >= 0x80) return false;
  return true;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A name as the test's own statements write it.
std::string Q(const std::string& name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

class SqlRoundTrip : public ServerTest {
 protected:
  void Enter(const Session& s) {
    ASSERT_TRUE(srv_->SqlQuery(std::string("SET NAMES ") + s.names));
    ASSERT_TRUE(srv_->SqlQuery(std::string("SET SESSION sql_mode = '") + s.mode + "'"));
  }
  void Leave() {
    ASSERT_TRUE(srv_->SqlQuery("SET NAMES utf8mb4"));
    ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = DEFAULT"));
  }
  std::string Where(const Session& s) const {
    return std::string("[") + s.mode + " / " + s.names + "]";
  }

  // The sentinel the issue's injection changed: a table t9 with a column secret, and its sum.
  void MakeSentinel() {
    ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t9 (id INT, secret VARCHAR(10), n INT)"));
    ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t9 VALUES (1, 'kept', 1), (2, 'kept too', 2)"));
  }
  std::string SentinelState() {
    std::string state;
    for (const auto& row : Rows("SELECT id, secret, n FROM t9 ORDER BY id"))
      state += row[0] + "|" + row[1] + "|" + row[2] + ";";
    for (const auto& row : Rows("SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS "
                                "WHERE TABLE_SCHEMA = DATABASE() ORDER BY 1, 2"))
      state += row[0] + "." + row[1] + ";";
    return state;
  }
  // Databases a stray statement could have made or dropped: one named after a hostile name
  // or a piece of one, and the test's own, which must be there. (Other test programs make
  // databases of their own on the shared remote server meanwhile.)
  std::vector<std::string> Databases() {
    std::vector<std::string> names;
    for (const auto& row : Rows("SHOW DATABASES")) {
      const std::string& n = row[0];
      for (const char* piece : {"order", "desc", "my col", "a`b", "it's", "a.b", "t9", "secret",
                                "aud", "*", "-", "old"})
        if (n.find(piece) != std::string::npos) names.push_back(n);
      if (n == db_) names.push_back(n);
    }
    return names;
  }

  // The errors reported since the last call, as "number extra".
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    for (const auto& e : log_.entries)
      out.push_back(std::to_string(e.number) + " " +
                    (e.extra.IsString() ? e.extra.AsString() : std::string()));
    log_.entries.clear();
    return out;
  }

  std::string File(const std::string& stem) {
    const auto dir = std::filesystem::temp_directory_path() / ProcessUniqueName("sqlrt");
    std::filesystem::create_directories(dir);
    dirs_.push_back(dir);
    return (dir / stem).string();
  }
  void TearDown() override {
    ServerTest::TearDown();
    for (const auto& d : dirs_) std::filesystem::remove_all(d);
  }

  // A table backed up, dropped and restored.
  void BackupAndRestore(const std::string& table) {
    const std::string file = File("b.sql");
    (void)srv_->Backup(rt::ArrayOf(table), file, true, true);
    ASSERT_TRUE(srv_->SqlQuery("DROP TABLE " + Q(table)));
    EXPECT_TRUE(srv_->Restore(file));
  }

  // The SQL export of a table, replayed statement by statement (one a line) into its place.
  void ExportAndReplay(const std::string& table) {
    const std::string file = File("e.sql");
    auto q = TTalvernQry::Create()->New("SELECT * FROM " + Q(table), rt::Value(srv_));
    auto e = TTalvernExport::Create()->New(6, rt::Value(q), file);
    e->Start();
    q->End();
    std::ifstream in(file, std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)), {});
    std::size_t at = 0;
    int statements = 0;
    while (at < script.size()) {
      std::size_t end = script.find("\r\n", at);
      if (end == std::string::npos) end = script.size();
      std::string line = script.substr(at, end - at);
      at = end + 2;
      if (line.empty() || line.rfind("--", 0) == 0) continue;
      if (line.back() == ';') line.pop_back();
      EXPECT_TRUE(srv_->SqlQuery(line)) << line;
      ++statements;
    }
    EXPECT_GE(statements, 3) << script;
  }

  std::vector<std::filesystem::path> dirs_;
};

// ---- texts ----------------------------------------------------------------------------------

// The writers of values: each puts two values into columns `one` and `two` of row `id` of
// table x, which has a column n besides. Update, Save and CLIPVALUE2SQL change a row made with
// `placeholder` (the values of one and two); Save changes it twice, the second time only n, so
// that its row condition holds the values just written.
struct Writer {
  const char* name;
  std::function<bool(TTalvernSrv&, int id, const rt::Value& a, const rt::Value& b)> write;
};
std::vector<Writer> Writers(std::string one, std::string two, std::string letter,
                            std::string placeholder) {
  auto make = [=](TTalvernSrv& srv, int id) {
    return srv.SqlQuery("INSERT INTO x (id, " + one + ", " + two + ") VALUES (" +
                        std::to_string(id) + ", " + placeholder + ")");
  };
  return {
      {"Insert",
       [=](TTalvernSrv& srv, int id, const rt::Value& a, const rt::Value& b) {
         return srv.Insert("x", rt::ArrayOf("id", one, two), rt::ArrayOf(id, a, b));
       }},
      {"Update",
       [=](TTalvernSrv& srv, int id, const rt::Value& a, const rt::Value& b) {
         return make(srv, id) &&
                srv.Update("x", rt::ArrayOf(one, two), rt::ArrayOf(a, b), "id = " + std::to_string(id));
       }},
      {"Save",
       [=](TTalvernSrv& srv, int id, const rt::Value& a, const rt::Value& b) {
         if (!make(srv, id)) return false;
         // No key: the row condition names every column.
         auto q = TTalvernQry::Create()->New("SELECT * FROM x WHERE id = " + std::to_string(id),
                                             rt::Value(rt::Ref<TTalvernSrv>(&srv)));
         q->FieldPut(one, a);
         q->FieldPut(two, b);
         bool ok = q->Save().AsBool();
         q->FieldPut("n", 7);
         ok = q->Save().AsBool() && ok;
         q->End();
         return ok;
       }},
      {"BUILDINSERT",
       [=](TTalvernSrv& srv, int id, const rt::Value& a, const rt::Value& b) {
         return srv.SqlQuery(BUILDINSERT("x", rt::ArrayOf("id", one, two), rt::ArrayOf(id, a, b)));
       }},
      {"CLIPVALUE2SQL",
       [=](TTalvernSrv& srv, int id, const rt::Value& a, const rt::Value& b) {
         return make(srv, id) &&
                srv.SqlQuery("UPDATE x SET " + one + " = " + CLIPVALUE2SQL(a, letter).AsString() +
                             ", " + two + " = " + CLIPVALUE2SQL(b, letter).AsString() +
                             " WHERE id = " + std::to_string(id));
       }},
  };
}

TEST_P(SqlRoundTrip, HostileTextsComeBackExactlyThroughEveryWriter) {
  MakeSentinel();
  const auto& texts = HostileTexts();
  const std::vector<Writer> writers = Writers("t", "b", "B", "'old', 'old'");
  const std::string sentinel = SentinelState();
  const std::vector<std::string> databases = Databases();
  for (const Session& s : kSessions) {
    Enter(s);
    ASSERT_TRUE(srv_->SqlQuery("CREATE OR REPLACE TABLE x (id INT, t TEXT CHARACTER SET utf8mb4, "
                               "b BLOB, n INT)"));
    // What each row should hold; the TEXT column takes the texts every writer's literal reads
    // alike in this character set (the library's texts are UTF-8; a gbk session reads them as
    // gbk bytes, so only ASCII means one thing to both).
    std::vector<std::string> expected_t, expected_b;
    std::vector<bool> refused;
    int id = 0;
    for (const Writer& w : writers) {
      for (const Hostile& h : texts) {
        ++id;
        const bool gbk = std::string(s.names) == "gbk";
        const bool not_utf8_text = h.id == std::string("invalid UTF-8") || h.id == std::string("0xbf27");
        const bool as_text = IsAscii(h.text) || (!gbk && !not_utf8_text);
        const rt::Value t = as_text ? rt::Value(h.text) : rt::Value("-");
        const bool written = w.write(*srv_, id, t, rt::Value(h.text));
        const std::vector<std::string> reports = Reports();
        // Bytes that are no gbk text, written for a gbk connection as gbk (_gbk X'...'), are
        // refused by the server (1300), which is said; anything else is written.
        const bool may_refuse = gbk && not_utf8_text;
        if (!written && may_refuse) {
          EXPECT_FALSE(reports.empty()) << Where(s) << " " << w.name;
          for (const std::string& r : reports) EXPECT_EQ(r, "1300 ") << Where(s) << " " << w.name;
          ASSERT_TRUE(srv_->SqlQuery("DELETE FROM x WHERE id = " + std::to_string(id)));
        } else {
          EXPECT_TRUE(written) << Where(s) << " " << w.name << " " << h.id;
          EXPECT_EQ(reports, std::vector<std::string>{}) << Where(s) << " " << w.name << " " << h.id;
        }
        refused.push_back(!written);
        expected_t.push_back(as_text ? h.text : "-");
        expected_b.push_back(Hex(h.text));
      }
    }
    auto check = [&](const char* after) {
      const auto rows = Rows("SELECT id, t, HEX(b) FROM x ORDER BY id");
      std::size_t r = 0;
      for (std::size_t i = 0; i < expected_t.size(); ++i) {
        if (refused[i]) continue;
        const Writer& w = writers[i / texts.size()];
        const Hostile& h = texts[i % texts.size()];
        const std::string what = Where(s) + " " + after + ": " + w.name + " " + h.id;
        ASSERT_LT(r, rows.size()) << what;
        EXPECT_EQ(rows[r][0], std::to_string(i + 1)) << what;
        EXPECT_EQ(Hex(rows[r][1]), Hex(expected_t[i])) << what << " (TEXT)";
        EXPECT_EQ(rows[r][2], expected_b[i]) << what << " (BLOB)";
        ++r;
      }
      EXPECT_EQ(r, rows.size()) << Where(s) << " " << after;
    };
    check("written");
    BackupAndRestore("x");
    EXPECT_EQ(Reports(), std::vector<std::string>{}) << Where(s) << " backup";
    check("backup and restore");
    ExportAndReplay("x");
    Enter(s);  // the script says SET NAMES utf8mb4
    EXPECT_EQ(Reports(), std::vector<std::string>{}) << Where(s) << " export";
    check("SQL export replayed");
    EXPECT_EQ(SentinelState().substr(0, sentinel.find("t9.id")),
              sentinel.substr(0, sentinel.find("t9.id")))
        << Where(s);
    Leave();
  }
  ASSERT_TRUE(srv_->SqlQuery("DROP TABLE x"));
  EXPECT_EQ(SentinelState(), sentinel);
  EXPECT_EQ(Databases(), databases);
}

// After the newest server object has ended, CLIPVALUE2SQL and BUILDINSERT have no connection to
// escape for. Their literal must stay one value whatever the session reads: '\xbf\'' was
// '\xbf' and the end of the literal under gbk, sjis and big5, and '\'' the end under
// NO_BACKSLASH_ESCAPES, so ", n=96 #" changed every row.
TEST_P(SqlRoundTrip, LiteralsWithoutAConnectionNeverInject) {
  const std::string sneaky = "\xbf' , n=96 #";
  {
    rt::Ref<TTalvernSrv> newest =
        GetParam() == ServerKind::kRemote
            ? Connect()
            : TTalvernSrv::Create()->Embedded(rt::Value(), EmbeddedOptions(EmbeddedDataDir()),
                                              rt::ArrayOf("talvern_test_SERVER"), log_.Block());
    newest->End();
  }
  struct Reader {
    const char* names;
    const char* mode;
  };
  for (const Reader r : {Reader{"gbk", ""}, Reader{"sjis", ""}, Reader{"big5", ""},
                         Reader{"utf8mb4", "NO_BACKSLASH_ESCAPES"}}) {
    SCOPED_TRACE(std::string(r.names) + " " + r.mode);
    ASSERT_TRUE(srv_->SqlQuery(std::string("SET NAMES ") + r.names));
    ASSERT_TRUE(srv_->SqlQuery(std::string("SET SESSION sql_mode = '") + r.mode + "'"));
    ASSERT_TRUE(srv_->SqlQuery("CREATE OR REPLACE TABLE v (id INT, c BLOB, n INT)"));
    ASSERT_TRUE(srv_->SqlQuery("INSERT INTO v VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)"));
    EXPECT_TRUE(srv_->SqlQuery("UPDATE v SET c = " + CLIPVALUE2SQL(sneaky, "B").AsString() +
                               " WHERE id = 1"));
    EXPECT_TRUE(srv_->SqlQuery(
        BUILDINSERT("v", rt::ArrayOf("id", "c", "n"), rt::ArrayOf(4, sneaky, 4))));
    const std::vector<std::vector<std::string>> want = {
        {"1", Hex(sneaky), "1"}, {"2", "62", "2"}, {"3", "63", "3"}, {"4", Hex(sneaky), "4"}};
    EXPECT_EQ(Rows("SELECT id, HEX(c), n FROM v ORDER BY id"), want);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
  }
  Leave();
}

// ---- numbers --------------------------------------------------------------------------------

// A double as the server printed it, read back bit for bit.
bool SameDouble(const std::string& text, double want) {
  char* end = nullptr;
  const double got = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && std::memcmp(&got, &want, sizeof got) == 0;
}

TEST_P(SqlRoundTrip, ExtremeNumbersComeBackExactly) {
  MakeSentinel();
  const double doubles[] = {1.0 / 3, 1e-10, 1e100, DBL_MAX, -DBL_MAX, -0.0, 5e-324};
  const rt::Value big = rt::Value::Decimal(rt::kMaxDecimalMantissa, 0, 38);  // 10^38-1
  const std::string big_text(38, '9');
  // Made as 1, so that every value is a change (0 over a NULL is none to Save).
  const std::vector<Writer> writers = Writers("d", "m", "N", "1, 1");
  const std::string sentinel = SentinelState();
  for (const Session& s : kSessions) {
    Enter(s);
    ASSERT_TRUE(srv_->SqlQuery("CREATE OR REPLACE TABLE x (id INT, d DOUBLE, m DECIMAL(38,0), "
                               "n INT)"));
    int id = 0;
    for (const Writer& w : writers)
      for (double d : doubles) {
        ++id;
        EXPECT_TRUE(w.write(*srv_, id, rt::Value(d), big)) << Where(s) << " " << w.name << " " << d;
        EXPECT_EQ(Reports(), std::vector<std::string>{}) << Where(s) << " " << w.name << " " << d;
        const auto warnings = Rows("SHOW WARNINGS");
        EXPECT_TRUE(warnings.empty()) << Where(s) << " " << w.name << " " << d << ": "
                                      << (warnings.empty() ? "" : warnings[0][2]);
      }
    auto check = [&](const char* after) {
      const auto rows = Rows("SELECT id, d, m FROM x ORDER BY id");
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(id)) << Where(s) << " " << after;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t n = sizeof doubles / sizeof doubles[0];
        const char* writer = writers[i / n].name;
        // The server keeps no negative zero: -0e0 is stored as 0.
        const double want = doubles[i % n] == 0 ? 0.0 : doubles[i % n];
        EXPECT_TRUE(SameDouble(rows[i][1], want))
            << Where(s) << " " << after << ": " << writer << " wrote " << doubles[i % n]
            << ", the server holds " << rows[i][1];
        EXPECT_EQ(rows[i][2], big_text) << Where(s) << " " << after << ": " << writer;
      }
    };
    check("written");
    BackupAndRestore("x");
    check("backup and restore");
    ExportAndReplay("x");
    Enter(s);
    check("SQL export replayed");
    EXPECT_EQ(Reports(), std::vector<std::string>{}) << Where(s);
    Leave();
  }
  ASSERT_TRUE(srv_->SqlQuery("DROP TABLE x"));
  EXPECT_EQ(SentinelState(), sentinel);
}

// ---- names ----------------------------------------------------------------------------------

const std::vector<std::string>& HostileNames() {
  static const std::vector<std::string> names = {
      "order", "desc", "my col", "a`b", "it's", "a.b", "t9 DROP COLUMN secret,", "aud_x"};
  return names;
}

// Tables and columns of hostile names, made, indexed, written, read, changed in engine,
// optimised, backed up, exported and dropped through the library; t9's secret stays.
TEST_P(SqlRoundTrip, HostileNamesNameThemselvesInEveryStatement) {
  // Names as given, capitals too (T_LOWERCASE would lower "DROP COLUMN" and name another
  // table on a server that tells letter case apart).
  const rt::Value on[] = {rt::Value(true)};
  T_SETCASESENSITIVE(on);
  MakeSentinel();
  const auto& names = HostileNames();
  const std::vector<std::string> databases = Databases();
  const std::string sentinel = SentinelState();
  // Each mode once, and each character set twice: the names are ASCII, so the character set
  // only changes the literals of the defaults.
  for (const Session& s : {kSessions[0], kSessions[1], kSessions[6], kSessions[7]}) {
    Enter(s);
    for (const std::string& table : names) {
      SCOPED_TRACE(Where(s) + " table " + table);
      rt::Value structure = rt::ArrayOf(rt::ArrayOf("id", "N", 9, 0, true, rt::Value()));
      for (const std::string& column : names)
        structure.mutable_items().push_back(rt::ArrayOf(column, "C", 40, 0, false, "d'f"));
      ASSERT_TRUE(srv_->CreateTable(table, structure, "id", names[0], {}, " ENGINE=MyISAM"))
          << srv_->ErrorTxt().AsString();
      for (const std::string& column : {names[0], names[3], names[6]})
        EXPECT_TRUE(srv_->CreateIndex("by " + column, table, rt::ArrayOf(column)));
      rt::Value columns = rt::ArrayOf("id"), values = rt::ArrayOf(1);
      for (const std::string& column : names) {
        columns.mutable_items().push_back(rt::Value(column));
        values.mutable_items().push_back(rt::Value("v " + column));
      }
      EXPECT_TRUE(srv_->Insert(table, columns, values));
      values = rt::ArrayOf(2);  // other values: the first name's column is a unique key
      for (const std::string& column : names) values.mutable_items().push_back(rt::Value("w " + column));
      EXPECT_TRUE(srv_->Insert(table, columns, values));
      EXPECT_TRUE(srv_->Update(table, rt::ArrayOf(names[1]), rt::ArrayOf("u"), "id = 2"));
      EXPECT_TRUE(srv_->Update(table, rt::ArrayOf("id"), rt::ArrayOf(rt::ArrayOf(10)), "id = 2"));
      {
        auto q = TTalvernQry::Create()->New("SELECT * FROM " + Q(table) + " ORDER BY id",
                                            rt::Value(srv_));
        EXPECT_EQ(q->LastRec(), 2);
        for (const std::string& column : names) q->FieldPut(column, "s " + column);
        EXPECT_TRUE(q->Save().AsBool());
        q->End();
      }
      EXPECT_EQ(srv_->GetRowsFromTable(table).AsInt(), 2);
      EXPECT_EQ(Reports(), std::vector<std::string>{});
      std::string want;
      for (const std::string& column : names) want += "|" + ("s " + column);
      std::string want12 = "|w " + names[0] + "|u";
      for (std::size_t i = 2; i < names.size(); ++i) want12 += "|w " + names[i];
      auto rows_of = [&] {
        std::string select = "SELECT CONCAT_WS('|', id";
        for (const std::string& column : names) select += ", " + Q(column);
        std::vector<std::string> out;
        for (const auto& row : Rows(select + ") FROM " + Q(table) + " ORDER BY id"))
          out.push_back(row[0]);
        return out;
      };
      const std::vector<std::string> rows = {"1" + want, "12" + want12};
      EXPECT_EQ(rows_of(), rows);
      BackupAndRestore(table);
      EXPECT_EQ(rows_of(), rows) << "after the backup";
      ExportAndReplay(table);
      Enter(s);
      EXPECT_EQ(rows_of(), rows) << "after the SQL export";
      EXPECT_EQ(Reports(), std::vector<std::string>{});
    }
    // Over the names the server lists: t9 DROP COLUMN secret, is one of them.
    srv_->ChangeEngineAll("Aria");
    srv_->Compact();
    EXPECT_EQ(Reports(), std::vector<std::string>{}) << Where(s);
    for (const std::string& table : names) EXPECT_TRUE(srv_->DeleteTables(table)) << table;
    EXPECT_EQ(SentinelState(), sentinel) << Where(s);
    Leave();
  }
  EXPECT_EQ(Databases(), databases);
}

INSTANTIATE_TEST_SUITE_P(Servers, SqlRoundTrip,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
