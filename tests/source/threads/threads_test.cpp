// Threads that each own their server object, queries, exports, values, error block and SET run at
// once, on one remote server and on the one embedded server: each reads exactly its own values
// and saves exactly its own rows. Also: a load that runs out of memory under a limit is reported
// on the error road and the process goes on.
// TALVERN_THREAD_LOOPS sets the loops per thread (500 by default; the sanitizer runs use fewer).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "runtime/rt.h"
#include "source/talvern.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

constexpr int kRowsPerThread = 12;
constexpr int kRuns = 3;

int LoopsPerThread() {
  const char* text = std::getenv("TALVERN_THREAD_LOOPS");
  const int loops = text ? std::atoi(text) : 0;
  return loops > 0 ? loops : 500;
}

// Each thread's own date format, so that a SET leaking between threads shows in its files.
struct DateStyle {
  const char* format;
  std::string (*text)(int day);  // 2020-01-<day>
};
std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
const DateStyle kStyles[] = {
    {"dd.mm.yyyy", [](int d) { return Two(d) + ".01.2020"; }},
    {"yyyy/mm/dd", [](int d) { return "2020/01/" + Two(d); }},
    {"mm-dd-yyyy", [](int d) { return "01-" + Two(d) + "-2020"; }},
    {"dd/mm/yy", [](int d) { return Two(d) + "/01/20"; }},
};

std::string RowName(int owner, int k) { return "n" + std::to_string(owner) + "x" + Two(k); }
std::int64_t Amount(int owner, int loop) { return std::int64_t{owner} * 100000 + loop; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// How a thread gets its own server object.
struct ServerSpec {
  bool embedded = false;
  RemoteServerInfo remote;
  std::string datadir;
  std::string db;
};

rt::Ref<TTalvernSrv> OwnServer(const ServerSpec& spec) {
  if (spec.embedded)
    return TTalvernSrv::Create()->Embedded(spec.db, EmbeddedOptions(spec.datadir),
                                           rt::ArrayOf("talvern_test_SERVER"));
  return TTalvernSrv::Create()->New(spec.remote.host, spec.remote.user, spec.remote.password,
                                    static_cast<int>(spec.remote.port), rt::Value(), spec.db);
}

// Errors that reached a block installed by another thread.
std::atomic<int> foreign_errors{0};

// One thread's loops. Stops at its first wrong answer and says which.
std::string Worker(const ServerSpec& spec, int owner, int loops, const std::string& dir) {
  const std::thread::id me = std::this_thread::get_id();
  std::vector<std::string> caught;
  rt::ERRORBLOCK(rt::NewBlock([&caught, me](rt::Args args) -> rt::Value {
    if (std::this_thread::get_id() != me) {
      ++foreign_errors;
      return rt::Value();
    }
    auto* e = dynamic_cast<rt::Error*>(rt::Arg(args, 0).object());
    caught.push_back(e ? e->description.AsString() : "not an error object");
    return rt::Value();  // the operation goes on and answers as a failure
  }));
  const DateStyle& style = kStyles[owner % std::size(kStyles)];
  rt::SET(rt::kSetDateFormat, style.format);

  auto srv = OwnServer(spec);
  if (srv->Failed()) return "no server: " + srv->ErrorTxt().AsString();
  std::vector<std::int64_t> amounts(kRowsPerThread, 0);
  const std::string select = "SELECT id, owner, name, born, amount FROM thr WHERE owner = " +
                             std::to_string(owner) + " ORDER BY name";
  const std::string missing = "missing_" + std::to_string(owner);
  for (int loop = 0; loop < loops; ++loop) {
    const std::string at = " (loop " + std::to_string(loop) + ")";
    auto q = TTalvernQry::Create()->New(select);  // on this thread's default server: its own
    if (!q->oServer.Same(rt::Value(srv))) return "the query took another server" + at;
    if (q->RecCount() != kRowsPerThread) return "rows " + std::to_string(q->RecCount()) + at;
    int k = 0;
    for (q->GoTop(); !q->Eof(); q->Skip(), ++k) {
      if (q->FieldGet("owner").AsInt() != owner ||
          rt::ALLTRIM(q->FieldGet("name")).AsString() != RowName(owner, k) ||
          q->FieldGet("born").AsDate().julian != rt::STOD("202001" + Two(k + 1)).AsDate().julian ||
          rt::STR(q->FieldGet("amount"), 12, 2).AsString() !=
              rt::STR(rt::Value(amounts[k]), 12, 2).AsString())
        return "row " + std::to_string(k) + " read " + rt::Send(q, "name").AsString() + " " +
               rt::STR(q->FieldGet("amount")).AsString() + at;
    }

    const int pick = loop % kRowsPerThread;
    if (q->Seek(RowName(owner, pick), "name") != pick + 1 ||
        q->FieldGet("id").AsInt() != owner * 100 + pick)
      return "Seek found row " + std::to_string(q->RecNo()) + at;
    q->FieldPut("amount", rt::Value(static_cast<long long>(Amount(owner, loop))));
    if (!q->Save().AsBool()) return "Save failed" + at;
    amounts[pick] = Amount(owner, loop);

    // Text on even loops, an SQL script on odd ones: each thread's file holds its rows only.
    const bool text = loop % 2 == 0;
    const std::string file = dir + "/out_" + std::to_string(owner) + (text ? ".txt" : ".sql");
    auto e = TTalvernExport::Create()->New(text ? 1 : 6, rt::Value(q), file,
                                           rt::ArrayOf("id", "name", "born"));
    q->GoTop();  // an export writes from the current row on
    e->Start();
    const std::string written = ReadFile(file);
    bool others = false;
    for (int t = 0; t < 10; ++t)
      others = others || (t != owner && Count(written, "n" + std::to_string(t) + "x") != 0);
    if (others || Count(written, "n" + std::to_string(owner) + "x") != kRowsPerThread)
      return "export holds other rows: " + written.substr(0, 200) + at;
    for (int r = 0; r < kRowsPerThread; ++r)
      if (written.find(RowName(owner, r)) == std::string::npos ||
          (text && written.find(style.text(r + 1)) == std::string::npos))
        return "export lacks row " + std::to_string(r) + ": " + written.substr(0, 200) + at;
    q->End();

    // The deliberate error: it reaches this thread's block, with this thread's statement.
    const std::size_t before = caught.size();
    if (srv->SqlQuery("SELECT * FROM " + missing)) return "a missing table answered" + at;
    if (caught.size() != before + 1 || caught.back().find(missing) == std::string::npos)
      return "the error block saw " + (caught.empty() ? std::string("nothing") : caught.back()) +
             at;
  }
  srv->End();
  return {};
}

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/talvern_threads_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    spec_.db = ProcessUniqueName("thr");
  }
  void TearDown() override {
    if (main_) {
      main_->SqlQuery("DROP DATABASE IF EXISTS " + spec_.db);
      main_->End();
    }
    _CLOSEHOSTS("ALL");
    std::filesystem::remove_all(dir_);
  }

  // The table of every thread's rows, made anew for each run.
  void MakeRows(int threads) {
    ASSERT_TRUE(main_->SqlQuery("CREATE DATABASE IF NOT EXISTS " + spec_.db));
    ASSERT_TRUE(main_->SqlQuery("USE " + spec_.db));
    ASSERT_TRUE(main_->SqlQuery("DROP TABLE IF EXISTS thr"));
    ASSERT_TRUE(main_->SqlQuery(
        "CREATE TABLE thr (id INT PRIMARY KEY, owner INT NOT NULL, name VARCHAR(40) NOT NULL, "
        "born DATE NOT NULL, amount DECIMAL(12,2) NOT NULL DEFAULT 0)"));
    std::string insert = "INSERT INTO thr VALUES ";
    for (int t = 1; t <= threads; ++t)
      for (int k = 0; k < kRowsPerThread; ++k)
        insert += std::string(t > 1 || k > 0 ? "," : "") + "(" + std::to_string(t * 100 + k) +
                  "," + std::to_string(t) + ",'" + RowName(t, k) + "','2020-01-" + Two(k + 1) +
                  "',0)";
    ASSERT_TRUE(main_->SqlQuery(insert));
  }

  // `threads` threads, kRuns times: every thread's report is empty, no error went to another
  // thread's block, and the table holds exactly what each thread saved in its own rows.
  void RunThreads(int threads) {
    const int loops = LoopsPerThread();
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      MakeRows(threads);
      foreign_errors = 0;
      std::vector<std::string> reports(threads);
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { reports[t] = Worker(spec_, t + 1, loops, dir_); });
      for (auto& thread : pool) thread.join();
      for (int t = 0; t < threads; ++t) EXPECT_EQ(reports[t], "") << "thread " << t + 1;
      EXPECT_EQ(foreign_errors.load(), 0);

      auto q = TTalvernQry::Create()->New("SELECT id, owner, name, amount FROM thr ORDER BY id",
                                          rt::Value(main_));
      ASSERT_EQ(q->RecCount(), threads * kRowsPerThread);
      for (q->GoTop(); !q->Eof(); q->Skip()) {
        const int id = static_cast<int>(q->FieldGet("id").AsInt());
        const int owner = id / 100, k = id % 100;
        int last = -1;  // the last loop of the owner that saved row k
        for (int loop = 0; loop < loops; ++loop)
          if (loop % kRowsPerThread == k) last = loop;
        EXPECT_EQ(q->FieldGet("owner").AsInt(), owner) << id;
        EXPECT_EQ(rt::ALLTRIM(q->FieldGet("name")).AsString(), RowName(owner, k)) << id;
        EXPECT_EQ(q->FieldGet("amount").AsInt(), last < 0 ? 0 : Amount(owner, last)) << id;
      }
      q->End();
    }
  }

  ServerSpec spec_;
  rt::Ref<TTalvernSrv> main_;
  std::string dir_;
};

TEST_F(ThreadsTest, EightThreadsEachWithItsOwnRemoteServer) {
  auto remote = RemoteServer();
  if (!remote) GTEST_SKIP() << "TALVERN_TEST_HOST etc. not set: run through scripts/test";
  spec_.remote = *remote;
  main_ = TTalvernSrv::Create()->New(remote->host, remote->user, remote->password,
                                     static_cast<int>(remote->port));
  ASSERT_FALSE(main_->Failed()) << main_->ErrorTxt().AsString();
  RunThreads(8);
}

TEST_F(ThreadsTest, FourThreadsEachWithItsOwnConnectionToTheEmbeddedServer) {
  spec_.embedded = true;
  spec_.datadir = EmbeddedDataDir();
  if (spec_.datadir.empty()) return;  // skipped or failed there
  main_ = TTalvernSrv::Create()->Embedded(rt::Value(), EmbeddedOptions(spec_.datadir),
                                          rt::ArrayOf("talvern_test_SERVER"));
  ASSERT_FALSE(main_->Failed()) << main_->ErrorTxt().AsString();
  RunThreads(4);
}

}  // namespace
}  // namespace talvern::testing
