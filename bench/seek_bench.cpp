// bench_seek: the cost of reaching rows by number in a stored result, through the bridge's row
// index (the query layer's fast path and the runtime's MYSQLDATASEEK + MYSQLFETCHROW) and
// through the raw C API's mysql_data_seek, on a 1,000-row and a 1,000,000-row result.
// Usage: bench_seek [rows]   (the embedded server's data directory is a copy of
// TALVERN_TEST_DATADIR_TEMPLATE, or made here with mariadb-install-db)
#include <mysql.h>  // the raw C API, measured side by side; the library itself hides it
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_data_dir.h"
#include "runtime/core/array.h"
#include "source/bridge/connection.h"
#include "source/bridge/embedded.h"
#include "source/bridge/result.h"
#include "source/bridge/stored_result.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Nanoseconds per row of `walk(n)` over rows 0..n-1, repeated until about 0.2 s have passed.
template <class Walk>
double NsPerRow(std::uint64_t n, Walk walk) {
  std::uint64_t rows = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    walk(n);
    rows += n;
    now = Clock::now();
  } while (now - start < std::chrono::milliseconds(200));
  return std::chrono::duration<double, std::nano>(now - start).count() / static_cast<double>(rows);
}

std::uint64_t sink = 0;  // keeps the reads from being optimised away

rt::Value Load(const rt::Value& h, std::uint64_t rows) {
  const std::string sql = "SELECT seq, CONCAT('name', seq), seq * 1.5 FROM seq_1_to_" +
                          std::to_string(rows) + " ORDER BY seq";
  if (talvern::MYSQLQUERY(h, sql, static_cast<long long>(sql.size())).AsInt() != 0) {
    std::fprintf(stderr, "bench_seek: %s\n", talvern::MYSQLERROR(h).AsString().c_str());
    std::exit(1);
  }
  return talvern::MYSQLSTORERESULT(h);
}

struct Figures {
  double fast, runtime;
};

Figures Measure(const rt::Value& result, std::uint64_t n) {
  talvern::StoredResult* r = talvern::FindStoredResult(result);
  Figures f{};
  f.fast = NsPerRow(n, [&](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      r->FetchAt(i);
      sink += r->Text(0).size() + r->Text(1).size() + r->Text(2).size();
    }
  });
  f.runtime = NsPerRow(n, [&](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      talvern::MYSQLDATASEEK(result, static_cast<long long>(i));
      sink += talvern::MYSQLFETCHROW(result, 3).at(2).StringLength();
    }
  });
  return f;
}

// mysql_data_seek walks from the first row, so rows 1..k cost k^2/2 steps: only prefixes.
double RawNsPerRow(const rt::Value& result, std::uint64_t k) {
  st_mysql_res* res = talvern::FindStoredResult(result)->native();
  return NsPerRow(k, [&](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      mysql_data_seek(res, i);
      MYSQL_ROW row = mysql_fetch_row(res);
      sink += mysql_fetch_lengths(res)[1] + (row[0] != nullptr);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t big = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const fs::path datadir = bench::MakeDataDir("bench_seek");
  const rt::Value options = rt::ArrayOf("bench_seek", "--datadir=" + datadir.string(),
                                        "--skip-innodb", "--lc-messages-dir=/usr/share/mysql",
                                        "--key-buffer-size=1M", "--performance-schema=OFF");
  const rt::Value h = talvern::MYSQLEMBEDDED("mysql", options, rt::ArrayOf("bench_seek_server"));
  if (h.AsInt() == 0) {
    std::fprintf(stderr, "bench_seek: embedded start failed: %s\n",
                 talvern::MYSQLERROR(0).AsString().c_str());
    return 1;
  }
  const long rss_before = PeakRssMiB();
  const rt::Value small_result = Load(h, 1000);
  const rt::Value big_result = Load(h, big);
  const long rss_loaded = PeakRssMiB();
  // The index is built on the first seek; its cost is part of the first walk, timed here alone.
  const auto index_start = Clock::now();
  talvern::FindStoredResult(big_result)->Seek(0);
  const double index_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - index_start).count();

  const Figures small = Measure(small_result, 1000);
  const Figures large = Measure(big_result, big);
  const double raw_1000 = RawNsPerRow(big_result, 1000);
  const double raw_20000 = RawNsPerRow(big_result, 20000);

  std::printf("bench_seek: seek + fetch of rows 1..n, nanoseconds per row\n");
  const std::string big_label = "n = " + std::to_string(big);
  std::printf("%-36s %12s %14s %8s\n", "path", "n = 1000", big_label.c_str(), "ratio");
  std::printf("%-36s %12.1f %14.1f %8.2f\n", "StoredResult::FetchAt (C++ fast path)", small.fast,
              large.fast, large.fast / small.fast);
  std::printf("%-36s %12.1f %14.1f %8.2f\n", "MYSQLDATASEEK + MYSQLFETCHROW", small.runtime,
              large.runtime, large.runtime / small.runtime);
  std::printf("%-36s %12.1f %14.1f %8.2f   (n = 20,000: rows 1..n of the large result)\n",
              "mysql_data_seek + fetch (raw C API)", raw_1000, raw_20000, raw_20000 / raw_1000);
  std::printf(
      "index of %llu row offsets built in %.1f ms; peak RSS %ld MiB before loading, "
      "%ld MiB with both results\n",
      static_cast<unsigned long long>(big), index_ms, rss_before, rss_loaded);

  talvern::MYSQLFREERESULT(small_result);
  talvern::MYSQLFREERESULT(big_result);
  talvern::MYSQLCLOSE(h);
  std::error_code ignored;
  fs::remove_all(datadir, ignored);
  return sink == 42 ? 2 : 0;
}
