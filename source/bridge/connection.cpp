// Native functions over connections.
#include "source/bridge/connection.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>

#include "source/bridge/internal/args.h"
#include "source/bridge/internal/handles.h"
#include "source/bridge/internal/library.h"
#include "source/common/sql_text.h"

namespace talvern {

namespace internal {

// Both paths return 0 on success, so MYSQLSELECTDB and MYSQLEMBEDDED can treat the result alike.
// The name arrives as plain text, and sql::AppendName writes it into the USE statement; it must
// not be concatenated directly.
int SelectDatabase(Connection& c, const char* db) {
  if (!c.embedded) return client::SelectDb(c, db);
  std::string use = "USE ";
  sql::AppendName(use, db);
  return client::RealQuery(c, use.data(), use.size());
}

}  // namespace internal

using internal::ClientError;
using internal::Connection;
using internal::ConnectionOf;
using internal::Handles;
using internal::NumArg;
using internal::TextArg;
namespace client = internal::client;

rt::Value MYSQLCONNECT(const rt::Value& cHost, const rt::Value& cUser, const rt::Value& cPassword,
                       const rt::Value& nPort, const rt::Value& nFlags, const rt::Value& cDBName,
                       const rt::Value& cSocket) {
  // This is the calling thread's own record, held by reference. Clearing it first means that a
  // connect which yields a handle leaves 0 and "" for handle 0, not the reason of an earlier
  // failure.
  ClientError& no_handle = internal::NoHandleError();
  no_handle = ClientError{};
  const TextArg host(cHost), user(cUser), password(cPassword), db(cDBName), socket(cSocket);
  const auto port = static_cast<unsigned>(NumArg(nPort, 3306));
  const auto flags = static_cast<unsigned long>(NumArg(nFlags, 0));

  // Must come before client::Init: it starts the library's client part once per process, and
  // returns at once if that part is already running.
  if (!internal::EnsureClientLibrary(&no_handle)) return 0;
  ClientError injected;
  st_mysql* mysql = client::Init(&injected);
  if (!mysql) {
    // CR_OUT_OF_MEMORY, the library's one reason for no object.
    no_handle = injected.IsSet() ? injected : ClientError{2008, "MySQL client ran out of memory"};
    return 0;
  }
  // From here the Connection owns the library object, so an early exit cannot leak it. The false
  // marks it as not embedded, which SelectDatabase later reads to choose its path.
  auto connection = std::make_unique<Connection>(mysql, false);
  // libmariadbd takes a missing host or "localhost" for the embedded server unless told.
  client::UseRemoteConnection(mysql);
  client::SetCharacterSet(mysql, "utf8mb4");
  // The connect's outcome is read from the handle (MYSQLGETERRNO), as the caller does at once.
  (void)client::RealConnect(*connection, host.c_str(), user.c_str(), password.c_str(), db.c_str(),
                            port, socket.present() && *socket.c_str() ? socket.c_str() : nullptr, flags);
  return Handles().Add(std::move(connection));
}

rt::Value MYSQLCLOSE(const rt::Value& hMysql) {
  Handles().TakeConnection(internal::HandleArg(hMysql));  // the destructor closes it
  return rt::Value();
}

// A name that is not a string gives 1 before the library is called, so MYSQLGETERRNO then still
// tells of the connection's previous call.
rt::Value MYSQLSELECTDB(const rt::Value& hMysql, const rt::Value& cDBName) {
  Connection* c = ConnectionOf(hMysql);
  const TextArg db(cDBName);
  if (!c || !db.present()) return 1;
  return internal::SelectDatabase(*c, db.c_str());
}

rt::Value MYSQLQUERY(const rt::Value& hMysql, const rt::Value& cQuery, const rt::Value& nLen) {
  Connection* c = ConnectionOf(hMysql);
  if (!c) return 1;
  const std::string_view text = cQuery.AsStringView();
  // The length comes from the caller (statements may hold zero bytes); never past the text.
  const auto length = static_cast<unsigned long>(
      std::clamp<std::int64_t>(NumArg(nLen), 0, static_cast<std::int64_t>(text.size())));
  // An empty view may hold a null pointer, so an empty statement is passed as "" instead.
  return client::RealQuery(*c, text.empty() ? "" : text.data(), length);
}

// Each round clears one result. For "SELECT 1; UPDATE t SET a = 1; SELECT 2" the first round
// stores and frees rows, the second finds none pending, and the third frees rows again and returns
// 0 because no more results follow.
int DrainResults(const rt::Value& hMysql) {
  Connection* c = ConnectionOf(hMysql);
  if (!c) return 1;
  for (;;) {
    if (client::ResultPending(*c)) {
      st_mysql_res* rows = client::StoreResult(*c);
      // Rows were reported as pending, so null here means that reading them failed, not that the
      // statement had none.
      if (!rows) return 1;
      client::FreeResult(rows);
    }
    // Asked first: mysql_next_result would also clear the last statement's affected rows.
    if (!client::MoreResults(*c)) return 0;
    // Zero means that another result is ready and the loop goes on; a negative number means that
    // there are no more, which counts as success; a positive one is the error of a later
    // statement.
    if (const int next = client::NextResult(*c); next != 0) return next < 0 ? 0 : next;
  }
}

std::optional<std::uint64_t> RowsMatched(const rt::Value& hMysql) {
  Connection* c = ConnectionOf(hMysql);
  if (!c) return std::nullopt;
  // "Rows matched: 1  Changed: 0  Warnings: 0": the affected rows would count only the rows
  // whose value changed, and a Save of the value already there would look like a lost row.
  const char* info = client::Info(*c);
  if (!info) return std::nullopt;
  const std::string_view text(info);
  constexpr std::string_view kMatched = "Rows matched: ";
  const std::size_t at = text.find(kMatched);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  const char* begin = text.data() + at + kMatched.size();
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), n);
  // Parsing stops at the first character that is not a digit, so "Rows matched: 12  Changed: 3"
  // gives 12. No digits, or a number too large for 64 bits, gives nullopt rather than a false 0.
  if (error != std::errc() || end == begin) return std::nullopt;
  return n;
}

std::optional<std::uint64_t> RowsAffected(const rt::Value& hMysql) {
  Connection* c = ConnectionOf(hMysql);
  if (!c) return std::nullopt;
  const std::uint64_t n = client::AffectedRows(*c);
  // The library returns its count as unsigned, with -1 for an error; unchecked, that would read as
  // 18446744073709551615 rows.
  if (n == ~std::uint64_t{0}) return std::nullopt;  // the statement failed
  return n;
}

bool InTransaction(const rt::Value& hMysql) {
  Connection* c = ConnectionOf(hMysql);
  return c != nullptr && client::InTransaction(*c);
}

// A statement without columns, such as an UPDATE, also gives 0, so the answer does not tell that
// case from a missing connection.
rt::Value MYSQLFIELDCOUNT(const rt::Value& hMysql) {
  Connection* c = ConnectionOf(hMysql);
  return c ? client::FieldCountOf(*c) : 0u;
}

rt::Value MYSQLGETERRNO(const rt::Value& hMysql) {
  // Tested before the lookup, because handle 0 has no Connection. The record is per thread, so the
  // question must come from the thread that tried to connect.
  if (internal::HandleArg(hMysql) == 0) return internal::NoHandleError().number;
  const Connection* c = ConnectionOf(hMysql);
  return c ? client::Errno(*c) : 0u;
}

rt::Value MYSQLERROR(const rt::Value& hMysql) {
  // Takes the same branches as MYSQLGETERRNO, so that number and text describe the same failure.
  if (internal::HandleArg(hMysql) == 0) return internal::NoHandleError().text;
  const Connection* c = ConnectionOf(hMysql);
  return c ? rt::Value(client::Error(*c)) : rt::Value("");
}

void MarkOutOfMemory(const rt::Value& hMysql) noexcept {
  if (Connection* c = ConnectionOf(hMysql)) internal::MarkOutOfMemory(*c);
}

// For a stale handle the 1 has no error behind it: MYSQLGETERRNO gives 0 for that same number.
// Callers must therefore test this result itself; the same holds for MYSQLCOMMIT and
// MYSQLROLLBACK.
rt::Value MYSQLPING(const rt::Value& hMysql) {
  Connection* c = ConnectionOf(hMysql);
  return c ? client::Ping(*c) : 1;
}

rt::Value MYSQLCOMMIT(const rt::Value& hMysql) {
  Connection* c = ConnectionOf(hMysql);
  return c ? client::Commit(*c) : 1;
}

rt::Value MYSQLROLLBACK(const rt::Value& hMysql) {
  Connection* c = ConnectionOf(hMysql);
  return c ? client::Rollback(*c) : 1;
}

}  // namespace talvern
