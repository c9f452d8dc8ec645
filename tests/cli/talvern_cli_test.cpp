// The talvern program end to end, against the private server and the embedded one: each export
// read back by an independent reader, a backup restored and compared by CHECKSUM TABLE, a failing
// script leaving nothing, the browse in tmux, Ctrl-C during a large backup, and the errors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/python_reader.h"
#include "tests/support/test_servers.h"
#include "tests/support/tmux_session.h"

extern char** environ;

namespace talvern::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Starts argv[0] with stdout and stderr to files; the caller waits for it.
pid_t Spawn(std::vector<std::string> args, const std::string& err_file) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

enum class Kind { kEmbedded, kRemote };

class CliTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (auto remote = RemoteServer()) setenv("TALVERN_PASSWORD", remote->password.c_str(), 1);
    dir_ = fs::temp_directory_path() / ("talvern-cli-" + ProcessUniqueName("t") + "-" +
                                        std::to_string(counter_++));
    fs::create_directories(dir_);
    db_ = ProcessUniqueName("cli");
    if (GetParam() == Kind::kRemote) {
      auto remote = RemoteServer();
      if (!remote) GTEST_SKIP() << "no private server: run through scripts/test";
      remote_ = *remote;
      conn_ = {"--host", remote_.host, "--port", std::to_string(remote_.port), "--user",
               remote_.user};
    } else {
      datadir_ = FreshEmbeddedDataDir();
      if (datadir_.empty()) return;
      conn_ = {"--embedded", datadir_.string()};
    }
    Script("CREATE DATABASE IF NOT EXISTS " + db_ + ";\n"
           "CREATE TABLE " + db_ + ".t (id INT PRIMARY KEY, name VARCHAR(20), amount DECIMAL(8,2),"
           " day DATE) ENGINE=" + std::string(GetParam() == Kind::kRemote ? "InnoDB" : "MyISAM") + ";\n"
           "INSERT INTO " + db_ + ".t VALUES (1,'alpha',1.5,'2024-02-29'),"
           "(2,'beta, \"b\"',-2.25,NULL),(3,'gamma',0,'1999-12-31')\n",
           /*with_db=*/false);
  }

  void TearDown() override {
    if (!conn_.empty()) Script("DROP DATABASE IF EXISTS " + db_, false);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  bool Skipped() const { return conn_.empty(); }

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
    std::string line = "cd " + Quote(dir_.string()) + " && ";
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
    std::ofstream(dir_ / "script.sql") << text;
    return Talvern("script", {(dir_ / "script.sql").string()}, true, with_db);
  }

  // The first cell of a statement's only row, through the CSV export.
  std::string One(const std::string& sql) {
    const Outcome run = Talvern("export", {"--query", sql, "--to", (dir_ / "one.csv").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string text = Slurp(dir_ / "one.csv");
    std::istringstream lines(text);
    std::string head, row;
    std::getline(lines, head);
    std::getline(lines, row);
    if (!row.empty() && row.back() == '\r') row.pop_back();
    return row;
  }

  fs::path dir_;
  std::string db_;
  RemoteServerInfo remote_;
  fs::path datadir_;
  std::vector<std::string> conn_;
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
  run = Talvern("export", {"t", "--to", "-", "--format", "sql", "-q"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("INSERT INTO `t`"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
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

INSTANTIATE_TEST_SUITE_P(Servers, CliTest, ::testing::Values(Kind::kEmbedded, Kind::kRemote),
                         [](const auto& info) {
                           return info.param == Kind::kEmbedded ? "Embedded" : "Remote";
                         });

class CliRemoteTest : public CliTest {};

TEST_P(CliRemoteTest, AWrongPasswordAndAClosedPortAreRefusedClearly) {
  if (Skipped()) return;
  Outcome run = Talvern("tables", {}, true, true, "not-the-password");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("1045"), std::string::npos) << run.err;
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
  if (Skipped() || remote_.socket.empty()) return;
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
  EXPECT_EQ(One("SELECT COUNT(*) FROM t WHERE id = 20"), "0");
}

INSTANTIATE_TEST_SUITE_P(Servers, CliRemoteTest, ::testing::Values(Kind::kRemote),
                         [](const auto&) { return "Remote"; });

class CliBrowseTest : public CliTest {};

TEST_P(CliBrowseTest, BrowseShowsTheTableMovesAndGivesTheTerminalBack) {
  if (Skipped()) return;
  std::string command = std::string(TALVERN_CLI) + " browse";
  for (const auto& a : Conn()) command += " " + Quote(a);
  command += " t";
  for (const auto& [cols, rows] : {std::pair{90, 20}, std::pair{132, 40}}) {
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
    EXPECT_NE(ansi.find("\x1b[48;5;37m          1"), std::string::npos) << ansi;
    s.SendKeys({"Down"});
    s.WaitStable();
    EXPECT_NE(s.CaptureAnsi().find("\x1b[48;5;37m          2"), std::string::npos);
    s.SendKeys({"Down", "End", "C-PPage"});
    s.WaitStable();
    s.SendKeys({"Escape"});
    EXPECT_EQ(s.ExitStatus(), 0);
    EXPECT_TRUE(s.TerminalRestored());
  }
}

TEST_P(CliBrowseTest, BrowseWithoutATerminalIsRefused) {
  if (Skipped()) return;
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
