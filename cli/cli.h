// The talvern command-line tool: its options, progress bar, interrupt flag and commands, over the
// library's public headers only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "source/talvern.h"

namespace talvern::cli {

// Exit statuses: a usage error tells a wrong call from a failed job.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// A wrong call: the message, then the command's usage.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A failure of the tool's own (not the library's): one line on stderr.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Thrown out of a library callback when Ctrl-C was pressed and the job has no cancel flag.
struct Interrupted {};

struct Options {
  std::string command;
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;   // --name VALUE (last one wins)
  std::vector<std::string> server_options;     // --server-option, repeatable
  bool help = false;
  bool version = false;
  bool progress = false;
  bool create_db = false;    // the default now: accepted for older scripts
  bool data_only = false;    // backup: the rows without the table definitions
  bool no_snapshot = false;  // backup: each table read as it stands, not as of one moment
  bool overwrite = false;
  bool quiet = false;         // -q: no summary line
  bool ask_password = false;  // -p or --password: asked on the terminal, whatever the environment

  std::optional<std::string> Value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

// Parses argv after the program name: the first argument that is no option is the command.
// Short options as the MariaDB client has them (-h HOST, -P PORT, -u USER, -S SOCKET, -D DB, -p
// to be asked for the password, -? for help, -V for the version, -q for no summary), also with
// the value attached (-P3306) and flags grouped (-qp). Throws UsageError.
Options ParseArguments(int argc, char** argv);
// `text` with every control character (C0, DEL, C1, and bytes that are no UTF-8) written as a
// visible escape (\e, \n, \x9b...), so that a name printed to the terminal cannot drive it.
std::string Printable(std::string_view text);
// --step's rows, checked: a whole number from 1 to kMaxStep; nullopt when not given.
inline constexpr long kMaxStep = 2147483647;
std::optional<long> StepOption(const Options& options);
// Where a job's summary line goes: stderr (never into the data a job writes to stdout), and
// nowhere with -q.
void Summary(const Options& options, const std::string& line);
// The usage text of a command ("" for the whole tool).
std::string Usage(const std::string& command);
bool KnownCommand(const std::string& command);

// Connects as CONN says; a failure is the library's error (rt::Failure).
rt::Ref<TTalvernSrv> Connect(const Options& options);

// Ctrl-C: installed for the jobs that can be cancelled; the flag is read by their callbacks.
void InstallInterruptHandler();
bool InterruptRequested() noexcept;

// A bar on stderr, when it is a terminal or when asked for: done, total, rate and time left.
class Progress {
 public:
  Progress(bool forced, std::string unit);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();
  void SetTotal(std::int64_t total) { total_ = total; }
  // Draws at most ten times a second.
  void Update(std::int64_t done);
  // The last figures drawn and the line ended.
  void Finish();

 private:
  void Draw();
  bool enabled_;
  bool terminal_;
  std::string unit_;
  std::int64_t total_ = 0, done_ = 0;
  double start_ = 0, last_draw_ = -1;
  std::size_t width_ = 0;  // of the last line drawn
  bool drawn_ = false;
};

// The commands; each returns the exit status.
int RunBrowse(const Options& options);
int RunExport(const Options& options);
int RunBackup(const Options& options);
int RunRestore(const Options& options);
int RunScript(const Options& options);
int RunTables(const Options& options);
int RunDatabases(const Options& options);
int RunDescribe(const Options& options);

// `name` as an identifier between backticks, backticks inside doubled: a table named on the
// command line stays one name in the statement.
std::string QuoteName(const std::string& name);

}  // namespace talvern::cli
