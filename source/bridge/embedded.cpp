// The embedded server: its one start per process, its connections, and the record of a failed
// start that handle 0 reports.
#include "source/bridge/embedded.h"

#include <signal.h>
#include <sys/stat.h>  // umask
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>  // atexit, on_exit
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/core/no_destructor.h"
#include "runtime/rtl/std_descriptors.h"
#include "source/bridge/internal/args.h"
#include "source/bridge/internal/handles.h"
#include "source/bridge/internal/library.h"
#include "source/bridge/internal/start_checks.h"

namespace talvern {

namespace internal {

namespace {

// CR_UNKNOWN_ERROR and CR_OUT_OF_MEMORY of the client library.
constexpr unsigned kUnknownError = 2000;
constexpr unsigned kOutOfMemory = 2008;

struct LibraryState {
  bool client_ready = false;  // mysql_init may be called
  EmbeddedServerState server = EmbeddedServerState::kNotStarted;
  ClientError start_failure;  // reported again by every call after a failed start
  pid_t owner = 0;            // the process that started the server (a forked child did not)
  // Vectors handed to the server: it may keep pointers into them, so they live as long as the
  // process, also after a failed start.
  std::vector<std::unique_ptr<ArgVector>> kept;
};

LibraryState& State() {
  static rt::NoDestructor<LibraryState> state;
  return *state;
}

// Held by whoever reads or changes State(): threads start the library and the server, and
// make embedded connections, at once. Never on a row's path.
std::mutex& StateMutex() {
  static rt::NoDestructor<std::mutex> mutex;
  return *mutex;
}

// What the server writes to stderr during its start goes to a temporary file (it prints its
// errors there, and its last-message buffer holds the last note, not the error) and on to
// stderr afterwards. The server may also end the process in the middle of its start: exit() on
// an option value it rejects (64XB, an unknown SQL mode), a crash on some options. Then the
// text is written on to stderr on the way out (an exit handler, and a handler of the fatal
// signals while the start runs), so that the reason is never lost with the temporary file.
// One capture at a time: the server starts once per process.
int g_capture_fd = -1;  // the temporary file, while a capture runs
int g_saved_fd = -1;    // the process's stderr, while a capture runs

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Async-signal-safe: only read, write and lseek.
void WriteAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void CopyCapturedText(int from, int to) noexcept {
  char buffer[4096];
  off_t at = 0;
  for (ssize_t n; (n = ::pread(from, buffer, sizeof buffer, at)) > 0; at += n)
    WriteAll(to, buffer, static_cast<std::size_t>(n));
}

// The number's digits, for handlers that may not format.
void WriteNumber(int fd, int n) noexcept {
  char digits[12];
  int i = sizeof digits;
  unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do digits[--i] = static_cast<char>('0' + u % 10);
  while ((u /= 10) != 0 && i > 1);
  if (n < 0) digits[--i] = '-';
  WriteAll(fd, digits + i, sizeof digits - static_cast<std::size_t>(i));
}

void TellEndedStart(const char* how, int number) noexcept {
  if (g_capture_fd < 0 || g_saved_fd < 0) return;
  const int from = g_capture_fd, to = g_saved_fd;
  g_capture_fd = -1;
  CopyCapturedText(from, to);
  constexpr std::string_view kText = "The embedded server ended the process during its start ";
  WriteAll(to, kText.data(), kText.size());
  WriteAll(to, how, std::strlen(how));
  WriteNumber(to, number);
  WriteAll(to, ")\n", 2);
}

void OnExitDuringStart(int status, void*) noexcept { TellEndedStart("(exit code ", status); }

struct sigaction g_previous_actions[std::size(kFatalSignals)];

extern "C" void OnFatalSignalDuringStart(int sig) {
  TellEndedStart("(signal ", sig);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_previous_actions[i], nullptr);
  ::raise(sig);
}

class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    if (!file_) return;
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ < 0 || ::dup2(::fileno(file_), STDERR_FILENO) < 0) {
      Restore();
      return;
    }
    static const bool registered = ::on_exit(OnExitDuringStart, nullptr) == 0;
    (void)registered;
    g_saved_fd = saved_;
    g_capture_fd = ::fileno(file_);
    struct sigaction action {};
    action.sa_handler = OnFatalSignalDuringStart;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
      ::sigaction(kFatalSignals[i], &action, &g_previous_actions[i]);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture() { Finish(); }

  std::string Finish() {
    std::string text;
    if (!file_) return text;
    std::fflush(stderr);
    g_capture_fd = -1;
    g_saved_fd = -1;
    // The server's own handlers, if it set any, stay.
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
      struct sigaction now {};
      if (::sigaction(kFatalSignals[i], nullptr, &now) == 0 &&
          now.sa_handler == OnFatalSignalDuringStart)
        ::sigaction(kFatalSignals[i], &g_previous_actions[i], nullptr);
    }
    Restore();
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    std::fclose(file_);
    file_ = nullptr;
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stderr);
    return text;
  }

 private:
  void Restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// The first error in what the server printed: its embedded form `Got ERROR: "text" errno: n`,
// or a log line's `[ERROR] text`.
std::string FirstServerError(const std::string& printed) {
  static constexpr std::string_view kGot = "Got ERROR: \"";
  static constexpr std::string_view kLog = "[ERROR] ";
  std::size_t at = printed.find(kGot);
  if (at != std::string::npos) {
    at += kGot.size();
    std::size_t end = printed.find("\" errno:", at);
    if (end == std::string::npos) end = printed.find('\n', at);
    return printed.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  at = printed.find(kLog);
  if (at != std::string::npos) {
    at += kLog.size();
    const std::size_t end = printed.find('\n', at);
    return printed.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return {};
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Ends the server when the process ends (exit, or a return from main): its tables are closed
// and flushed, so that MyISAM tables written through it are not found "marked as crashed" by
// the next start. It cannot start again in the process, so nothing earlier may end it:
// _CLOSEHOSTS("ALL") closes connections only. Registered by the start, this runs before the
// destructors of the statics made before it, which therefore find every handle stale: the
// handle table and this state are never destroyed. A child forked from the process (a fast
// death test) shares the parent's files and must leave them alone.
void EndServerAtExit() noexcept {
  std::lock_guard lock(StateMutex());
  LibraryState& state = State();
  if (state.server != EmbeddedServerState::kRunning || state.owner != ::getpid()) return;
  Handles().ReleaseAll();
  client::ServerEnd();
  state.server = EmbeddedServerState::kEnded;
  state.client_ready = false;
}

// Starts the server; on failure the reason goes to State().start_failure.
bool StartServer(const rt::Value& aOptions, const rt::Value& aGroups) {
  LibraryState& state = State();
  auto options = std::make_unique<ArgVector>(TranslateLanguageOption(aOptions));
  auto groups = std::make_unique<ArgVector>(aGroups);
  AddDefaultEngineForSkippedInnodb(*options);
  // Refused before anything starts, so a later start with other options may still run.
  for (std::string why : {RefusedStartOption(*options), DataDirectoryInUse(*options)}) {
    if (why.empty()) continue;
    state.start_failure = ClientError{kUnknownError, std::move(why)};
    return false;
  }

  ClientError injected;
  std::string printed;
  int rc;
  // The server sets the process's umask for its own files (rw-rw----); the application's files,
  // such as exports, keep the mask the process had.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  {
    StderrCapture capture;
    // Only the library's first initialisation starts the server from mysql_server_init; after
    // a client-only start (a remote connection came first) the server is started directly.
    rc = state.client_ready
             ? client::StartEmbedded(options->count(), options->data(), groups->data(), &injected)
             : client::ServerInit(options->count(), options->data(), groups->data(), &injected);
    printed = capture.Finish();
  }
  ::umask(mask);
  state.kept.push_back(std::move(options));
  state.kept.push_back(std::move(groups));
  if (!injected.IsSet()) state.client_ready = true;
  if (rc == 0) {
    state.server = EmbeddedServerState::kRunning;
    state.owner = ::getpid();
    static const bool registered = std::atexit(EndServerAtExit) == 0;
    (void)registered;
    return true;
  }
  state.server = EmbeddedServerState::kFailed;
  if (injected.IsSet()) {
    state.start_failure = injected;
  } else {
    std::string why = FirstServerError(printed);
    if (why.empty()) why = client::ServerLastError();
    if (why.empty()) why = "The embedded server did not start";
    state.start_failure = ClientError{kUnknownError, why};
    // A failed start leaves the library unable to make connection objects until it is ended;
    // ended, its client part starts again for remote connections (EnsureClientLibrary).
    client::ServerEnd();
    state.client_ready = false;
  }
  return false;
}

}  // namespace

bool EnsureClientLibrary(ClientError* error) {
  std::lock_guard lock(StateMutex());
  // Before the library's first socket or file takes a closed descriptor 0, 1 or 2.
  rt::OpenClosedStandardDescriptors();
  LibraryState& state = State();
  if (state.client_ready) return true;
  if (client::ServerInit(-1, nullptr, nullptr, nullptr) != 0) {
    *error = ClientError{kUnknownError, "The client library did not start"};
    return false;
  }
  state.client_ready = true;
  return true;
}

ClientError& NoHandleError() noexcept {
  // The calling thread's: handle 0 tells each thread why its own connect failed.
  thread_local ClientError error;
  return error;
}

ArgVector::ArgVector(const rt::Value& array) {
  for (const rt::Value& item : array.items()) {
    present_.push_back(item.IsString());
    texts_.push_back(item.IsString() ? item.AsString() : std::string());
  }
  Rebuild();
}

void ArgVector::Append(std::string text) {
  texts_.insert(texts_.begin() + count_, std::move(text));
  present_.insert(present_.begin() + count_, true);
  Rebuild();
}

void ArgVector::Rebuild() {
  pointers_.clear();
  count_ = 0;
  if (texts_.empty()) return;
  for (std::size_t i = 0; i < texts_.size(); ++i)
    pointers_.push_back(present_[i] ? texts_[i].data() : nullptr);
  pointers_.push_back(nullptr);
  while (pointers_[static_cast<std::size_t>(count_)] != nullptr) ++count_;
}

void AddDefaultEngineForSkippedInnodb(ArgVector& options) {
  bool skipped = false;
  // Entry 0 stands for the program name.
  for (int i = 1; i < options.count(); ++i) {
    const std::string_view o = options.at(i);
    if (StartsWith(o, "--default-storage-engine") || StartsWith(o, "--default_storage_engine"))
      return;
    if (o == "--skip-innodb" || o == "--skip_innodb" || o == "--innodb=OFF" || o == "--innodb=off")
      skipped = true;
  }
  if (skipped) options.Append("--default-storage-engine=MyISAM");
}

rt::Value TranslateLanguageOption(const rt::Value& aOptions) {
  // The folders of the server's message files and a locale the server maps to each (checked
  // against the package's errmsg.sys files). norwegian-ny has no locale that selects it.
  static constexpr std::pair<std::string_view, std::string_view> kLocales[] = {
      {"bulgarian", "bg_BG"}, {"chinese", "zh_CN"},  {"czech", "cs_CZ"},      {"danish", "da_DK"},
      {"dutch", "nl_NL"},     {"english", "en_US"},  {"estonian", "et_EE"},   {"french", "fr_FR"},
      {"georgian", "ka_GE"},  {"german", "de_DE"},   {"greek", "el_GR"},      {"hindi", "hi_IN"},
      {"hungarian", "hu_HU"}, {"italian", "it_IT"},  {"japanese", "ja_JP"},   {"korean", "ko_KR"},
      {"norwegian", "nb_NO"}, {"polish", "pl_PL"},   {"portuguese", "pt_PT"}, {"romanian", "ro_RO"},
      {"russian", "ru_RU"},   {"serbian", "sr_RS"},  {"slovak", "sk_SK"},     {"spanish", "es_ES"},
      {"swedish", "sv_SE"},   {"ukrainian", "uk_UA"}};
  static constexpr std::string_view kOption = "--language=";
  if (!aOptions.IsArray()) return aOptions;
  std::vector<rt::Value> out;
  bool changed = false, read = true;
  std::size_t index = 0;
  for (const rt::Value& item : aOptions.items()) {
    // Entry 0 stands for the program name; the server reads up to the first null entry.
    read = read && item.IsString();
    if (!read || index++ == 0 || !StartsWith(item.AsStringView(), kOption)) {
      out.push_back(item);
      continue;
    }
    std::string_view value = item.AsStringView().substr(kOption.size());
    while (value.size() > 1 && value.back() == '/') value.remove_suffix(1);
    const std::size_t slash = value.rfind('/');
    const std::string_view language =
        slash == std::string_view::npos ? value : value.substr(slash + 1);
    const auto* found = std::find_if(std::begin(kLocales), std::end(kLocales),
                                     [&](const auto& entry) { return entry.first == language; });
    if (found == std::end(kLocales)) {
      out.push_back(item);
      continue;
    }
    if (slash != std::string_view::npos)
      out.emplace_back("--lc-messages-dir=" + std::string(value.substr(0, slash + 1)));
    out.emplace_back("--lc-messages=" + std::string(found->second));
    changed = true;
  }
  return changed ? rt::Value(std::move(out)) : aOptions;
}

}  // namespace internal

EmbeddedServerState EmbeddedState() noexcept {
  std::lock_guard lock(internal::StateMutex());
  return internal::State().server;
}

rt::Value MYSQLEMBEDDED(const rt::Value& cDBName, const rt::Value& aOptions,
                        const rt::Value& aGroups) {
  using namespace internal;
  // One start for every thread; the connection is made under the lock too, since a failed one
  // may end the server that another thread would connect to.
  std::lock_guard lock(StateMutex());
  LibraryState& state = State();
  ClientError& no_handle = NoHandleError();
  no_handle = ClientError{};

  if (state.server == EmbeddedServerState::kFailed) {
    no_handle = state.start_failure;
    return 0;
  }
  if (state.server == EmbeddedServerState::kEnded) {
    no_handle = ClientError{kUnknownError,
                            "The embedded server was ended and cannot start again in this process"};
    return 0;
  }
  const bool starts_here = state.server == EmbeddedServerState::kNotStarted;
  // The server's table files must never land on a closed descriptor 0, 1 or 2, where the
  // program's output would be written into them.
  if (starts_here) rt::OpenClosedStandardDescriptors();
  if (starts_here && !StartServer(aOptions, aGroups)) {
    no_handle = state.start_failure;
    return 0;
  }

  ClientError injected;
  st_mysql* mysql = client::Init(&injected);
  if (!mysql) {
    no_handle =
        injected.IsSet() ? injected : ClientError{kOutOfMemory, "MySQL client ran out of memory"};
    return 0;
  }
  auto connection = std::make_unique<Connection>(mysql, true);
  client::UseEmbeddedConnection(mysql);
  client::SetCharacterSet(mysql, "utf8mb4");
  const TextArg db(cDBName);
  // The database is chosen by a USE statement after the connect: an embedded connect or
  // mysql_select_db that fails on the database keeps no error number or text.
  bool ok = client::RealConnect(*connection, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0);
  if (ok && db.present()) ok = SelectDatabase(*connection, db.c_str()) == 0;
  if (!ok) {
    ClientError why{client::Errno(*connection), std::string(client::Error(*connection))};
    if (!why.IsSet()) why = ClientError{kUnknownError, "The embedded connection failed"};
    connection.reset();
    // Only the call that started the server ends it: other connections may be using it.
    if (starts_here) {
      client::ServerEnd();
      state.server = EmbeddedServerState::kEnded;
      state.client_ready = false;  // mysql_server_end undid the library's initialisation too
    }
    no_handle = why;
    return 0;
  }
  return Handles().Add(std::move(connection));
}

}  // namespace talvern
