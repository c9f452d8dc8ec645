// The servers of the bridge tests: one embedded server per test executable (started by a test
// environment on a fresh data directory) and the private remote server, each with a database of
// its own, and a fixture that runs one test body against both.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"

namespace talvern::testing {

enum class ServerKind { kEmbedded, kRemote };

// The options of this executable's embedded start (after the name in the program's place).
std::vector<std::string> EmbeddedOptions(const std::string& datadir);

// This executable's embedded connection, on database BridgeDatabase(); 0 when the start failed
// (the test environment reported why). Not started in a death-test child.
std::int64_t EmbeddedHandle();
// A remote connection on BridgeDatabase(), shared by the tests; 0 when no server was given.
std::int64_t RemoteHandle();
// The database each server's tests work in.
std::string BridgeDatabase(ServerKind kind);

// Runs a statement, failing the test with the server's message when it fails.
void Exec(std::int64_t handle, std::string_view sql);
// Runs a statement and stores its result (freed by the fixture at the end of the test).
std::int64_t Select(std::int64_t handle, std::string_view sql);

// One test body, both servers: TEST_P(BridgeTest, ...) with INSTANTIATE over kServerKinds.
class BridgeTest : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs sql and stores its result; the result is freed after the test.
  rt::Value Query(std::string_view sql);
  void Run(std::string_view sql) { Exec(h_, sql); }

  rt::Value h() const { return rt::Value(static_cast<long long>(h_)); }
  std::int64_t h_ = 0;
  std::vector<rt::Value> results_;
};

inline const ServerKind kServerKinds[] = {ServerKind::kEmbedded, ServerKind::kRemote};
std::string KindName(const ::testing::TestParamInfo<ServerKind>& info);

#define TALVERN_BOTH_SERVERS(suite)                                                               \
  INSTANTIATE_TEST_SUITE_P(Servers, suite, ::testing::ValuesIn(::talvern::testing::kServerKinds), \
                           ::talvern::testing::KindName)

}  // namespace talvern::testing
