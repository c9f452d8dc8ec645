// The bridge tests' servers: the environment starting the embedded server, and the fixture.
#include "tests/source/bridge/bridge_servers.h"

#include <cstdlib>

#include "runtime/core/array.h"
#include "source/bridge/connection.h"
#include "source/bridge/embedded.h"
#include "source/bridge/result.h"
#include "tests/support/test_servers.h"

namespace talvern::testing {

namespace {

// Handle 0 stands for no connection. It cannot tell "not tried yet" from "tried and failed", so
// the remote side keeps a separate flag.
struct Servers {
  std::int64_t embedded = 0;
  std::int64_t remote = 0;
  bool remote_tried = false;
};

// A function-local static is built on first use, so the state does not depend on the order in
// which globals are initialized.
Servers& State() {
  static Servers servers;
  return servers;
}

std::string SharedDir() {
  const char* dir = std::getenv("TALVERN_TEST_SHAREDIR");
  return dir && *dir ? dir : "/usr/share/mysql";
}

rt::Value Handle(std::int64_t h) { return rt::Value(static_cast<long long>(h)); }

class EmbeddedEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A death test's child (re-run with this flag) runs its own start, or none.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    // Without an embedded server its tests skip one by one (BridgeTest::SetUp): a skip here
    // would count every test of the executable as passed without running it.
    if (!kEmbeddedBuild || !std::getenv("TALVERN_TEST_DATADIR_TEMPLATE")) return;
    const auto datadir = FreshEmbeddedDataDir();
    if (datadir.empty()) return;
    // The first element takes the program name's place, as argv[0] would; the real options follow
    // it.
    std::vector<rt::Value> options{"bridge_tests"};
    for (const std::string& o : EmbeddedOptions(datadir.string())) options.emplace_back(o);
    const rt::Value groups = rt::ArrayOf("bridge_tests_server");
    const rt::Value h = MYSQLEMBEDDED(rt::Value(), rt::Value(std::move(options)), groups);
    // With no handle to ask, the reason for the failure is read from handle 0.
    if (h.AsInt() == 0) {
      ADD_FAILURE() << "embedded start failed: " << MYSQLGETERRNO(0).AsInt() << " "
                    << MYSQLERROR(0).AsString();
      return;
    }
    const std::string db = BridgeDatabase(ServerKind::kEmbedded);
    Exec(h.AsInt(), "CREATE DATABASE IF NOT EXISTS " + db);
    Exec(h.AsInt(), "USE " + db);
    // Stored last, so EmbeddedHandle() answers 0 until the database has been selected.
    State().embedded = h.AsInt();
  }

  void TearDown() override {
    Servers& s = State();
    // The remote server outlives this process, so its database is dropped explicitly, while the
    // connection is still open. remote_tried stays set, so a later RemoteHandle() answers 0
    // instead of reconnecting.
    if (s.remote != 0) {
      Exec(s.remote, "DROP DATABASE IF EXISTS " + BridgeDatabase(ServerKind::kRemote));
      MYSQLCLOSE(Handle(s.remote));
      s.remote = 0;
    }
    if (s.embedded != 0) MYSQLCLOSE(Handle(s.embedded));
    s.embedded = 0;
  }
};

// Initializing this global registers the environment before main runs the tests. GoogleTest takes
// ownership of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new EmbeddedEnvironment);

}  // namespace

std::vector<std::string> EmbeddedOptions(const std::string& datadir) {
  // Small caches: one server per executable, several executables at once.
  // No --default-storage-engine: the bridge adds it for --skip-innodb.
  return {"--datadir=" + datadir,     EmbeddedTmpDirOption(datadir),
          "--lc-messages-dir=" + SharedDir(), "--skip-innodb",
          "--key-buffer-size=1M",     "--aria-pagecache-buffer-size=1M",  "--table-open-cache=64",
          "--performance-schema=OFF", "--character-set-server=utf8mb4"};
}

std::int64_t EmbeddedHandle() { return State().embedded; }

std::int64_t RemoteHandle() {
  Servers& s = State();
  if (s.remote_tried) return s.remote;
  // Set before the attempt, so a failed connect is reported once and later calls return 0 without
  // trying again.
  s.remote_tried = true;
  const auto server = RemoteServer();
  if (!server) return 0;
  const rt::Value h =
      MYSQLCONNECT(server->host, server->user, server->password, static_cast<int>(server->port));
  // A refused login still yields a nonzero handle, so the error number decides, and the handle has
  // to be closed.
  if (MYSQLGETERRNO(h).AsInt() != 0) {
    ADD_FAILURE() << "remote connect failed: " << MYSQLERROR(h).AsString();
    MYSQLCLOSE(h);
    return 0;
  }
  const std::string db = BridgeDatabase(ServerKind::kRemote);
  Exec(h.AsInt(), "CREATE DATABASE IF NOT EXISTS " + db);
  Exec(h.AsInt(), "USE " + db);
  s.remote = h.AsInt();
  return s.remote;
}

// Concurrent test executables may share the remote server, so the name there is unique to the
// process. The embedded server has its own data directory, and a fixed name is enough.
std::string BridgeDatabase(ServerKind kind) {
  return kind == ServerKind::kEmbedded ? "bridge" : ProcessUniqueName("bridge");
}

// The failure is non-fatal: control returns to the caller, which carries on with its next step.
void Exec(std::int64_t handle, std::string_view sql) {
  const rt::Value h = Handle(handle);
  if (MYSQLQUERY(h, sql, static_cast<long long>(sql.size())).AsInt() != 0)
    ADD_FAILURE() << sql.substr(0, 200) << ": " << MYSQLGETERRNO(h).AsInt() << " "
                  << MYSQLERROR(h).AsString();
}

// A statement without rows, such as DO 1, also counts as a failure here. Only BridgeTest::Query
// records the result for freeing; a direct caller must free it.
std::int64_t Select(std::int64_t handle, std::string_view sql) {
  Exec(handle, sql);
  const rt::Value r = MYSQLSTORERESULT(Handle(handle));
  if (r.AsInt() == 0) ADD_FAILURE() << sql.substr(0, 200) << ": no result";
  return r.AsInt();
}

// Becomes the last part of the test name, as in
// Servers/ConnectionTest.PingCommitRollbackOnALiveConnection/Remote.
std::string KindName(const ::testing::TestParamInfo<ServerKind>& info) {
  return info.param == ServerKind::kEmbedded ? "Embedded" : "Remote";
}

void BridgeTest::SetUp() {
  if (GetParam() == ServerKind::kEmbedded) {
    TALVERN_REQUIRE_EMBEDDED();
    h_ = EmbeddedHandle();
    ASSERT_NE(h_, 0) << "the embedded server did not start";
  } else {
    TALVERN_REQUIRE_REMOTE();
    h_ = RemoteHandle();
    ASSERT_NE(h_, 0) << "no remote connection";
  }
}

// A derived fixture that overrides this must call it, or the stored results leak. The connection
// stays open for the next test.
void BridgeTest::TearDown() {
  for (const rt::Value& r : results_) MYSQLFREERESULT(r);
  results_.clear();
}

rt::Value BridgeTest::Query(std::string_view sql) {
  rt::Value r(static_cast<long long>(Select(h_, sql)));
  // The fixture now owns the result, so a test must not free it as well.
  results_.push_back(r);
  return r;
}

}  // namespace talvern::testing
