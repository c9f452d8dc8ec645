// The embedded start: its vectors, and the starts that fail, each in a process of its own (the
// server starts once per process, so these run as death-test children without the executable's
// own server).
#include "source/bridge/embedded.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/core/array.h"
#include "source/bridge/connection.h"
#include "source/bridge/internal/library.h"
#include "source/bridge/result.h"
#include "tests/source/bridge/bridge_servers.h"
#include "tests/support/test_servers.h"
#include "tests/support/test_servers.h"

namespace talvern {
namespace {

using internal::ArgVector;

std::vector<std::string> Entries(const ArgVector& v) {
  std::vector<std::string> out;
  for (int i = 0; i <= v.count(); ++i) out.push_back(v.at(i) ? v.at(i) : "<null>");
  return out;
}

TEST(ArgVector, CopiesElementsAndCountsToTheFirstNullEntry) {
  const ArgVector v(rt::ArrayOf("prog", "--a", 5, "--x", rt::Value()));
  EXPECT_EQ(v.count(), 2) << "a null entry ends the list";
  EXPECT_EQ(Entries(v), (std::vector<std::string>{"prog", "--a", "<null>"}));

  ArgVector empty(rt::NewArray(0));
  EXPECT_EQ(empty.count(), 0);
  EXPECT_EQ(empty.data(), nullptr) << "no vector at all, so the library uses its defaults";
  ArgVector not_array(rt::Value("x"));
  EXPECT_EQ(not_array.data(), nullptr);
}

TEST(ArgVector, SkippedInnodbGetsADefaultEngine) {
  struct Case {
    const char* id;
    rt::Value options;
    bool added;
  };
  const Case cases[] = {
      {"1 skip-innodb", rt::ArrayOf("p", "--datadir=d", "--skip-innodb"), true},
      {"2 innodb=OFF", rt::ArrayOf("p", "--innodb=OFF"), true},
      {"3 engine named", rt::ArrayOf("p", "--skip-innodb", "--default-storage-engine=Aria"), false},
      {"4 innodb kept", rt::ArrayOf("p", "--datadir=d"), false},
      {"5 program name only", rt::ArrayOf("--skip-innodb"), false},
      // Before the null entry that ends the list, where the server reads it.
      {"6 null entry", rt::ArrayOf("p", "--skip-innodb", rt::Value(), "--x"), true},
      {"7 skip after the null entry", rt::ArrayOf("p", 5, "--skip-innodb"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ArgVector v(c.options);
    const int before = v.count();
    internal::AddDefaultEngineForSkippedInnodb(v);
    ASSERT_EQ(v.count(), before + (c.added ? 1 : 0));
    if (c.added) {
      EXPECT_STREQ(v.at(before), "--default-storage-engine=MyISAM");
    }
    EXPECT_EQ(v.at(v.count()), nullptr);
  }
}

TEST(EmbeddedOptions, LanguageBecomesTheMessagesDirectoryAndLocale) {
  struct Case {
    const char* id;
    rt::Value options;
    std::vector<std::string> expected;  // empty: the array as given
  };
  const Case cases[] = {
      {"1 the demo's folder, in place",
       rt::ArrayOf("p", "--datadir=d", "--language=./sysdir/spanish/", "--console"),
       {"p", "--datadir=d", "--lc-messages-dir=./sysdir/", "--lc-messages=es_ES", "--console"}},
      {"2 absolute, no final slash",
       rt::ArrayOf("p", "--language=/usr/share/mysql/german"),
       {"p", "--lc-messages-dir=/usr/share/mysql/", "--lc-messages=de_DE"}},
      {"3 a folder at the root",
       rt::ArrayOf("p", "--language=/french//"),
       {"p", "--lc-messages-dir=/", "--lc-messages=fr_FR"}},
      {"4 a language alone", rt::ArrayOf("p", "--language=spanish"), {"p", "--lc-messages=es_ES"}},
      {"5 no messages for it", rt::ArrayOf("p", "--language=./sysdir/klingon/"), {}},
      {"6 not read after a null entry", rt::ArrayOf("p", rt::Value(), "--language=spanish"), {}},
      {"7 the program's place", rt::ArrayOf("--language=spanish"), {}},
      {"8 no language", rt::ArrayOf("p", "--language=", "--languages=spanish"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const rt::Value out = internal::TranslateLanguageOption(c.options);
    if (c.expected.empty()) {
      EXPECT_EQ(out.array(), c.options.array()) << "left as given";
      continue;
    }
    std::vector<std::string> got;
    for (const rt::Value& o : out.items()) got.push_back(o.AsString());
    EXPECT_EQ(got, c.expected);
  }
}

// Runs in a fresh process: starts with `db` and `options`, prints what came back, exits.
// REQUIRES: with replace_datadir, `extra` names the data directory.
[[noreturn]] void StartAndReport(const char* db, std::vector<std::string> extra,
                                 bool replace_datadir = false) {
  // Every start names a data directory of its own: never the option files' (the system's).
  const auto datadir = replace_datadir ? std::filesystem::path() : testing::FreshEmbeddedDataDir();
  std::vector<rt::Value> options{"bridge_failure"};
  for (const std::string& o : testing::EmbeddedOptions(datadir.string()))
    if (!replace_datadir || o.rfind("--datadir=", 0) != 0) options.emplace_back(o);
  for (const std::string& o : extra) options.emplace_back(o);
  const rt::Value aOptions(std::move(options));
  const rt::Value h = MYSQLEMBEDDED(db, aOptions, rt::ArrayOf("bridge_failure_server"));
  const char* states[] = {"not-started", "running", "failed", "ended"};
  std::fprintf(stderr, "handle=%lld state=%s errno=%lld error=[%s]\n",
               static_cast<long long>(h.AsInt()), states[static_cast<int>(EmbeddedState())],
               static_cast<long long>(MYSQLGETERRNO(0).AsInt()), MYSQLERROR(0).AsString().c_str());
  // A second start with options that would work.
  const rt::Value again = MYSQLEMBEDDED("mysql", aOptions, rt::Value());
  std::fprintf(stderr, "again handle=%lld errno=%lld nonempty=%d\n",
               static_cast<long long>(again.AsInt()),
               static_cast<long long>(MYSQLGETERRNO(0).AsInt()), !MYSQLERROR(0).AsString().empty());
  // Remote connections still work: the library did not fall back to an embedded start.
  if (const auto server = testing::RemoteServer()) {
    const rt::Value r =
        MYSQLCONNECT(server->host, server->user, server->password, static_cast<int>(server->port));
    std::fprintf(stderr, "remote errno=%lld\n", static_cast<long long>(MYSQLGETERRNO(r).AsInt()));
    MYSQLCLOSE(r);
  }
  std::fflush(stderr);
  std::exit(0);
}

class FailedStart : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVERN_REQUIRE_EMBEDDED();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(FailedStart, UnknownDatabaseEndsTheServerAndSaysWhy) {
  EXPECT_EXIT(StartAndReport("no_such_db", {}), ::testing::ExitedWithCode(0),
              "handle=0 state=ended errno=1049 error=\\[Unknown database 'no_such_db'\\]\n"
              "again handle=0 errno=2000 nonempty=1");
}

TEST_F(FailedStart, MissingDataDirectoryGivesTheServersMessage) {
  EXPECT_EXIT(StartAndReport("mysql", {"--datadir=/nonexistent/bridge"}, true),
              ::testing::ExitedWithCode(0),
              "handle=0 state=failed errno=2000 error=\\[[^]]*/nonexistent/bridge[^]]*\\]\n"
              "again handle=0 errno=2000 nonempty=1");
}

// The server's last message after this start is an InnoDB note; the reason is the option.
TEST_F(FailedStart, UnknownOptionIsTheReasonNotTheLastNote) {
  EXPECT_EXIT(StartAndReport("mysql", {"--no-such-option"}), ::testing::ExitedWithCode(0),
              "state=failed errno=2000 error=\\[[^]]*unknown option '--no-such-option'");
}

// After a failed or ended start the client part still serves remote connections.
TEST_F(FailedStart, RemoteConnectionsStillWork) {
  if (!testing::RemoteServer()) GTEST_SKIP() << "no remote server";
  EXPECT_EXIT(StartAndReport("no_such_db", {}), ::testing::ExitedWithCode(0), "remote errno=0");
  EXPECT_EXIT(StartAndReport("mysql", {"--datadir=/nonexistent/bridge"}, true),
              ::testing::ExitedWithCode(0), "state=failed.*\nremote errno=0");
}

// A remote connection first initialises the client part alone; the server then starts later.
[[noreturn]] void RemoteFirstThenEmbedded() {
  const rt::Value r = MYSQLCONNECT("127.0.0.1", "nobody", "x", 1);  // port 1: refused
  std::fprintf(stderr, "connect errno=%lld state=%d\n",
               static_cast<long long>(MYSQLGETERRNO(r).AsInt()), static_cast<int>(EmbeddedState()));
  MYSQLCLOSE(r);
  const auto datadir = testing::FreshEmbeddedDataDir();
  std::vector<rt::Value> options{"bridge_late"};
  for (const std::string& o : testing::EmbeddedOptions(datadir.string())) options.emplace_back(o);
  const rt::Value h = MYSQLEMBEDDED("mysql", rt::Value(std::move(options)), rt::Value());
  const rt::Value rows =
      h.AsInt()
          ? rt::Value(static_cast<long long>(testing::Select(h.AsInt(), "SELECT 1 UNION SELECT 2")))
          : rt::Value(0);
  std::fprintf(stderr, "embedded ok=%d state=%d rows=%lld [%s]\n", h.AsInt() != 0,
               static_cast<int>(EmbeddedState()),
               static_cast<long long>(MYSQLNUMROWS(rows).AsInt()),
               MYSQLERROR(0).AsString().c_str());
  std::fflush(stderr);
  std::exit(0);
}

// An option that is not a text ends the list: the server starts with the options before it
// and never sees the rest (it read past the vector when counted to the end).
[[noreturn]] void StartWithANonTextOption() {
  const auto datadir = testing::FreshEmbeddedDataDir();
  std::vector<rt::Value> options{"audit"};
  for (const std::string& o : testing::EmbeddedOptions(datadir.string())) options.emplace_back(o);
  options.emplace_back(5);
  options.emplace_back("--bogus-option");
  options.emplace_back("--another-bogus-option");
  const rt::Value h = MYSQLEMBEDDED("mysql", rt::Value(std::move(options)), rt::Value());
  std::fprintf(stderr, "handle ok=%d state=%d\n", h.AsInt() != 0,
               static_cast<int>(EmbeddedState()));
  std::fflush(stderr);
  std::exit(0);
}

TEST_F(FailedStart, NonTextOptionEndsTheList) {
  EXPECT_EXIT(StartWithANonTextOption(), ::testing::ExitedWithCode(0), "handle ok=1 state=1");
}

TEST_F(FailedStart, EmbeddedStartsAfterARemoteConnection) {
  EXPECT_EXIT(RemoteFirstThenEmbedded(), ::testing::ExitedWithCode(0),
              "connect errno=2003 state=0\nembedded ok=1 state=1 rows=2");
}

}  // namespace
}  // namespace talvern
