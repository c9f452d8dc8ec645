// The bridge's one seam over the client library: a thin function per MariaDB call, each of which
// a test can make fail (client_faults.h). Only client.cpp calls the library's connection calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "source/bridge/client_faults.h"

// The client library's records, opaque outside the bridge's .cpp files.
struct st_mysql;
struct st_mysql_res;
struct st_mysql_rows;
struct st_mysql_field;
struct st_mysql_stmt;

namespace talvern::internal {

struct Connection;

// An error number with its text, as the client library reports them.
struct ClientError {
  unsigned number = 0;
  std::string text;
  bool IsSet() const noexcept { return number != 0; }
};

// Counts one row read by a search (TEST_SearchRowReads). Only a build of the tests counts
// (TALVERN_TEST_COUNTERS): elsewhere the call is nothing, and a probe pays nothing for it.
#ifdef TALVERN_TEST_COUNTERS
void CountSearchRowRead() noexcept;
#else
inline void CountSearchRowRead() noexcept {}
#endif

namespace client {

// mysql_server_init: the first start of the library, which in libmariadbd also starts the
// embedded server. argc -1 initialises the client part alone (no server is started).
[[nodiscard]] int ServerInit(int argc, char** argv, char** groups, ClientError* injected);
// init_embedded_server: starts the embedded server once the client part runs already.
[[nodiscard]] int StartEmbedded(int argc, char** argv, char** groups, ClientError* injected);
void ServerEnd() noexcept;
// The library's last server message (mysql_error of no connection).
std::string ServerLastError();

[[nodiscard]] st_mysql* Init(ClientError* injected);
// Options used by the bridge: the character set, and which kind of connection to make.
void SetCharacterSet(st_mysql* mysql, const char* name) noexcept;
void UseEmbeddedConnection(st_mysql* mysql) noexcept;
void UseRemoteConnection(st_mysql* mysql) noexcept;
[[nodiscard]] bool RealConnect(Connection& c, const char* host, const char* user,
                               const char* password, const char* db, unsigned port,
                               const char* socket, unsigned long flags);
void Close(st_mysql* mysql) noexcept;

[[nodiscard]] int SelectDb(Connection& c, const char* db);
[[nodiscard]] int RealQuery(Connection& c, const char* text, unsigned long length);
[[nodiscard]] st_mysql_res* StoreResult(Connection& c);
// mysql_stmt_prepare and mysql_stmt_execute. A failure is the statement's (mysql_stmt_errno),
// or the injected one on the connection.
[[nodiscard]] int StmtPrepare(Connection& c, st_mysql_stmt* stmt, const char* text,
                              unsigned long length);
[[nodiscard]] int StmtExecute(Connection& c, st_mysql_stmt* stmt);
// mysql_use_result: the last statement's rows, to be read one at a time from the connection.
[[nodiscard]] st_mysql_res* UseResult(Connection& c);
// The next row of such a result; nullptr at its end or when reading fails (the connection's
// error tells which).
[[nodiscard]] char** FetchStreamedRow(Connection& c, st_mysql_res* res);
// Frees a result read row by row whose connection is already closed.
void FreeOrphanedResult(st_mysql_res* res) noexcept;
// Whether the last statement's rows wait to be read (its result was neither stored nor freed).
[[nodiscard]] bool ResultPending(const Connection& c) noexcept;
// mysql_more_results and mysql_next_result: -1 no more results, 0 the next one is current,
// above 0 an error (the connection's).
[[nodiscard]] bool MoreResults(Connection& c) noexcept;
[[nodiscard]] int NextResult(Connection& c);
[[nodiscard]] unsigned FieldCountOf(Connection& c) noexcept;
// mysql_affected_rows and mysql_info of the last statement (info: nullptr when it gave none).
[[nodiscard]] std::uint64_t AffectedRows(Connection& c) noexcept;
[[nodiscard]] const char* Info(Connection& c) noexcept;
// The server's last status says a transaction is open (or autocommit is off).
[[nodiscard]] bool InTransaction(Connection& c) noexcept;
[[nodiscard]] int Ping(Connection& c);
[[nodiscard]] int Commit(Connection& c);
[[nodiscard]] int Rollback(Connection& c);
[[nodiscard]] st_mysql_res* ListDbs(Connection& c, const char* wild);
[[nodiscard]] st_mysql_res* ListTables(Connection& c, const char* wild);
[[nodiscard]] st_mysql_res* ListFields(Connection& c, const char* table, const char* wild);
// The connection's error, an injected one first.
unsigned Errno(const Connection& c) noexcept;
std::string_view Error(const Connection& c) noexcept;
// Bytes per character of the connection's character set (1 when it cannot tell).
unsigned MaxBytesPerChar(Connection& c) noexcept;
// Bytes per character of character set (collation) number `charsetnr`, a field record's
// charsetnr; 0 for a number the library does not know (client_charset.cpp).
unsigned CharsetMaxBytes(unsigned charsetnr) noexcept;

// Escaping into `to`, which holds 2 * length + 1 bytes. Returns the escaped length.
unsigned long RealEscape(Connection& c, char* to, const char* from, unsigned long length) noexcept;
unsigned long Escape(char* to, const char* from, unsigned long length) noexcept;
// How the server reads the connection's literals now: its character set's name as the library
// tracks it, and the NO_BACKSLASH_ESCAPES bit of the server's last status.
// The name is the session's: after a statement that may have changed it (a SET NAMES, SET
// CHARACTER SET, a character_set_client assignment, an EXECUTE or CALL), the server is asked
// once (SELECT @@character_set_client); "" when it cannot be asked (a result is being read)
// or did not answer.
std::string_view CharacterSetName(Connection& c);
bool NoBackslashEscapes(Connection& c) noexcept;

// Stored results. These never fail on their own; the calls that walk the rows are in line, in
// client_rows.h.
void FreeResult(st_mysql_res* res) noexcept;
std::uint64_t NumRows(st_mysql_res* res) noexcept;
unsigned NumFields(st_mysql_res* res) noexcept;
// Field records: the cursor set back to the first, and the next record (nullptr at the end).
void FieldSeekFirst(st_mysql_res* res) noexcept;
st_mysql_field* FetchField(st_mysql_res* res) noexcept;
// The field record of column `column` (< NumFields), leaving the field cursor where it is.
st_mysql_field* FieldAt(st_mysql_res* res, unsigned column) noexcept;

}  // namespace client
}  // namespace talvern::internal
