// Servers for the server-module tests: the embedded server (started once per test executable)
// and the private remote server of scripts/test, behind one parameterised fixture.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/rt.h"
#include "source/bridge/catalogue.h"
#include "source/bridge/connection.h"
#include "source/bridge/embedded.h"
#include "source/bridge/escape.h"
#include "source/bridge/result.h"
#include "source/bridge/result_structure.h"
#include "source/common/conversion.h"
#include "source/common/settings.h"
#include "source/server/ttalvernsrv.h"
#include "tests/support/test_servers.h"

namespace talvern::testing {

enum class ServerKind { kEmbedded, kRemote };

inline std::string KindName(const ::testing::TestParamInfo<ServerKind>& info) {
  return info.param == ServerKind::kEmbedded ? "Embedded" : "Remote";
}

// The embedded server's options for a test data directory: small caches, MyISAM, English messages.
inline rt::Value EmbeddedOptions(const std::string& datadir) {
  // --no-defaults first: no option file of the machine may point the server elsewhere.
  return rt::ArrayOf("talvern_test", "--no-defaults", "--datadir=" + datadir,
                     EmbeddedTmpDirOption(datadir), "--skip-innodb",
                     "--default-storage-engine=MyISAM", "--lc-messages-dir=/usr/share/mysql",
                     "--key-buffer-size=1M", "--character-set-server=utf8mb4");
}

// The embedded data directory of this process, made on first use (the server starts once).
inline const std::string& EmbeddedDataDir() {
  static std::string* dir = [] {
    auto path = FreshEmbeddedDataDir();
    return new std::string(path.string());
  }();
  return *dir;
}

// The rows of the connection's last statement as arrays of text, through the native functions.
inline std::vector<std::vector<std::string>> StoredRows(const rt::Value& handle) {
  std::vector<std::vector<std::string>> rows;
  rt::Value result = MYSQLSTORERESULT(handle);
  std::int64_t n = MYSQLNUMROWS(result).AsInt();
  for (std::int64_t i = 0; i < n; ++i) {
    std::vector<std::string> row;
    rt::Value cells = MYSQLFETCHROW(result);  // items() borrows from it
    for (const rt::Value& cell : cells.items()) row.push_back(cell.AsString());
    rows.push_back(std::move(row));
  }
  MYSQLFREERESULT(result);
  return rows;
}

// The server's id of the server object's connection (for KILL from another connection).
inline std::int64_t ConnectionIdOf(TTalvernSrv& srv) {
  if (!srv.SqlQuery("SELECT CONNECTION_ID()")) return 0;
  const auto rows = StoredRows(srv.hMysql);
  return rows.empty() ? 0 : std::stoll(rows[0][0]);
}

// Records what reached a server's bOnError.
struct ErrorLog {
  struct Entry {
    std::int64_t number;
    bool internal;
    rt::Value extra;
    rt::Value server;
    std::size_t count;  // arguments passed
  };
  std::vector<Entry> entries;

  rt::Value Block() {
    return rt::NewBlock([this](rt::Args args) -> rt::Value {
      entries.push_back({rt::Arg(args, 1).AsInt(), rt::Arg(args, 2).AsBool(), rt::Arg(args, 3),
                         rt::Arg(args, 0), args.size()});
      return rt::Value();
    });
  }
};

// One fixture body, two kinds of server. Each test gets a connected server on a database of
// its own (dropped at the end), a log of the errors reported through bOnError, and helpers.
class ServerTest : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    ResetModuleSettings();
    db_ = ProcessUniqueName("srv");
    if (GetParam() == ServerKind::kRemote) {
      auto remote = RemoteServer();
      if (!remote) GTEST_SKIP() << "TALVERN_TEST_HOST etc. not set: run through scripts/test";
      remote_ = *remote;
      srv_ = Connect();
    } else {
      if (EmbeddedDataDir().empty()) GTEST_SKIP() << "no embedded data directory";
      srv_ = TTalvernSrv::Create()->Embedded(rt::Value(), EmbeddedOptions(EmbeddedDataDir()),
                                             rt::ArrayOf("talvern_test_SERVER"), log_.Block());
    }
    ASSERT_FALSE(srv_->Failed()) << srv_->ErrorTxt().AsString();
    ASSERT_TRUE(srv_->SqlQuery("CREATE DATABASE IF NOT EXISTS " + db_));
    ASSERT_TRUE(srv_->SqlQuery("USE " + db_));
    srv_->cDBName = db_;
  }

  void TearDown() override {
    if (srv_) {
      srv_->bDebug = rt::Value();  // it may capture the test body's locals
      if (srv_->hMysql.AsInt() != 0) srv_->SqlQuery("DROP DATABASE IF EXISTS " + db_);
      srv_->End();
    }
    _CLOSEHOSTS("ALL");
  }

  // A fresh remote connection to the test database (REQUIRES: remote kind).
  rt::Ref<TTalvernSrv> Connect(const rt::Value& name = {}) {
    return TTalvernSrv::Create()->New(remote_.host, remote_.user, remote_.password,
                                      static_cast<int>(remote_.port), rt::Value(), rt::Value(),
                                      log_.Block(), name);
  }

  // Rows of a statement as arrays of text, through the native functions.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    if (!srv_->SqlQuery(sql)) return rows;
    return StoredRows(srv_->hMysql);
  }

  std::string One(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? std::string("<none>") : rows[0][0];
  }

  RemoteServerInfo remote_;
  std::string db_;
  ErrorLog log_;
  rt::Ref<TTalvernSrv> srv_;
};

}  // namespace talvern::testing
