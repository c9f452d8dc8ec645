// The command line: commands, their options and usage texts, and the connection they name.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <set>

#include "cli/cli.h"

namespace talvern::cli {

namespace {

// Turns argv into a checked Options and opens the connection it describes. ParseArguments sorts
// each word by the option tables, then checks the command, the conflicts and the numbers, and
// throws UsageError at the first fault. Connect relies on those checks and picks the embedded
// server or a network one. A new command needs an entry in kCommands for its usage text and one in
// kCommandOptions, which decides whether its name is known.
struct CommandInfo {
  const char* name;
  const char* synopsis;
  const char* summary;
};

constexpr CommandInfo kCommands[] = {
    {"browse", "browse [CONN] (TABLE | --query SQL)",
     "Browses a table or a query's rows full screen (arrows, PgUp/PgDn, Ctrl+PgUp/PgDn, Home, "
     "End, Ctrl+arrows; Esc quits)."},
    {"export", "export [CONN] (TABLE | --query SQL) --to FILE [--format text|csv|sql|html|dbf|xlsx|docx] [--progress]",
     "Exports the rows to FILE; the format defaults from FILE's extension. --to - writes to "
     "stdout (CSV unless --format says otherwise; not DBF)."},
    {"backup", "backup [CONN] --to FILE [TABLE...] [--create-db] [--step N] [--overwrite] [--progress]",
     "Backs up the tables of --database (all of them when none is named) to FILE. --create-db "
     "adds the CREATE DATABASE, DROP and CREATE lines; --step reads N rows at a time."},
    {"restore", "restore [CONN] FILE [--progress]",
     "Runs the statements of a backup file. A backup cut short is refused."},
    {"script", "script [CONN] FILE [--progress]",
     "Runs a script's statements (split at the ';' outside literals and comments) in one "
     "transaction, rolled back on failure or "
     "Ctrl-C. Statements that commit by themselves (CREATE, DROP, ALTER...) are not undone."},
    {"tables", "tables [CONN]", "Lists the tables of --database."},
    {"databases", "databases [CONN]", "Lists the databases."},
    {"describe", "describe [CONN] TABLE", "Shows the columns of a table."},
};

constexpr const char* kConnHelp =
    "CONN: -h/--host HOST[,HOST...]  -P/--port N  -u/--user USER  -S/--socket PATH  -D/--database DB\n"
    "   or --embedded DATADIR [-D DB] [--server-option OPT]... (the embedded server)\n"
    "The password is read from TALVERN_PASSWORD, or asked for without echo on a terminal (always\n"
    "with -p/--password; a password is never taken on the command line, where others can read it).\n"
    "Every command: -q/--quiet (no summary line; summaries go to stderr), -?/--help, -V/--version.\n";

// Options that take a value, and those that do not.
const std::set<std::string> kValued = {"host", "port",  "user", "socket", "database", "embedded",
                                       "query", "to",   "format", "step", "server-option"};
const std::set<std::string> kFlags = {"help",     "version",  "progress", "create-db",
                                      "overwrite", "quiet",    "password"};
// Options every command takes.
const std::set<std::string> kGeneral = {"help", "version", "quiet"};

// The MariaDB client's short options, and the long option each stands for.
struct ShortOption {
  char letter;
  const char* name;
};
constexpr ShortOption kShort[] = {{'h', "host"},     {'P', "port"}, {'u', "user"},
                                  {'S', "socket"},   {'D', "database"},
                                  {'p', "password"}, {'?', "help"}, {'V', "version"},
                                  {'q', "quiet"}};

// Which options each command takes beyond CONN and the general ones.
const std::map<std::string, std::set<std::string>> kCommandOptions = {
    {"browse", {"query"}},
    {"export", {"query", "to", "format", "progress"}},
    {"backup", {"to", "create-db", "step", "overwrite", "progress"}},
    {"restore", {"progress"}},
    {"script", {"progress"}},
    {"tables", {}},
    {"databases", {}},
    {"describe", {}},
};
const std::set<std::string> kConnOptions = {"host",     "port",     "user",         "socket",
                                            "database", "embedded", "server-option", "password"};

// The fallback is for a variable that is not set; one set to nothing is returned as it is.
std::string Env(const char* name, const std::string& fallback = "") {
  const char* value = std::getenv(name);
  return value ? std::string(value) : fallback;
}

// The terminal's mode while the password is asked, for the signal handler that puts it back.
int g_prompt_fd = -1;
termios g_prompt_mode{};
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void OnSignalAtPrompt(int sig) {
  if (g_prompt_fd >= 0) {
    tcsetattr(g_prompt_fd, TCSAFLUSH, &g_prompt_mode);
    (void)!write(g_prompt_fd, "\n", 1);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// Asked on the terminal with echo off, the terminal's mode put back on every path: also when
// Ctrl-C (or another signal that ends the program) comes while it is asked.
std::string AskPassword() {
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) return "";
  const int fd = fileno(tty);
  termios saved{};
  const bool have_mode = tcgetattr(fd, &saved) == 0;
  struct sigaction previous[std::size(kPromptSignals)];
  if (have_mode) {
    g_prompt_mode = saved;
    g_prompt_fd = fd;
    struct sigaction action {};
    action.sa_handler = OnSignalAtPrompt;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
      sigaction(kPromptSignals[i], &action, &previous[i]);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::fputs("Password: ", tty);
  std::fflush(tty);
  std::string password;
  for (int c; (c = std::fgetc(tty)) != EOF && c != '\n';) password += static_cast<char>(c);
  if (have_mode) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    g_prompt_fd = -1;
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
      sigaction(kPromptSignals[i], &previous[i], nullptr);
  }
  std::fputs("\n", tty);
  std::fclose(tty);
  return password;
}

// Whether the process has a terminal to ask on (its controlling one).
bool HasTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A whole number in [low, high], or nullopt (also for one too large for any type).
std::optional<long long> WholeNumber(const std::string& text, long long low, long long high) {
  long long n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || n < low ||
      n > high)
    return std::nullopt;
  return n;
}

}  // namespace

bool KnownCommand(const std::string& command) { return kCommandOptions.contains(command); }

// An empty command lists every synopsis without the summaries; a named one gives its own synopsis
// and summary. The connection help ends both.
std::string Usage(const std::string& command) {
  std::string text;
  for (const CommandInfo& info : kCommands) {
    if (!command.empty() && command != info.name) continue;
    text += "usage: talvern " + std::string(info.synopsis) + "\n";
    if (!command.empty()) text += "\n" + std::string(info.summary) + "\n\n";
  }
  if (command.empty())
    text += "       talvern COMMAND --help (more on one command)\n\n";
  return text + kConnHelp;
}

namespace {

// Sets option `name` (a long name) with its value, if it takes one.
void SetOption(Options& options, const std::string& name, const std::optional<std::string>& value,
               const std::string& spelled) {
  if (kFlags.contains(name)) {
    if (value && name == "password")
      throw UsageError("a password is not taken on the command line, where other users can read "
                       "it: give -p to be asked for it, or set TALVERN_PASSWORD");
    if (value) throw UsageError("option " + spelled + " takes no value");
    if (name == "help") options.help = true;
    if (name == "version") options.version = true;
    if (name == "progress") options.progress = true;
    if (name == "create-db") options.create_db = true;
    if (name == "overwrite") options.overwrite = true;
    if (name == "quiet") options.quiet = true;
    if (name == "password") options.ask_password = true;
    return;
  }
  if (name == "server-option")
    options.server_options.push_back(*value);
  else
    options.values[name] = *value;
}

}  // namespace

Options ParseArguments(int argc, char** argv) {
  Options options;
  std::vector<std::string> names;  // the options given, by long name, for the command's check
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
      // Short options, grouped; a letter that takes a value takes the rest, or the next word.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        const auto* found = std::find_if(std::begin(kShort), std::end(kShort),
                                         [&](const ShortOption& o) { return o.letter == arg[k]; });
        if (found == std::end(kShort))
          throw UsageError("unknown option '-" + std::string(1, arg[k]) + "'");
        const std::string name = found->name;
        const std::string spelled = "-" + std::string(1, arg[k]);
        names.push_back(name);
        if (kValued.contains(name)) {
          std::string value = arg.substr(k + 1);
          if (value.empty()) {
            if (i + 1 >= argc) throw UsageError("option " + spelled + " needs a value");
            value = argv[++i];
          }
          SetOption(options, name, value, spelled);
          break;
        }
        // -pSECRET, as the MariaDB client reads it, is refused like --password=SECRET.
        if (name == "password" && k + 1 < arg.size())
          SetOption(options, name, arg.substr(k + 1), spelled);
        SetOption(options, name, std::nullopt, spelled);
      }
      continue;
    }
    if (!arg.starts_with("--") || arg == "--") {
      if (options.command.empty())
        options.command = arg;
      else
        options.positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (!kFlags.contains(name) && !kValued.contains(name))
      throw UsageError("unknown option '--" + name + "'");
    if (kValued.contains(name) && !value) {
      if (i + 1 >= argc) throw UsageError("option --" + name + " needs a value");
      value = argv[++i];
    }
    names.push_back(name);
    SetOption(options, name, value, "--" + name);
  }
  if (options.version) return options;
  if (options.command.empty()) {
    if (options.help) return options;
    throw UsageError("no command given");
  }
  if (!KnownCommand(options.command))
    throw UsageError("unknown command '" + options.command + "'");
  for (const std::string& name : names)
    if (!kGeneral.contains(name) && !kConnOptions.contains(name) &&
        !kCommandOptions.at(options.command).contains(name))
      throw UsageError("talvern " + options.command + " takes no --" + name);
  if (options.help) return options;
  if (options.Value("embedded") &&
      (options.Value("host") || options.Value("port") || options.Value("user") ||
       options.Value("socket")))
    throw UsageError("--embedded takes no --host, --port, --user or --socket");
  if (auto port = options.Value("port"); port && !WholeNumber(*port, 1, 65535))
    throw UsageError("--port must be a number from 1 to 65535, not '" + *port + "'");
  (void)StepOption(options);
  return options;
}

std::optional<long> StepOption(const Options& options) {
  const auto step = options.Value("step");
  if (!step) return std::nullopt;
  const auto n = WholeNumber(*step, 1, kMaxStep);
  if (!n)
    throw UsageError("--step must be a whole number from 1 to " + std::to_string(kMaxStep) +
                     ", not '" + *step + "'");
  return static_cast<long>(*n);
}

void Summary(const Options& options, const std::string& line) {
  if (!options.quiet) std::cerr << line << "\n";
}

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A well-formed UTF-8 sequence of a printable character goes as it is.
    std::size_t len = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3
                                   : b >= 0xF0 && b < 0xF5 ? 4 : 0;
    bool good = len > 0 && i + len <= text.size();
    for (std::size_t k = 1; good && k < len; ++k)
      good = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    // C1 controls (U+0080 to U+009F, CSI among them) are two bytes: C2 80 to C2 9F.
    if (good && len == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)
      good = false;
    if (good && len == 1 && b >= 0x20 && b != 0x7F && b != '\\') {
      out += text[i++];
      continue;
    }
    if (good && len > 1) {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    switch (b) {
      case '\\': out += "\\\\"; break;
      case 0x1B: out += "\\e"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    // A C1 control or a stray byte: one byte escaped, the next looked at afresh.
    ++i;
  }
  return out;
}

rt::Ref<TTalvernSrv> Connect(const Options& options) {
  const rt::Value database =
      options.Value("database") ? rt::Value(*options.Value("database")) : rt::Value();
  if (auto datadir = options.Value("embedded")) {
    // --no-defaults first: no option file of the machine may point the server elsewhere.
    // MyISAM, as the demo runs it: this server's InnoDB finds no table files under a data
    // directory given by its full path.
    // The folder as the user named it from here: the server reads a relative one from its own
    // base directory.
    std::error_code ignored;
    const std::string folder = std::filesystem::absolute(*datadir, ignored).string();
    rt::Value server_options = rt::ArrayOf(
        "talvern", "--no-defaults", "--datadir=" + folder, "--skip-innodb",
        "--default-storage-engine=MyISAM", "--character-set-server=utf8mb4",
        "--lc-messages-dir=/usr/share/mysql");
    for (const std::string& option : options.server_options)
      server_options.mutable_items().push_back(option);
    // The NIL ends the list of option groups.
    return TTalvernSrv::Create()->Embedded(database, server_options,
                                           rt::ArrayOf("talvern_SERVER", rt::Value()));
  }
  if (!options.server_options.empty())
    throw UsageError("--server-option is for the embedded server (--embedded)");
  std::string host = options.Value("host").value_or("localhost");
  if (auto socket = options.Value("socket")) {
    // The client library reads its socket from MYSQL_UNIX_PORT; it is used for "localhost".
    setenv("MYSQL_UNIX_PORT", socket->c_str(), 1);
    if (!options.Value("host")) host = "localhost";
  }
  const std::string user = options.Value("user").value_or(Env("USER", "root"));
  const char* from_env = std::getenv("TALVERN_PASSWORD");
  if (options.ask_password && !HasTerminal())
    throw ToolError("-p asks for the password on the terminal, and there is none: set "
                    "TALVERN_PASSWORD");
  const std::string password =
      from_env && !options.ask_password ? std::string(from_env) : AskPassword();
  const rt::Value port = options.Value("port")
                             ? rt::Value(*WholeNumber(*options.Value("port"), 1, 65535))
                             : rt::Value();
  rt::Ref<TTalvernSrv> server =
      TTalvernSrv::Create()->New(host, user, password, port, rt::Value(), database);
  // Of a list of nodes, the one that answered is told (on stderr, so that output stays data).
  if (host.find(',') != std::string::npos && server->hMysql.AsInt() != 0)
    std::cerr << "talvern: connected to node " << server->Node().AsString() << "\n";
  return server;
}

std::string QuoteName(const std::string& name) {
  // The name a`b comes out as `a``b`, which the server reads back as the one name a`b.
  std::string quoted = "`";
  for (char c : name) {
    if (c == '`') quoted += '`';
    quoted += c;
  }
  return quoted + "`";
}

}  // namespace talvern::cli
