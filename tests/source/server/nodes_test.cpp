// Host lists: cHost parsed into nodes, the connect that skips nodes that do not answer, Node,
// and nSyncWait on every connection, on the private remote server (a server without wsrep
// counts as ready). Failover between real nodes is in tests/cluster.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/common/errors.h"
#include "source/query/ttalvernqry.h"
#include "source/server/internal/nodes.h"
#include "tests/source/server/server_fixture.h"

namespace talvern::testing {
namespace {

std::string Texts(const rt::Value& cHost, const rt::Value& nPort) {
  std::string out;
  for (const talvern::internal::Node& n : talvern::internal::NodesOf(cHost, nPort))
    out += (out.empty() ? "" : " ") + talvern::internal::NodeText(n);
  return out;
}

TEST(NodesOf, ListsAndSingleHosts) {
  struct Case {
    const char* id;
    rt::Value host;
    std::string expected;
  } cases[] = {
      {"1 list with ports", "h1:3306,h2:3307", "h1:3306 h2:3307"},
      {"2 blanks, the default port", " h1 , h2:1 ", "h1:3310 h2:1"},
      {"3 empty entries dropped", "h1,,h2,", "h1:3310 h2:3310"},
      {"4 array", rt::ArrayOf("h1:1", "h2", 5), "h1:1 h2:3310"},
      {"5 one host as given", "127.0.0.1", "127.0.0.1:3310"},
      {"6 one host with a port", "127.0.0.1:4000", "127.0.0.1:4000"},
      {"7 IPv6 with and without a port", "[::1]:4000,::1,[fe80::1]", "[::1]:4000 [::1]:3310 [fe80::1]:3310"},
      {"8 no number is no port", "h1:abc,h2:0,h3:70000", "[h1:abc]:3310 [h2:0]:3310 [h3:70000]:3310"},
      {"9 NIL and empty: one node, the default host", rt::Value(), "localhost:3310"},
      {"10 empty text", "", "localhost:3310"},
  };
  for (const Case& c : cases) EXPECT_EQ(Texts(c.host, 3310), c.expected) << c.id;
  // A node without a host keeps NIL, which the client library takes for its default.
  EXPECT_TRUE(talvern::internal::NodesOf(rt::Value(), 3306).at(0).host.IsNil());
}

class NodesTest : public ServerTest {
 protected:
  std::string Real() const { return remote_.host + ":" + std::to_string(remote_.port); }

  rt::Ref<TTalvernSrv> OpenOn(const rt::Value& hosts, const rt::Value& sync_wait = {}) {
    rt::Ref<TTalvernSrv> s = TTalvernSrv::Create();
    s->nSyncWait = sync_wait;
    s->New(hosts, remote_.user, remote_.password, rt::Value(), rt::Value(), rt::Value(),
           log_.Block());
    return s;
  }
};

// 127.0.0.1:1 refuses at once: a node that is down.
TEST_P(NodesTest, TheFirstNodeThatAnswersIsUsed) {
  for (const rt::Value& hosts :
       {rt::Value("127.0.0.1:1," + Real()), rt::ArrayOf("127.0.0.1:1", Real(), "127.0.0.1:2")}) {
    log_.entries.clear();
    auto s = OpenOn(hosts);
    EXPECT_FALSE(s->Failed());
    EXPECT_TRUE(log_.entries.empty());
    EXPECT_EQ(s->Node().AsString(), Real());
    EXPECT_TRUE(s->SqlQuery("SELECT 1"));
    EXPECT_TRUE(s->cHost.Same(hosts) || s->cHost.AsString() == hosts.AsString());
    s->End();
    EXPECT_EQ(s->Node().AsString(), "");
  }
  // Connect with a list given as its argument chooses likewise and stores nothing.
  auto handle = srv_->Connect("127.0.0.1:1," + Real());
  EXPECT_EQ(MYSQLGETERRNO(handle).AsInt(), 0);
  MYSQLCLOSE(handle);
}

TEST_P(NodesTest, NoNodeAnsweringIsReportedOnce) {
  auto s = OpenOn("127.0.0.1:1,127.0.0.1:2");
  EXPECT_TRUE(s->Failed());
  EXPECT_EQ(s->hMysql.AsInt(), 0);
  ASSERT_EQ(log_.entries.size(), 1u);
  EXPECT_FALSE(log_.entries[0].internal);
  // The last attempt's connect error: 2003 from libmariadbd, 2002 from Connector/C.
  EXPECT_TRUE(log_.entries[0].number == 2003 || log_.entries[0].number == 2002)
      << log_.entries[0].number;
  EXPECT_EQ(s->Node().AsString(), "");
}

TEST_P(NodesTest, SyncWaitIsSetOnEveryConnection) {
  auto s = OpenOn("127.0.0.1:1," + Real(), 3);
  auto value = [&] {
    auto q = s->Query("SELECT @@SESSION.wsrep_sync_wait AS w");
    const auto w = q->FieldGet("w").AsInt();
    q->End();
    return w;
  };
  EXPECT_EQ(value(), 3);
  // Lost and reconnected: the new connection has it too.
  ASSERT_TRUE(srv_->SqlQuery("KILL " + std::to_string(ConnectionIdOf(*s))));
  EXPECT_FALSE(s->SqlQuery("SELECT 1"));
  EXPECT_EQ(log_.entries.size(), 1u);
  EXPECT_EQ(value(), 3);
  s->End();
  // Not set: the server's own default stays.
  auto plain = OpenOn(Real());
  auto q = plain->Query("SELECT @@SESSION.wsrep_sync_wait AS w");
  EXPECT_EQ(q->FieldGet("w").AsInt(), 0);
  q->End();
  plain->End();
}

INSTANTIATE_TEST_SUITE_P(Kinds, NodesTest, ::testing::Values(ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
