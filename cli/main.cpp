// talvern: browse, export, back up, restore and run scripts on MariaDB from the command line.
#include <cstdio>
#include <iostream>

#include "cli/cli.h"
#include "runtime/console/runmain.h"
#include "runtime/rtl/std_descriptors.h"

namespace {

using namespace talvern::cli;

// Relies on ParseArguments having refused unknown names: whatever matches no test here falls
// through to describe, so a command added to the option table also needs its own branch.
int Dispatch(const Options& options) {
  const std::string& c = options.command;
  if (c == "browse") return RunBrowse(options);
  if (c == "export") return RunExport(options);
  if (c == "backup") return RunBackup(options);
  if (c == "restore") return RunRestore(options);
  if (c == "script") return RunScript(options);
  if (c == "tables") return RunTables(options);
  if (c == "databases") return RunDatabases(options);
  return RunDescribe(options);
}

}  // namespace

int main(int argc, char** argv) {
  rt::OpenClosedStandardDescriptors();
  Options options;
  try {
    options = ParseArguments(argc, argv);
    // Tested before help and dispatch because ParseArguments returns early for --version, with the
    // command possibly empty or unchecked.
    if (options.version) {
      std::cout << "talvern " TALVERN_CLI_VERSION "\n";
      return kExitOk;
    }
    if (options.help) {
      std::cout << Usage(options.command);
      return kExitOk;
    }
    talvern::RegisterLibraryFunctions();
    return Dispatch(options);
  } catch (const UsageError& e) {
    rt::CloseConsole();
    // A throw from ParseArguments leaves options unassigned, so the command is looked up again in
    // argv: `talvern export --bad` prints export's usage, while `talvern --bad` finds none and
    // prints every synopsis.
    std::string command;
    for (int i = 1; i < argc && command.empty(); ++i)
      if (KnownCommand(argv[i])) command = argv[i];
    std::cerr << "talvern: " << e.what() << "\n" << Usage(command);
    return kExitUsage;
  } catch (const ToolError& e) {
    rt::CloseConsole();
    std::cerr << "talvern: " << e.what() << "\n";
    return kExitFailed;
  } catch (const rt::Failure& e) {
    // The library's report: its subsystem, code and text on one line.
    rt::CloseConsole();
    // A failure may carry no error object; its what() text then stands in.
    std::string line = e.error() ? rt::ErrorReportLine(*e.error()) : std::string(e.what());
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
    std::cerr << "talvern: " << line << "\n";
    // Also reached by standard library errors, such as a filesystem_error from a job's path check.
    return kExitFailed;
  } catch (const std::exception& e) {
    rt::CloseConsole();
    std::cerr << "talvern: " << e.what() << "\n";
    return kExitFailed;
  }
}
