// Native functions over connections: connect, close, statements, errors, ping and transactions.
// Handles are numbers from MYSQLCONNECT or MYSQLEMBEDDED; 0 means none. A stale handle (closed),
// a result handle or any other number finds no connection and gets the answer given for 0.
#pragma once

#include <cstdint>
#include <optional>

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Connects to a server over the client protocol (never to the embedded server, whatever the
// host), with the character set utf8mb4. nPort defaults to 3306 and nFlags to 0 when not
// numbers; cDBName not a string means no default database. cSocket, beyond the documented
// arguments, is the Unix socket's path for the host "localhost" (not a string or empty: the
// library's own).
// Returns a handle whether or not the connect succeeded: ask MYSQLGETERRNO, and release a failed
// handle with MYSQLCLOSE. 0 only when no connection object could be created.
rt::Value MYSQLCONNECT(const rt::Value& cHost = rt::Value(), const rt::Value& cUser = rt::Value(),
                       const rt::Value& cPassword = rt::Value(),
                       const rt::Value& nPort = rt::Value(), const rt::Value& nFlags = rt::Value(),
                       const rt::Value& cDBName = rt::Value(),
                       const rt::Value& cSocket = rt::Value());
// Closes the connection; its stored results stay valid. NIL.
rt::Value MYSQLCLOSE(const rt::Value& hMysql = rt::Value());
// 0 on success, non-zero on failure (also for no connection).
rt::Value MYSQLSELECTDB(const rt::Value& hMysql = rt::Value(),
                        const rt::Value& cDBName = rt::Value());
// Runs the first nLen bytes of cQuery (0 when nLen is not a number; never more than the text
// holds). 0 on success, non-zero on failure (also for no connection).
rt::Value MYSQLQUERY(const rt::Value& hMysql = rt::Value(), const rt::Value& cQuery = rt::Value(),
                     const rt::Value& nLen = rt::Value());
// Reads and frees what the connection's last statement left unread, so that the next statement
// can be sent: rows nobody stored, and every further result of a multi-statement text or of a
// CALL. Safe to call when nothing is pending. 0 when the connection is ready; non-zero when
// reading failed or a later statement of the text failed, whose error the connection then
// reports (MYSQLGETERRNO); the statements after a failed one were not run. 1 for no connection.
// A helper of the server module, not a runtime function.
[[nodiscard]] int DrainResults(const rt::Value& hMysql);
// The rows the connection's last UPDATE found ("Rows matched" of its info, whether or not they
// changed), or the rows its last DELETE or INSERT affected; nullopt for no connection or an
// UPDATE whose info is missing. Helpers of the query module, not runtime functions.
[[nodiscard]] std::optional<std::uint64_t> RowsMatched(const rt::Value& hMysql);
[[nodiscard]] std::optional<std::uint64_t> RowsAffected(const rt::Value& hMysql);
// Whether the connection is inside a transaction (one begun, or autocommit off), as the
// server's status after the last statement says. False for no connection.
[[nodiscard]] bool InTransaction(const rt::Value& hMysql);
// Columns of the connection's last statement; 0 for no connection.
rt::Value MYSQLFIELDCOUNT(const rt::Value& hMysql = rt::Value());
// The error of the connection's last call: 0 and "" when none, and for a number that is no
// connection. Handle 0 (or not a number) tells why the last MYSQLCONNECT or MYSQLEMBEDDED gave
// no handle: 0 and "" when it gave one.
rt::Value MYSQLGETERRNO(const rt::Value& hMysql = rt::Value());
rt::Value MYSQLERROR(const rt::Value& hMysql = rt::Value());
// 0 when alive / committed / rolled back; 1 for no connection, without calling the library.
rt::Value MYSQLPING(const rt::Value& hMysql = rt::Value());
rt::Value MYSQLCOMMIT(const rt::Value& hMysql = rt::Value());
rt::Value MYSQLROLLBACK(const rt::Value& hMysql = rt::Value());

// Makes the connection report the client library's own shortage of memory (2008, "MySQL client
// ran out of memory") until its next call reaches the library: for an allocation of the
// library's that failed while it read the connection's rows. Nothing for a number that is no
// connection.
void MarkOutOfMemory(const rt::Value& hMysql) noexcept;

}  // namespace talvern

TALVERN_PUBLIC_END
