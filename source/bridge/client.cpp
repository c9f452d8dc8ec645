// The seam over the client library: one thin function per MariaDB call, with the fault table
// that tests arm through client_faults.h.
#include "source/bridge/internal/client.h"

#include <errmsg.h>
#include <mysql.h>

#include <array>
#include <atomic>
#include <string>

#include "runtime/core/no_destructor.h"
#include "runtime/core/per_thread.h"
#include "source/bridge/internal/handles.h"
#include "source/common/sql_text.h"

#ifndef TALVERN_CLIENT_ONLY
// Not in the client header: libmariadbd's start of the in-process server, which
// mysql_server_init calls only on the library's first initialisation.
extern "C" int init_embedded_server(int argc, char** argv, char** groups);
#endif

namespace talvern {

namespace {

struct Fault {
  int skip = 0;  // calls let through before the failures
  int times = 0;
  unsigned error = 0;
  std::string text;
};

struct FaultTable {
  std::array<Fault, static_cast<std::size_t>(ClientCall::kCount)> faults;
  int armed = 0;  // calls still to fail, over all entries: the common path tests one number
};

FaultTable& Faults() {
  static rt::NoDestructor<FaultTable> table;
  return *table;
}

// The calling thread's last connect: threads connect at once.
std::optional<ConnectArgs>& LastConnect() {
  thread_local std::optional<ConnectArgs> last;
  return last;
}

std::optional<std::string> Opt(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

std::atomic<std::uint64_t> search_row_reads{0};

}  // namespace

void TEST_FailClientCall(ClientCall call, unsigned error, std::string_view text, int times) {
  FaultTable& t = Faults();
  Fault& f = t.faults[static_cast<std::size_t>(call)];
  t.armed += times - f.times;
  f.skip = 0;
  f.times = times;
  f.error = error;
  if (!text.empty()) {
    f.text = std::string(text);
#ifndef TALVERN_CLIENT_ONLY
  } else if (error >= CR_MIN_ERROR && error <= CR_MAX_ERROR) {
    f.text = ER(error);  // Connector/C's shared library does not export these texts
#endif
  } else {
    f.text = "Injected client error " + std::to_string(error);
  }
}

void TEST_FailClientCallAfter(ClientCall call, int skip, unsigned error, std::string_view text) {
  TEST_FailClientCall(call, error, text);
  Faults().faults[static_cast<std::size_t>(call)].skip = skip;
}

void TEST_ClearClientFaults() noexcept {
  FaultTable& t = Faults();
  for (Fault& f : t.faults) f.times = f.skip = 0;
  t.armed = 0;
}

std::optional<ConnectArgs> TEST_LastConnectArgs() { return LastConnect(); }

std::uint64_t TEST_SearchRowReads() noexcept { return search_row_reads.load(); }

namespace internal {

#ifdef TALVERN_TEST_COUNTERS
// The runtime's one thread counts alone: a plain increment, not a locked one on every probe.
void CountSearchRowRead() noexcept {
  search_row_reads.store(search_row_reads.load(std::memory_order_relaxed) + 1,
                         std::memory_order_relaxed);
}
#endif

namespace client {

namespace {

// Takes one armed failure of `call` into *out. False (the common case) when none is armed.
bool TakeFault(ClientCall call, ClientError* out) {
  FaultTable& t = Faults();
  if (t.armed == 0) return false;
  Fault& f = t.faults[static_cast<std::size_t>(call)];
  if (f.times <= 0) return false;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  --f.times;
  --t.armed;
  if (out) *out = ClientError{f.error, f.text};
  return true;
}

// The client library keeps state per thread (mysql_thread_init): a thread that reaches a
// connection it did not make through mysql_init needs it too, and each thread frees it when it
// ends, or the embedded server's end waits for threads that are gone. The first thread's stays
// for the end of the process (mysql_server_end frees it).
class ThreadAttachment {
 public:
  ThreadAttachment() noexcept = default;
  ThreadAttachment(const ThreadAttachment&) = delete;
  ThreadAttachment& operator=(const ThreadAttachment&) = delete;
  ~ThreadAttachment() {
    if (attached_ && !rt::IsFirstThread()) mysql_thread_end();
  }
  void Attach() noexcept {
    // Before the library's start this fails, and the next call tries again.
    if (!attached_) [[unlikely]] attached_ = mysql_thread_init() == 0;
  }

 private:
  bool attached_ = false;
};

void AttachThread() noexcept {
  thread_local ThreadAttachment attachment;
  attachment.Attach();
}

// A call on a connection: an injected failure is reported by the connection until the next
// call that reaches the library.
bool Injected(ClientCall call, Connection& c) {
  AttachThread();
  if (TakeFault(call, &c.injected)) return true;
  c.injected = ClientError{};
  return false;
}

}  // namespace

#ifdef TALVERN_CLIENT_ONLY

namespace {

// Over Connector/C there is no server to start: a start fails as a start whose reason is known.
static bool NoEmbeddedServer(ClientError* out) {
  if (out)
    *out = ClientError{CR_UNKNOWN_ERROR,
                       "This build of the library has no embedded server (it was built over "
                       "Connector/C, TALVERN_BRIDGE=client)"};
  return true;
}

}  // namespace

int ServerInit(int argc, char** argv, char** groups, ClientError* injected) {
  if (argc >= 0) {
    if (!TakeFault(ClientCall::kServerInit, injected)) NoEmbeddedServer(injected);
    return 1;
  }
  return mysql_library_init(0, argv, groups);
}

int StartEmbedded(int, char**, char**, ClientError* injected) {
  if (!TakeFault(ClientCall::kServerInit, injected)) NoEmbeddedServer(injected);
  return 1;
}

void ServerEnd() noexcept { mysql_library_end(); }

std::string ServerLastError() { return {}; }

#else

int ServerInit(int argc, char** argv, char** groups, ClientError* injected) {
  if (argc >= 0 && TakeFault(ClientCall::kServerInit, injected)) return 1;
  return mysql_server_init(argc, argv, groups);
}

int StartEmbedded(int argc, char** argv, char** groups, ClientError* injected) {
  if (TakeFault(ClientCall::kServerInit, injected)) return 1;
  return init_embedded_server(argc, argv, groups);
}

void ServerEnd() noexcept { mysql_server_end(); }

std::string ServerLastError() {
  const char* text = mysql_error(nullptr);
  return text ? std::string(text) : std::string();
}

#endif

st_mysql* Init(ClientError* injected) {
  if (TakeFault(ClientCall::kInit, injected)) return nullptr;
  st_mysql* mysql = mysql_init(nullptr);
  AttachThread();
  return mysql;
}

void SetCharacterSet(st_mysql* mysql, const char* name) noexcept {
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, name);
}

void UseEmbeddedConnection(st_mysql* mysql) noexcept {
  mysql_options(mysql, MYSQL_OPT_USE_EMBEDDED_CONNECTION, nullptr);
}

void UseRemoteConnection(st_mysql* mysql) noexcept {
  mysql_options(mysql, MYSQL_OPT_USE_REMOTE_CONNECTION, nullptr);
}

bool RealConnect(Connection& c, const char* host, const char* user, const char* password,
                 const char* db, unsigned port, const char* socket, unsigned long flags) {
  LastConnect() = ConnectArgs{Opt(host),   Opt(user), Opt(password), Opt(db),
                              Opt(socket), port,      flags,         c.embedded};
  if (Injected(ClientCall::kRealConnect, c)) return false;
  return mysql_real_connect(c.mysql, host, user, password, db, port, socket, flags) != nullptr;
}

void Close(st_mysql* mysql) noexcept {
  if (!mysql) return;
  AttachThread();
  mysql_close(mysql);
}

// Connector/C answers -1 where libmariadbd answers 1 (a command it could not send, as on a lost
// connection); the classes test for a failure as a positive number.
int SelectDb(Connection& c, const char* db) {
  if (Injected(ClientCall::kSelectDb, c)) return 1;
  return mysql_select_db(c.mysql, db) != 0 ? 1 : 0;
}

namespace {

// Whether a statement may change the session's character set. Conservative: a word of a
// statement that can ("names", "char" of character/charset, "execute", "call") anywhere in it,
// in any case. A false alarm costs one question before the next statement built for the
// connection.
bool MayChangeCharset(std::string_view text) noexcept {
  static constexpr std::string_view kWords[] = {"names", "char", "execute", "call"};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = static_cast<char>(text[i] | 0x20);
    if (c != 'n' && c != 'c' && c != 'e') continue;
    for (std::string_view word : kWords) {
      if (word[0] != c || text.size() - i < word.size()) continue;
      std::size_t k = 1;
      while (k < word.size() && static_cast<char>(text[i + k] | 0x20) == word[k]) ++k;
      if (k == word.size()) return true;
    }
  }
  return false;
}

}  // namespace

int RealQuery(Connection& c, const char* text, unsigned long length) {
  if (Injected(ClientCall::kRealQuery, c)) return 1;
  // Rows of the last statement not read yet: told here, as both libraries tell it. Connector/C
  // drops the result's description on its way to this error, so that no drain could read the
  // rows after it and the connection stayed out of step for good (the embedded library has no
  // check at all).
  if (c.mysql->status != MYSQL_STATUS_READY) {
    c.injected = {CR_COMMANDS_OUT_OF_SYNC, "Commands out of sync; you can't run this command now"};
    return 1;
  }
  // Connector/C takes a length of 0 for "up to the terminating zero" and would run the whole
  // text: an empty statement is the empty text (ER_EMPTY_QUERY from the server).
  if (length == 0) text = "";
  if (!c.charset_unsure && MayChangeCharset(std::string_view(text, length)))
    c.charset_unsure = true;
  return mysql_real_query(c.mysql, text, length) != 0 ? 1 : 0;
}

int StmtPrepare(Connection& c, st_mysql_stmt* stmt, const char* text, unsigned long length) {
  if (Injected(ClientCall::kStmtPrepare, c)) return 1;
  if (!c.charset_unsure && MayChangeCharset(std::string_view(text, length)))
    c.charset_unsure = true;
  return mysql_stmt_prepare(stmt, text, length) != 0 ? 1 : 0;
}

int StmtExecute(Connection& c, st_mysql_stmt* stmt) {
  if (Injected(ClientCall::kStmtExecute, c)) return 1;
  return mysql_stmt_execute(stmt) != 0 ? 1 : 0;
}

st_mysql_res* StoreResult(Connection& c) {
  if (Injected(ClientCall::kStoreResult, c)) return nullptr;
  return mysql_store_result(c.mysql);
}

st_mysql_res* UseResult(Connection& c) {
  if (Injected(ClientCall::kUseResult, c)) return nullptr;
  return mysql_use_result(c.mysql);
}

char** FetchStreamedRow(Connection& c, st_mysql_res* res) {
  if (Injected(ClientCall::kStreamFetch, c)) return nullptr;
  return mysql_fetch_row(res);
}

void FreeOrphanedResult(st_mysql_res* res) noexcept {
  if (!res) return;
  res->handle = nullptr;  // its connection is closed: freeing must not read it
  mysql_free_result(res);
}

bool ResultPending(const Connection& c) noexcept {
  return c.mysql->status == MYSQL_STATUS_GET_RESULT;
}

bool MoreResults(Connection& c) noexcept { return mysql_more_results(c.mysql) != 0; }

int NextResult(Connection& c) {
  if (Injected(ClientCall::kNextResult, c)) return 1;
  return mysql_next_result(c.mysql);
}

unsigned FieldCountOf(Connection& c) noexcept { return mysql_field_count(c.mysql); }

std::uint64_t AffectedRows(Connection& c) noexcept { return mysql_affected_rows(c.mysql); }

const char* Info(Connection& c) noexcept { return mysql_info(c.mysql); }

bool InTransaction(Connection& c) noexcept {
  const unsigned status = c.mysql->server_status;
  // With autocommit off every statement is inside a transaction, begun or not.
  return (status & SERVER_STATUS_IN_TRANS) != 0 || (status & SERVER_STATUS_AUTOCOMMIT) == 0;
}

int Ping(Connection& c) {
  if (Injected(ClientCall::kPing, c)) return 1;
  return mysql_ping(c.mysql) != 0 ? 1 : 0;
}

int Commit(Connection& c) {
  if (Injected(ClientCall::kCommit, c)) return 1;
  return mysql_commit(c.mysql) ? 1 : 0;
}

int Rollback(Connection& c) {
  if (Injected(ClientCall::kRollback, c)) return 1;
  return mysql_rollback(c.mysql) ? 1 : 0;
}

namespace {

// mysql_list_dbs and mysql_list_tables build "SHOW ... LIKE '<pattern>'" escaping the pattern
// with backslashes whatever the server's mode: under NO_BACKSLASH_ESCAPES a quote in it ends the
// literal, and the rest runs as SQL (with multi-statements on, as statements of its own). The
// statement is built here, the pattern escaped as the connection's mode reads it. No pattern, or
// an empty one, lists every name, as the library's calls do.
st_mysql_res* ListLike(Connection& c, std::string_view show, const char* wild) {
  std::string sql(show);
  if (wild != nullptr && *wild != '\0') {
    sql += " LIKE ";
    sql::AppendText(sql, wild,
                    sql::Dialect::ForConnection(CharacterSetName(c), NoBackslashEscapes(c)));
  }
  if (mysql_real_query(c.mysql, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
    return nullptr;
  return mysql_store_result(c.mysql);
}
}  // namespace

st_mysql_res* ListDbs(Connection& c, const char* wild) {
  if (Injected(ClientCall::kListDbs, c)) return nullptr;
  return ListLike(c, "SHOW DATABASES", wild);
}

st_mysql_res* ListTables(Connection& c, const char* wild) {
  if (Injected(ClientCall::kListTables, c)) return nullptr;
  return ListLike(c, "SHOW TABLES", wild);
}

st_mysql_res* ListFields(Connection& c, const char* table, const char* wild) {
  if (Injected(ClientCall::kListFields, c)) return nullptr;
  return mysql_list_fields(c.mysql, table, wild);
}

unsigned Errno(const Connection& c) noexcept {
  return c.injected.IsSet() ? c.injected.number : mysql_errno(c.mysql);
}

std::string_view Error(const Connection& c) noexcept {
  if (c.injected.IsSet()) return c.injected.text;
  const char* text = mysql_error(c.mysql);
  return text ? std::string_view(text) : std::string_view();
}

unsigned MaxBytesPerChar(Connection& c) noexcept {
  MY_CHARSET_INFO cs{};
  mysql_get_character_set_info(c.mysql, &cs);
  return cs.mbmaxlen > 0 ? cs.mbmaxlen : 1;
}

unsigned long RealEscape(Connection& c, char* to, const char* from, unsigned long length) noexcept {
  return mysql_real_escape_string(c.mysql, to, from, length);
}

std::string_view CharacterSetName(Connection& c) {
  if (c.charset_unsure) {
    if (c.mysql->status != MYSQL_STATUS_READY) return {};
    static constexpr std::string_view kAsk = "SELECT @@character_set_client";
    if (mysql_real_query(c.mysql, kAsk.data(), static_cast<unsigned long>(kAsk.size())) != 0)
      return {};
    st_mysql_res* res = mysql_store_result(c.mysql);
    if (!res) return {};
    MYSQL_ROW row = mysql_fetch_row(res);
    const unsigned long* lengths = row ? mysql_fetch_lengths(res) : nullptr;
    const bool answered = row && row[0] && lengths;
    if (answered) c.session_charset.assign(row[0], lengths[0]);
    mysql_free_result(res);
    if (!answered) return {};
    c.charset_unsure = false;
  }
  if (!c.session_charset.empty()) return c.session_charset;
  const char* name = mysql_character_set_name(c.mysql);
  return name ? std::string_view(name) : std::string_view();
}

bool NoBackslashEscapes(Connection& c) noexcept {
  return (c.mysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0;
}

unsigned long Escape(char* to, const char* from, unsigned long length) noexcept {
#ifdef TALVERN_CLIENT_ONLY
  // Connector/C escapes through its default character set, which only its initialisation sets.
  static const bool ready = mysql_library_init(0, nullptr, nullptr) == 0;
  (void)ready;
#endif
  return mysql_escape_string(to, from, length);
}

void FreeResult(st_mysql_res* res) noexcept {
  if (res) mysql_free_result(res);
}

std::uint64_t NumRows(st_mysql_res* res) noexcept { return mysql_num_rows(res); }

unsigned NumFields(st_mysql_res* res) noexcept { return mysql_num_fields(res); }

void FieldSeekFirst(st_mysql_res* res) noexcept { mysql_field_seek(res, 0); }

st_mysql_field* FetchField(st_mysql_res* res) noexcept { return mysql_fetch_field(res); }

st_mysql_field* FieldAt(st_mysql_res* res, unsigned column) noexcept {
  return mysql_fetch_field_direct(res, column);
}

}  // namespace client
}  // namespace internal
}  // namespace talvern
