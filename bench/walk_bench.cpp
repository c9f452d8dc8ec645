// bench_walk: a whole result walked through a query object against the raw C API storing the
// same result and converting every cell to a typed value, interleaved in one process on the
// embedded server, in four loops (the library's side of each; the raw side is the same walk):
//   position  New, GoTop, FieldGet(i) of every column with the values left as they are, Skip
//   typed     the same with each value turned into a C++ type (int64, std::string, day, double)
//   name      FieldGet("name") of every column into C++ types
//   messages  rt::Send(q, "name") of every column (the column messages) into C++ types
//   cxx       talvern::Connection's query, range-for over its rows, Row::get<T>(i) of every
//             column into the same C++ types (prepared statement, binary protocol, streamed)
// plus one Seek on the result ordered by name against a raw binary search over the same stored
// rows that ends with the row found in C++ types. Ends with these lines per size:
//   walk rows=N lib_s=... raw_s=... time_ratio=... mem_ratio=... seek_moves=...  (position)
//   walk loop=NAME rows=N lib_s=... raw_s=... time_ratio=... mem_ratio=...
//   seek rows=N lib_us=... raw_us=... ratio=...
// Usage: bench_walk [--rows N[,N...]] [--repeat R] [--side lib|raw] [--loops NAME[,NAME...]]
//                   [--host HOST:PORT]
//   (default 100000,1000000, 5 runs, both sides, every loop; one side alone is for profiling)
//   --host: both sides on that server instead (InnoDB tables in its database bench, as root or
//   TALVERN_BENCH_USER, the password from TALVERN_PASSWORD): a single server and a cluster
//   node compare so.
// The data directory is a copy of TALVERN_TEST_DATADIR_TEMPLATE, or made with
// mariadb-install-db. Memory is the heap's peak growth during a run, counted by the
// allocation functions below (every allocation of the process, the client library's too).
#include <mysql.h>   // the raw C API, measured side by side; the library itself hides it
#include <strings.h>  // strncasecmp
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_data_dir.h"
#include "bench/walk_table.h"
#include "runtime/rt.h"
#include "source/talvern.h"

// Heap accounting: the program's own allocation functions, shared with the other benchmarks.
#include "bench/heap_accounting.h"

using bench::heap_now;
using bench::heap_peak;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- set-up -----------------------------------------------------------------------------------

using bench::MakeTable;
using bench::Must;
using bench::TableOf;

std::uint64_t sink = 0;  // keeps the reads from being optimised away

// ---- (a) the library --------------------------------------------------------------------------

struct Run {
  double seconds = 0;
  double load_seconds = 0;  // the statement and its store (the library's New: also row 1)
  long long heap_bytes = 0;  // peak growth of the heap during the run
};

template <class Body>
Run Measure(Body body) {
  const long long base = heap_now.load();
  heap_peak.store(base);
  const auto start = Clock::now();
  body();
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.heap_bytes = heap_peak.load() - base;
  return r;
}

// Uses a value as cheaply as the raw side uses its typed cells: its type, its text's length and
// its display width (AsInt would add the application's own arithmetic, a division for every
// DECIMAL, to the library's side).
void Touch(const rt::Value& v) {
  sink += static_cast<std::uint64_t>(v.type()) + v.StringLength() +
          static_cast<std::uint64_t>(v.width());
}

enum class Loop { kPosition, kTyped, kName, kMessages, kCxx };
constexpr const char* kLoopNames[] = {"position", "typed", "name", "messages", "cxx"};
constexpr int kLoops = 5;

// One row as typed values, reused from row to row as a C API program would.
struct TypedRow {
  std::int64_t id = 0, qty = 0, flag = 0;
  std::string name, town, note;
  int born_days = 0;  // raw: days since 0000-03-01; library: the Julian day; 0 for NULL
  double amount = 0;
  bool born_null = false, note_null = false;
};

void Consume(const TypedRow& r) {
  sink += static_cast<std::uint64_t>(r.id + r.qty + r.flag + r.born_days) + r.name.size() +
          r.town.size() + r.note.size() + static_cast<std::uint64_t>(r.amount);
}

// A character value as an application keeps it: without the blanks that pad it to its width
// (the runtime's RTRIM, without making a value).
void AssignText(std::string& out, const rt::Value& v) { out.assign(rt::RTrimView(v.AsStringView())); }

// The row's eight columns, each read by `get` (a position or a name), into C++ types.
template <class Get>
void ReadTyped(TypedRow& r, Get get) {
  r.id = get(1, "id").AsInt();
  AssignText(r.name, get(2, "name"));
  AssignText(r.town, get(3, "town"));
  const rt::Date born = get(4, "born").AsDate();
  r.born_null = born.IsBlank();
  r.born_days = static_cast<int>(born.julian);
  r.amount = get(5, "amount").AsDouble();
  r.qty = get(6, "qty").AsInt();
  r.flag = get(7, "flag").AsBool();
  const rt::Value note = get(8, "note");
  r.note_null = note.StringLength() == 0;
  r.note.assign(note.AsStringView());
}

Run LibraryWalk(const rt::Value& server, std::uint64_t rows, Loop loop) {
  double load = 0;
  Run run = Measure([&] {
    const auto start = Clock::now();
    auto q = talvern::TTalvernQry::Create()->New("SELECT * FROM " + TableOf(rows), server);
    load = std::chrono::duration<double>(Clock::now() - start).count();
    const int columns = static_cast<int>(q->FCount());
    const rt::Value self(q);
    // The names as an application spells them, made once, as literals would be.
    const rt::Value names[] = {"", "id", "name", "town", "born", "amount", "qty", "flag", "note"};
    TypedRow r;
    std::uint64_t seen = 0;
    for (q->GoTop(); !q->Eof(); q->Skip()) {
      switch (loop) {
        case Loop::kPosition:
          for (int i = 1; i <= columns; ++i) Touch(q->FieldGet(i));
          break;
        case Loop::kTyped:
          ReadTyped(r, [&](int i, const char*) { return q->FieldGet(i); });
          Consume(r);
          break;
        case Loop::kName:
          ReadTyped(r, [&](int i, const char*) { return q->FieldGet(names[i]); });
          Consume(r);
          break;
        case Loop::kMessages:
          ReadTyped(r, [&](int, const char* name) { return rt::Send(self, name); });
          Consume(r);
          break;
        case Loop::kCxx:  // CxxWalk's
          break;
      }
      ++seen;
    }
    if (seen != rows)
      std::fprintf(stderr, "bench_walk: walked %llu rows\n", (unsigned long long)seen);
    q->End();
  });
  run.load_seconds = load;
  return run;
}

// The C++ layer's walk: the rows streamed from a prepared statement, each cell read by
// Row::get<T> into the type the raw side makes of its text.
Run CxxWalk(talvern::Connection& db, std::uint64_t rows) {
  double load = 0;
  Run run = Measure([&] {
    const auto start = Clock::now();
    talvern::Rows result = db.query("SELECT * FROM " + TableOf(rows));
    load = std::chrono::duration<double>(Clock::now() - start).count();
    TypedRow r;
    std::uint64_t seen = 0;
    for (const talvern::Row& row : result) {
      r.id = row.get<std::int64_t>(0);
      r.name.assign(row.get<std::string_view>(1));
      r.town.assign(row.get<std::string_view>(2));
      const auto born = row.get<std::optional<std::chrono::sys_days>>(3);
      r.born_null = !born;
      r.born_days = born ? static_cast<int>(born->time_since_epoch().count()) : 0;
      r.amount = row.get<double>(4);
      r.qty = row.get<std::int64_t>(5);
      r.flag = row.get<bool>(6);
      const auto note = row.get<std::optional<std::string_view>>(7);
      r.note_null = !note;
      r.note.assign(note.value_or(std::string_view()));
      Consume(r);
      ++seen;
    }
    if (seen != rows)
      std::fprintf(stderr, "bench_walk: cxx walked %llu rows\n", (unsigned long long)seen);
  });
  run.load_seconds = load;
  return run;
}

// ---- (b) the raw C API ------------------------------------------------------------------------

std::int64_t ToInt(const char* p, unsigned long n) {
  std::int64_t v = 0;
  if (p) std::from_chars(p, p + n, v);
  return v;
}

int ToDays(const char* p, unsigned long n) {
  if (!p || n < 10) return 0;
  int y = 0, m = 0, d = 0;
  std::from_chars(p, p + 4, y);
  std::from_chars(p + 5, p + 7, m);
  std::from_chars(p + 8, p + 10, d);
  y -= m <= 2;
  const int era = y / 400, yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

void RawTyped(TypedRow& r, MYSQL_ROW row, const unsigned long* len) {
  r.id = ToInt(row[0], len[0]);
  r.name.assign(row[1] ? row[1] : "", len[1]);
  r.town.assign(row[2] ? row[2] : "", len[2]);
  r.born_null = row[3] == nullptr;
  r.born_days = ToDays(row[3], len[3]);
  r.amount = 0;
  if (row[4]) std::from_chars(row[4], row[4] + len[4], r.amount);
  r.qty = ToInt(row[5], len[5]);
  r.flag = ToInt(row[6], len[6]);
  r.note_null = row[7] == nullptr;
  r.note.assign(row[7] ? row[7] : "", len[7]);
}

Run RawWalk(MYSQL* mysql, std::uint64_t rows) {
  double load = 0;
  Run run = Measure([&] {
    const auto start = Clock::now();
    const std::string sql = "SELECT * FROM " + TableOf(rows);
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
      std::fprintf(stderr, "bench_walk: %s\n", mysql_error(mysql));
      std::exit(1);
    }
    MYSQL_RES* res = mysql_store_result(mysql);
    load = std::chrono::duration<double>(Clock::now() - start).count();
    TypedRow r;
    std::uint64_t seen = 0;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      RawTyped(r, row, mysql_fetch_lengths(res));
      Consume(r);
      ++seen;
    }
    if (seen != rows)
      std::fprintf(stderr, "bench_walk: raw read %llu rows\n", (unsigned long long)seen);
    mysql_free_result(res);
  });
  run.load_seconds = load;
  return run;
}

// ---- seek cost --------------------------------------------------------------------------------

std::vector<rt::Value> SeekKeys(std::uint64_t rows) {
  std::mt19937_64 random(42);
  std::vector<rt::Value> keys;
  for (int i = 0; i < 20000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Name%07llu", (unsigned long long)(random() % rows));
    keys.emplace_back(name);
  }
  return keys;
}

// The time of one Seek (which makes the row found current) over the time of one Skip, on the
// result ordered by name.
double SeekMoves(const rt::Value& server, std::uint64_t rows) {
  auto q = talvern::TTalvernQry::Create()->New(
      "SELECT * FROM " + TableOf(rows) + " ORDER BY name", server);
  const std::uint64_t moves = std::min<std::uint64_t>(rows - 1, 200000);
  q->GoTop();
  const auto skip_start = Clock::now();
  for (std::uint64_t i = 0; i < moves; ++i) q->Skip();
  const double skip_s = std::chrono::duration<double>(Clock::now() - skip_start).count();

  const std::vector<rt::Value> keys = SeekKeys(rows);
  std::uint64_t found = 0;
  const rt::Value column = "name";
  const auto seek_start = Clock::now();
  for (const rt::Value& key : keys) found += q->Seek(key, column) > 0;
  const double seek_s = std::chrono::duration<double>(Clock::now() - seek_start).count();
  if (found != keys.size())
    std::fprintf(stderr, "bench_walk: %llu seeks missed\n",
                 (unsigned long long)(keys.size() - found));
  q->End();
  return (seek_s / static_cast<double>(keys.size())) / (skip_s / static_cast<double>(moves));
}

// The raw side of a Seek: the stored rows ordered by name, an index of their offsets made in
// one pass (as the library makes its own at load), a halving search for the first row whose
// name equals the key case-blind (the column's collation is case-insensitive), and the row
// found read into C++ types.
struct RawSorted {
  MYSQL_RES* res = nullptr;
  std::vector<MYSQL_ROW_OFFSET> offsets;
};

int CompareNoCase(const char* cell, unsigned long n, std::string_view key) {
  const std::size_t common = std::min<std::size_t>(n, key.size());
  const int c = common ? strncasecmp(cell, key.data(), common) : 0;
  if (c != 0) return c;
  return n < key.size() ? -1 : (n > key.size() ? 1 : 0);
}

std::int64_t RawSeek(RawSorted& s, std::string_view key, TypedRow& r) {
  std::size_t lo = 0, hi = s.offsets.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    mysql_row_seek(s.res, s.offsets[mid]);
    MYSQL_ROW row = mysql_fetch_row(s.res);
    if (CompareNoCase(row[1], mysql_fetch_lengths(s.res)[1], key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == s.offsets.size()) return 0;
  mysql_row_seek(s.res, s.offsets[lo]);
  MYSQL_ROW row = mysql_fetch_row(s.res);
  const unsigned long* len = mysql_fetch_lengths(s.res);
  if (CompareNoCase(row[1], len[1], key) != 0) return 0;
  RawTyped(r, row, len);
  return static_cast<std::int64_t>(lo) + 1;
}

// Microseconds per Seek for both sides, `rounds` times side by side.
struct SeekFigures {
  std::vector<double> lib_us, raw_us;
};

SeekFigures SeekVersusRaw(const rt::Value& server, MYSQL* mysql, std::uint64_t rows,
                          int rounds) {
  const std::string sql = "SELECT * FROM " + TableOf(rows) + " ORDER BY name";
  auto q = talvern::TTalvernQry::Create()->New(sql, server);
  RawSorted sorted;
  if (mysql_real_query(mysql, sql.data(), sql.size()) != 0 ||
      !(sorted.res = mysql_store_result(mysql))) {
    std::fprintf(stderr, "bench_walk: %s\n", mysql_error(mysql));
    std::exit(1);
  }
  for (;;) {
    MYSQL_ROW_OFFSET offset = mysql_row_tell(sorted.res);
    if (!mysql_fetch_row(sorted.res)) break;
    sorted.offsets.push_back(offset);
  }
  const std::vector<rt::Value> keys = SeekKeys(rows);
  const rt::Value column = "name";
  TypedRow r;
  SeekFigures f;
  std::uint64_t lib_found = 0, raw_found = 0;
  const auto lib_side = [&] {
    const auto start = Clock::now();
    for (const rt::Value& key : keys) lib_found += q->Seek(key, column) > 0;
    return std::chrono::duration<double>(Clock::now() - start).count() * 1e6 / keys.size();
  };
  const auto raw_side = [&] {
    const auto start = Clock::now();
    for (const rt::Value& key : keys) raw_found += RawSeek(sorted, key.AsStringView(), r) > 0;
    Consume(r);
    return std::chrono::duration<double>(Clock::now() - start).count() * 1e6 / keys.size();
  };
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      f.lib_us.push_back(lib_side());
      f.raw_us.push_back(raw_side());
    } else {
      f.raw_us.push_back(raw_side());
      f.lib_us.push_back(lib_side());
    }
  }
  if (lib_found != raw_found || lib_found != keys.size() * rounds)
    std::fprintf(stderr, "bench_walk: seeks found %llu (library) and %llu (raw) of %llu\n",
                 (unsigned long long)lib_found, (unsigned long long)raw_found,
                 (unsigned long long)(keys.size() * rounds));
  mysql_free_result(sorted.res);
  q->End();
  return f;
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
    p = *end == ',' ? end + 1 : end;
    if (end == p && *p) break;
  }
  return sizes;
}


// The median of each run's ratio: the two sides of a run ran back to back on a machine in the
// same state, which a ratio of two medians would not keep together.
double MedianRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t r = 0; r < a.size() && r < b.size(); ++r) ratios.push_back(a[r] / b[r]);
  return Median(ratios);
}

std::vector<Loop> ParseLoops(const char* text) {
  std::vector<Loop> loops;
  for (int l = 0; l < kLoops; ++l)
    if (std::strstr(text, kLoopNames[l])) loops.push_back(static_cast<Loop>(l));
  return loops;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes = {100000, 1000000};
  std::vector<Loop> loops = {Loop::kPosition, Loop::kTyped, Loop::kName, Loop::kMessages,
                            Loop::kCxx};
  int repeat = 5;
  std::string side = "both";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) sizes = ParseSizes(argv[i + 1]);
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--side") == 0) side = argv[i + 1];
    if (std::strcmp(argv[i], "--loops") == 0) loops = ParseLoops(argv[i + 1]);
  }
  std::string remote;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--host") == 0) remote = argv[i + 1];
  const std::string remote_host = remote.substr(0, remote.rfind(':'));
  const unsigned remote_port =
      remote.find(':') == std::string::npos ? 3306 : std::atoi(remote.c_str() + remote.rfind(':') + 1);
  const char* env_user = std::getenv("TALVERN_BENCH_USER");
  const char* env_password = std::getenv("TALVERN_PASSWORD");
  const std::string user = env_user ? env_user : "root", password = env_password ? env_password : "";
  rt::Ref<talvern::TTalvernSrv> srv;
  fs::path datadir;
  if (remote.empty()) {
    datadir = bench::MakeDataDir("bench_walk");
    const rt::Value options =
        rt::ArrayOf("bench_walk", "--no-defaults", "--datadir=" + datadir.string(), "--skip-innodb",
                    "--default-storage-engine=MyISAM", "--lc-messages-dir=/usr/share/mysql",
                    "--key-buffer-size=64M", "--performance-schema=OFF",
                    "--character-set-server=utf8mb4");
    srv = talvern::TTalvernSrv::Create()->Embedded(rt::Value(), options,
                                                   rt::ArrayOf("bench_walk_server"));
  } else {
    srv = talvern::TTalvernSrv::Create()->New(remote_host, user, password,
                                              static_cast<int>(remote_port));
  }
  if (srv->Failed()) return 1;
  Must(*srv, "CREATE DATABASE IF NOT EXISTS bench");
  Must(*srv, "USE bench");
  for (std::uint64_t rows : sizes) MakeTable(*srv, rows, remote.empty() ? "MyISAM" : "InnoDB");

  MYSQL* raw = mysql_init(nullptr);
  mysql_options(raw, remote.empty() ? MYSQL_OPT_USE_EMBEDDED_CONNECTION
                                    : MYSQL_OPT_USE_REMOTE_CONNECTION, nullptr);
  mysql_options(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(raw, remote.empty() ? nullptr : remote_host.c_str(),
                          remote.empty() ? nullptr : user.c_str(),
                          remote.empty() ? nullptr : password.c_str(), "bench", remote_port,
                          nullptr, 0)) {
    std::fprintf(stderr, "bench_walk: raw connection: %s\n", mysql_error(raw));
    return 1;
  }

  const rt::Value server(srv);
  talvern::Connection db(srv);  // the same server object, for the C++ layer's loop
  std::printf("%-9s %-9s %4s %9s %9s %9s %9s %12s %12s\n", "rows", "loop", "run", "lib_s",
              "lib_load", "raw_s", "raw_load", "lib_heap_MiB", "raw_heap_MiB");
  struct Figures {
    std::vector<double> lib_s, raw_s, lib_mem, raw_mem;
  };
  // figures[size][loop]
  std::vector<std::vector<Figures>> figures(sizes.size(), std::vector<Figures>(kLoops));
  for (int run = 0; run < repeat; ++run) {
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      for (Loop loop : loops) {
        // Alternate which side goes first, so neither always finds a warmer cache.
        Run lib, rawr;
        const auto lib_side = [&] {
          return loop == Loop::kCxx ? CxxWalk(db, sizes[s]) : LibraryWalk(server, sizes[s], loop);
        };
        if (side == "lib") {
          lib = lib_side();
        } else if (side == "raw") {
          rawr = RawWalk(raw, sizes[s]);
        } else if (run % 2 == 0) {
          lib = lib_side();
          rawr = RawWalk(raw, sizes[s]);
        } else {
          rawr = RawWalk(raw, sizes[s]);
          lib = lib_side();
        }
        Figures& f = figures[s][static_cast<int>(loop)];
        f.lib_s.push_back(lib.seconds);
        f.raw_s.push_back(rawr.seconds);
        f.lib_mem.push_back(static_cast<double>(lib.heap_bytes));
        f.raw_mem.push_back(static_cast<double>(rawr.heap_bytes));
        std::printf("%-9llu %-9s %4d %9.3f %9.3f %9.3f %9.3f %12.1f %12.1f\n",
                    (unsigned long long)sizes[s], kLoopNames[static_cast<int>(loop)], run + 1,
                    lib.seconds, lib.load_seconds, rawr.seconds, rawr.load_seconds,
                    lib.heap_bytes / 1048576.0, rawr.heap_bytes / 1048576.0);
        std::fflush(stdout);
      }
    }
  }
  std::vector<double> seek_moves(sizes.size());
  std::vector<SeekFigures> seeks(sizes.size());
  if (side != "raw") {
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      seek_moves[s] = SeekMoves(server, sizes[s]);
      if (side != "lib") seeks[s] = SeekVersusRaw(server, raw, sizes[s], repeat);
    }
  }

  for (Loop loop : loops) {
    const int l = static_cast<int>(loop);
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      const double lib = Median(figures[s][l].lib_s), rawt = Median(figures[s][l].raw_s);
      std::printf("per row: loop=%s %llu rows lib %.0f ns raw %.0f ns\n", kLoopNames[l],
                  (unsigned long long)sizes[s], lib / sizes[s] * 1e9, rawt / sizes[s] * 1e9);
    }
    // Row access is O(1): the library's time per row should not grow with the result.
    if (sizes.size() >= 2) {
      const double first = Median(figures.front()[l].lib_s) / static_cast<double>(sizes.front());
      const double last = Median(figures.back()[l].lib_s) / static_cast<double>(sizes.back());
      std::printf("lib per-row time loop=%s %llu rows / %llu rows: %.2f\n", kLoopNames[l],
                  (unsigned long long)sizes.back(), (unsigned long long)sizes.front(),
                  last / first);
    }
  }
  for (std::size_t s = 0; s < sizes.size(); ++s) {
    for (Loop loop : loops) {
      const Figures& f = figures[s][static_cast<int>(loop)];
      const double lib = Median(f.lib_s), rawt = Median(f.raw_s);
      const double time = MedianRatio(f.lib_s, f.raw_s), mem = MedianRatio(f.lib_mem, f.raw_mem);
      if (loop == Loop::kPosition)
        std::printf("walk rows=%llu lib_s=%.3f raw_s=%.3f time_ratio=%.2f mem_ratio=%.2f "
                    "seek_moves=%.1f\n",
                    (unsigned long long)sizes[s], lib, rawt, time, mem, seek_moves[s]);
      std::printf("walk loop=%s rows=%llu lib_s=%.3f raw_s=%.3f time_ratio=%.2f "
                  "mem_ratio=%.2f\n",
                  kLoopNames[static_cast<int>(loop)], (unsigned long long)sizes[s], lib, rawt,
                  time, mem);
    }
    if (!seeks[s].lib_us.empty())
      std::printf("seek rows=%llu lib_us=%.3f raw_us=%.3f ratio=%.2f\n",
                  (unsigned long long)sizes[s], Median(seeks[s].lib_us),
                  Median(seeks[s].raw_us), MedianRatio(seeks[s].lib_us, seeks[s].raw_us));
  }

  mysql_close(raw);
  srv->End();
  std::error_code ignored;
  if (!datadir.empty()) fs::remove_all(datadir, ignored);
  return sink == 42 ? 2 : 0;
}
