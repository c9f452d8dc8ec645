// bench_backup: Backup and Restore of one table of mixed columns against the server's own tools
// on the same table, side by side in one run: Backup against `mariadb-dump`, Restore against
// `mariadb <` fed the very statements Restore runs. Ends with one line per figure:
//   backup engine=E rows=N lib_s=... tool_s=... time_ratio=... mem_mib=...
//   restore engine=E rows=N lib_s=... tool_s=... time_ratio=... mem_mib=...
// Usage: bench_backup [--rows N[,N...]] [--engines E[,E...]]
//   (default 100000,1000000 and MyISAM,InnoDB)
// The server is a private mariadbd on 127.0.0.1 with a data directory of its own: run by hand,
// the program starts itself again under scripts/test-server, which makes and stops it.
// Memory is the growth of the process's peak resident size during the library's run (the
// kernel's peak, reset before each run through /proc/self/clear_refs, after the heap's free
// memory went back to the system).
#include <malloc.h>    // malloc_trim
#include <sys/wait.h>  // waitpid
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/rt.h"
#include "source/talvern.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  std::vector<long long> rows = {100000, 1000000};
  std::vector<std::string> engines = {"MyISAM", "InnoDB"};
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// A field of /proc/self/status in KiB.
long long StatusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::string(field).size());
  return 0;
}

struct Run {
  double seconds = 0;
  double mem_mib = 0;
};

template <class Body>
Run Measure(Body body) {
  // Free memory goes back to the system first, so that a run reusing it counts it again; "5"
  // resets the peak resident size to the current one (Linux 4.0 and later).
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long long base = StatusKib("VmRSS:");
  const auto start = Clock::now();
  body();
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.mem_mib = static_cast<double>(StatusKib("VmHWM:") - base) / 1024.0;
  return r;
}

// A client tool against the private server; the password goes through the environment, never
// a command line that ps shows.
double Tool(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench_backup: failed: %s\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string ToolArgs() {
  return std::string(" --no-defaults --host=") + Env("TALVERN_TEST_HOST") +
         " --port=" + Env("TALVERN_TEST_PORT") + " --user=" + Env("TALVERN_TEST_USER");
}

void Must(talvern::TTalvernSrv& srv, const std::string& sql) {
  if (!srv.SqlQuery(sql)) std::exit(1);  // the default error block has reported it
}

// id, an integer, a DECIMAL, a DOUBLE, a name, a TEXT with every third NULL, a date, a
// datetime, a flag and a few binary bytes.
void MakeTable(talvern::TTalvernSrv& srv, const std::string& engine, long long rows) {
  Must(srv, "DROP TABLE IF EXISTS mix");
  Must(srv,
       "CREATE TABLE mix (id INT PRIMARY KEY, n INT, amount DECIMAL(12,2), price DOUBLE,"
       " name VARCHAR(40), note TEXT NULL, born DATE, stamp DATETIME, flag TINYINT(1),"
       " bytes VARBINARY(16)) ENGINE=" +
           engine + " CHARACTER SET utf8mb4");
  Must(srv, "INSERT INTO mix SELECT seq, seq * 7919 % 100003, (seq % 100000) / 100 + 0.25,"
            " seq / 7.0, CONCAT('Name ''', LPAD(seq * 7919 % " + std::to_string(rows) +
                ", 7, '0')), IF(seq % 3 = 0, NULL, CONCAT('note\\n', REPEAT('x', seq % 40))),"
                " DATE '2000-01-01' + INTERVAL (seq % 9000) DAY,"
                " TIMESTAMP '2020-01-01 00:00:00' + INTERVAL seq SECOND, seq % 2,"
                " UNHEX(LPAD(HEX(seq), 8, '0')) FROM seq_1_to_" +
                std::to_string(rows));
}

// The statements Restore runs from a backup file, each ended for the command-line client.
void WriteStatements(const std::string& backup, const std::string& out_name) {
  std::ifstream in(backup, std::ios::binary);
  std::ofstream out(out_name, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == ';') line.pop_back();
    const bool run = line.rfind("CREATE ", 0) == 0 || line.rfind("DROP ", 0) == 0 ||
                     line.rfind("LOCK TABLES", 0) == 0 || line.rfind("UNLOCK TABLES", 0) == 0 ||
                     line.rfind("INSERT INTO", 0) == 0;
    if (run) out << line << ";\n";
  }
}

void Print(const char* what, const std::string& engine, long long rows, const Run& lib,
           double tool) {
  std::printf("%s engine=%s rows=%lld lib_s=%.3f tool_s=%.3f time_ratio=%.2f mem_mib=%.1f\n", what,
              engine.c_str(), rows, lib.seconds, tool, lib.seconds / tool, lib.mem_mib);
  std::fflush(stdout);
}

int Bench(const Options& options) {
  rt::Value server = talvern::TTalvernSrv::Create()->New(
      Env("TALVERN_TEST_HOST"), Env("TALVERN_TEST_USER"), Env("TALVERN_TEST_PASSWORD"),
      std::atoi(Env("TALVERN_TEST_PORT")));
  auto& srv = static_cast<talvern::TTalvernSrv&>(*server.object());
  Must(srv, "CREATE DATABASE IF NOT EXISTS bench_backup");
  if (!srv.SelectDB("bench_backup")) return 1;
  ::setenv("MYSQL_PWD", Env("TALVERN_TEST_PASSWORD"), 1);

  const fs::path dir = fs::temp_directory_path() / ("bench_backup_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string lib_file = (dir / "lib.sql").string();
  const std::string tool_file = (dir / "tool.sql").string();
  const std::string statements = (dir / "statements.sql").string();
  for (const std::string& engine : options.engines) {
    for (long long rows : options.rows) {
      MakeTable(srv, engine, rows);
      const Run backup = Measure([&] {
        srv.Backup(rt::ArrayOf("mix"), lib_file, true, true);
      });
      const double dump =
          Tool("mariadb-dump" + ToolArgs() + " bench_backup mix > " + tool_file);
      Print("backup", engine, rows, backup, dump);

      WriteStatements(lib_file, statements);
      const Run restore = Measure([&] {
        if (!srv.Restore(lib_file)) std::exit(1);
      });
      const double client = Tool("mariadb" + ToolArgs() + " bench_backup < " + statements);
      Print("restore", engine, rows, restore, client);
      Must(srv, "DROP TABLE mix");
    }
  }
  fs::remove_all(dir);
  Must(srv, "DROP DATABASE bench_backup");
  srv.End();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--rows") {
      options.rows.clear();
      for (const std::string& n : Split(argv[i + 1])) options.rows.push_back(std::atoll(n.c_str()));
    } else if (flag == "--engines") {
      options.engines = Split(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: bench_backup [--rows N[,N...]] [--engines E[,E...]]\n");
      return 2;
    }
  }
  if (Env("TALVERN_TEST_HOST") == nullptr) {
    // No server yet: the test command's script starts a private one, runs this program again
    // beside it and stops it; its data directory goes afterwards.
    const std::string script = std::string(TALVERN_SOURCE_DIR) + "/scripts/test-server";
    const fs::path data =
        fs::temp_directory_path() / ("bench_backup_server_" + std::to_string(getpid()));
    std::vector<std::string> args = {script, "--dir", data.string(), "--",
                                     fs::read_symlink("/proc/self/exe").string()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> exec_args;
    for (std::string& a : args) exec_args.push_back(a.data());
    exec_args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execv(script.c_str(), exec_args.data());
      std::perror("bench_backup: scripts/test-server");
      std::_Exit(127);
    }
    int status = 1;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return 1;
    std::error_code ignored;
    fs::remove_all(data, ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  try {
    return Bench(options);
  } catch (const rt::Failure& failure) {
    std::fprintf(stderr, "bench_backup: %s\n", failure.what());
    return 1;
  }
}
