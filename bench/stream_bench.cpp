// bench_stream: the C++ layer's walk of a remote server's rows (talvern::Connection's query,
// Row::get<T> of every column) against the raw C API reading the same rows one at a time
// (mysql_use_result, mysql_fetch_row, each cell's text converted), side by side in one run.
// The point is memory: both read from the socket, so each side's peak heap growth should not
// grow with the row count. Ends with one line per size:
//   stream rows=N cxx_s=... raw_s=... time_ratio=... cxx_heap_KiB=... raw_heap_KiB=...
// Usage: scripts/test-server -- build/bench/bench_stream [--rows N[,N...]] [--repeat R]
//   (default 100000,1000000 and 3 runs; the table is the one bench_walk reads)
#include <mysql.h>  // the raw side only

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/walk_table.h"
#include "runtime/rt.h"
#include "source/talvern.h"

#include "bench/heap_accounting.h"

namespace {

using Clock = std::chrono::steady_clock;

// Maps an unset variable to an empty string, since a std::string can't be built from a null
// pointer; callers therefore see unset and empty as the same thing.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Both sides add to this from every row, and main's exit code depends on it, so the compiler can't
// drop the reads and conversions being timed.
std::uint64_t sink = 0;

struct Run {
  double seconds = 0;
  // Peak growth over the heap level at the start of the run, in bytes, not the total in use.
  long long heap_bytes = 0;
};

// Lowers the recorded peak to the current heap level before running the body, so an earlier,
// larger run can't hide this one's growth. With 5 MiB in use at the start and a peak of 7 MiB, the
// result is 2 MiB. The braced return evaluates in order, so the clock is read before the peak.
template <class Body>
Run Measure(Body body) {
  const long long base = bench::heap_now.load();
  bench::heap_peak.store(base);
  const auto start = Clock::now();
  body();
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          bench::heap_peak.load() - base};
}

Run CxxSide(talvern::Connection& db, std::uint64_t rows) {
  return Measure([&] {
    // Declared outside the loop so that their capacity is reused from row to row, as on the raw
    // side.
    std::string name, town, note;
    // The temporary result lives until the loop ends, so its release is inside the measured body.
    for (const talvern::Row& row : db.query("SELECT * FROM " + bench::TableOf(rows))) {
      name.assign(row.get<std::string_view>(1));
      town.assign(row.get<std::string_view>(2));
      const auto born = row.get<std::optional<std::chrono::sys_days>>(3);
      const auto text = row.get<std::optional<std::string_view>>(7);
      // A NULL note becomes empty text, matching the raw side's handling.
      note.assign(text.value_or(std::string_view()));
      sink += static_cast<std::uint64_t>(row.get<std::int64_t>(0) + row.get<std::int64_t>(5) +
                                         row.get<bool>(6)) +
              static_cast<std::uint64_t>(row.get<double>(4)) + name.size() + town.size() +
              note.size() + (born ? static_cast<std::uint64_t>(born->time_since_epoch().count()) : 0);
    }
  });
}

// A NULL cell arrives as a null pointer and yields 0, as does text that doesn't start with a
// number.
std::int64_t ToInt(const char* p, unsigned long n) {
  std::int64_t v = 0;
  if (p) std::from_chars(p, p + n, v);
  return v;
}

Run RawSide(MYSQL* mysql, std::uint64_t rows) {
  return Measure([&] {
    const std::string sql = "SELECT * FROM " + bench::TableOf(rows);
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
      std::fprintf(stderr, "bench_stream: %s\n", mysql_error(mysql));
      std::exit(1);
    }
    // Rows stay on the connection until fetched, so the loop must run to the end and the result be
    // freed before this connection can take the next run's query.
    MYSQL_RES* res = mysql_use_result(mysql);
    std::string name, town, note;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      const unsigned long* len = mysql_fetch_lengths(res);
      // A NULL cell has length 0, so the empty literal stands in for its null pointer and nothing
      // is read past it.
      name.assign(row[1] ? row[1] : "", len[1]);
      town.assign(row[2] ? row[2] : "", len[2]);
      note.assign(row[7] ? row[7] : "", len[7]);
      double amount = 0;
      if (row[4]) std::from_chars(row[4], row[4] + len[4], amount);
      int y = 0, m = 0, d = 0;
      // Text such as 2024-03-15 is cut at fixed offsets into 2024, 3 and 15; the length check
      // keeps those offsets inside the cell.
      if (row[3] && len[3] >= 10) {
        std::from_chars(row[3], row[3] + 4, y);
        std::from_chars(row[3] + 5, row[3] + 7, m);
        std::from_chars(row[3] + 8, row[3] + 10, d);
      }
      sink += static_cast<std::uint64_t>(ToInt(row[0], len[0]) + ToInt(row[5], len[5]) +
                                         ToInt(row[6], len[6]) + y + m + d) +
              static_cast<std::uint64_t>(amount) + name.size() + town.size() + note.size();
    }
    mysql_free_result(res);
  });
}

// Takes a copy, so sorting leaves the caller's run order alone. An even count gives the upper
// middle value: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (Env("TALVERN_TEST_HOST").empty()) {
    std::fprintf(stderr, "bench_stream: run it beside a server: scripts/test-server -- %s\n",
                 argv[0]);
    return 2;
  }
  std::vector<std::uint64_t> sizes = {100000, 1000000};
  int repeat = 3;
  // Options are read as name and value pairs, so a trailing name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) {
      sizes.clear();
      for (const char* p = argv[i + 1]; *p;) {
        char* end = nullptr;
        sizes.push_back(std::strtoull(p, &end, 10));
        if (end == p) break;
        p = *end == ',' ? end + 1 : end;
      }
    }
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string host = Env("TALVERN_TEST_HOST"), user = Env("TALVERN_TEST_USER"),
                    password = Env("TALVERN_TEST_PASSWORD");
  const int port = std::atoi(Env("TALVERN_TEST_PORT").c_str());
  talvern::Connection db = talvern::Connection::Remote(
      {.host = host, .port = port, .user = user, .password = password});
  // The database must exist before the raw connection below names it as its default.
  db.execute("CREATE DATABASE IF NOT EXISTS bench_stream");
  db.execute("USE bench_stream");
  // Tables are prepared before any timing starts, so their cost is in neither side's figures.
  for (std::uint64_t rows : sizes) bench::MakeTable(*db.server(), rows);

  MYSQL* raw = mysql_init(nullptr);
  // Options only take effect if set before connecting; this one selects a network server over the
  // embedded one.
  mysql_options(raw, MYSQL_OPT_USE_REMOTE_CONNECTION, nullptr);
  mysql_options(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(raw, host.c_str(), user.c_str(), password.c_str(), "bench_stream",
                          static_cast<unsigned>(port), nullptr, 0)) {
    std::fprintf(stderr, "bench_stream: raw connection: %s\n", mysql_error(raw));
    return 1;
  }
  for (std::uint64_t rows : sizes) {
    std::vector<double> cxx_s, raw_s, ratio, cxx_heap, raw_heap;
    for (int run = 0; run < repeat; ++run) {
      Run c, r;
      // Even runs start with the C++ side and odd runs with the raw side, so neither always
      // benefits from what the other has warmed up.
      if (run % 2 == 0) {
        c = CxxSide(db, rows);
        r = RawSide(raw, rows);
      } else {
        r = RawSide(raw, rows);
        c = CxxSide(db, rows);
      }
      cxx_s.push_back(c.seconds);
      raw_s.push_back(r.seconds);
      // The ratio is taken within each run, whose sides ran back to back; the printed figure is
      // the median of these, not a ratio of the two medians.
      ratio.push_back(c.seconds / r.seconds);
      cxx_heap.push_back(static_cast<double>(c.heap_bytes));
      raw_heap.push_back(static_cast<double>(r.heap_bytes));
    }
    std::printf("stream rows=%llu cxx_s=%.3f raw_s=%.3f time_ratio=%.2f cxx_heap_KiB=%.0f "
                "raw_heap_KiB=%.0f\n",
                (unsigned long long)rows, Median(cxx_s), Median(raw_s), Median(ratio),
                Median(cxx_heap) / 1024, Median(raw_heap) / 1024);
  }
  mysql_close(raw);
  db.execute("DROP DATABASE bench_stream");
  return sink == 42 ? 3 : 0;
}
