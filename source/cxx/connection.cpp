// talvern::Connection and talvern::Transaction: connecting, statements with bound parameters,
// and the text form for statements the server cannot prepare.
#include "source/cxx/connection.h"

#include "source/bridge/connection.h"
#include "source/bridge/escape.h"
#include "source/common/errors.h"
#include "source/common/sql_text.h"
#include "source/cxx/error.h"
#include "source/cxx/internal/report.h"
#include "runtime/rtl/arrays.h"

namespace talvern {

namespace {

// "This command is not supported in the prepared statement protocol yet".
constexpr unsigned kUnsupportedPrepared = 1295;

rt::Value TextOrNil(const std::string& s) { return s.empty() ? rt::Value() : rt::Value(s); }

// A server object that has just tried to start: a failure was reported by its start (and
// thrown, with the default error block); one that returned leaves it without a connection.
Connection Started(rt::Ref<TTalvernSrv> server) {
  if (server->hMysql.AsInt() == 0 || server->Failed()) {
    // The start's report returned: its error object went to the application's block, which
    // let the start go on. The C++ caller has no server to go on with.
    rt::Ref<TTalvernSrv> keep = server;
    const std::string why = MYSQLERROR(rt::Value(0)).AsString();
    keep->End();
    rt::Ref<rt::Error> e = rt::ERRORNEW();
    e->subSystem = "MYSQL";
    e->subCode = MYSQLGETERRNO(rt::Value(0));
    e->severity = rt::ES_ERROR;
    e->description = why.empty() ? std::string("the server did not start") : why;
    throw Error(std::move(e));
  }
  return Connection(std::move(server));
}

// The literal of one argument for the connection, through the one SQL-text writer.
void AppendLiteral(std::string& out, const BoundValue& v, const sql::Dialect& dialect) {
  using Type = BoundValue::Type;
  switch (v.type) {
    case Type::kNull:
      out += "NULL";
      return;
    case Type::kInt:
      out += std::to_string(v.i);
      return;
    case Type::kUInt:
      out += std::to_string(v.u);
      return;
    case Type::kDouble:
    case Type::kFloat:
      // No literal holds infinity or NaN; NULL would change the statement's meaning silently.
      if (!sql::AppendDouble(out, v.type == Type::kDouble ? v.d : static_cast<double>(v.f)))
        out += "(1e309)";  // refused by the server as out of range, never taken as a value
      return;
    case Type::kText:
      sql::AppendText(out, v.text, dialect);
      return;
    case Type::kBytes:
      sql::AppendBytes(out, v.text);
      return;
    case Type::kDate:
      out += "DATE'" + TemporalText(v) + "'";
      return;
    case Type::kDateTime:
      out += "TIMESTAMP'" + TemporalText(v) + "'";
      return;
    case Type::kTime:
      out += "TIME'" + TemporalText(v) + "'";
      return;
  }
}

// `sql` with each ? placeholder replaced by its argument's literal. A ? inside a quoted text,
// a quoted name or a comment is no placeholder. -1 when the counts differ.
long WriteWithLiterals(std::string_view sql, std::span<const BoundValue> args,
                       const sql::Dialect& dialect, std::string& out) {
  std::size_t next = 0;
  long placeholders = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      // To the closing quote; a doubled quote or (outside backticks) a backslash escapes one.
      std::size_t j = i + 1;
      for (; j < sql.size(); ++j) {
        if (sql[j] == '\\' && c != '`') {
          ++j;
        } else if (sql[j] == c) {
          if (j + 1 < sql.size() && sql[j + 1] == c)
            ++j;
          else
            break;
        }
      }
      out.append(sql.substr(i, j + 1 - i));
      i = j;
    } else if (c == '#' || (c == '-' && sql.substr(i, 3) == "-- ") ||
               (c == '/' && sql.substr(i, 2) == "/*")) {
      const std::size_t end = c == '/' ? sql.find("*/", i + 2) : sql.find('\n', i);
      const std::size_t stop = end == std::string_view::npos ? sql.size() : end + (c == '/' ? 2 : 0);
      out.append(sql.substr(i, stop - i));
      i = stop - 1;
    } else if (c == '?') {
      ++placeholders;
      if (next < args.size()) AppendLiteral(out, args[next++], dialect);
    } else {
      out += c;
    }
  }
  return placeholders == static_cast<long>(args.size()) ? placeholders : -1;
}

}  // namespace

Connection Connection::Remote(const RemoteOptions& o) {
  rt::Ref<TTalvernSrv> server = TTalvernSrv::Create();
  server->SetSocket(o.socket);
  try {
    server->New(o.host, o.user, o.password, o.port, rt::Value(), TextOrNil(o.database));
  } catch (const rt::Failure& f) {
    throw Error(f.error());
  }
  return Started(std::move(server));
}

Connection Connection::Embedded(const EmbeddedOptions& o) {
  // The options before the data directory: the server takes --no-defaults only as the first.
  rt::Value options = rt::ArrayOf("talvern");
  for (const std::string& option : o.options) rt::AADD(options, option);
  rt::AADD(options, "--datadir=" + o.datadir);
  const rt::Value groups = rt::ArrayOf("talvern", rt::Value());
  rt::Ref<TTalvernSrv> server = TTalvernSrv::Create();
  try {
    server->Embedded(TextOrNil(o.database), options, groups);
  } catch (const rt::Failure& f) {
    throw Error(f.error());
  }
  return Started(std::move(server));
}

Connection::Connection(rt::Ref<TTalvernSrv> server) : server_(std::move(server)) {
  if (!server_ || server_->hMysql.AsInt() == 0) {
    rt::Ref<TTalvernSrv> none = server_ ? server_ : TTalvernSrv::Create();
    server_ = nullptr;
    internal::ReportAndThrow(*none, kErrNoConnection, "no connection");
  }
}

Connection::Connection(Connection&& other) noexcept
    : server_(std::move(other.server_)), last_insert_id_(other.last_insert_id_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    server_ = std::move(other.server_);
    last_insert_id_ = other.last_insert_id_;
  }
  return *this;
}

Connection::~Connection() { Close(); }

void Connection::Close() noexcept {
  rt::Ref<TTalvernSrv> server = std::move(server_);
  if (!server) return;
  try {
    server->End();
    // An ended server stays the default server of the module functions until another is made;
    // one this Connection owned is nobody's default once the Connection is gone, and is freed.
    const rt::Value current = GETSERVERDEFAULT();
    if (current.IsObject() && current.object() == server.get()) SETSERVERDEFAULT(rt::Value());
  } catch (...) {
    // End closes and frees; a report from inside it (an application's block that throws)
    // cannot leave a destructor. The connection is closed either way.
  }
}

std::unique_ptr<PreparedStatement> Connection::Run(std::string_view sql,
                                                   std::span<const BoundValue> args,
                                                   bool text_allowed) {
  TTalvernSrv& srv = *server_;
  std::unique_ptr<PreparedStatement> statement = PreparedStatement::Prepare(srv.hMysql, sql);
  if (!statement) {
    if (srv.hMysql.AsInt() == 0) internal::ReportAndThrow(srv, kErrNoConnection, "no connection");
    if (text_allowed && MYSQLGETERRNO(srv.hMysql).AsInt() == kUnsupportedPrepared) {
      PreparedStatement::ForgetRefusal(srv.hMysql);
      return nullptr;
    }
    internal::ReportAndThrow(srv, 0);
  }
  if (statement->ParamCount() != args.size())
    internal::ReportAndThrow(srv, kErrParameterCount,
                             std::to_string(args.size()) + " arguments for " +
                                 std::to_string(statement->ParamCount()) + " placeholders");
  if (!statement->Execute(args)) internal::ReportAndThrow(srv, 0);
  return statement;
}

std::uint64_t Connection::RunExecute(std::string_view sql, std::span<const BoundValue> args) {
  std::unique_ptr<PreparedStatement> statement = Run(sql, args, true);
  if (!statement) return ExecuteAsText(sql, args);
  // Rows a statement gives (a CALL, an EXECUTE of a SELECT) are read and dropped.
  while (statement->Fetch()) {
  }
  if (statement->Error() != 0) internal::ReportAndThrow(*server_, 0);
  last_insert_id_ = statement->InsertId();
  return statement->AffectedRows();
}

std::uint64_t Connection::ExecuteAsText(std::string_view sql, std::span<const BoundValue> args) {
  TTalvernSrv& srv = *server_;
  std::string text;
  if (WriteWithLiterals(sql, args, DialectOf(srv.hMysql), text) < 0)
    internal::ReportAndThrow(srv, kErrParameterCount,
                             std::to_string(args.size()) + " arguments for the placeholders of " +
                                 std::string(sql.substr(0, 60)));
  bool ran;
  try {
    ran = srv.Execute(text);
  } catch (const rt::Failure& f) {
    throw Error(f.error());
  }
  if (!ran) internal::ReportAndThrow(srv, 0);
  last_insert_id_ = static_cast<std::uint64_t>(srv.LastInsertID().AsInt());
  return RowsAffected(srv.hMysql).value_or(0);
}

Rows Connection::RunQuery(std::string_view sql, std::span<const BoundValue> args) {
  return Rows(server_, Run(sql, args, false));
}

Transaction Connection::transaction() { return Transaction(*this); }

// ---- Transaction --------------------------------------------------------------------------------

Transaction::Transaction(Connection& connection) : connection_(&connection) {
  // Through the server object's own messages, so that it knows a transaction is open (one
  // lost with its connection is then refused, not carried on in autocommit).
  TTalvernSrv& srv = *connection.server_;
  bool begun;
  try {
    begun = srv.BeginTransaction();
  } catch (const rt::Failure& f) {
    throw Error(f.error());
  }
  if (!begun) internal::ReportAndThrow(srv, 0);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  if (!connection_ || !connection_->server_) return;
  try {
    (void)connection_->server_->RollBack();
  } catch (...) {
    // A lost connection has rolled back on the server already; a destructor cannot report.
  }
}

void Transaction::commit() {
  Connection* c = std::exchange(connection_, nullptr);
  if (!c || !c->server_) return;
  TTalvernSrv& srv = *c->server_;
  bool committed;
  try {
    committed = srv.CommitTransaction();
  } catch (const rt::Failure& f) {
    throw Error(f.error());
  }
  // CommitTransaction leaves the report to its caller.
  if (!committed) internal::ReportAndThrow(srv, 0);
}

void Transaction::rollback() {
  Connection* c = std::exchange(connection_, nullptr);
  if (!c || !c->server_) return;
  TTalvernSrv& srv = *c->server_;
  rt::Value failed;
  try {
    failed = srv.RollBack();
  } catch (const rt::Failure& f) {
    throw Error(f.error());
  }
  if (failed.AsInt() != 0) internal::ReportAndThrow(srv, 0);
}

}  // namespace talvern
