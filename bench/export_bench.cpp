// bench_export: the four file exports of a whole table against the client tools that write the
// same kind of file from the same server, in one run: text against `mariadb --batch`, HTML
// against `mariadb --html`, the SQL script against `mariadb-dump --skip-extended-insert`, and the
// DBF table against our own text export. The library's side includes loading the query. Ends
// with one line per format and size:
//   export format=F rows=N lib_s=... tool_s=... time_ratio=...
// and the library's growth in time per row from the first size to the last.
// Usage: bench_export [--rows N[,N...]] [--repeat R] [--formats text,html,sql,dbf]
//   (default 100000,1000000, 3 runs, every format; DBF needs text for its ratio)
// The server is a private mariadbd on 127.0.0.1 that scripts/test-server starts for the run
// (the bench runs itself under it), unless TALVERN_TEST_HOST etc. already name one.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/walk_table.h"
#include "runtime/rt.h"
#include "source/talvern.h"

#ifndef TALVERN_TEST_SERVER_SCRIPT
#error "TALVERN_TEST_SERVER_SCRIPT names scripts/test-server"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

using bench::MakeTable;
using bench::Must;
using bench::TableOf;

struct Format {
  const char* name;
  int type;          // the export type number
  const char* ext;   // of the library's file
  const char* tool;  // the client tool's command line, before the connection options; "" for DBF
};

const Format kFormats[] = {
    {"text", 1, "txt", "mariadb --no-defaults --batch"},
    {"html", 4, "html", "mariadb --no-defaults --html"},
    {"sql", 6, "sql", "mariadb-dump --no-defaults --skip-extended-insert"},
    {"dbf", 3, "dbf", ""},
};

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double LibraryExport(const rt::Value& server, const Format& f, std::uint64_t rows,
                     const fs::path& dir) {
  const std::string file = (dir / (std::string("lib_") + f.name + "." + f.ext)).string();
  fs::remove(file);
  const auto start = Clock::now();
  auto q = talvern::TTalvernQry::Create()->New("SELECT * FROM " + TableOf(rows), server);
  auto e = talvern::TTalvernExport::Create()->New(f.type, rt::Value(q), file);
  e->Start();
  rt::DBCLOSEALL();  // the DBF table stays open after the export: its close is part of it
  q->End();
  return Seconds(start);
}

double ToolExport(const Format& f, std::uint64_t rows, const fs::path& dir) {
  const std::string connection = " -h " + Env("TALVERN_TEST_HOST") + " -P " +
                                 Env("TALVERN_TEST_PORT") + " -u " + Env("TALVERN_TEST_USER") +
                                 " bench ";
  const std::string out = (dir / (std::string("tool_") + f.name)).string();
  std::string command = f.tool + connection;
  if (f.type == 6)
    command += TableOf(rows);
  else
    command += "-e 'SELECT * FROM " + TableOf(rows) + "'";
  command += " > " + out;
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench_export: %s failed\n", f.tool);
    std::exit(1);
  }
  return Seconds(start);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<std::uint64_t> ParseSizes(const char* text) {
  std::vector<std::uint64_t> sizes;
  for (const char* p = text; *p;) {
    char* end = nullptr;
    sizes.push_back(std::strtoull(p, &end, 10));
    if (end == p) break;
    p = *end == ',' ? end + 1 : end;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  // No server named: run again under a private one, whose folder goes when it is done.
  if (Env("TALVERN_TEST_HOST").empty()) {
    const fs::path dir =
        fs::temp_directory_path() / ("bench_export_server_" + std::to_string(getpid()));
    std::vector<std::string> args = {"bash", TALVERN_TEST_SERVER_SCRIPT, "--dir", dir.string(),
                                     "--"};
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    std::vector<char*> raw;
    for (std::string& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      execvp("bash", raw.data());
      std::perror("bench_export: bash");
      _exit(127);
    }
    int status = 1;
    if (child < 0 || waitpid(child, &status, 0) != child) status = 1;
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  std::vector<std::uint64_t> sizes = {100000, 1000000};
  int repeat = 3;
  std::string formats = "text,html,sql,dbf";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) sizes = ParseSizes(argv[i + 1]);
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--formats") == 0) formats = argv[i + 1];
  }
  auto chosen = [&formats](const Format& f) {
    return ("," + formats + ",").find(std::string(",") + f.name + ",") != std::string::npos;
  };
  // The tools read the password from the environment, as the library gets it from its caller.
  setenv("MYSQL_PWD", Env("TALVERN_TEST_PASSWORD").c_str(), 1);
  rt::RegisterRuntimeFunctions();
  auto srv = talvern::TTalvernSrv::Create()->New(Env("TALVERN_TEST_HOST"), Env("TALVERN_TEST_USER"),
                                                 Env("TALVERN_TEST_PASSWORD"),
                                                 std::atoi(Env("TALVERN_TEST_PORT").c_str()));
  if (srv->Failed()) return 1;
  Must(*srv, "CREATE DATABASE IF NOT EXISTS bench");
  Must(*srv, "USE bench");
  for (std::uint64_t rows : sizes) MakeTable(*srv, rows);
  const fs::path dir = fs::temp_directory_path() / ("bench_export_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const rt::Value server(srv);

  struct Figures {
    std::vector<double> lib, tool, ratio;
  };
  constexpr std::size_t kCount = sizeof kFormats / sizeof kFormats[0];
  std::vector<std::vector<Figures>> figures(sizes.size(), std::vector<Figures>(kCount));
  std::printf("%-7s %-9s %4s %9s %9s\n", "format", "rows", "run", "lib_s", "tool_s");
  for (int run = 0; run < repeat; ++run) {
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      double text_s = 0;
      for (std::size_t k = 0; k < kCount; ++k) {
        const Format& f = kFormats[k];
        if (!chosen(f)) continue;
        // Alternate which side goes first, so neither always finds a warmer cache.
        double lib = 0, tool = 0;
        if (f.type == 3) {
          lib = LibraryExport(server, f, sizes[s], dir);
          tool = text_s;
        } else if (run % 2 == 0) {
          lib = LibraryExport(server, f, sizes[s], dir);
          tool = ToolExport(f, sizes[s], dir);
        } else {
          tool = ToolExport(f, sizes[s], dir);
          lib = LibraryExport(server, f, sizes[s], dir);
        }
        if (f.type == 1) text_s = lib;
        figures[s][k].lib.push_back(lib);
        figures[s][k].tool.push_back(tool);
        figures[s][k].ratio.push_back(lib / tool);
        std::printf("%-7s %-9llu %4d %9.3f %9.3f\n", f.name, (unsigned long long)sizes[s], run + 1,
                    lib, tool);
        std::fflush(stdout);
      }
    }
  }
  for (std::size_t k = 0; k < kCount && sizes.size() >= 2; ++k) {
    if (!chosen(kFormats[k])) continue;
    const double first = Median(figures.front()[k].lib) / static_cast<double>(sizes.front());
    const double last = Median(figures.back()[k].lib) / static_cast<double>(sizes.back());
    std::printf("growth format=%s per-row time %llu rows / %llu rows: %.2f\n", kFormats[k].name,
                (unsigned long long)sizes.back(), (unsigned long long)sizes.front(), last / first);
  }
  // The ratios are medians of each run's pair, measured back to back on one machine state.
  for (std::size_t s = 0; s < sizes.size(); ++s)
    for (std::size_t k = 0; k < kCount; ++k)
      if (chosen(kFormats[k]))
        std::printf("export format=%s rows=%llu lib_s=%.3f tool_s=%.3f time_ratio=%.2f\n",
                    kFormats[k].name, (unsigned long long)sizes[s], Median(figures[s][k].lib),
                    Median(figures[s][k].tool), Median(figures[s][k].ratio));
  srv->End();
  fs::remove_all(dir);
  return 0;
}
