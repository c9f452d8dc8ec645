// A result too large for the memory a process may have: in a child process under a limit
// (RLIMIT_AS), loading it is reported on the error road, and the process goes on.
#include <gtest/gtest.h>
#include <malloc.h>  // malloc_trim
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/rt.h"
#include "source/query/ttalvernqry.h"
#include "source/server/ttalvernsrv.h"
#include "tests/support/test_servers.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALVERN_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TALVERN_TEST_SANITIZED 1
#endif
#endif

namespace talvern::testing {
namespace {

constexpr long long kRows = 2000000;

// The process's address space now, in bytes.
long long AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

void SetSoftLimit(rlim_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_AS, &limit);
}

// The child's work: loads of kRows rows under limits from one that holds far too little to one
// that holds them all, then one more load without a limit. Writes a line per load ("loaded N",
// "error NUMBER EXTRA rows N") and "continued" at the end to `out`.
int LoadUnderLimits(const RemoteServerInfo& remote, std::FILE* out) {
  std::vector<std::string> reports;
  rt::Value on_error = rt::NewBlock([&reports](rt::Args args) -> rt::Value {
    reports.push_back(std::to_string(rt::Arg(args, 1).AsInt()) + " " +
                      (rt::Arg(args, 3).IsString() ? rt::Arg(args, 3).AsString() : "-"));
    return rt::Value();
  });
  auto srv = TTalvernSrv::Create()->New(remote.host, remote.user, remote.password,
                                        static_cast<int>(remote.port), rt::Value(),
                                        "mysql",  // any database: the sequence tables need one
                                        on_error);
  if (srv->Failed()) return 2;
  const std::string sql =
      "SELECT seq, 'a text of some length, kept' AS t FROM seq_1_to_" + std::to_string(kRows);
  rlimit unlimited{};
  getrlimit(RLIMIT_AS, &unlimited);
  // One load with `extra` bytes of address space beyond what the process had before the
  // first; true when it held every row.
  const long long base = AddressSpace();
  auto load = [&](long long extra) {
    reports.clear();
    malloc_trim(0);  // what earlier loads freed goes back, so that `base` is the same again
    SetSoftLimit(static_cast<rlim_t>(base + extra));
    long long rows = -1;
    {
      auto q = TTalvernQry::Create()->New(sql, rt::Value(srv));
      rows = q->RecCount();
      if (rows > 0) q->GoBottom();  // a move on a result held whole
      q->End();
    }
    SetSoftLimit(unlimited.rlim_cur);
    if (reports.empty())
      std::fprintf(out, "loaded %lld\n", rows);
    else
      std::fprintf(out, "error %s rows %lld\n", reports.front().c_str(), rows);
    std::fflush(out);
    return reports.empty() && rows == kRows;
  };
  // Coarse steps up to the first limit that holds the rows, then halving towards it: the
  // shortages just below it are the library's own allocations (the row index, the
  // descriptors, the row), after the client library stored the rows.
  long long low = 0, high = 0;
  for (long long extra = 32LL << 20; extra <= 1024LL << 20; extra += 48LL << 20) {
    if (load(extra)) {
      high = extra;
      break;
    }
    low = extra;
  }
  if (high == 0) return 4;
  for (int i = 0; i < 8 && high - low > (64 << 10); ++i) {
    const long long mid = low + (high - low) / 2;
    (load(mid) ? high : low) = mid;
  }
  // A connection whose rows the client library could not read to the end is out of step
  // (Connector/C's): the process goes on with a new one.
  srv->End();
  auto again = TTalvernSrv::Create()->New(remote.host, remote.user, remote.password,
                                          static_cast<int>(remote.port));
  auto q = TTalvernQry::Create()->New("SELECT 42 AS answer", rt::Value(again));
  if (q->RecCount() == 1 && q->FieldGet(1).AsInt() == 42) std::fprintf(out, "continued\n");
  q->End();
  again->End();
  return 0;
}

TEST(OutOfMemory, ResultTooLargeForTheLimitIsReportedAndTheProcessGoesOn) {
#ifdef TALVERN_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit would leave";
#endif
  auto remote = RemoteServer();
  if (!remote) GTEST_SKIP() << "TALVERN_TEST_HOST etc. not set: run through scripts/test";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    std::FILE* out = fdopen(fds[1], "w");
    int status = 3;
    try {
      status = LoadUnderLimits(*remote, out);
    } catch (const std::exception& e) {
      std::fprintf(out, "threw %s\n", e.what());
    }
    std::fflush(out);
    _exit(status);
  }
  close(fds[1]);
  std::string lines;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) lines.append(buffer, n);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status) << "\n"
                                 << lines;
  EXPECT_EQ(WEXITSTATUS(status), 0) << lines;
  // The smallest limit cannot hold the rows, the largest tried can: every load below it was
  // heard by the server's bOnError as the client library's number for a shortage of memory,
  // and left the query holding nothing; afterwards the process still works.
  std::vector<std::string> each;
  for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
    each.push_back(lines.substr(at, end - at));
  ASSERT_GE(each.size(), 3u) << lines;
  EXPECT_EQ(each.front().rfind("error ", 0), 0u) << lines;
  EXPECT_EQ(each.back(), "continued") << lines;
  for (std::size_t i = 0; i + 1 < each.size(); ++i) {
    const std::string& line = each[i];
    if (line.rfind("loaded ", 0) == 0) {
      EXPECT_EQ(line, "loaded " + std::to_string(kRows));
    } else {
      EXPECT_EQ(line.rfind("error 2008 ", 0), 0u) << line;
      EXPECT_EQ(line.substr(line.size() - 7), " rows 0") << line;
    }
  }
}

}  // namespace
}  // namespace talvern::testing
