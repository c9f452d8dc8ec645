// talvern::Connection: one connection to a remote or the embedded server for C++ code, with
// statements run as server-side prepared statements and their parameters bound; and
// talvern::Transaction, a transaction that rolls back unless committed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../bridge/statement.h"
#include "../server/ttalvernsrv.h"
#include "params.h"
#include "rows.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

/// Where and how `Connection::Remote` connects: `{.host = "db", .port = 3306, .user = "app"}`.
struct RemoteOptions {
  std::string host = "localhost";  ///< name or address; "localhost" uses the Unix socket
  int port = 3306;                 ///< the TCP port (not used over the Unix socket)
  std::string user;      ///< the account's name
  std::string password;  ///< kept in the server object for a reconnect; never logged
  std::string database;  ///< the default database; empty for none
  std::string socket;    ///< the Unix socket's path for "localhost"; empty: the library's own
};

/// How `Connection::Embedded` starts the server inside the process (once per process).
struct EmbeddedOptions {
  std::string datadir;               ///< a data directory made by mariadb-install-db
  std::vector<std::string> options;  ///< more server options: "--skip-innodb", ...
  std::string database;              ///< the default database; empty for none
};

class Transaction;

/// One connection to a MariaDB server, remote or embedded, owned by this object: move-only, and
/// closed when it is destroyed (its server object is ended, its xBase-style queries with it).
///
/// Statements run as server-side prepared statements over the binary protocol, their `?`
/// placeholders bound to the arguments given (see `Bind` for the types), so no value ever
/// becomes SQL text. The few statements the server cannot prepare (it answers 1295) run as
/// text, each argument written as a literal for the connection by the library's one SQL-text
/// writer.
///
/// Every failure is reported on the server object's error road (its `bOnError`, a reconnect
/// after a lost connection, the error block) and then thrown as `talvern::Error`.
///
/// One thread at a time, as the server object it holds.
class Connection {
 public:
  /// Connects over the client protocol. Throws `talvern::Error` when the server refuses.
  static Connection Remote(const RemoteOptions& options);
  /// Starts the embedded server and connects to it. The server starts once per process: a
  /// later call connects to the server already running, whatever its options say. Throws
  /// `talvern::Error` when the server cannot start (or could not, earlier in the process).
  static Connection Embedded(const EmbeddedOptions& options);
  /// Adopts a connected server object: this Connection ends it when destroyed.
  /// Throws `talvern::Error` (9040) when it has no connection.
  explicit Connection(rt::Ref<TTalvernSrv> server);

  /// Takes the other's connection; the other is left without one (server() is null).
  Connection(Connection&& other) noexcept;
  /// Closes this connection first, then takes the other's.
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  /// Ends the server object (closing the connection); never throws.
  ~Connection();

  /// Runs one statement with its `?` placeholders bound to `args`, in order, and returns the
  /// rows it affected (for an UPDATE: the rows it changed). A result the statement gives is read
  /// and dropped. Throws `talvern::Error`: the server's refusal, or 9070 when the number of
  /// arguments is not the number of placeholders.
  template <class... A>
  std::uint64_t execute(std::string_view sql, const A&... args) {
    const std::array<BoundValue, sizeof...(A)> bound{Bind(args)...};
    return RunExecute(sql, bound);
  }

  /// Runs one statement that gives rows (SELECT, SHOW, CALL of a procedure that selects) with
  /// its placeholders bound to `args`, and returns its rows for one walk (see `Rows`). Until the
  /// rows are read to their end or dropped, the connection runs no other statement.
  /// Throws `talvern::Error` as `execute`.
  template <class... A>
  Rows query(std::string_view sql, const A&... args) {
    const std::array<BoundValue, sizeof...(A)> bound{Bind(args)...};
    return RunQuery(sql, bound);
  }

  /// The AUTO_INCREMENT value the last `execute` of an INSERT gave; 0 when it gave none.
  std::uint64_t last_insert_id() const noexcept { return last_insert_id_; }

  /// Begins a transaction (see `Transaction`).
  Transaction transaction();

  /// The server object, for the xBase-style API (TTalvernSrv's messages, TTalvernQry on it).
  /// Null after a move from this Connection.
  const rt::Ref<TTalvernSrv>& server() const noexcept { return server_; }

 private:
  friend class Transaction;
  // Prepares, binds and runs `sql`; nullptr when the server cannot prepare it and
  // `text_allowed` (the caller runs it as text). Throws on every failure.
  std::unique_ptr<PreparedStatement> Run(std::string_view sql, std::span<const BoundValue> args,
                                         bool text_allowed);
  std::uint64_t RunExecute(std::string_view sql, std::span<const BoundValue> args);
  Rows RunQuery(std::string_view sql, std::span<const BoundValue> args);
  std::uint64_t ExecuteAsText(std::string_view sql, std::span<const BoundValue> args);
  void Close() noexcept;

  rt::Ref<TTalvernSrv> server_;
  std::uint64_t last_insert_id_ = 0;
};

/// A transaction on a Connection: begun when made, and rolled back when destroyed unless
/// `commit()` ran. Move-only. REQUIRES: the Connection outlives it.
///
///     auto tx = db.transaction();
///     db.execute("UPDATE account SET balance = balance - ? WHERE id = ?", amount, from);
///     db.execute("UPDATE account SET balance = balance + ? WHERE id = ?", amount, to);
///     tx.commit();   // an exception before this line rolls both back
class Transaction {
 public:
  /// Takes the other's transaction; the other no longer rolls back.
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  /// Rolls back when neither commit() nor rollback() ran; never throws.
  ~Transaction();

  /// Commits. Throws `talvern::Error` when the server refuses (the transaction is then over:
  /// the server rolled it back).
  void commit();
  /// Rolls back. Throws `talvern::Error` when the server refuses.
  void rollback();

 private:
  friend class Connection;
  explicit Transaction(Connection& connection);
  Connection* connection_;
};

}  // namespace talvern

TALVERN_PUBLIC_END
