// Fuzz target: the talvern tool's option parser. The input is the command line after the
// program's name, one argument per zero byte; a wrong call is a UsageError, and a call it takes
// is checked for what the parser promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::vector<std::string> args{"talvern"};
  while (!in.empty() && args.size() < 64) args.emplace_back(in.Text());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    const talvern::cli::Options options =
        talvern::cli::ParseArguments(static_cast<int>(args.size()), argv.data());
    (void)talvern::cli::Usage(options.command);
    if (!options.help && !options.version) {
      // A call taken names a known command, and a port it takes is a port.
      if (!talvern::cli::KnownCommand(options.command)) std::abort();
      if (auto port = options.Value("port")) {
        const long n = std::strtol(port->c_str(), nullptr, 10);
        if (n < 1 || n > 65535) std::abort();
      }
    }
  } catch (const talvern::cli::UsageError&) {
  }
  return 0;
}
