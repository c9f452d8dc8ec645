// The command line: commands, their options and usage texts, and the connection they name.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>

#include "cli/cli.h"

namespace talvern::cli {

namespace {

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
     "Exports the rows to FILE; the format defaults from FILE's extension."},
    {"backup", "backup [CONN] --to FILE [TABLE...] [--create-db] [--step N] [--overwrite] [--progress]",
     "Backs up the tables of --database (all of them when none is named) to FILE. --create-db "
     "adds the CREATE DATABASE, DROP and CREATE lines; --step reads N rows at a time."},
    {"restore", "restore [CONN] FILE [--progress]",
     "Runs the statements of a backup file. A backup cut short is refused."},
    {"script", "script [CONN] FILE [--progress]",
     "Runs a script's statements (split at ';') in one transaction, rolled back on failure or "
     "Ctrl-C. Statements that commit by themselves (CREATE, DROP, ALTER...) are not undone."},
    {"tables", "tables [CONN]", "Lists the tables of --database."},
    {"databases", "databases [CONN]", "Lists the databases."},
    {"describe", "describe [CONN] TABLE", "Shows the columns of a table."},
};

constexpr const char* kConnHelp =
    "CONN: --host HOST[:PORT][,HOST[:PORT]...] --port N --user USER --socket PATH --database DB\n"
    "   or --embedded DATADIR [--database DB] [--server-option OPT]... (the embedded server)\n"
    "The password is read from TALVERN_PASSWORD, or asked for without echo on a terminal.\n";

// Options that take a value, and those that do not.
const std::set<std::string> kValued = {"host", "port",  "user", "socket", "database", "embedded",
                                       "query", "to",   "format", "step", "server-option"};
const std::set<std::string> kFlags = {"help", "progress", "create-db", "overwrite"};

// Which options each command takes beyond CONN and --help.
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
                                            "database", "embedded", "server-option"};

std::string Env(const char* name, const std::string& fallback = "") {
  const char* value = std::getenv(name);
  return value ? std::string(value) : fallback;
}

// Asked on the terminal with echo off, the terminal's mode put back on every path.
std::string AskPassword() {
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (tty == nullptr) return "";
  const int fd = fileno(tty);
  termios saved{};
  const bool have_mode = tcgetattr(fd, &saved) == 0;
  if (have_mode) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::fputs("Password: ", tty);
  std::fflush(tty);
  std::string password;
  for (int c; (c = std::fgetc(tty)) != EOF && c != '\n';) password += static_cast<char>(c);
  if (have_mode) tcsetattr(fd, TCSAFLUSH, &saved);
  std::fputs("\n", tty);
  std::fclose(tty);
  return password;
}

}  // namespace

bool KnownCommand(const std::string& command) { return kCommandOptions.contains(command); }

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

Options ParseArguments(int argc, char** argv) {
  Options options;
  int i = 1;
  if (i < argc && argv[i][0] != '-') options.command = argv[i++];
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h") arg = "--help";
    if (!arg.starts_with("--") || arg == "--") {
      if (arg.starts_with("-") && arg != "-") throw UsageError("unknown option '" + arg + "'");
      options.positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (kFlags.contains(name)) {
      if (value) throw UsageError("option --" + name + " takes no value");
      if (name == "help") options.help = true;
      if (name == "progress") options.progress = true;
      if (name == "create-db") options.create_db = true;
      if (name == "overwrite") options.overwrite = true;
    } else if (kValued.contains(name)) {
      if (!value) {
        if (i + 1 >= argc) throw UsageError("option --" + name + " needs a value");
        value = argv[++i];
      }
      if (name == "server-option")
        options.server_options.push_back(*value);
      else
        options.values[name] = *value;
    } else {
      throw UsageError("unknown option '--" + name + "'");
    }
    if (!options.command.empty() && KnownCommand(options.command) && name != "help" &&
        !kConnOptions.contains(name) && !kCommandOptions.at(options.command).contains(name))
      throw UsageError("talvern " + options.command + " takes no --" + name);
  }
  if (options.command.empty()) {
    if (options.help) return options;
    throw UsageError("no command given");
  }
  if (!KnownCommand(options.command))
    throw UsageError("unknown command '" + options.command + "'");
  if (options.help) return options;
  if (options.Value("embedded") &&
      (options.Value("host") || options.Value("port") || options.Value("user") ||
       options.Value("socket")))
    throw UsageError("--embedded takes no --host, --port, --user or --socket");
  if (auto port = options.Value("port")) {
    char* end = nullptr;
    const long n = std::strtol(port->c_str(), &end, 10);
    if (port->empty() || *end != '\0' || n < 1 || n > 65535)
      throw UsageError("--port must be a number from 1 to 65535, not '" + *port + "'");
  }
  if (auto step = options.Value("step")) {
    char* end = nullptr;
    const long n = std::strtol(step->c_str(), &end, 10);
    if (step->empty() || *end != '\0' || n < 1)
      throw UsageError("--step must be a whole number above 0, not '" + *step + "'");
  }
  return options;
}

rt::Ref<TTalvernSrv> Connect(const Options& options) {
  const rt::Value database =
      options.Value("database") ? rt::Value(*options.Value("database")) : rt::Value();
  if (auto datadir = options.Value("embedded")) {
    // --no-defaults first: no option file of the machine may point the server elsewhere.
    // MyISAM, as the demo runs it: this server's InnoDB finds no table files under a data
    // directory given by its full path.
    rt::Value server_options = rt::ArrayOf(
        "talvern", "--no-defaults", "--datadir=" + *datadir, "--skip-innodb",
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
  const std::string password = from_env ? std::string(from_env) : AskPassword();
  const rt::Value port = options.Value("port") ? rt::Value(std::stoi(*options.Value("port")))
                                               : rt::Value();
  rt::Ref<TTalvernSrv> server =
      TTalvernSrv::Create()->New(host, user, password, port, rt::Value(), database);
  // Of a list of nodes, the one that answered is told (on stderr, so that output stays data).
  if (host.find(',') != std::string::npos && server->hMysql.AsInt() != 0)
    std::cerr << "talvern: connected to node " << server->Node().AsString() << "\n";
  return server;
}

std::string QuoteName(const std::string& name) {
  std::string quoted = "`";
  for (char c : name) {
    if (c == '`') quoted += '`';
    quoted += c;
  }
  return quoted + "`";
}

}  // namespace talvern::cli
