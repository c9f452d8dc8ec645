// One fixture for the C++ layer's tests, on the embedded server (started once per test
// executable) and on the private remote server of scripts/test: a Connection on a database of
// the test's own, dropped at the end.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "source/bridge/connection.h"
#include "source/bridge/streamed_result.h"
#include "source/talvern.h"
#include "tests/support/test_servers.h"

namespace talvern::testing {

enum class Kind { kEmbedded, kRemote };

inline std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::kEmbedded ? "Embedded" : "Remote";
}

inline const std::string& CxxEmbeddedDataDir() {
  static std::string* dir = new std::string(FreshEmbeddedDataDir().string());
  return *dir;
}

inline talvern::EmbeddedOptions TestEmbeddedOptions() {
  return {.datadir = CxxEmbeddedDataDir(),
          .options = {"--no-defaults", "--skip-innodb", "--default-storage-engine=MyISAM",
                      "--lc-messages-dir=/usr/share/mysql", "--key-buffer-size=1M",
                      "--character-set-server=utf8mb4"}};
}

inline talvern::RemoteOptions TestRemoteOptions(const RemoteServerInfo& r) {
  return {.host = r.host, .port = static_cast<int>(r.port), .user = r.user,
          .password = r.password};
}

class CxxTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    db_ = ProcessUniqueName("cxx");
    if (GetParam() == Kind::kRemote) {
      auto remote = RemoteServer();
      if (!remote) GTEST_SKIP() << "TALVERN_TEST_HOST etc. not set: run through scripts/test";
      remote_ = *remote;
    } else if (CxxEmbeddedDataDir().empty()) {
      GTEST_SKIP() << "no embedded server";
    }
    db_conn_.emplace(Open());
    db().execute("CREATE DATABASE IF NOT EXISTS " + db_);
    db().execute("USE " + db_);
  }

  void TearDown() override {
    if (db_conn_ && db_conn_->server()) {
      try {
        db().execute("DROP DATABASE IF EXISTS " + db_);
      } catch (const talvern::Error&) {
      }
    }
    db_conn_.reset();
    _CLOSEHOSTS("ALL");
  }

  // A new connection of the test's kind.
  talvern::Connection Open() {
    if (GetParam() == Kind::kRemote) return talvern::Connection::Remote(TestRemoteOptions(remote_));
    return talvern::Connection::Embedded(TestEmbeddedOptions());
  }

  talvern::Connection& db() { return *db_conn_; }

  // The cells of the first row of `sql` as the text protocol sends them (nullopt for NULL),
  // read beside the layer under test.
  std::vector<std::optional<std::string>> TextRow(const std::string& sql) {
    std::vector<std::optional<std::string>> cells;
    auto result = StreamedResult::Open(db().server()->hMysql, sql);
    if (!result || !result->Fetch()) return cells;
    for (unsigned k = 0; k < result->FieldCount(); ++k)
      cells.push_back(result->IsNull(k) ? std::nullopt
                                        : std::optional<std::string>(result->Text(k)));
    while (result->Fetch()) {
    }
    return cells;
  }

  RemoteServerInfo remote_;
  std::string db_;
  std::optional<talvern::Connection> db_conn_;
};

}  // namespace talvern::testing
