// The servers scripts/test prepares for the tests: the private remote server's address, and fresh
// copies of the embedded server's template data directory. Plain C++ and GoogleTest only, so any
// test can include it without seeing MariaDB's headers.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>  // pid_t
#include <unistd.h>     // getpid

#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvern::testing {

// Where the private remote server listens, and its root account.
struct RemoteServerInfo {
  std::string host;  // 127.0.0.1
  unsigned port = 0;
  std::string user;      // root
  std::string password;  // new for each run
  std::string socket;    // the server's Unix socket
};

namespace internal {

inline std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Copies made by FreshEmbeddedDataDir, removed when the process ends. Only the process that made
// them removes them: a forked death-test child must not delete its parent's server files.
class ScratchDirs {
 public:
  ScratchDirs() = default;
  ScratchDirs(const ScratchDirs&) = delete;
  ScratchDirs& operator=(const ScratchDirs&) = delete;
  ~ScratchDirs() {
    if (getpid() != owner_) return;
    for (const auto& dir : dirs_) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  }

  void Add(std::filesystem::path dir) {
    std::lock_guard lock(mutex_);
    dirs_.push_back(std::move(dir));
  }

 private:
  const pid_t owner_ = getpid();
  std::mutex mutex_;
  std::vector<std::filesystem::path> dirs_;
};

// Destroyed at exit on purpose: that is what removes the copies.
inline ScratchDirs& Scratch() {
  static ScratchDirs dirs;
  return dirs;
}

}  // namespace internal

// The private server that scripts/test (through scripts/test-server) runs for one test run, read
// from TALVERN_TEST_HOST, TALVERN_TEST_PORT, TALVERN_TEST_USER, TALVERN_TEST_PASSWORD and
// TALVERN_TEST_SOCKET. Empty when TALVERN_TEST_HOST is not set (a test executable started by
// hand) or when the port is not a number.
//
// ctest runs test executables side by side against this one server: name databases, tables and
// users that a test creates with ProcessUniqueName, and drop them at the end.
inline std::optional<RemoteServerInfo> RemoteServer() {
  auto host = internal::Env("TALVERN_TEST_HOST");
  auto port = internal::Env("TALVERN_TEST_PORT");
  if (!host || host->empty() || !port) return std::nullopt;
  RemoteServerInfo info;
  info.host = *host;
  try {
    std::size_t used = 0;
    unsigned long number = std::stoul(*port, &used);
    if (used != port->size() || number == 0 || number > 65535) return std::nullopt;
    info.port = static_cast<unsigned>(number);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  info.user = internal::Env("TALVERN_TEST_USER").value_or("root");
  info.password = internal::Env("TALVERN_TEST_PASSWORD").value_or("");
  info.socket = internal::Env("TALVERN_TEST_SOCKET").value_or("");
  return info;
}

// `stem` followed by "_" and this process's id: a name no other test executable running at the
// same time uses. Keep `stem` short; MariaDB names hold at most 64 characters (users 128).
inline std::string ProcessUniqueName(std::string_view stem) {
  return std::string(stem) + "_" + std::to_string(getpid());
}

// REQUIRES: running inside a test (or a fixture's or environment's SetUp).
// Makes a new private copy of the embedded server's template data directory
// (TALVERN_TEST_DATADIR_TEMPLATE, made by scripts/test with mariadb-install-db) and returns its
// path; the copy is removed when the process ends. The copy sits beside the template, in
// "embedded-runs" (which scripts/test empties at each run, so a crashed test leaves nothing for
// long), or in the system's temporary folder when that is not writable.
// When the variable is not set, or the library was built without the embedded server
// (TALVERN_CLIENT_ONLY), the running test is marked skipped and the result is empty; when
// copying fails, a failure is recorded and the result is empty. Either way, return at once:
//   auto datadir = talvern::testing::FreshEmbeddedDataDir();
//   if (datadir.empty()) return;
// The template itself is never started: an embedded server would change it for every later copy.
inline std::filesystem::path FreshEmbeddedDataDir() {
  namespace fs = std::filesystem;
#ifdef TALVERN_CLIENT_ONLY
  [] { GTEST_SKIP() << "this build of the library has no embedded server (TALVERN_BRIDGE=client)"; }();
  return {};
#endif
  auto template_dir = internal::Env("TALVERN_TEST_DATADIR_TEMPLATE");
  if (!template_dir || template_dir->empty()) {
    [] { GTEST_SKIP() << "TALVERN_TEST_DATADIR_TEMPLATE not set: run through scripts/test"; }();
    return {};
  }
  const fs::path source(*template_dir);
  std::error_code error;
  if (!fs::is_directory(source, error)) {
    ADD_FAILURE() << "TALVERN_TEST_DATADIR_TEMPLATE is not a directory: " << source;
    return {};
  }

  static std::atomic<unsigned> counter{0};
  const std::string name = "datadir-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  fs::path parent = source.parent_path() / "embedded-runs";
  fs::create_directories(parent, error);
  if (error) parent = fs::temp_directory_path(error) / "talvern-embedded-runs";
  fs::create_directories(parent, error);
  const fs::path target = parent / name;
  fs::remove_all(target, error);
  fs::copy(source, target, fs::copy_options::recursive, error);
  if (error) {
    ADD_FAILURE() << "copying " << source << " to " << target << " failed: " << error.message();
    fs::remove_all(target, error);
    return {};
  }
  internal::Scratch().Add(target);
  return target;
}

// The --tmpdir option of an embedded server on `datadir`: a folder of its own beside it (made
// here, removed when the process ends). Embedded servers of several processes that share /tmp
// name their internal temporary tables alike and crash on each other's files (ha_maria::
// drop_table of a table they never opened); ctest runs test executables side by side.
inline std::string EmbeddedTmpDirOption(const std::filesystem::path& datadir) {
  std::filesystem::path dir = datadir;
  dir += ".tmp";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  internal::Scratch().Add(dir);
  return "--tmpdir=" + dir.string();
}

// Whether this build of the library has the embedded server (TALVERN_BRIDGE=embedded).
inline constexpr bool kEmbeddedBuild =
#ifdef TALVERN_CLIENT_ONLY
    false;
#else
    true;
#endif

}  // namespace talvern::testing

// Skips the running test when it cannot start an embedded server: the build has none
// (TALVERN_BRIDGE=client), or no template data directory was made for it (outside
// scripts/test). Use it in a test or a fixture's SetUp, never in a global environment's, where
// a skip marks no test skipped and every test is counted as passed without running.
#define TALVERN_REQUIRE_EMBEDDED()                                                 \
  do {                                                                             \
    if (!::talvern::testing::kEmbeddedBuild)                                       \
      GTEST_SKIP() << "this build of the library has no embedded server "          \
                      "(TALVERN_BRIDGE=client)";                                   \
    if (!::talvern::testing::internal::Env("TALVERN_TEST_DATADIR_TEMPLATE"))       \
      GTEST_SKIP() << "TALVERN_TEST_DATADIR_TEMPLATE not set: run through scripts/test"; \
  } while (false)

// Skips the running test when no private remote server was started for it, that is when the test
// executable runs outside scripts/test.
#define TALVERN_REQUIRE_REMOTE()                                                  \
  do {                                                                            \
    if (!::talvern::testing::RemoteServer()) {                                    \
      GTEST_SKIP() << "TALVERN_TEST_HOST etc. not set: run through scripts/test"; \
    }                                                                             \
  } while (false)
