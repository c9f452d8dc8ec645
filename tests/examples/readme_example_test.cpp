// The README's example program, built with everything else, run against the private server and
// the embedded one; and the README shows exactly that program, so its example cannot go stale.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_servers.h"

namespace talvern::testing {
namespace {

// The example runs as a process of its own, once per kind of server, and what it prints is held
// against kExpected; the last test compares its source text with the README. RunExample builds the
// shell command, using Quote for the paths and values, and collects stdout and stderr together.
// ReadFile returns a file's bytes unchanged, or an empty string when it cannot be opened.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr
};

Outcome RunExample(const std::string& arguments, const std::string& environment = "") {
  Outcome run;
  // The environment text stands before the program as a shell assignment, so the password is not
  // among its arguments.
  const std::string command =
      environment + " " + Quote(TALVERN_README_EXAMPLE) + " " + arguments + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // pclose waits for the child, and comes after the pipe was read to its end so that the child is
  // not cut off while writing.
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

constexpr const char* kExpected =
    "1 Ann\n"
    "2 Bob\n"
    "3 Cid\n"
    "row 2 is now Robert\n"
    "caught BASE/1004: Message not found\n";

TEST(ReadmeExample, RunsOnTheEmbeddedServer) {
  const auto datadir = FreshEmbeddedDataDir();
  if (datadir.empty()) return;
  const Outcome run = RunExample("embedded " + Quote(datadir.string()));
  EXPECT_EQ(run.status, 0) << run.output;
  // Searched for, not compared whole as in the remote run: other text may stand around the
  // expected lines here.
  EXPECT_NE(run.output.find(kExpected), std::string::npos) << run.output;
}

TEST(ReadmeExample, RunsOnARemoteServer) {
  TALVERN_REQUIRE_REMOTE();
  const auto remote = *RemoteServer();
  const Outcome run = RunExample("remote " + Quote(remote.host) + " " + std::to_string(remote.port) +
                                 " " + Quote(remote.user),
                             "MYPROGRAM_PASSWORD=" + Quote(remote.password));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, kExpected);
}

TEST(ReadmeExample, IsTheProgramTheReadmeShows) {
  const std::string readme = ReadFile(TALVERN_README);
  const std::string program = ReadFile(TALVERN_README_EXAMPLE_SOURCE);
  // An unreadable source would otherwise turn the search below into one for an empty code block.
  ASSERT_FALSE(program.empty());
  // The closing fence follows the program directly, so the source has to end with a line feed.
  EXPECT_NE(readme.find("```cpp\n" + program + "```\n"), std::string::npos)
      << "README.md no longer shows examples/readme_example.cpp as it is";
}

}  // namespace
}  // namespace talvern::testing
