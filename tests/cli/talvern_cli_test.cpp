// The talvern program end to end, against the private server and the embedded one: each export
// read back by an independent reader, a backup restored and compared by CHECKSUM TABLE, a failing
// script leaving nothing, the browse in tmux, Ctrl-C during a large backup, and the errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/python_reader.h"
#include "tests/support/test_servers.h"
#include "tests/support/tmux_session.h"

// The tests run the built program as a child process and judge it by its exit status, its captured
// output and the files it leaves. SetUp makes a scratch folder and a database holding a three-row
// table t, and keeps in conn_ the connection options that Conn adds to command lines. Talvern runs
// a command to its end through the shell; Script changes data through it and One reads a row back.
// The interruption tests use Spawn instead, because they need the child's pid to signal it while
// it works. An empty conn_ means that no server could be had, so bodies return early and TearDown
// drops nothing.
extern char** environ;

namespace talvern::testing {
namespace {

namespace fs = std::filesystem;

// A status of -1 means the process did not exit normally; it cannot be mistaken for an exit code,
// which is 0 to 255.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened gives an empty string, so the polling loops need no check of their
// own for its existence.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes one shell word of any text. A quote inside closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'. SQL text and paths need this because Talvern passes them
// through the shell.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Starts argv[0] with stdout and stderr to files; the caller waits for it.
pid_t Spawn(std::vector<std::string> args, const std::string& err_file) {
  // The pointers lead into the strings of args, which is this function's own copy, so args must
  // not change or go before posix_spawn returns. The null pointer at the end marks the end of the
  // list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output is thrown away: progress and messages are read from stderr.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Stderr goes to a plain file, which the test can read again and again while the child is still
  // running.
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  // No shell stands between, so pid is the program's own and a SIGINT sent to it reaches the
  // program directly. The child inherits environ, and with it the password that SetUp put there.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Callers must check for -1 before they signal: kill with pid -1 would address every process the
  // user may signal.
  return rc == 0 ? pid : -1;
}

// The kind decides the connection and also the engine of t: MyISAM when embedded, InnoDB when
// remote. Expectations about rollback therefore differ between the two.
enum class Kind { kEmbedded, kRemote };

class CliTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // This is for children started by Spawn, which inherit the environment. Talvern sets the
    // variable itself on each command line, which overrides this value.
    if (auto remote = RemoteServer()) setenv("TALVERN_PASSWORD", remote->password.c_str(), 1);
    dir_ = fs::temp_directory_path() / ("talvern-cli-" + ProcessUniqueName("t") + "-" +
                                        std::to_string(counter_++));
    fs::create_directories(dir_);
    db_ = ProcessUniqueName("cli");
    if (GetParam() == Kind::kRemote) {
      auto remote = RemoteServer();
      // The skip leaves SetUp here with conn_ still empty, so TearDown, which GoogleTest calls all
      // the same, sends no SQL.
      if (!remote) GTEST_SKIP() << "no private server: run through scripts/test";
      remote_ = *remote;
      conn_ = {"--host", remote_.host, "--port", std::to_string(remote_.port), "--user",
               remote_.user};
    } else {
      datadir_ = FreshEmbeddedDataDir();
      // After a plain return GoogleTest can still enter the test body; the Skipped() check at the
      // top of each body ends it there.
      if (datadir_.empty()) return;
      conn_ = {"--embedded", datadir_.string()};
    }
    // Runs without --database because the database does not exist yet, so the names are qualified.
    // The rows carry the awkward cases for the exports: a leap day, a comma and double quotes
    // inside a name, a negative and a zero amount, and a NULL date.
    Script("CREATE DATABASE IF NOT EXISTS " + db_ + ";\n"
           "CREATE TABLE " + db_ + ".t (id INT PRIMARY KEY, name VARCHAR(20), amount DECIMAL(8,2),"
           " day DATE) ENGINE=" + std::string(GetParam() == Kind::kRemote ? "InnoDB" : "MyISAM") + ";\n"
           "INSERT INTO " + db_ + ".t VALUES (1,'alpha',1.5,'2024-02-29'),"
           "(2,'beta, \"b\"',-2.25,NULL),(3,'gamma',0,'1999-12-31')\n",
           /*with_db=*/false);
  }

  void TearDown() override {
    // The drop has to come before the folder is removed, since Script writes its file there and
    // Talvern changes into it.
    if (!conn_.empty()) Script("DROP DATABASE IF EXISTS " + db_, false);
    std::error_code ignored;
    // The overload with an error code does not throw, so a leftover file cannot fail a test that
    // has passed.
    fs::remove_all(dir_, ignored);
  }

  bool Skipped() const { return conn_.empty(); }

  // Shell text put before the tool's command line in Talvern: a ulimit, an unshare.
  std::string wrap_;

  // with_db is false for commands that must connect without a default database, such as the one
  // that creates it.
  std::vector<std::string> Conn(bool with_db = true) const {
    std::vector<std::string> args = conn_;
    if (with_db) {
      args.push_back("--database");
      args.push_back(db_);
    }
    return args;
  }

  // talvern COMMAND CONN ARGS..., its output and exit status.
  Outcome Talvern(const std::string& command, std::vector<std::string> args, bool with_conn = true,
              bool with_db = true, const std::string& password_env = "") {
    std::string line = "cd " + Quote(dir_.string()) + " && " + wrap_;
    line += "TALVERN_PASSWORD=" + Quote(password_env.empty() ? remote_.password : password_env);
    line += " " + std::string(TALVERN_CLI) + " " + command;
    if (with_conn)
      for (const auto& a : Conn(with_db)) line += " " + Quote(a);
    for (const auto& a : args) line += " " + Quote(a);
    line += " >out.txt 2>err.txt </dev/null";
    Outcome run;
    const int raw = std::system(line.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(dir_ / "out.txt");
    run.err = Slurp(dir_ / "err.txt");
    return run;
  }

  Outcome Script(const std::string& text, bool with_db = true) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program opens it.
    std::ofstream(dir_ / "script.sql") << text;
    return Talvern("script", {(dir_ / "script.sql").string()}, true, with_db);
  }

  // The first cell of a statement's only row, through the CSV export.
  std::string One(const std::string& sql) {
    const Outcome run = Talvern("export", {"--query", sql, "--to", (dir_ / "one.csv").string()});
    // EXPECT, because the ASSERT macros return without a value and cannot stand in a function that
    // returns a string.
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string text = Slurp(dir_ / "one.csv");
    std::istringstream lines(text);
    std::string head, row;
    std::getline(lines, head);
    // The first line holds the column names, the second the data. The whole data line is returned:
    // a COUNT(*) gives just its number, while CHECKSUM TABLE gives the table's name and its
    // checksum together.
    std::getline(lines, row);
    // getline cuts at the line feed, so a carriage return before it would stay in the value.
    if (!row.empty() && row.back() == '\r') row.pop_back();
    return row;
  }

  fs::path dir_;
  std::string db_;
  // Stays at its defaults in the embedded runs, where no remote login is needed.
  RemoteServerInfo remote_;
  fs::path datadir_;
  std::vector<std::string> conn_;
  // Gives each fixture of this process its own folder, even if ProcessUniqueName returns the same
  // name again.
  static inline int counter_ = 0;
};

TEST_P(CliTest, EveryExportIsReadBackByAnIndependentReader) {
  if (Skipped()) return;
  const std::string d = dir_.string();
  for (const char* file : {"t.txt", "t.csv", "t.sql", "t.html", "t.dbf"}) {
    const Outcome run = Talvern("export", {"t", "--to", d + "/" + file});
    ASSERT_EQ(run.status, 0) << file << ": " << run.err;
    EXPECT_NE(run.err.find("3 rows"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "the summary goes to stderr";
  }
  // A format named against the extension wins.
  ASSERT_EQ(Talvern("export", {"--query", "SELECT id FROM t", "--to", d + "/ids.out",
                               "--format", "csv"}).status, 0);
  const std::string out = RunPython(R"PY(
import csv, html.parser, dbfread
d = ')PY" + d + R"PY('
rows = list(csv.reader(open(d + '/t.csv', newline='', encoding='utf-8')))
print('csv', rows)
print('ids', open(d + '/ids.out').read().split())
text = open(d + '/t.txt', encoding='utf-8').read().splitlines()
print('text', len(text), text[0].split(';')[0].strip(), text[2].split(';')[1].strip())
for r in dbfread.DBF(d + '/t.dbf', encoding='utf-8'):
    print('dbf', r['ID'], r['NAME'].strip(), r['AMOUNT'], r['DAY'])
class P(html.parser.HTMLParser):
    cells = []
    def handle_data(self, data):
        if data.strip(): self.cells.append(data.strip())
p = P(); p.feed(open(d + '/t.html', encoding='utf-8').read())
print('html', 'beta, "b"' in p.cells, 'gamma' in p.cells)
sql = open(d + '/t.sql', encoding='utf-8').read().splitlines()
print('sql', sum(1 for l in sql if l.startswith('INSERT INTO `t`')))
)PY", d);
  EXPECT_NE(out.find("csv [['id', 'name', 'amount', 'day'], ['1', 'alpha', '1.50', '2024-02-29'], "
                     "['2', 'beta, \"b\"', '-2.25', ''], ['3', 'gamma', '0.00', '1999-12-31']]"),
            std::string::npos) << out;
  EXPECT_NE(out.find("ids ['id', '1', '2', '3']"), std::string::npos) << out;
  EXPECT_NE(out.find("text 4 id beta, \"b\""), std::string::npos) << out;
  EXPECT_NE(out.find("dbf 1 alpha 1.5 2024-02-29"), std::string::npos) << out;
  EXPECT_NE(out.find("dbf 2 beta, \"b\" -2.25 None"), std::string::npos) << out;
  EXPECT_NE(out.find("html True True"), std::string::npos) << out;
  EXPECT_NE(out.find("sql 3"), std::string::npos) << out;

  // The office formats, read back by openpyxl and python-docx.
  for (const char* file : {"t.xlsx", "t.docx"}) {
    const Outcome run = Talvern("export", {"t", "--to", d + "/" + file});
    ASSERT_EQ(run.status, 0) << file << ": " << run.err;
  }
  const std::string office = RunPython(R"PY(
import openpyxl, docx
d = ')PY" + d + R"PY('
rows = [[c.value for c in r] for r in openpyxl.load_workbook(d + '/t.xlsx').active.iter_rows()]
print('xlsx', rows[0][:3], rows[2][0], rows[2][1].strip(), rows[2][2])
cells = [[c.text.strip() for c in r.cells] for t in docx.Document(d + '/t.docx').tables for r in t.rows]
print('docx', cells[0][:3], cells[3][:3])
)PY", d);
  EXPECT_NE(office.find("xlsx ['id', 'name', 'amount'] 2 beta, \"b\" -2.25"), std::string::npos)
      << office;
  EXPECT_NE(office.find("docx ['id', 'name', 'amount'] ['3', 'gamma', '0.00']"), std::string::npos)
      << office;
}

TEST_P(CliTest, BackupThenRestoreGivesTheSameChecksum) {
  if (Skipped()) return;
  const std::string before = One("CHECKSUM TABLE t");
  ASSERT_FALSE(before.empty());
  const std::string file = (dir_ / "t.bak").string();
  Outcome run = Talvern("backup", {"--to", file, "--create-db", "--step", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("1 tables, 3 rows"), std::string::npos) << run.err;
  // Not over an existing file unless asked.
  run = Talvern("backup", {"--to", file});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("9020"), std::string::npos) << run.err;

  ASSERT_EQ(Script("DROP TABLE t").status, 0);
  run = Talvern("restore", {file, "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(One("CHECKSUM TABLE t"), before);
  // No progress output when stderr is not a terminal and none was asked for, and no summary
  // with -q; with --progress, the figures.
  EXPECT_EQ(run.err, "");
  run = Talvern("restore", {file, "--progress"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(" lines"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("lines/s"), std::string::npos) << run.err;
}

TEST_P(CliTest, AScriptWithAFailingStatementLeavesNothingBehind) {
  if (Skipped()) return;
  // The third statement fails and the fourth must not run. On InnoDB the count below is 0; on
  // MyISAM the new row 10 and the changed name remain, which gives 2. Had the script gone on to
  // row 11, MyISAM would give 3.
  const Outcome run = Script("INSERT INTO t VALUES (10,'ten',10,NULL);\n"
                         "UPDATE t SET name = 'changed' WHERE id = 1;\n"
                         "INSERT INTO nosuch VALUES (1);\n"
                         "INSERT INTO t VALUES (11,'eleven',11,NULL)\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("nosuch"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("rolled back"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // MyISAM has no transactions: the same script on InnoDB, which does, on the private server.
  EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id >= 10 OR name = 'changed'"),
            GetParam() == Kind::kRemote ? "0" : "2");
}

TEST_P(CliTest, ErrorsAreOneClearLineAndAFailingStatus) {
  if (Skipped()) return;
  struct Case {
    std::string command;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"export", {"t", "--to", "x.csv", "--bogus"}, 2, "unknown option '--bogus'"},
      {"export", {"t"}, 2, "export needs --to FILE"},
      {"export", {"t", "--to", "x.unknown"}, 2, "give --format"},
      {"backup", {"--to", "b.bak", "--step", "0"}, 2, "--step must be"},
      {"backup", {"--to", "b.bak", "--step", "99999999999999999999"}, 2,
       "--step must be a whole number from 1 to 2147483647, not '99999999999999999999'"},
      {"tables", {"-pSECRET"}, 2, "a password is not taken on the command line"},
      {"tables", {"--password=SECRET"}, 2, "a password is not taken on the command line"},
      {"export", {"t", "--to", "-", "--format", "dbf"}, 2, "export it to a FILE, not to -"},
      {"restore", {"missing.bak"}, 1, "missing.bak: no such file"},
      {"script", {"missing.sql"}, 1, "missing.sql: no such file"},
      {"describe", {"nosuch"}, 1, "1146"},
      {"export", {"nosuch", "--to", "n.csv"}, 1, "1146"},
  };
  for (const Case& c : cases) {
    const Outcome run = Talvern(c.command, c.args);
    EXPECT_EQ(run.status, c.status) << c.command << " " << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.status == 2) EXPECT_NE(run.err.find("usage: talvern " + c.command), std::string::npos);
    else EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "n.csv"));
  const Outcome unknown = Talvern("frobnicate", {}, false);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos);
  for (const char* asked : {"--help", "-?"}) {
    const Outcome help = Talvern("backup", {asked}, false);
    EXPECT_EQ(help.status, 0) << asked;
    EXPECT_NE(help.out.find("usage: talvern backup"), std::string::npos) << asked;
  }
}

// What users of terminal tools expect: --version, the MariaDB client's short options, the data
// on stdout with `--to -` and the summary on stderr (none with -q).
TEST_P(CliTest, ConventionsOfTerminalTools) {
  if (Skipped()) return;
  for (const char* asked : {"--version", "-V"}) {
    const Outcome version = Talvern(asked, {}, false);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("talvern ", 0), 0u) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
  }
  // Short options, also with the value attached and the command after them.
  std::vector<std::string> short_conn;
  if (GetParam() == Kind::kRemote)
    short_conn = {"-h", remote_.host, "-P" + std::to_string(remote_.port), "-u", remote_.user,
                  "-D", db_, "tables"};
  else
    short_conn = {"--embedded", datadir_.string(), "-D" + db_, "tables"};
  Outcome run = Talvern("", short_conn, false);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "t\n");

  run = Talvern("export", {"--query", "SELECT id, name FROM t ORDER BY id", "--to", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "id,name\r\n1,alpha\r\n2,\"beta, \"\"b\"\"\"\r\n3,gamma\r\n") << run.out;
  EXPECT_EQ(run.err, "stdout: 3 rows (csv)\n");
  // -p asks on the terminal; without one (setsid: no controlling terminal) it says so.
  const std::string asked = "setsid " + std::string(TALVERN_CLI) + " tables -p -h 127.0.0.1 " +
                            "</dev/null >/dev/null 2>" + Quote((dir_ / "p.err").string());
  EXPECT_NE(std::system(asked.c_str()), 0);
  EXPECT_NE(Slurp(dir_ / "p.err").find("-p asks for the password on the terminal, and there is none"),
            std::string::npos) << Slurp(dir_ / "p.err");
  run = Talvern("export", {"t", "--to", "-", "--format", "sql", "-q"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("INSERT INTO `t`"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

// Server options that print and end the process instead of starting (--help crashed inside
// libmariadbd) are refused with the reason; a value the server rejects ends it with the server's
// reason on stderr and a failing status.
TEST_P(CliTest, EmbeddedOptionsThatEndTheServerAreTold) {
  if (Skipped() || GetParam() != Kind::kEmbedded) return;
  for (const char* option : {"--help", "-?", "--vers", "--print-defaults", "--loose_help"}) {
    const Outcome run = Talvern("tables", {"--server-option", option});
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_NE(run.err.find("The option " + std::string(option) +
                           " makes the embedded server print and end the process instead of "
                           "starting"),
              std::string::npos)
        << run.err;
  }
  const Outcome run = Talvern("tables", {"--server-option", "--key-buffer-size=64XB"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("Unknown suffix 'X' used for variable 'key_buffer_size'"),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find("The embedded server ended the process during its start (exit code "),
            std::string::npos) << run.err;
}

// The tool's own SQL export, whose comments hold ";", runs as a script; and so do literals with
// ";", quotes, line ends and comments in the places a script may have them.
TEST_P(CliTest, ScriptRunsItsOwnSqlExportAndLiteralsWithSemicolons) {
  if (Skipped()) return;
  ASSERT_EQ(Script("INSERT INTO t VALUES (4, 'a;b', 4, NULL);\n"
                   "-- a comment; with a semicolon\n"
                   "INSERT INTO t VALUES (5, 'it''s; \\'q\\'', 5, NULL); # another; one\r\n"
                   "INSERT INTO t VALUES (6, 'two\r\nlines;', 6, NULL) /* end; */;\n").status, 0);
  EXPECT_EQ(One("SELECT GROUP_CONCAT(HEX(name) ORDER BY id) FROM t WHERE id > 3"),
            "\"613B62,697427733B20277127,74776F0D0A6C696E65733B\"");
  const std::string before = One("CHECKSUM TABLE t");
  const std::string file = (dir_ / "t.sql").string();
  ASSERT_EQ(Talvern("export", {"t", "--to", file}).status, 0);
  ASSERT_EQ(Script("DROP TABLE t").status, 0);
  const Outcome run = Talvern("script", {file});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(One("CHECKSUM TABLE t"), before);
}

TEST_P(CliTest, ListingsNameTheTablesAndColumns) {
  if (Skipped()) return;
  Outcome run = Talvern("tables", {});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "t\n");
  // Names that would drive the terminal (a title change, a C1 CSI) are shown escaped.
  ASSERT_EQ(Script("CREATE TABLE `x\x1b]0;owned\x07` (`c\xc2\x9b" "[2J` INT, `ñame` INT)").status, 0);
  run = Talvern("tables", {});
  EXPECT_EQ(run.out, "t\nx\\e]0;owned\\x07\n") << run.out;
  run = Talvern("describe", {"x\x1b]0;owned\x07"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nc\\xc2\\x9b[2J  int(11)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nñame" + std::string(10, ' ') + "int(11)"), std::string::npos) << "aligned: " << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  run = Talvern("databases", {}, true, false);
  EXPECT_NE(run.out.find(db_ + "\n"), std::string::npos) << run.out;
  run = Talvern("describe", {"t"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("amount  decimal(8,2)"), std::string::npos) << run.out;
}

// Runs each CliTest body once per kind. The lambda's names end the test names, as in
// Servers/CliTest.ListingsNameTheTablesAndColumns/Embedded, and have to be unique within the
// suite.
INSTANTIATE_TEST_SUITE_P(Servers, CliTest, ::testing::Values(Kind::kEmbedded, Kind::kRemote),
                         [](const auto& info) {
                           return info.param == Kind::kEmbedded ? "Embedded" : "Remote";
                         });

// Adds nothing to the fixture: a separate class lets these tests be instantiated for the remote
// server alone, without repeating the tests of CliTest.
class CliRemoteTest : public CliTest {};

TEST_P(CliRemoteTest, AWrongPasswordAndAClosedPortAreRefusedClearly) {
  if (Skipped()) return;
  Outcome run = Talvern("tables", {}, true, true, "not-the-password");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("1045"), std::string::npos) << run.err;
  // The message must not repeat the password that was tried.
  EXPECT_EQ(run.err.find("not-the-password"), std::string::npos) << run.err;
  // Port 1 of this machine: nothing listens there.
  run = Talvern("tables", {"--host", "127.0.0.1", "--port", "1", "--user", "root"}, false);
  EXPECT_EQ(run.status, 1);
  // 2003 from libmariadbd, 2002 from Connector/C.
  EXPECT_NE(run.err.find("Can't connect to server on '127.0.0.1'"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// A list of nodes: the first that answers is used, and named.
TEST_P(CliRemoteTest, AHostListUsesTheFirstNodeThatAnswersAndSaysWhich) {
  if (Skipped()) return;
  const std::string node = remote_.host + ":" + std::to_string(remote_.port);
  Outcome run =
      Talvern("databases", {"--host", "127.0.0.1:1," + node, "--user", remote_.user}, false);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "talvern: connected to node " + node + "\n");
  EXPECT_NE(run.out.find("information_schema"), std::string::npos) << run.out;
}

// Ctrl-C and SIGTERM in the middle of a large backup. The tool once removed whatever the
// library left at the target, so Ctrl-C on --overwrite lost the earlier complete backup, and
// SIGTERM left a 70 MB temporary file. Now: a cancelled run keeps its partial file only where
// no file stood; over an earlier backup that backup stays, byte for byte and mode for mode;
// and neither signal leaves a file of the run behind.
TEST_P(CliRemoteTest, CtrlCAndSigtermDuringALargeBackupKeepTheEarlierFile) {
  if (Skipped()) return;
  constexpr int kRows = 1'000'000;
  ASSERT_EQ(Script("CREATE TABLE big (n INT, s VARCHAR(30)) ENGINE=MyISAM;\n"
                   "INSERT INTO big SELECT seq, CONCAT('row ', seq) FROM seq_1_to_" +
                   std::to_string(kRows)).status, 0);
  const std::string file = (dir_ / "big.bak").string();
  const std::string earlier = "-- an earlier, complete backup\r\n";
  struct Case {
    const char* name;
    int signal;
    bool earlier_file;
  } cases[] = {
      {"Ctrl-C, no earlier file", SIGINT, false},
      {"Ctrl-C over an earlier backup", SIGINT, true},
      {"SIGTERM over an earlier backup", SIGTERM, true},
      {"SIGTERM, no earlier file", SIGTERM, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.earlier_file) {
      std::ofstream(file, std::ios::binary) << earlier;
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    std::vector<std::string> args = {TALVERN_CLI, "backup"};
    for (const auto& a : Conn()) args.push_back(a);
    for (const std::string& a : {std::string("--to"), file, std::string("big"),
                                 std::string("--step"), std::string("1000"),
                                 std::string("--overwrite"), std::string("--progress")})
      args.push_back(a);
    const std::string err = (dir_ / "cancel.err").string();
    const pid_t pid = Spawn(args, err);
    ASSERT_GT(pid, 0);
    // Interrupted once the bar shows the first rows written.
    for (int i = 0; i < 600 && Slurp(err).find("rows/s") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(Slurp(err).find("rows/s"), std::string::npos);
    kill(pid, c.signal);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    const std::string text = Slurp(err);
    if (c.signal == SIGINT) {
      ASSERT_TRUE(WIFEXITED(raw));
      EXPECT_EQ(WEXITSTATUS(raw), 130);
      EXPECT_NE(text.find("backup cancelled in table big"), std::string::npos) << text;
      const std::string said = c.earlier_file
                                   ? "the earlier file " + file + " is unchanged"
                                   : "the partial file " + file + " is kept";
      EXPECT_NE(text.find(said), std::string::npos) << text;
    } else {
      ASSERT_TRUE(WIFSIGNALED(raw)) << text;
      EXPECT_EQ(WTERMSIG(raw), SIGTERM);
    }
    if (c.earlier_file) {
      EXPECT_EQ(Slurp(file), earlier);
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    } else if (c.signal == SIGINT) {
      // The Part's cancelled file: it ends where the run stopped, and it is private.
      EXPECT_TRUE(Slurp(file).starts_with("-- CLASS TTalvern")) << Slurp(file).substr(0, 80);
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    } else {
      EXPECT_FALSE(fs::exists(file));
    }
    // Nothing of the run is left beside it.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "big.bak" || name.find("big.bak") == std::string::npos) << name;
    }
  }
}

TEST_P(CliRemoteTest, TheSocketOptionReachesTheServerThroughItsSocket) {
  if (Skipped()) return;
  if (remote_.socket.empty()) GTEST_SKIP() << "the private server gave no socket";
  Outcome run = Talvern("tables", {"--socket", remote_.socket, "--user", remote_.user,
                                   "--database", db_}, false);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "t\n");
  run = Talvern("tables", {"--socket", (dir_ / "none.sock").string(), "--user", "root"}, false);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("2002"), std::string::npos) << run.err;
}

TEST_P(CliRemoteTest, CtrlCDuringAScriptRollsItsTransactionBack) {
  if (Skipped()) return;
  // One change, then statements slow enough for the signal to land among them.
  std::string text = "INSERT INTO t VALUES (20,'twenty',20,NULL);\n";
  // 400 sleeps of 10 ms take at least 4 seconds in all, so a signal sent at the first progress
  // figures finds statements still to run.
  for (int i = 0; i < 400; ++i) text += "DO SLEEP(0.01);\n";
  std::ofstream(dir_ / "slow.sql") << text;
  std::vector<std::string> args = {TALVERN_CLI, "script"};
  for (const auto& a : Conn()) args.push_back(a);
  args.push_back((dir_ / "slow.sql").string());
  args.push_back("--progress");
  const std::string err = (dir_ / "script.err").string();
  const pid_t pid = Spawn(args, err);
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 600 && Slurp(err).find("statements/s") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(Slurp(err).find("statements/s"), std::string::npos);
  kill(pid, SIGINT);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 130);
  EXPECT_NE(Slurp(err).find("the transaction was rolled back"), std::string::npos) << Slurp(err);
  // The insert had already run when the signal came. Its absence shows the rollback, which works
  // because t is InnoDB on the remote server.
  EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id = 20"), "0");
}

// Ctrl-C at the password prompt: the prompt had turned echo off, and the terminal kept it off.
TEST_P(CliRemoteTest, CtrlCAtThePasswordPromptGivesTheTerminalBack) {
  if (Skipped()) return;
  // The shell ignores the Ctrl-C that the terminal sends the whole foreground group, so that it
  // lives to record how the tool ended; the tool sets its own handling.
  const std::string command = "trap '' INT; unset TALVERN_PASSWORD; " + std::string(TALVERN_CLI) +
                              " tables --host " + remote_.host + " --port " +
                              std::to_string(remote_.port) + " --user " + remote_.user;
  TmuxSession s(command, 80, 24);
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s.WaitForText("Password:")) << s.CaptureText();
  s.SendKeys({"C-c"});
  EXPECT_EQ(s.ExitStatus(), 130);
  EXPECT_TRUE(s.TerminalRestored());
}

// Ctrl-C after the last row, while the workbook is saved: the run was reported a success.
TEST_P(CliRemoteTest, CtrlCWhileAWorkbookIsSavedIsHonoured) {
  if (Skipped()) return;
  ASSERT_EQ(Script("CREATE TABLE wide (n INT, s VARCHAR(30), d DECIMAL(12,2)) ENGINE=MyISAM;\n"
                   "INSERT INTO wide SELECT seq, CONCAT('row ', seq), seq / 7 FROM seq_1_to_300000")
                .status, 0);
  const fs::path out = dir_ / "save";
  fs::create_directories(out);
  const std::string file = (out / "wide.xlsx").string();
  std::vector<std::string> args = {TALVERN_CLI, "export"};
  for (const auto& a : Conn()) args.push_back(a);
  for (const std::string& a : {std::string("wide"), std::string("--to"), file}) args.push_back(a);
  const std::string err = (dir_ / "save.err").string();
  const pid_t pid = Spawn(args, err);
  ASSERT_GT(pid, 0);
  // The save has begun once the first of its files is beside the target.
  bool saving = false;
  for (int i = 0; i < 60000 && !saving; ++i) {
    std::error_code ignored;
    saving = !fs::is_empty(out, ignored);
    if (!saving) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(saving);
  kill(pid, SIGINT);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 130) << Slurp(err);
  EXPECT_NE(Slurp(err).find("export cancelled after 300000 rows"), std::string::npos) << Slurp(err);
  EXPECT_FALSE(fs::exists(file));
}

// Every writer (the backup, the six exports, the DBF table with its memo file) through the
// tool, against each kind of target and fault. What the tool once did: a device, a FIFO or a
// link given as the SQL export's target was replaced by a file, reported as a success; the
// backup's "<file>.part<pid>" and the spreadsheet's "<file>.talvern-tmp" followed a link
// planted there and overwrote another file; a replaced 0600 file came out 0644; a full /tmp
// gave an .xlsx of empty parts, reported as written; `ulimit -n 4` crashed the .xlsx save;
// and after a failure the tool removed whatever stood at the target. Each row says what a run
// must do instead, for every writer.
TEST_P(CliRemoteTest, EveryWriterRefusesWhatIsNoFileAndKeepsTheEarlierFile) {
  if (Skipped()) return;
#ifdef __SANITIZE_ADDRESS__
  constexpr bool kSanitized = true;
#else
  constexpr bool kSanitized = false;
#endif
  // A memo column, so that the DBF export writes its memo file too; and a table too large for
  // a small disk in every format (hex text barely compresses).
  ASSERT_EQ(Script("CREATE TABLE w (id INT PRIMARY KEY, note TEXT, s VARCHAR(40));\n"
                   "INSERT INTO w VALUES (1,'first',NULL),(2,'second','b');\n"
                   "CREATE TABLE wbig (id INT PRIMARY KEY, note TEXT, s VARCHAR(40));\n"
                   "INSERT INTO wbig SELECT seq, REPEAT(MD5(seq), 4), MD5(seq + 1) FROM "
                   "seq_1_to_20000").status, 0);
  struct Writer {
    const char* name;
    const char* file;
    const char* command;  // "backup" or the export's format
    std::string_view starts;  // how a whole file of it begins
  };
  const Writer writers[] = {
      {"backup", "w.bak", "backup", "-- CLASS TTalvern"}, {"text", "w.txt", "text", "id"},
      {"csv", "w.csv", "csv", "id,"},
      {"sql", "w.sql", "sql", "-- Talvern SQL script"},
      {"html", "w.html", "html", "<html>"},
      {"dbf", "w.dbf", "dbf", "\x83"},
      {"xlsx", "w.xlsx", "xlsx", "PK\x03\x04"},
      {"docx", "w.docx", "docx", "PK\x03\x04"},
  };
  // A run that blocks (a writer opening a FIFO waits for a reader) is ended, and fails.
  auto run = [&](const Writer& w, const std::string& target, const std::string& table) {
    const std::string wrap = wrap_;
    wrap_ += "timeout -s KILL 120 env ";
    const Outcome o = std::string_view(w.command) == "backup"
                          ? Talvern("backup", {table, "--overwrite", "--to", target})
                          : Talvern("export", {table, "--format", w.command, "--to", target});
    wrap_ = wrap;
    return o;
  };
  // What stands in a folder: each name with its kind, mode, size and content (for files).
  auto snapshot = [](const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
      struct stat st;
      ::lstat(e.path().c_str(), &st);
      std::string line = e.path().filename().string() + " " + std::to_string(st.st_mode) + " " +
                         std::to_string(st.st_ino) + " " + std::to_string(st.st_rdev);
      if (S_ISREG(st.st_mode)) line += " " + Slurp(e.path());
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  auto mode = [](const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  auto earlier = [](const fs::path& p) {
    std::ofstream(p, std::ios::binary) << "earlier";
    ::chmod(p.c_str(), 0600);
  };
  const fs::path victim = dir_ / "victim";
  auto make_victim = [&] {
    std::ofstream(victim, std::ios::binary) << "victim";
    ::chmod(victim.c_str(), 0600);
  };
  const bool namespaces = std::system("unshare -m true >/dev/null 2>&1") == 0;
  // A folder outside /tmp, for the run that sees a full /tmp of its own.
  const fs::path outside = fs::current_path() / ("talvern-cli-files-" + ProcessUniqueName("o"));

  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    const bool dbf = std::string_view(w.name) == "dbf";
    const fs::path folder = dir_ / w.name;
    const fs::path target = folder / w.file;
    const fs::path memo = folder / "w.dbt";
    auto fresh = [&] {
      fs::remove_all(folder);
      fs::create_directories(folder);
    };

    // 1-4. Targets that are no file to replace: refused with the file named, before anything is
    // written; what stands there, and what a link points to, is as it was.
    struct Refused {
      const char* name;
      const char* kind;
      std::function<bool()> make;
    } refused[] = {
        {"device", "a device",
         [&] { return ::mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
        {"FIFO", "a FIFO", [&] { return ::mkfifo(target.c_str(), 0600) == 0; }},
        {"link to a file elsewhere", "a symbolic link",
         [&] {
           make_victim();
           return ::symlink(victim.c_str(), target.c_str()) == 0;
         }},
        {"directory", "a directory", [&] { return fs::create_directory(target); }},
    };
    for (const Refused& r : refused) {
      SCOPED_TRACE(r.name);
      fresh();
      if (!r.make()) {
        std::cout << "[ note     ] " << r.name << ": cannot be made here (" << std::strerror(errno)
                  << "), row skipped\n";
        continue;
      }
      const auto before = snapshot(folder);
      const Outcome o = run(w, target.string(), "w");
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_NE(o.err.find(target.string()), std::string::npos) << o.err;
      EXPECT_NE(o.err.find(std::string("not a regular file (") + r.kind + ")"), std::string::npos)
          << o.err;
      EXPECT_EQ(snapshot(folder), before);
      if (fs::exists(victim)) {
        EXPECT_EQ(Slurp(victim), "victim");
      }
    }

    // 5. An earlier 0600 file is replaced and keeps its mode (the memo file too).
    {
      SCOPED_TRACE("replacing a 0600 file");
      fresh();
      earlier(target);
      if (dbf) earlier(memo);
      const Outcome o = run(w, target.string(), "w");
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_TRUE(Slurp(target).starts_with(w.starts)) << Slurp(target).substr(0, 40);
      EXPECT_EQ(mode(target), 0600u);
      if (dbf) {
        EXPECT_EQ(mode(memo), 0600u);
      }
      EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
                dbf ? 2 : 1);
    }

    // 6. Links planted at the temporary names the writers once used, the backup's for the next
    // few hundred process numbers: no run follows them, the file they point to is unchanged.
    {
      SCOPED_TRACE("planted links");
      fresh();
      earlier(target);
      make_victim();
      const pid_t probe = fork();
      if (probe == 0) _exit(0);
      waitpid(probe, nullptr, 0);
      std::vector<std::string> names = {target.string() + ".talvern-tmp"};
      for (pid_t p = probe; p < probe + 400; ++p)
        names.push_back(target.string() + ".part" + std::to_string(p));
      for (const std::string& n : names) ASSERT_EQ(::symlink(victim.c_str(), n.c_str()), 0);
      const Outcome o = run(w, target.string(), "w");
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(Slurp(victim), "victim");
      EXPECT_EQ(mode(victim), 0600u);
      EXPECT_FALSE(fs::is_symlink(target));
      EXPECT_TRUE(Slurp(target).starts_with(w.starts));
      for (const std::string& n : names) EXPECT_TRUE(fs::is_symlink(n)) << n;
    }

    // 7. Too few file descriptors: an error, never a crash, and the earlier file stays. (Not
    // under the sanitizers: their own runtime needs descriptors to report anything.)
    if (kSanitized) {
      std::cout << "[ note     ] ulimit -n 4: not under the sanitizers, row skipped\n";
    } else {
      SCOPED_TRACE("ulimit -n 4");
      fresh();
      earlier(target);
      const auto before = snapshot(folder);
      // Lowered in a shell of its own, after the outer one opened the output files, and with
      // the descriptors this test process lets its children inherit closed first.
      wrap_ = "bash -c 'for f in /proc/$$/fd/*; do n=${f##*/}; [ \"$n\" -gt 2 ] && "
              "eval \"exec $n>&-\"; done; ulimit -n 4 && exec env \"$@\"' bash ";
      const Outcome o = run(w, target.string(), "w");
      wrap_.clear();
      EXPECT_EQ(o.status, 1) << o.err;  // -1 for a crash
      EXPECT_NE(o.err.find("Too many open files"), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("the earlier file " + target.string() + " is unchanged"),
                std::string::npos) << o.err;
      EXPECT_EQ(snapshot(folder), before);
    }

    if (!namespaces) {
      std::cout << "[ note     ] no private mount namespace here: the full /tmp and full disk "
                   "rows skipped\n";
      continue;
    }

    // 8. A full /tmp (a private 64 KiB one) does not spoil a file written elsewhere.
    {
      SCOPED_TRACE("full /tmp");
      fs::remove_all(outside);
      fs::create_directories(outside);
      const fs::path there = outside / w.file;
      wrap_ = "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /tmp && "
              "{ cat /dev/zero >/tmp/fill 2>/dev/null; true; } && exec env \"$@\"' sh ";
      const Outcome o = run(w, there.string(), "w");
      wrap_.clear();
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_TRUE(Slurp(there).starts_with(w.starts));
      if (std::string_view(w.starts) == "PK\x03\x04") {
        const std::string parts = RunPython(
            "import zipfile\nz = zipfile.ZipFile(" + Quote(there.string()) + ")\n"
            "print(z.testzip(), sorted(i.filename for i in z.infolist() if i.file_size == 0))\n",
            dir_.string());
        EXPECT_EQ(parts, "None []\n");
      }
      fs::remove_all(outside);
    }

    // 9. A full target disk (a private 256 KiB one) over an earlier 0600 file: the error names
    // the file and the reason, and the disk holds the earlier file alone, as it was.
    {
      SCOPED_TRACE("full target disk");
      fresh();
      const fs::path out = folder / "seen";
      fs::create_directories(out);
      const fs::path disk = folder / "disk";
      fs::create_directories(disk);
      const fs::path there = disk / w.file;
      std::string setup = "printf earlier >\"$DISK/" + std::string(w.file) +
                          "\" && chmod 600 \"$DISK/" + w.file + "\"";
      if (dbf) setup += " && printf earlier >\"$DISK/w.dbt\" && chmod 600 \"$DISK/w.dbt\"";
      wrap_ = "DISK=" + Quote(disk.string()) + " SEEN=" + Quote(out.string()) +
              " unshare -m sh -c 'mount -t tmpfs -o size=256k tmpfs \"$DISK\" && " + setup +
              " && env \"$@\"; rc=$?; ls -A \"$DISK\" >\"$SEEN/names\"; "
              "cp -p \"$DISK\"/* \"$SEEN\"/; exit $rc' sh ";
      const Outcome o = run(w, there.string(), "wbig");
      wrap_.clear();
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_NE(o.err.find(there.string()), std::string::npos) << o.err;
      // The DBF driver's reports give the system's code, as the runtime's do (ENOSPC is 28).
      EXPECT_NE(o.err.find(dbf ? "(DOS Error 28)" : "No space left on device"), std::string::npos)
          << o.err;
      EXPECT_NE(o.err.find("the earlier file " + there.string() + " is unchanged"),
                std::string::npos) << o.err;
      EXPECT_EQ(Slurp(out / "names"), dbf ? "w.dbf\nw.dbt\n" : std::string(w.file) + "\n");
      EXPECT_EQ(Slurp(out / w.file), "earlier");
      EXPECT_EQ(mode(out / w.file), 0600u);
      if (dbf) {
        EXPECT_EQ(Slurp(out / "w.dbt"), "earlier");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, CliRemoteTest, ::testing::Values(Kind::kRemote),
                         [](const auto&) { return "Remote"; });

class CliBrowseTest : public CliTest {};

TEST_P(CliBrowseTest, BrowseShowsTheTableMovesAndGivesTheTerminalBack) {
  if (Skipped()) return;
  std::string command = std::string(TALVERN_CLI) + " browse";
  for (const auto& a : Conn()) command += " " + Quote(a);
  command += " t";
  for (const auto& [cols, rows] : {std::pair{80, 24}, std::pair{132, 40}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    TmuxSession s(command, cols, rows, {{"TALVERN_PASSWORD", remote_.password}});
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.WaitForText("gamma")) << s.CaptureText();
    std::string screen = s.WaitStable();
    EXPECT_NE(PaneLine(screen, 0).find("Table: t"), std::string::npos) << screen;
    EXPECT_NE(screen.find("alpha"), std::string::npos);
    EXPECT_NE(PaneLine(screen, rows - 1).find("Move"), std::string::npos) << screen;
    // The demo's colours: the title white on green, the current cell black on cyan; Down moves it.
    const std::string ansi = s.CaptureAnsi();
    EXPECT_NE(PaneLine(ansi, 0).find("\x1b[48;5;34m"), std::string::npos) << ansi;
    EXPECT_NE(ansi.find("\x1b[48;5;37m1"), std::string::npos) << ansi;
    s.SendKeys({"Down"});
    s.WaitStable();
    EXPECT_NE(s.CaptureAnsi().find("\x1b[48;5;37m2"), std::string::npos);
    s.SendKeys({"Down", "End", "C-PPage"});
    s.WaitStable();
    s.SendKeys({"Escape"});
    EXPECT_EQ(s.ExitStatus(), 0);
    EXPECT_TRUE(s.TerminalRestored());
  }
}

// Cells of a line as a terminal shows them: marks take none, emoji two (enough for the rows
// below).
int Cells(std::string_view text) {
  int cells = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    i += static_cast<std::size_t>(len);
    cells += (cp >= 0x300 && cp <= 0x36F) || cp == 0x200D ? 0 : cp >= 0x1F000 ? 2 : 1;
  }
  return cells;
}

// The cells at which a line has its column separators.
std::vector<int> SeparatorCells(const std::string& line) {
  std::vector<int> at;
  for (std::size_t i = line.find('|'); i != std::string::npos; i = line.find('|', i + 1))
    at.push_back(Cells(std::string_view(line).substr(0, i)));
  return at;
}

// The browse's own features, at 80x24 and 132x40: the status line, NULL, four-digit years,
// widths from the widest value shown (bounded, and the same on every row whatever marks or
// emoji a row holds), the search of the current column, a whole cell, and q to quit.
TEST_P(CliBrowseTest, StatusSearchWholeCellNullAndWidths) {
  if (Skipped()) return;
  ASSERT_EQ(Script("CREATE TABLE f (id INT, name VARCHAR(80), day DATE, note VARCHAR(10));\n"
                   "INSERT INTO f VALUES (1, 'alpha', '2024-02-29', NULL),"
                   "(2, 'Jose\u0301 Pe\u0301rez Gon\u0303i', '1999-12-31', 'x'),"
                   "(3, 'family \U0001F468\u200D\U0001F469\u200D\U0001F467 here', NULL, 'y'),"
                   "(4, CONCAT(REPEAT('L', 55), 'END'), '2000-01-01', 'z'),"
                   "(5, 'gamma', '2001-02-03', 'w')").status, 0);
  std::string command = std::string(TALVERN_CLI) + " browse";
  for (const auto& a : Conn()) command += " " + Quote(a);
  command += " f";
  for (const auto& [cols, rows] : {std::pair{80, 24}, std::pair{132, 40}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    TmuxSession s(command, cols, rows, {{"TALVERN_PASSWORD", remote_.password}, {"LANG", "C.UTF-8"}});
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.WaitForText("gamma")) << s.CaptureText();
    std::string screen = s.WaitStable();
    auto status = [&] { return PaneLine(s.WaitStable(), rows - 1); };
    EXPECT_NE(PaneLine(screen, rows - 1).find("Row 1/5  Col 1/4 id"), std::string::npos)
        << PaneLine(screen, rows - 1);
    EXPECT_NE(PaneLine(screen, 3).find("|2024-02-29|NULL"), std::string::npos) << PaneLine(screen, 3);
    EXPECT_NE(PaneLine(screen, 5).find("|NULL      |y"), std::string::npos) << PaneLine(screen, 5);
    // 40 cells at most: the long name is cut, and every row has its separators where the first
    // row has them.
    EXPECT_NE(PaneLine(screen, 6).find("|" + std::string(40, 'L') + "|"), std::string::npos)
        << PaneLine(screen, 6);
    const std::vector<int> first = SeparatorCells(PaneLine(screen, 3));
    ASSERT_EQ(first.size(), 3u) << PaneLine(screen, 3);
    for (int r = 4; r <= 7; ++r)
      EXPECT_EQ(SeparatorCells(PaneLine(screen, r)), first) << PaneLine(screen, r);

    s.SendKeys({"Right"});
    EXPECT_NE(status().find("Row 1/5  Col 2/4 name"), std::string::npos) << status();
    s.SendKeys({"/", "G", "A", "M", "Enter"});
    EXPECT_NE(status().find("Row 5/5  Col 2/4 name"), std::string::npos) << status();
    s.SendKeys({"/", "n", "o", "n", "e", "Enter"});
    EXPECT_NE(status().find("Not found: none"), std::string::npos) << status();
    s.SendKeys({"Up", "Enter"});
    screen = s.WaitStable();
    EXPECT_NE(screen.find(std::string(55, 'L') + "END"), std::string::npos) << screen;
    s.SendKeys({"x"});
    EXPECT_EQ(s.WaitStable().find("END"), std::string::npos) << "the view is gone";
    s.SendKeys({"q"});
    EXPECT_EQ(s.ExitStatus(), 0);
    EXPECT_TRUE(s.TerminalRestored());
  }
  // Ctrl-C quits too, and a megabyte typed ahead does not hold up the Esc after it.
  TmuxSession s(command, 80, 24, {{"TALVERN_PASSWORD", remote_.password}});
  ASSERT_TRUE(s.WaitForText("gamma")) << s.CaptureText();
  s.SendKeys({"C-c"});
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_TRUE(s.TerminalRestored());
  TmuxSession typed(command, 80, 24, {{"TALVERN_PASSWORD", remote_.password}});
  ASSERT_TRUE(typed.WaitForText("gamma")) << typed.CaptureText();
  std::string downs;
  for (int i = 0; i < 1 << 20; i += 3) downs += "\x1b[B";
  typed.PasteBytes(downs);
  typed.SendKeys({"Escape"});
  EXPECT_EQ(typed.ExitStatus(30000), 0) << "Esc waited behind the typeahead";
}

// A terminal made smaller than the browse shows a part of it: a notice says so at once, on the
// title line, which stays in sight; made large again, the title comes back.
TEST_P(CliBrowseTest, ASmallerTerminalGetsANotice) {
  if (Skipped()) return;
  std::string command = std::string(TALVERN_CLI) + " browse";
  for (const auto& a : Conn()) command += " " + Quote(a);
  TmuxSession s(command + " t", 80, 24, {{"TALVERN_PASSWORD", remote_.password}});
  ASSERT_TRUE(s.WaitForText("gamma")) << s.CaptureText();
  s.Resize(60, 20);
  EXPECT_TRUE(s.WaitForText("The terminal is smaller than the browse (60x20 < 80x24)"))
      << s.CaptureText();
  s.Resize(80, 24);
  EXPECT_TRUE(s.WaitForText("Table: t")) << s.CaptureText();
  s.SendKeys({"Escape"});
  EXPECT_EQ(s.ExitStatus(), 0);
}

// A terminal the browse cannot draw on is refused with its reason, before anything is drawn.
TEST_P(CliBrowseTest, TerminalsItCannotDrawOnAreRefused) {
  if (Skipped()) return;
  struct Case {
    const char* term;
    int cols, rows;
    const char* message;
  };
  const Case cases[] = {
      {"dumb", 80, 24, "browse cannot draw on the terminal type 'dumb' (TERM)"},
      {"no-such-terminal", 80, 24, "browse cannot drive the terminal type 'no-such-terminal'"},
      {"xterm-256color", 15, 5, "the terminal is too small for browse (15x5)"},
  };
  for (const Case& c : cases) {
    std::string command = std::string(TALVERN_CLI) + " browse";
    for (const auto& a : Conn()) command += " " + Quote(a);
    const std::string err = (dir_ / "browse.err").string();
    command += " t 2>" + Quote(err);
    TmuxSession s(command, c.cols, c.rows,
                  {{"TALVERN_PASSWORD", remote_.password}, {"TERM", c.term}});
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.ExitStatus(15000), 1) << c.term;
    EXPECT_NE(Slurp(err).find(c.message), std::string::npos) << c.term << ": " << Slurp(err);
    EXPECT_TRUE(s.TerminalRestored()) << c.term;
  }
}

TEST_P(CliBrowseTest, BrowseWithoutATerminalIsRefused) {
  if (Skipped()) return;
  // Talvern redirects all three streams, which is what makes this run one without a terminal.
  const Outcome run = Talvern("browse", {"t"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("browse needs a terminal"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Servers, CliBrowseTest,
                         ::testing::Values(Kind::kEmbedded, Kind::kRemote),
                         [](const auto& info) {
                           return info.param == Kind::kEmbedded ? "Embedded" : "Remote";
                         });

}  // namespace
}  // namespace talvern::testing
