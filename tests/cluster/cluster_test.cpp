// The library on a real 3-node Galera cluster (scripts/test-cluster): nodes killed by SIGKILL in
// the middle of a walk, a Save, a batch and a backup; conflicts between nodes; reads after
// writes on another node; a killed node brought back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/rt.h"
#include "source/bridge/connection.h"
#include "source/bridge/result.h"
#include "source/common/errors.h"
#include "source/common/settings.h"
#include "source/talvern.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

constexpr int kNodes = 3;
const char* const kDatabase = "talvern_cluster";

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// The cluster scripts/test-cluster started, and the PIDs its nodes run under now.
struct Cluster {
  std::vector<std::string> hosts;  // "127.0.0.1:port", node order
  std::string user, password, dir;
  std::vector<pid_t> pids;

  static Cluster* Get() {
    static Cluster* cluster = [] () -> Cluster* {
      const char* hosts = std::getenv("TALVERN_CLUSTER_HOSTS");
      const char* pids = std::getenv("TALVERN_CLUSTER_PIDS");
      const char* dir = std::getenv("TALVERN_CLUSTER_DIR");
      if (hosts == nullptr || pids == nullptr || dir == nullptr) return nullptr;
      auto* c = new Cluster;
      c->hosts = Split(hosts);
      for (const std::string& p : Split(pids)) c->pids.push_back(std::stoi(p));
      c->user = std::getenv("TALVERN_CLUSTER_USER") ? std::getenv("TALVERN_CLUSTER_USER") : "root";
      c->password = std::getenv("TALVERN_CLUSTER_PASSWORD") ? std::getenv("TALVERN_CLUSTER_PASSWORD") : "";
      c->dir = dir;
      if (c->hosts.size() != kNodes || c->pids.size() != kNodes) return nullptr;
      return c;
    }();
    return cluster;
  }

  // The host list starting at node `first` (0-based) and going round.
  std::string List(int first = 0) const {
    std::string list;
    for (int k = 0; k < kNodes; ++k) list += (k ? "," : "") + hosts[(first + k) % kNodes];
    return list;
  }

  int NodeOf(const std::string& host) const {
    for (int n = 0; n < kNodes; ++n)
      if (hosts[n] == host) return n;
    return -1;
  }
};

bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z' &&
         line[paren + 2] != 'X';
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// A plain connection to one node, for looking at it from outside the object under test.
struct Direct {
  rt::Value handle;
  explicit Direct(int node) {
    const Cluster& c = *Cluster::Get();
    const std::string& h = c.hosts[node];
    handle = MYSQLCONNECT(h.substr(0, h.find(':')), c.user, c.password,
                          std::stoi(h.substr(h.find(':') + 1)));
    // A node applies other nodes' write sets after they committed: reads wait for them.
    Run("SET SESSION wsrep_sync_wait = 1");
  }
  ~Direct() { MYSQLCLOSE(handle); }
  bool Ok() const { return MYSQLGETERRNO(handle).AsInt() == 0; }
  bool Run(const std::string& sql) {
    return MYSQLQUERY(handle, sql, static_cast<long long>(sql.size())).AsInt() == 0 &&
           DrainResults(handle) == 0;
  }
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    if (MYSQLQUERY(handle, sql, static_cast<long long>(sql.size())).AsInt() != 0) return {};
    return StoredRows(handle);
  }
  std::string One(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
  }
};

std::string StateOf(int node) {
  Direct d(node);
  if (!d.Ok()) return "down";
  auto rows = d.Rows("SHOW STATUS LIKE 'wsrep_local_state_comment'");
  return rows.empty() ? "?" : rows[0][1];
}

int ClusterSize(int node) {
  Direct d(node);
  auto rows = d.Rows("SHOW STATUS LIKE 'wsrep_cluster_size'");
  return rows.empty() ? 0 : std::stoi(rows[0][1]);
}

void KillNode(int node) {
  Cluster& c = *Cluster::Get();
  ASSERT_EQ(::kill(c.pids[node], SIGKILL), 0) << "node " << node + 1;
  ASSERT_TRUE(WaitFor([&] { return !Alive(c.pids[node]); }, 20)) << "node " << node + 1;
}

// Brings a killed node back with its start script and waits until the cluster has it again.
void StartNode(int node) {
  Cluster& c = *Cluster::Get();
  const std::string script = c.dir + "/node" + std::to_string(node + 1) + "/start";
  FILE* out = popen(script.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, out) != nullptr;
  pclose(out);
  ASSERT_TRUE(read) << script;
  c.pids[node] = std::atoi(line);
  ASSERT_TRUE(WaitFor([&] { return StateOf(node) == "Synced"; }, 120))
      << "node " << node + 1 << " did not rejoin: " << StateOf(node);
  ASSERT_TRUE(WaitFor([&] { return ClusterSize(node) == kNodes; }, 30));
  // The node that gave it the state (Donor/Desynced) is not ready until it has caught up.
  for (int n = 0; n < kNodes; ++n)
    ASSERT_TRUE(WaitFor([&] { return StateOf(n) == "Synced"; }, 60))
        << "node " << n + 1 << ": " << StateOf(n);
}

struct Reports {
  std::vector<std::pair<std::int64_t, std::string>> entries;  // number, extra text
  rt::Value Block() {
    return rt::NewBlock([this](rt::Args args) -> rt::Value {
      entries.emplace_back(rt::Arg(args, 1).AsInt(), rt::Arg(args, 3).AsString());
      return rt::Value();
    });
  }
  bool Has(std::int64_t number) const {
    for (const auto& e : entries)
      if (e.first == number) return true;
    return false;
  }
  std::size_t Lost() const {
    std::size_t n = 0;
    for (const auto& e : entries) n += e.first == kServerGoneAway || e.first == kServerLost;
    return n;
  }
};

std::ostream& operator<<(std::ostream& out, const Reports& log) {
  for (const auto& [number, extra] : log.entries) out << "[" << number << " " << extra << "] ";
  return out;
}

class ClusterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Cluster::Get() == nullptr) return;
    Direct d(0);
    ASSERT_TRUE(d.Run(std::string("DROP DATABASE IF EXISTS ") + kDatabase));
    ASSERT_TRUE(d.Run(std::string("CREATE DATABASE ") + kDatabase));
  }

  void SetUp() override {
    if (Cluster::Get() == nullptr)
      GTEST_SKIP() << "no cluster: run under scripts/test-cluster (scripts/test --all does)";
    ResetModuleSettings();
    // A case that failed half way may have left a node down.
    for (int n = 0; n < kNodes; ++n)
      if (!Alive(Cluster::Get()->pids[n])) StartNode(n);
  }

  void TearDown() override {
    for (auto& s : servers_) {
      s->bDebug = rt::Value();
      s->bOnMultiQry = rt::Value();
      s->End();
    }
    _CLOSEHOSTS("ALL");
  }

  const Cluster& C() const { return *Cluster::Get(); }

  // A server object on the host list that starts at node `first`.
  rt::Ref<TTalvernSrv> Open(int first = 0, const rt::Value& retry = {},
                            const rt::Value& sync_wait = {}) {
    rt::Ref<TTalvernSrv> s = TTalvernSrv::Create();
    s->nRetry = retry;
    s->nSyncWait = sync_wait;
    s->New(C().List(first), C().user, C().password, rt::Value(), rt::Value(), kDatabase,
           log_.Block());
    servers_.push_back(s);
    return s;
  }

  int NodeOf(TTalvernSrv& s) const { return C().NodeOf(s.Node().AsString()); }

  // The other nodes than `node`, which are the survivors after it was killed.
  std::vector<int> Others(int node) const {
    std::vector<int> others;
    for (int n = 0; n < kNodes; ++n)
      if (n != node) others.push_back(n);
    return others;
  }

  Reports log_;
  std::vector<rt::Ref<TTalvernSrv>> servers_;
};

// ---- a node killed under the application -------------------------------------------------------

// The node taking over may not have applied yet what the lost one committed last (seen here:
// 500 of 2000 rows): the object reads with nSyncWait, so it sees all of it.
TEST_F(ClusterTest, NodeKilledDuringAWalk) {
  auto s = Open(0, rt::Value(), 1);
  ASSERT_FALSE(s->Failed());
  const int first = NodeOf(*s);
  ASSERT_EQ(first, 0);
  ASSERT_TRUE(s->SqlQuery("CREATE TABLE walk (id INT PRIMARY KEY, txt VARCHAR(40))"));
  std::vector<std::string> values;
  for (int batch = 0; batch < 4; ++batch) {
    std::string sql = "INSERT INTO walk VALUES ";
    for (int i = 1; i <= 500; ++i) {
      const int id = batch * 500 + i;
      sql += (i > 1 ? "," : "") + ("(" + std::to_string(id) + ",'row " + std::to_string(id) + "')");
    }
    ASSERT_TRUE(s->SqlQuery(sql));
  }

  auto q = s->Query("SELECT id, txt FROM walk ORDER BY id");
  ASSERT_EQ(q->LastRec(), 2000);
  std::int64_t seen = 0;
  for (q->GoTop(); !q->Eof(); q->Skip()) {
    ++seen;
    if (seen == 1000) KillNode(first);
    ASSERT_EQ(q->FieldGet("id").AsInt(), seen);
    ASSERT_EQ(rt::ALLTRIM(q->FieldGet("txt")).AsString(), "row " + std::to_string(seen));
  }
  EXPECT_EQ(seen, 2000);

  // The next statement finds the node gone: reported, then the object is on another node.
  EXPECT_FALSE(s->SqlQuery("SELECT 1"));
  EXPECT_EQ(log_.Lost(), 1u);
  ASSERT_NE(s->hMysql.AsInt(), 0);
  EXPECT_NE(NodeOf(*s), first);
  EXPECT_EQ(NodeOf(*s), 1) << "the node after the lost one is tried first";
  EXPECT_EQ(s->GetRowsFromTable("walk").AsInt(), 2000);
  // The query was refreshed on the new node and walks again.
  q->Refresh();
  EXPECT_EQ(q->LastRec(), 2000);
  q->GoBottom();
  EXPECT_EQ(q->FieldGet("id").AsInt(), 2000);
  EXPECT_EQ(log_.entries.size(), 1u);
}

TEST_F(ClusterTest, NodeKilledDuringASave) {
  auto s = Open();
  const int first = NodeOf(*s);
  ASSERT_TRUE(s->SqlQuery("CREATE TABLE saves (id INT AUTO_INCREMENT PRIMARY KEY, tag INT)"));
  auto q = s->Query("SELECT id, tag FROM saves WHERE id = 0");
  // The node dies just before the 100th INSERT is sent.
  int inserts = 0;
  s->bDebug = rt::NewBlock([&](rt::Args args) -> rt::Value {
    if (rt::Arg(args, 0).AsString().starts_with("INSERT") && ++inserts == 100) KillNode(first);
    return rt::Value();
  });
  std::set<int> saved, failed;
  for (int tag = 1; tag <= 200; ++tag) {
    q->GetBlankRow(false);
    q->FieldPut("tag", tag);
    const std::size_t reports = log_.entries.size();
    if (q->Save().AsBool()) {
      saved.insert(tag);
    } else {
      failed.insert(tag);
      EXPECT_EQ(log_.entries.size(), reports + 1) << "tag " << tag << ": a failure not reported";
    }
  }
  s->bDebug = rt::Value();
  EXPECT_EQ(failed, std::set<int>{100});
  EXPECT_EQ(log_.Lost(), 1u);
  EXPECT_NE(NodeOf(*s), first);

  for (int node : Others(first)) {
    Direct d(node);
    ASSERT_TRUE(d.Ok());
    d.Run(std::string("USE ") + kDatabase);
    std::map<int, int> count;
    for (auto& row : d.Rows("SELECT tag, COUNT(*) FROM saves GROUP BY tag"))
      count[std::stoi(row[0])] = std::stoi(row[1]);
    for (int tag : saved) EXPECT_EQ(count[tag], 1) << "node " << node + 1 << " tag " << tag;
    // The statement that was lost may have committed before the node died, but only once.
    EXPECT_LE(count[100], 1);
    EXPECT_EQ(count.size(), saved.size() + count.count(100)) << "node " << node + 1;
  }
}

TEST_F(ClusterTest, NodeKilledDuringABatchOf100InATransaction) {
  auto s = Open();
  const int first = NodeOf(*s);
  ASSERT_TRUE(s->SqlQuery("CREATE TABLE batch (id INT PRIMARY KEY, run INT)"));
  auto statements = [](int run) {
    std::vector<rt::Value> list;
    for (int i = 1; i <= 100; ++i)
      list.push_back("INSERT INTO batch VALUES (" + std::to_string(run * 1000 + i) + ", " +
                     std::to_string(run) + ")");
    list.push_back("");
    return rt::Value(std::move(list));
  };
  std::vector<std::int64_t> positions;
  const rt::Value progress = rt::NewBlock([&](rt::Args args) -> rt::Value {
    positions.push_back(rt::Arg(args, 0).AsInt());
    if (positions.size() == 50) KillNode(first);
    return rt::Value();
  });
  EXPECT_FALSE(s->MultiQuery(statements(1), true, progress));
  // The loss was reported, and the batch as interrupted: nothing ran after statement 51.
  EXPECT_EQ(log_.Lost(), 1u);
  EXPECT_TRUE(log_.Has(kErrBatchInterrupted));
  EXPECT_LE(positions.size(), 51u);
  EXPECT_NE(NodeOf(*s), first);

  // The application runs it again on the node it is on now.
  positions.clear();
  EXPECT_TRUE(s->MultiQuery(statements(2), true, rt::NewBlock([](rt::Args) { return rt::Value(); })));
  for (int node : Others(first)) {
    Direct d(node);
    d.Run(std::string("USE ") + kDatabase);
    EXPECT_EQ(d.One("SELECT COUNT(*) FROM batch WHERE run = 1"), "0") << "node " << node + 1;
    EXPECT_EQ(d.One("SELECT COUNT(*) FROM batch WHERE run = 2"), "100") << "node " << node + 1;
  }
}

TEST_F(ClusterTest, NodeKilledDuringABackup) {
  auto s = Open();
  const int first = NodeOf(*s);
  ASSERT_TRUE(s->SqlQuery("CREATE TABLE big (id INT PRIMARY KEY, pad VARCHAR(200))"));
  for (int batch = 0; batch < 20; ++batch) {
    std::string sql = "INSERT INTO big VALUES ";
    for (int i = 1; i <= 1000; ++i)
      sql += (i > 1 ? "," : "") + ("(" + std::to_string(batch * 1000 + i) + ", REPEAT('x', 200))");
    ASSERT_TRUE(s->SqlQuery(sql));
  }
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("talvern-cluster-" + std::to_string(getpid()) + ".bak")).string();
  std::filesystem::remove(file);
  int progress = 0;
  const rt::Value on_backup = rt::NewBlock([&](rt::Args args) -> rt::Value {
    if (rt::Arg(args, 0).AsInt() == 4 && ++progress == 1) KillNode(first);
    return rt::Value();
  });
  s->Backup(rt::ArrayOf("big"), file, true, true, 100, rt::Value(), rt::Value(), nullptr,
            on_backup);
  // lError tells the last report, which a Backup that succeeds leaves as it was: the reports
  // tell instead.
  const bool failed = !log_.entries.empty();
  EXPECT_NE(NodeOf(*s), first);
  if (failed) {
    // Reported, and no file passes for a backup.
    EXPECT_EQ(log_.Lost(), 1u) << log_;
    EXPECT_FALSE(std::filesystem::exists(file));
    // Run again on the node it is on now.
    log_.entries.clear();
    s->Backup(rt::ArrayOf("big"), file, true, true, 100, rt::Value(), rt::Value(), nullptr,
              rt::NewBlock([](rt::Args) { return rt::Value(); }));
    ASSERT_TRUE(log_.entries.empty()) << log_;
  }
  // Complete and restorable: every row comes back.
  ASSERT_TRUE(std::filesystem::exists(file));
  ASSERT_TRUE(s->SqlQuery("DROP TABLE big"));
  EXPECT_TRUE(s->Restore(file));
  std::filesystem::remove(file);
  for (int node : Others(first)) {
    Direct d(node);
    d.Run(std::string("USE ") + kDatabase);
    EXPECT_EQ(d.One("SELECT COUNT(*), SUM(LENGTH(pad)) FROM big"), "20000");
    EXPECT_EQ(d.Rows("SELECT COUNT(*), SUM(LENGTH(pad)) FROM big")[0][1], "4000000");
  }
}

// ---- conflicts ------------------------------------------------------------------------------------

class ClusterConflictTest : public ClusterTest {
 protected:
  void SetUp() override {
    ClusterTest::SetUp();
    if (IsSkipped()) return;
    // Every statement waits until the node has applied what the cluster committed before it.
    a_ = Open(0, rt::Value(), 7);
    b_ = Open(1, rt::Value(), 7);
    ASSERT_EQ(NodeOf(*a_), 0);
    ASSERT_EQ(NodeOf(*b_), 1);
    ASSERT_TRUE(a_->SqlQuery("CREATE TABLE IF NOT EXISTS counter (id INT PRIMARY KEY, n INT)"));
    ASSERT_TRUE(a_->SqlQuery("REPLACE INTO counter VALUES (1, 0)"));
  }

  std::string ValueOn(int node) {
    Direct d(node);
    d.Run(std::string("USE ") + kDatabase);
    return d.One("SELECT n FROM counter WHERE id = 1");
  }

  // The same row updated in a transaction on node 1 (a_) and node 2 (b_) at once; a_ commits
  // first. Returns b_'s commit.
  bool UpdateOnTwoNodes() {
    EXPECT_TRUE(a_->BeginTransaction());
    EXPECT_TRUE(a_->SqlQuery("UPDATE counter SET n = n + 1 WHERE id = 1"));
    EXPECT_TRUE(b_->BeginTransaction());
    EXPECT_TRUE(b_->SqlQuery("UPDATE counter SET n = n + 10 WHERE id = 1"));
    EXPECT_TRUE(a_->CommitTransaction());
    return b_->CommitTransaction();
  }

  rt::Ref<TTalvernSrv> a_, b_;
};

TEST_F(ClusterConflictTest, TheLoserOfATransactionIsReportedAs1213) {
  EXPECT_FALSE(UpdateOnTwoNodes());
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(log_.entries[0].first, kServerConflict);
  for (int node = 0; node < kNodes; ++node) EXPECT_EQ(ValueOn(node), "1");
  // Without bOnError the report is the runtime error, with its own number.
  b_->bOnError = rt::Value();
  try {
    UpdateOnTwoNodes();
    ADD_FAILURE() << "no failure";
  } catch (const rt::Failure& f) {
    EXPECT_EQ(f.SubSystem(), "MYSQL");
    EXPECT_EQ(f.SubCode(), kServerConflict);
  }
}

TEST_F(ClusterConflictTest, WithRetriesBothTransactionsAreApplied) {
  b_->nRetry = 3;
  EXPECT_TRUE(UpdateOnTwoNodes());
  ASSERT_EQ(log_.entries.size(), 1u) << "the retry is told";
  EXPECT_EQ(log_.entries[0].first, kServerConflict);
  EXPECT_EQ(log_.entries[0].second, "retry 1 of 3: COMMIT");
  for (int node = 0; node < kNodes; ++node) EXPECT_EQ(ValueOn(node), "11") << node + 1;
}

// A batch whose transaction loses to a write on another node, made from its progress callback
// after its first statement: with nRetry it runs again from its first statement.
TEST_F(ClusterConflictTest, ABatchThatLosesRunsAgainOrIsReported) {
  for (const int retries : {0, 2}) {
    SCOPED_TRACE(retries);
    log_.entries.clear();
    b_->nRetry = retries;
    ASSERT_TRUE(a_->SqlQuery("UPDATE counter SET n = 0 WHERE id = 1"));
    std::vector<std::vector<std::int64_t>> calls;
    const rt::Value progress = rt::NewBlock([&](rt::Args args) -> rt::Value {
      calls.push_back({rt::Arg(args, 0).AsInt(), rt::Arg(args, 1).AsInt(), rt::Arg(args, 2).AsInt()});
      if (calls.size() == 1) {
        EXPECT_TRUE(a_->SqlQuery("UPDATE counter SET n = n + 1 WHERE id = 1"));
      }
      return rt::Value();
    });
    const bool ran = b_->MultiQuery(
        rt::ArrayOf("UPDATE counter SET n = n + 10 WHERE id = 1", "SELECT n FROM counter", ""),
        true, progress);
    if (retries == 0) {
      EXPECT_FALSE(ran);
      // Its own number, not the batch's 9025.
      ASSERT_EQ(log_.entries.size(), 1u);
      EXPECT_EQ(log_.entries[0].first, kServerConflict);
      for (int node = 0; node < kNodes; ++node) EXPECT_EQ(ValueOn(node), "1");
    } else {
      EXPECT_TRUE(ran);
      ASSERT_EQ(log_.entries.size(), 1u);
      EXPECT_EQ(log_.entries[0].first, kServerConflict);
      EXPECT_EQ(log_.entries[0].second.rfind("retry 1 of 2: ", 0), 0u) << log_.entries[0].second;
      // The callback saw the restart (position 0, retry 1) and then the whole batch again. The
      // loss shows at the second statement or at the commit, as the write set arrives.
      ASSERT_GE(calls.size(), 4u);
      const std::vector<std::int64_t> restart = {0, 2, 1}, one = {1, 2, 0}, two = {2, 2, 0};
      EXPECT_EQ(calls[0], one);
      EXPECT_EQ(calls[calls.size() - 3], restart);
      EXPECT_EQ(calls[calls.size() - 2], one);
      EXPECT_EQ(calls[calls.size() - 1], two);
      for (int node = 0; node < kNodes; ++node) EXPECT_EQ(ValueOn(node), "11");
    }
  }
}

// ---- reads after writes, and a node brought back -------------------------------------------------

TEST_F(ClusterTest, SyncWaitReadsWhatAnotherNodeWroteAtOnce) {
  auto writer = Open(0);
  auto reader = Open(1, rt::Value(), 1);
  ASSERT_EQ(NodeOf(*reader), 1);
  ASSERT_TRUE(writer->SqlQuery("CREATE TABLE seen (id INT PRIMARY KEY)"));
  Direct probe(1);
  for (int i = 1; i <= 50; ++i) {
    ASSERT_TRUE(writer->SqlQuery("INSERT INTO seen VALUES (" + std::to_string(i) + ")"));
    auto q = reader->Query("SELECT COUNT(*) AS n FROM seen WHERE id = " + std::to_string(i));
    ASSERT_EQ(q->FieldGet("n").AsInt(), 1) << "row " << i << " not seen on node 2";
    q->End();
  }
  auto q = reader->Query("SELECT @@SESSION.wsrep_sync_wait AS w");
  EXPECT_EQ(q->FieldGet("w").AsInt(), 1);
  q->End();
  EXPECT_TRUE(log_.entries.empty());
}

TEST_F(ClusterTest, AKilledNodeRejoinsAndIsUsedAgain) {
  auto s = Open(0, rt::Value(), 1);
  ASSERT_TRUE(s->SqlQuery("CREATE TABLE rejoin (id INT PRIMARY KEY)"));
  KillNode(0);
  EXPECT_FALSE(s->SqlQuery("INSERT INTO rejoin VALUES (1)"));
  EXPECT_EQ(log_.Lost(), 1u);
  ASSERT_EQ(NodeOf(*s), 1);
  // Written while node 1 is down.
  for (int i = 2; i <= 20; ++i)
    ASSERT_TRUE(s->SqlQuery("INSERT INTO rejoin VALUES (" + std::to_string(i) + ")"));

  StartNode(0);
  // The object goes on round its list: from node 2 to node 3, then to node 1 again.
  Direct killer(1);
  ASSERT_TRUE(killer.Run("KILL " + std::to_string(ConnectionIdOf(*s))));
  EXPECT_FALSE(s->SqlQuery("SELECT 1"));
  ASSERT_EQ(NodeOf(*s), 2);
  Direct killer3(2);
  ASSERT_TRUE(killer3.Run("KILL " + std::to_string(ConnectionIdOf(*s))));
  EXPECT_FALSE(s->SqlQuery("SELECT 1"));
  ASSERT_EQ(NodeOf(*s), 0);
  // The node that came back has what was written while it was down, and takes writes.
  EXPECT_EQ(s->GetRowsFromTable("rejoin").AsInt(), 19);
  EXPECT_TRUE(s->SqlQuery("INSERT INTO rejoin VALUES (21)"));
  for (int node = 0; node < kNodes; ++node) {
    Direct d(node);
    d.Run(std::string("USE ") + kDatabase);
    EXPECT_EQ(d.One("SELECT COUNT(*) FROM rejoin"), "20") << "node " << node + 1;
  }
}

}  // namespace
}  // namespace talvern::testing
