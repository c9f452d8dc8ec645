// Schema and catalogue operations of the server object against both servers: the statements
// sent (through bDebug) and what the server made of them (SHOW CREATE TABLE, listings).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/registry.h"
#include "source/common/settings.h"
#include "source/query/ttalvernqry.h"
#include "source/server/internal/schema.h"
#include "source/server/ttalvernsrv.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

class SchemaTest : public ServerTest {
 protected:
  // The statements that reach SqlQuery from now on.
  std::vector<std::string>& Trace() {
    srv_->bDebug = rt::NewBlock([this](rt::Args args) -> rt::Value {
      sent_.push_back(rt::Arg(args, 0).AsString());
      return rt::Value();
    });
    return sent_;
  }

  std::string LastSent() const { return sent_.empty() ? "<nothing>" : sent_.back(); }

  // The error numbers (and internal flags) that reached bOnError since the last call.
  std::vector<std::pair<std::int64_t, bool>> TakeErrors() {
    std::vector<std::pair<std::int64_t, bool>> out;
    for (const auto& e : log_.entries) out.emplace_back(e.number, e.internal);
    log_.entries.clear();
    return out;
  }

  std::vector<std::string> sent_;
};

using Errors = std::vector<std::pair<std::int64_t, bool>>;

rt::Value Row(const char* name, const char* letter, int length, int decimals,
              const rt::Value& not_null = {}, const rt::Value& def = {}) {
  return rt::ArrayOf(name, letter, length, decimals, not_null, def);
}

// ---- CreateTable ------------------------------------------------------------------------------

struct ColumnCase {
  const char* id;
  rt::Value row;
  const char* autoinc;     // auto-increment (and primary key) name, "" for none
  std::string definition;  // as sent
  const char* server;      // in the server's own SHOW CREATE TABLE line
};

TEST_P(SchemaTest, ColumnDefinitionsAsSentAndAsTheServerMadeThem) {
  const std::vector<ColumnCase> cases = {
      {"1.1 autoinc", Row("id", "N", 10, 0, true), "id", "id int(10) NOT NULL  auto_increment",
       "id int(10) NOT NULL AUTO_INCREMENT"},
      {"1.2 autoinc with decimals", Row("id", "N", 10, 2), "id", "id decimal(10,2) NOT NULL ",
       "id decimal(10,2) NOT NULL"},
      {"1.3 autoinc above 18", Row("id", "N", 19, 0), "id", "id decimal(19,0) NOT NULL ",
       "id decimal(19,0) NOT NULL"},
      {"2.1 len 4", Row("n", "N", 4, 0), "", "n smallint(4)", "n smallint(4) DEFAULT NULL"},
      {"2.2 len 5", Row("n", "N", 5, 0), "", "n mediumint(5)", "n mediumint(5) DEFAULT NULL"},
      {"2.3 len 6", Row("n", "N", 6, 0), "", "n mediumint(6)", "n mediumint(6)"},
      {"2.4 len 7", Row("n", "N", 7, 0), "", "n int(7)", "n int(7)"},
      {"2.5 len 9", Row("n", "N", 9, 0), "", "n int(9)", "n int(9)"},
      {"2.6 len 10", Row("n", "N", 10, 0), "", "n bigint(10)", "n bigint(10)"},
      {"2.7 len 18", Row("n", "N", 18, 0), "", "n bigint(18)", "n bigint(18)"},
      {"2.8 len 19", Row("n", "N", 19, 0), "", "n decimal(19,0)", "n decimal(19,0)"},
      {"2.9 decimals", Row("n", "N", 10, 2), "", "n decimal(10,2)", "n decimal(10,2)"},
      {"2.10 numeric default 0", Row("n", "N", 5, 0, {}, 0), "", "n mediumint(5) DEFAULT 0",
       "n mediumint(5) DEFAULT 0"},
      {"3.1 char not null, quote", Row("c", "C", 20, 0, true, "it's"), "",
       "c char(20) NOT NULL  DEFAULT 'it\\'s'", "c char(20) NOT NULL DEFAULT 'it''s'"},
      {"3.2 empty char default", Row("c", "C", 5, 0, false, ""), "", "c char(5) DEFAULT NULL",
       "c char(5) DEFAULT NULL"},
      {"3.3 other letter", Row("x", "X", 3, 0), "", "x char(3)", "x char(3)"},
      {"4.1 memo keeps no default", Row("m", "M", 10, 0, {}, "x"), "", "m text", "m text"},
      {"5.1 logical", Row("l", "L", 1, 0, {}, true), "", "l tinyint (1) DEFAULT 1",
       "l tinyint(1) DEFAULT 1"},
      {"5.2 date", Row("d", "D", 8, 0, {}, rt::Date::FromYmd(2010, 9, 22)), "",
       "d date  DEFAULT '2010-09-22'", "d date DEFAULT '2010-09-22'"},
      {"5.3 blob", Row("b", "B", 0, 0), "", "b mediumblob ", "b mediumblob"},
      {"5.4 I", Row("i", "I", 0, 0, true), "", "i mediumint  NOT NULL ", "i mediumint(9) NOT NULL"},
      {"5.5 timestamp", Row("t", "T", 6, 0, true), "", "t timestamp(6) NOT NULL ",
       "t timestamp(6) NOT NULL"},
  };
  auto& sent = Trace();
  int n = 0;
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string table = "c" + std::to_string(++n);
    const std::string key = c.autoinc;
    ASSERT_TRUE(srv_->CreateTable(table, rt::ArrayOf(c.row), key.empty() ? rt::Value() : c.autoinc,
                                  rt::Value(), key.empty() ? rt::Value() : c.autoinc));
    const std::string keys = key.empty() ? "" : ", PRIMARY KEY (`" + key + "`)";
    const std::string definition(c.definition);
    const std::size_t blank = definition.find(' ');
    EXPECT_EQ(sent.back(), "CREATE TABLE  IF NOT EXISTS `" + table + "` (`" +
                               definition.substr(0, blank) + "`" + definition.substr(blank) +
                               keys + ");");
    // Read without the backticks the server puts around every name.
    std::string made = srv_->CreateInfo(table).AsString();
    std::erase(made, '`');
    EXPECT_NE(made.find(c.server), std::string::npos) << made;
  }
  EXPECT_TRUE(log_.entries.empty());
}

TEST_P(SchemaTest, KeysExtraTextAndTheHead) {
  auto& sent = Trace();
  const rt::Value rows =
      rt::ArrayOf(Row("ID", "N", 9, 0, {}), Row("code", "C", 8, 0, true), Row("name", "C", 30, 0));
  // A key name in capitals meets the lower-case column name; the extra text is normalised.
  ASSERT_TRUE(srv_->CreateTable(" Items ", rows, "Id", "CODE", "id", " ENGINE=MyISAM ", false));
  EXPECT_EQ(sent.back(),
            "CREATE TABLE `items` (`ID` int(9) NOT NULL  auto_increment,`code` char(8) NOT NULL ,"
            "`name` char(30), PRIMARY KEY (`id`), UNIQUE `code` (`code`))engine=myisam;");
  const std::string info = srv_->CreateInfo("items").AsString();
  // On one line, the names between the server's backticks (a reserved or spaced name would
  // break the statement without them).
  EXPECT_NE(info.find("PRIMARY KEY (`ID`)"), std::string::npos) << info;
  EXPECT_NE(info.find("UNIQUE KEY `code` (`code`)"), std::string::npos) << info;
  EXPECT_EQ(info.find('\n'), std::string::npos);
  EXPECT_EQ(info.rfind("CREATE TABLE `items` (", 0), 0u) << info;

  // A composite key needs verification off: no single column has the name "code, name".
  ASSERT_TRUE(srv_->CreateTable("pairs", rows, "code, name", {}, {}, {}, true, false));
  EXPECT_NE(sent.back().find(" PRIMARY KEY (`code`,`name`))"), std::string::npos) << sent.back();

  // No rows: the head, a blank and the extra text (a LIKE clause), without key clauses.
  ASSERT_TRUE(srv_->CreateTable("copy", rt::NewArray(), "id", {}, {}, "LIKE Items"));
  EXPECT_EQ(sent.back(), "CREATE TABLE  IF NOT EXISTS `copy` like items;");
  EXPECT_TRUE(srv_->TableExist("COPY"));
  EXPECT_TRUE(srv_->IsAutoIncrement("Id", "copy"));
  EXPECT_FALSE(srv_->IsAutoIncrement("code", "copy"));
  EXPECT_FALSE(srv_->IsAutoIncrement("nosuch", "copy"));
  EXPECT_TRUE(log_.entries.empty());
}

TEST_P(SchemaTest, VerificationRefusesBeforeAnythingIsSent) {
  struct Case {
    const char* id;
    rt::Value rows;
    const char *primary, *unique, *autoinc;
    std::int64_t code;
    bool internal;  // 9001 and 9002 are handed over as error numbers
  };
  const rt::Value four = rt::ArrayOf(rt::ArrayOf("a", "C", 5, 0));
  const std::vector<Case> cases = {
      {"four elements", four, "", "", "", 9001, false},
      {"length first", rt::ArrayOf(Row("a", "C", 5, 0), rt::ArrayOf("b", "C", 1, 0, "Y")), "", "",
       "", 9001, false},
      {"flag not logical", rt::ArrayOf(Row("a", "C", 5, 0, "Y")), "", "", "", 9002, false},
      {"no length", rt::ArrayOf(rt::ArrayOf("a", "C", rt::Value(), 0, rt::Value(), rt::Value())), "", "", "", 9001, false},
      {"length not a number", rt::ArrayOf(rt::ArrayOf("a", "N", "10", 0, rt::Value(), rt::Value())), "", "", "",
       9001, false},
      {"primary key", rt::ArrayOf(Row("a", "C", 5, 0)), "b", "", "", 9003, true},
      {"unique key", rt::ArrayOf(Row("a", "C", 5, 0)), "a", "b", "", 9004, true},
      {"auto-increment", rt::ArrayOf(Row("a", "N", 5, 0)), "a", "a", "b", 9005, true},
  };
  auto& sent = Trace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_FALSE(srv_->CreateTable("t", c.rows, c.primary, c.unique, c.autoinc));
    EXPECT_EQ(TakeErrors(), (Errors{{c.code, c.internal}}));
    EXPECT_TRUE(srv_->Failed());
  }
  EXPECT_TRUE(sent.empty()) << sent[0];
  EXPECT_EQ(VERIFYSTRUCTURE(rt::ArrayOf(Row("a", "C", 5, 0, false))).ValType(), 'U');

  // Without verification a short row's missing elements count as NIL, as in a DBF structure,
  // but a row without the length of its type cannot be written, and is refused all the same.
  ASSERT_TRUE(srv_->CreateTable("t", four, {}, {}, {}, {}, true, false));
  EXPECT_EQ(LastSent(), "CREATE TABLE  IF NOT EXISTS `t` (`a` char(5));");
  EXPECT_TRUE(log_.entries.empty());
  sent.clear();
  for (const rt::Value& rows : {rt::ArrayOf(rt::ArrayOf("b", "T")), rt::ArrayOf(rt::Value(5))}) {
    EXPECT_FALSE(srv_->CreateTable("u", rows, {}, {}, {}, {}, true, false));
    EXPECT_EQ(TakeErrors(), (Errors{{9001, false}}));
  }
  EXPECT_TRUE(sent.empty()) << sent[0];
  // A text column without length beside a date column that needs none, and NIL decimals.
  ASSERT_TRUE(srv_->CreateTable("w",
                                rt::ArrayOf(rt::ArrayOf("d", "D", rt::Value(), rt::Value(), rt::Value(), rt::Value()),
                                            rt::ArrayOf("n", "N", 20, rt::Value(), rt::Value(), rt::Value())),
                                {}, {}, {}, {}, true, false));
  EXPECT_EQ(LastSent(), "CREATE TABLE  IF NOT EXISTS `w` (`d` date ,`n` decimal(20,0));");
  EXPECT_TRUE(log_.entries.empty());
}

// A text default is escaped for the connection's mode: under NO_BACKSLASH_ESCAPES a backslash
// before the quote would end the literal and run the rest of the default as SQL.
TEST_P(SchemaTest, TextDefaultsEscapedForTheConnectionsMode) {
  ASSERT_TRUE(srv_->SqlQuery("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"));
  const std::string sneaky = "a\\', evil INT, z CHAR(1) DEFAULT 'b";
  ASSERT_TRUE(srv_->CreateTable("t", rt::ArrayOf(Row("c", "C", 60, 0, {}, sneaky),
                                                 Row("n", "N", 3, 0, {}, 1))));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t (n) VALUES (2)"));
  EXPECT_EQ(Rows("SELECT * FROM t"), (std::vector<std::vector<std::string>>{{sneaky, "2"}}));
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
}

TEST(SchemaHelpers, NotNullClause) {
  ResetModuleSettings();
  EXPECT_EQ(FNOTNULL(Row("a", "C", 1, 0, true), "", "").AsString(), " NOT NULL ");
  EXPECT_EQ(FNOTNULL(Row(" ID ", "N", 1, 0), "id", "").AsString(), " NOT NULL ");
  EXPECT_EQ(FNOTNULL(Row("Seq", "N", 1, 0, false), "id", "seq").AsString(), " NOT NULL ");
  EXPECT_EQ(FNOTNULL(Row("a", "C", 1, 0, "Y"), "ab", "").AsString(), "");
}

// ---- indexes ----------------------------------------------------------------------------------

TEST_P(SchemaTest, IndexesAddedAndDropped) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (id INT NOT NULL, name CHAR(9), code CHAR(4))"));
  auto& sent = Trace();
  ASSERT_TRUE(srv_->CreateIndex("ByName", "T", rt::ArrayOf(rt::ArrayOf("name", 2), "code"), 1));
  EXPECT_EQ(LastSent(), "ALTER TABLE `t` ADD UNIQUE `byname` (`name` DESC,`code`) ");
  ASSERT_TRUE(srv_->CreateIndex("bycode", "t", rt::ArrayOf("code"), {}, 1));
  EXPECT_EQ(LastSent(), "ALTER TABLE `t` ADD INDEX `bycode` (`code`) USING BTREE");
  ASSERT_TRUE(srv_->CreateIndex("pk", "t", rt::ArrayOf(rt::ArrayOf("id", 1)), 4));
  EXPECT_EQ(LastSent(), "ALTER TABLE `t` ADD PRIMARY KEY `pk` (`id` ASC) ");
  const std::string info = srv_->CreateInfo("t").AsString();
  EXPECT_NE(info.find("PRIMARY KEY (`id`)"), std::string::npos) << info;
  EXPECT_NE(info.find("UNIQUE KEY `byname` (`name` DESC,`code`)"), std::string::npos) << info;
  EXPECT_NE(info.find("KEY `bycode` (`code`) USING BTREE"), std::string::npos) << info;

  ASSERT_TRUE(srv_->DeleteIndex("byname", "T"));
  EXPECT_EQ(LastSent(), "DROP INDEX `byname` ON `t`");
  ASSERT_TRUE(srv_->DeleteIndex("pk", "t", true));
  EXPECT_EQ(LastSent(), "DROP INDEX `PRIMARY` ON `t`");
  const std::string after = srv_->CreateInfo("t").AsString();
  EXPECT_EQ(after.find("PRIMARY KEY"), std::string::npos) << after;
  EXPECT_EQ(after.find("byname"), std::string::npos) << after;
  EXPECT_TRUE(log_.entries.empty());

  // R-trees: a SPATIAL index, sent without a USING clause, whether asked as SPATIAL, as
  // RTREE, or both.
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE g (id INT, pt POINT NOT NULL, ln LINESTRING NOT NULL,"
                             " pg POLYGON NOT NULL) ENGINE=MyISAM"));
  ASSERT_TRUE(srv_->CreateIndex("bypt", "g", rt::ArrayOf("pt"), 3, 3));
  EXPECT_EQ(LastSent(), "ALTER TABLE `g` ADD SPATIAL `bypt` (`pt`) ");
  ASSERT_TRUE(srv_->CreateIndex("byln", "g", rt::ArrayOf("ln"), 0, 3));
  EXPECT_EQ(LastSent(), "ALTER TABLE `g` ADD SPATIAL `byln` (`ln`) ");
  ASSERT_TRUE(srv_->CreateIndex("bypg", "g", rt::ArrayOf("pg"), 3));
  EXPECT_EQ(LastSent(), "ALTER TABLE `g` ADD SPATIAL `bypg` (`pg`) ");
  const std::string spatial = srv_->CreateInfo("g").AsString();
  for (const char* index : {"SPATIAL KEY `bypt` (`pt`)", "SPATIAL KEY `byln` (`ln`)",
                            "SPATIAL KEY `bypg` (`pg`)"})
    EXPECT_NE(spatial.find(index), std::string::npos) << spatial;
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;

  // A number outside its table, a kind that is no R-tree with RTREE, a SPATIAL index with
  // another algorithm, or a column entry of another form, is refused unsent.
  sent.clear();
  const std::vector<std::pair<rt::Value, std::vector<rt::Value>>> refused = {
      {rt::ArrayOf("code"), {5, 0}},
      {rt::ArrayOf("code"), {-1, 0}},
      {rt::ArrayOf("code"), {0, 4}},
      {rt::ArrayOf("code"), {"1", 0}},
      {rt::ArrayOf("code"), {1, 3}},
      {rt::ArrayOf("code"), {4, 3}},
      {rt::ArrayOf("code"), {3, 1}},
      {rt::ArrayOf("code"), {3, 2}},
      {rt::ArrayOf(rt::ArrayOf("code", 3)), {0, 0}},
      {rt::ArrayOf(rt::ArrayOf("code")), {0, 0}},
      {rt::ArrayOf(7), {0, 0}},
  };
  for (const auto& [columns, numbers] : refused) {
    EXPECT_FALSE(srv_->CreateIndex("x", "t", columns, numbers[0], numbers[1]));
    EXPECT_EQ(TakeErrors(), (Errors{{9039, true}}));
  }
  EXPECT_TRUE(sent.empty()) << sent[0];
}

// ---- databases --------------------------------------------------------------------------------

TEST_P(SchemaTest, DatabasesCreatedListedAndDropped) {
  const std::string other = db_ + "_q1";
  Trace();
  ASSERT_TRUE(srv_->DBCreate(" " + other + " ", {}, "utf8mb4", "utf8mb4_bin"));
  EXPECT_EQ(LastSent(), "CREATE DATABASE IF NOT EXISTS `" + other +
                            "` CHARACTER SET `utf8mb4` COLLATE  `utf8mb4_bin`");
  EXPECT_FALSE(srv_->DBCreate(other, false));  // exists: the server's refusal
  EXPECT_EQ(LastSent(), "CREATE DATABASE `" + other + "`");
  EXPECT_EQ(TakeErrors(), (Errors{{1007, false}}));

  EXPECT_TRUE(srv_->DBExist(other));
  // The listing's _ matches any one character; existence asks for the name itself.
  const std::string pattern = db_ + "_q_";
  EXPECT_EQ(srv_->ListDBs(pattern).items().size(), 1u);
  EXPECT_FALSE(srv_->DBExist(pattern));
  EXPECT_FALSE(srv_->DBExist(""));
  EXPECT_FALSE(srv_->DBExist(rt::Value()));

  ASSERT_TRUE(srv_->DeleteDB(other));
  EXPECT_EQ(LastSent(), "DROP DATABASE `" + other + "`");
  EXPECT_FALSE(srv_->DBExist(other));
  ASSERT_TRUE(srv_->DeleteDB(other, true));
  EXPECT_EQ(LastSent(), "DROP DATABASE  IF EXISTS `" + other + "`");
  EXPECT_TRUE(log_.entries.empty());
}

TEST_P(SchemaTest, SelectDBFollowsTheLastSuccessfulSelection) {
  EXPECT_FALSE(srv_->SelectDB(""));
  EXPECT_FALSE(srv_->SelectDB(rt::Value()));
  EXPECT_EQ(TakeErrors(), (Errors{{9000, true}, {9000, true}}));
  EXPECT_EQ(srv_->cDBName.AsString(), db_);  // an empty name changes nothing

  EXPECT_FALSE(srv_->SelectDB(db_ + "_none"));
  EXPECT_EQ(TakeErrors(), (Errors{{1049, false}}));
  EXPECT_EQ(srv_->cDBName.AsString(), "");
  EXPECT_TRUE(srv_->Failed());

  EXPECT_TRUE(srv_->SelectDB(db_));
  EXPECT_EQ(srv_->cDBName.AsString(), db_);
  EXPECT_FALSE(srv_->Failed());
  EXPECT_EQ(One("SELECT DATABASE()"), db_);
}

// ---- tables -----------------------------------------------------------------------------------

TEST_P(SchemaTest, TablesListedTestedAndDropped) {
  for (const char* name : {"axb", "a2", "a3", "keep"})
    ASSERT_TRUE(srv_->SqlQuery(std::string("CREATE TABLE ") + name + " (i INT)"));
  EXPECT_TRUE(srv_->TableExist(" AXB "));
  EXPECT_FALSE(srv_->TableExist("a_b"));  // no table of that name, though the pattern matches
  EXPECT_EQ(srv_->ListTables("a_b").items().size(), 1u);
  EXPECT_FALSE(srv_->TableExist(""));
  EXPECT_EQ(srv_->ListTables().items().size(), 4u);

  Trace();
  ASSERT_TRUE(srv_->DeleteTables(rt::ArrayOf(" A2", "a3 ")));
  EXPECT_EQ(LastSent(), "DROP TABLE `a2`, `a3`");
  ASSERT_TRUE(srv_->DeleteTables("AXB", true));
  EXPECT_EQ(LastSent(), "DROP TABLE  IF EXISTS `axb`");
  EXPECT_FALSE(srv_->DeleteTables("axb"));
  EXPECT_EQ(TakeErrors(), (Errors{{1051, false}}));
  EXPECT_EQ(srv_->ListTables().items().size(), 1u);
}

// The listings' patterns are literals escaped as the connection's mode reads them. The client
// library's own list calls escape with backslashes in every mode: under NO_BACKSLASH_ESCAPES a
// quote in a name ended the literal, and with multi-statements on (nFlags 65536) the rest of the
// name ran as statements (it dropped the table "victim", unreported).
TEST_P(SchemaTest, HostileNamesStayInTheirLiterals) {
  const std::string table = "x'; drop table victim; --";
  const std::string db = "d'; drop table victim; --";
  rt::Ref<TTalvernSrv> srv = srv_;
  if (GetParam() == ServerKind::kRemote) {
    srv = TTalvernSrv::Create()->New(remote_.host, remote_.user, remote_.password,
                                     static_cast<int>(remote_.port), 65536, db_, log_.Block());
    ASSERT_FALSE(srv->Failed()) << srv->ErrorTxt().AsString();
  }
  ASSERT_TRUE(srv->SqlQuery("CREATE TABLE victim (i INT)"));
  ASSERT_TRUE(srv->SqlQuery("CREATE TABLE `" + table + "` (i INT)"));
  ASSERT_TRUE(srv->SqlQuery("CREATE DATABASE `" + db + "`"));
  for (const char* mode : {"", "NO_BACKSLASH_ESCAPES", "ANSI_QUOTES", "ANSI", "TRADITIONAL",
                           "NO_BACKSLASH_ESCAPES,ANSI_QUOTES,PIPES_AS_CONCAT"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(srv->SqlQuery(std::string("SET SESSION sql_mode = '") + mode + "'"));
    EXPECT_TRUE(srv->TableExist(table));
    EXPECT_TRUE(srv->DBExist(db));
    const rt::Value listed = srv->ListTables(table);
    ASSERT_EQ(listed.items().size(), 1u);
    EXPECT_EQ(listed.at(1).AsString(), table);
    EXPECT_EQ(srv->ListDBs(db).items().size(), 1u);
    EXPECT_FALSE(srv->TableExist("victim'; drop table victim; -- "));
    EXPECT_TRUE(srv->TableExist("victim")) << "the victim was dropped";
    EXPECT_TRUE(TakeErrors().empty());
  }
  ASSERT_TRUE(srv->SqlQuery("DROP DATABASE `" + db + "`"));
  if (srv != srv_) srv->End();
}

TEST_P(SchemaTest, EnginesChangedAndTablesOptimised) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE one (i INT) ENGINE=MyISAM"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE Two (i INT) ENGINE=MyISAM"));
  auto engine = [&](const char* table) {
    return One("SELECT engine FROM information_schema.tables WHERE table_schema = '" + db_ +
               "' AND table_name = '" + table + "'");
  };
  auto& sent = Trace();
  ASSERT_TRUE(srv_->ChangeEngine(" ONE ", "ARIA"));
  EXPECT_EQ(LastSent(), "ALTER TABLE `one` ENGINE = `aria`");
  EXPECT_EQ(engine("one"), "Aria");

  // Names as listed, whatever their case; the engine normalised.
  sent.clear();
  EXPECT_TRUE(srv_->ChangeEngineAll("MyISAM").IsNil());
  EXPECT_EQ(sent, (std::vector<std::string>{"ALTER TABLE `Two` ENGINE = `myisam`",
                                            "ALTER TABLE `one` ENGINE = `myisam`"}));
  EXPECT_EQ(engine("one"), "MyISAM");
  // A refusal is reported and the loop goes on.
  EXPECT_TRUE(srv_->ChangeEngineAll("nosuch").IsNil());
  EXPECT_EQ(TakeErrors(), (Errors{{1286, false}, {1286, false}}));

  // Compact lowers the name even when the case matters; each answer is read, so the
  // connection stays in step for the statements that follow.
  const rt::Value on[] = {true};
  T_SETCASESENSITIVE(on);
  sent.clear();
  EXPECT_TRUE(srv_->Compact("ONE").IsNil());
  EXPECT_TRUE(srv_->Compact().IsNil());
  EXPECT_EQ(sent, (std::vector<std::string>{"OPTIMIZE TABLE `one`", "OPTIMIZE TABLE `Two`",
                                            "OPTIMIZE TABLE `one`"}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM one"), "0");
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
}

TEST_P(SchemaTest, StructureAndCreationStatementOfATable) {
  ASSERT_TRUE(
      srv_->SqlQuery("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40))"));
  const rt::Value structure = srv_->TableStructure("t");
  ASSERT_EQ(structure.items().size(), 2u);
  EXPECT_EQ(structure.at(2).at(kColName).AsString(), "name");
  EXPECT_EQ(structure.at(2).at(kColLength).AsInt(), 40);
  EXPECT_EQ(structure.at(2).at(kColLetter).AsString(), "C");
  EXPECT_NE(structure.at(1).at(kColFlags).AsInt() & 512, 0);
  EXPECT_TRUE(log_.entries.empty());

  // What cannot be read is reported and gives the empty answer; no query is left open.
  EXPECT_TRUE(srv_->TableStructure("nosuch").items().empty());
  EXPECT_FALSE(srv_->IsAutoIncrement("id", "nosuch"));
  EXPECT_EQ(srv_->CreateInfo("nosuch").AsString(), "");
  EXPECT_EQ(TakeErrors(), (Errors{{1146, false}, {1146, false}, {1146, false}}));
  EXPECT_TRUE(srv_->aQueries.items().empty());
}

// ---- auto-increment and SelectTable -----------------------------------------------------------

TEST_P(SchemaTest, AutoIncrementValues) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE plain (n INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t (n) VALUES (1), (2), (3)"));
  EXPECT_EQ(srv_->GetAutoIncrement("t").AsInt(), 4);
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO t (n) VALUES (4)"));
  EXPECT_EQ(srv_->LastInsertID().AsInt(), 4);

  EXPECT_EQ(srv_->GetAutoIncrement("plain").AsInt(), 0);
  EXPECT_EQ(srv_->GetAutoIncrement("nosuch").AsInt(), 0);
  EXPECT_EQ(srv_->GetAutoIncrement("x' OR '1'='1").AsInt(), 0);  // one literal, no condition
  EXPECT_EQ(srv_->GetAutoIncrement("").AsInt(), 0);
  EXPECT_EQ(srv_->cDBName.AsString(), db_);
  EXPECT_EQ(One("SELECT DATABASE()"), db_);
  EXPECT_TRUE(log_.entries.empty()) << log_.entries[0].number;
  EXPECT_TRUE(srv_->aQueries.items().empty());

  srv_->cDBName = "";
  EXPECT_EQ(srv_->GetAutoIncrement("t").AsInt(), 0);
  EXPECT_EQ(TakeErrors(), (Errors{{9018, true}}));
}

TEST_P(SchemaTest, SelectTableBuildsTheStatementAndHandsTheQueryOver) {
  ASSERT_TRUE(srv_->SqlQuery("CREATE TABLE sales (region CHAR(4), total INT)"));
  ASSERT_TRUE(srv_->SqlQuery("INSERT INTO sales VALUES ('n', 1), ('n', 2), ('s', 5)"));
  Trace();
  rt::Ref<TTalvernQry> q =
      srv_->SelectTable(rt::ArrayOf("Region", "SUM(total) AS t"), rt::ArrayOf("Sales"), "total > 0",
                        "region", {}, {}, {}, true);
  EXPECT_EQ(
      LastSent(),
      "SELECT region, sum(total) as t FROM sales WHERE total > 0 GROUP BY region WITH ROLLUP");
  EXPECT_EQ(q->LastRec(), 3);  // two groups and the rollup row
  EXPECT_EQ(srv_->aQueries.items().size(), 1u);
  q->End();

  // The module function: the default server, arrays wrapped once more, through the registry.
  RegisterServerFunctions();
  ASSERT_TRUE(GETSERVERDEFAULT().Same(rt::Value(srv_)));
  const rt::Value args[] = {rt::Value(),
                            rt::ArrayOf(rt::ArrayOf("total")),
                            rt::ArrayOf(rt::ArrayOf("sales")),
                            rt::Value(),
                            rt::Value(),
                            rt::Value(),
                            "total DESC",
                            "1"};
  rt::Value q2 = rt::CallFunction("_SELECTTABLE", args);
  EXPECT_EQ(LastSent(), "SELECT total FROM sales ORDER BY total DESC LIMIT 1");
  EXPECT_EQ(rt::Send(q2, "total").AsInt(), 5);
  rt::Send(q2, "End");
  EXPECT_TRUE(log_.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SchemaTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
