// TTalvernSrv: connection lifecycle, statements, the error road and the query registry.
#include "source/server/ttalvernsrv.h"

#include <string>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/no_destructor.h"
#include "runtime/core/registry.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/catalogue.h"
#include "source/bridge/connection.h"
#include "source/bridge/embedded.h"
#include "source/bridge/escape.h"
#include "source/bridge/result.h"
#include "source/bridge/result_structure.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/common/settings.h"
#include "source/common/sql_text.h"
#include "source/common/statement_kind.h"
#include "source/query/ttalvernqry.h"
#include "source/server/hosts.h"
#include "source/server/internal/nodes.h"

namespace talvern {

namespace {

bool IsBlankText(const rt::Value& v) {
  for (char c : v.AsStringView())
    if (c != ' ') return false;
  return true;
}

// "TTALVERNSRV:EXECUTE" from a compiler's function signature, as the runtime names a method.
std::string RoutineName(const std::source_location& where) {
  std::string_view sig = where.function_name();
  std::size_t paren = sig.find('(');
  if (paren != std::string_view::npos) sig = sig.substr(0, paren);
  std::size_t space = sig.rfind(' ');
  if (space != std::string_view::npos) sig = sig.substr(space + 1);
  if (auto ns = sig.find("talvern::"); ns == 0) sig = sig.substr(9);
  std::string name;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    if (sig[i] == ':' && i + 1 < sig.size() && sig[i + 1] == ':') {
      name += ':';
      ++i;
    } else {
      char c = sig[i];
      name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
  }
  return name;
}

// The type letter of a table's column, learned from the table's column list.
std::string ColumnTypeLetter(TTalvernSrv& srv, const rt::Value& table, std::string_view column) {
  rt::Value result = MYSQLLISTFIELDS(srv.hMysql, T_LOWERCASE(table));
  if (result.AsInt() == 0) return "";
  rt::Value structure = MYSQLRESULTSTRUCTURE(result, CaseSensitive(), LogicalValue());
  MYSQLFREERESULT(result);
  std::string wanted = rt::LOWER(rt::ALLTRIM(rt::Value(column))).AsString();
  for (const rt::Value& descriptor : structure.items())
    if (rt::LOWER(descriptor.at(1)).AsStringView() == wanted)
      return descriptor.at(9).AsString();
  return "";
}

}  // namespace

// The class's shared counters, per thread as the host list is: a thread names its servers
// TEMP1, TEMP2, ... in its own list.
rt::Value& ServerQueryIdCounter() {
  thread_local rt::Value counter;
  return counter;
}

rt::Value& ServerNameCounter() {
  thread_local rt::Value counter(1);
  return counter;
}

rt::Ref<TTalvernSrv> TTalvernSrv::Create() { return rt::MakeRef<TTalvernSrv>(); }

TTalvernSrv* AsServer(const rt::Value& v) noexcept {
  return dynamic_cast<TTalvernSrv*>(v.object());
}

// ---- lifecycle --------------------------------------------------------------------------------

rt::Ref<TTalvernSrv> TTalvernSrv::New(const rt::Value& host, const rt::Value& user,
                                      const rt::Value& password, const rt::Value& port,
                                      const rt::Value& flags, const rt::Value& db_name,
                                      const rt::Value& on_error, const rt::Value& host_name) {
  cHost = host;
  cUser = user;
  cPassword = password;
  nPort = port.IsNil() ? rt::Value(3306) : port;
  nFlags = flags;
  lError = false;
  bOnError = on_error;
  nInternalError = 0;
  cDBName = db_name;
  aQueries = rt::NewArray();
  ended_ = false;
  lReConnect = true;
  hMysql = OpenConnection(0);
  return FinishStart(host_name);
}

rt::Ref<TTalvernSrv> TTalvernSrv::Embedded(const rt::Value& db_name, const rt::Value& aOptions,
                                           const rt::Value& aGroups, const rt::Value& on_error,
                                           const rt::Value& host_name) {
  lError = false;
  bOnError = on_error;
  nInternalError = 0;
  cDBName = db_name;
  aQueries = rt::NewArray();
  ended_ = false;
  rt::Value options = CHECKARRAY(aOptions.IsNil() ? rt::NewArray() : aOptions);
  rt::Value groups = CHECKARRAY(aGroups.IsNil() ? rt::NewArray() : aGroups);
  node_text_.clear();
  hMysql = MYSQLEMBEDDED(cDBName, options, groups);
  return FinishStart(host_name);
}

rt::Ref<TTalvernSrv> TTalvernSrv::FinishStart(const rt::Value& name) {
  rt::Ref<TTalvernSrv> self(this);
  try {
    CheckError();
  } catch (...) {
    // The report did not return: still release the failed connection.
    End();
    throw;
  }
  // The name is taken only now: End of a failed start must not remove another server's entry
  // of that name from the host list.
  if (lError.AsBool()) End();
  Register(name);
  return self;
}

void TTalvernSrv::Register(const rt::Value& name) {
  cNameHost = name;
  if (cNameHost.IsNil()) {
    rt::Value& counter = ServerNameCounter();
    cNameHost = "TEMP" + std::to_string(counter.AsInt());
    counter = rt::Value(counter.AsInt() + 1);
  }
  AddHost(rt::Value(rt::Ref<TTalvernSrv>(this)), cNameHost);
}

rt::Value TTalvernSrv::Connect(const rt::Value& host, const rt::Value& user,
                               const rt::Value& password, const rt::Value& port,
                               const rt::Value& flags, const rt::Value& db) {
  const auto nodes = internal::NodesOf(host.IsNil() ? cHost : host, port.IsNil() ? nPort : port);
  return internal::ConnectToNodes(nodes, 0, user.IsNil() ? cUser : user,
                                  password.IsNil() ? cPassword : password,
                                  flags.IsNil() ? nFlags : flags, db.IsNil() ? cDBName : db,
                                  SocketValue(), nSyncWait)
      .handle;
}

rt::Value TTalvernSrv::SocketValue() const {
  return socket_.empty() ? rt::Value() : rt::Value(socket_);
}

rt::Value TTalvernSrv::OpenConnection(std::size_t first_node) {
  const auto nodes = internal::NodesOf(cHost, nPort);
  const internal::NodeConnection c = internal::ConnectToNodes(
      nodes, first_node % nodes.size(), cUser, cPassword, nFlags, cDBName, SocketValue(),
      nSyncWait);
  node_ = c.index;
  node_text_ = internal::NodeText(nodes[c.index]);
  return c.handle;
}

void TTalvernSrv::ReConnect() {
  // A transaction begun by a statement of the application's own (START TRANSACTION, or
  // autocommit off) is known from the server's last status on the old connection.
  if (InTransaction(hMysql)) in_transaction_ = true;
  // The old connection is gone; close its handle rather than leak it.
  if (hMysql.AsInt() != 0) MYSQLCLOSE(hMysql);
  // The transaction, if any, went with the lost connection.
  app_transaction_ = app_recorded_ = false;
  app_statements_.clear();
  // The lost node is the last one tried again.
  hMysql = OpenConnection(node_ + 1);
  if (hMysql.AsInt() != 0) ended_ = false;  // connected again: its queries are ended by End
  ++reconnects_;
  // A refresh on a connection that failed again loses it too: reconnecting from there would
  // recurse until the stack runs out while the server stays down.
  struct Flag {
    bool& f;
    bool was;
    explicit Flag(bool& flag) : f(flag), was(flag) { f = true; }
    ~Flag() { f = was; }
  } refreshing(reconnecting_);
  // The server rolled back what the application's transaction did; the statements after it
  // must not run in autocommit as if nothing happened (SqlQuery refuses them until RollBack).
  if (in_transaction_) transaction_lost_ = true;
  rt::Value self(rt::Ref<TTalvernSrv>(this));
  std::vector<rt::Value> queries = aQueries.items();
  for (const rt::Value& q : queries) {
    // Only a statement that reads runs again: an UPDATE or INSERT run through a query would
    // be done once more on each reconnect. Such a query leaves the registry instead.
    if (!IsReadingStatement(rt::Send(q, "cQuery").AsStringView())) {
      CloseQuery(rt::Send(q, "nQryId"));
      continue;
    }
    rt::Send(q, "_oServer", self);
    rt::Send(q, "Refresh");
  }
}

void TTalvernSrv::End() {
  rt::Ref<TTalvernSrv> keep(this);  // the host list may hold the last other reference
  ended_ = true;
  if (hMysql.AsInt() > 0) {
    MYSQLCLOSE(hMysql);
    hMysql = 0;
  }
  std::vector<rt::Value> queries = aQueries.items();
  for (const rt::Value& q : queries) rt::Send(q, "End");
  RemoveHost(cNameHost);
}

// ---- statements and errors --------------------------------------------------------------------

bool TTalvernSrv::SqlQuery(const rt::Value& cQuery, std::source_location caller) {
  if (!cQuery.IsString() || IsBlankText(cQuery)) {
    RaiseInternal(kErrEmptyStatement);
    return false;
  }
  // Ended, or never started: the client library has no connection whose error could say so,
  // and a lost-connection number would have CheckError reconnect a server that was ended.
  if (hMysql.AsInt() == 0) {
    RaiseInternal(kErrNoConnection, "no connection");
    return false;
  }
  if (!bDebug.IsNil()) {
    if (caller.line() == 0)
      rt::EVAL(bDebug, cQuery, "", 0);
    else
      rt::EVAL(bDebug, cQuery, RoutineName(caller), static_cast<int>(caller.line()));
  }
  // A reconnect's refresh of the registered queries reads the table as it now stands.
  if (transaction_lost_ && !reconnecting_) {
    RaiseInternal(kErrTransactionLost, "the transaction was lost");
    return false;
  }
  error_reported_ = false;  // whatever the connection reports from here is this statement's
  const bool alone = !InTransaction(hMysql);  // the server's status after the last statement
  rt::Value result =
      MYSQLQUERY(hMysql, cQuery, rt::Value(static_cast<long long>(cQuery.StringLength())));
  if (result.AsInt() > 0 && RetriedAfterConflict(cQuery, alone)) result = 0;
  if (result.AsInt() > 0) {
    // Connector/C, out of memory while it reads the answer's columns, fails the statement
    // without an error of its own: unreported, the failure would pass for nothing at all.
    if (MYSQLGETERRNO(hMysql).AsInt() == 0) MarkOutOfMemory(hMysql);
    // A conflict in a batch's transaction is the batch's to answer (MultiQuery).
    if (!batch_conflict_) CheckError();
    return false;
  }
  if (app_recorded_) app_statements_.push_back(cQuery.AsString());
  return true;
}

bool TTalvernSrv::Execute(const rt::Value& cQuery) {
  if (!SqlQuery(cQuery)) return false;
  // Nobody reads what the statement returns: rows left unread would make every later statement
  // fail with "Commands out of sync".
  if (DrainResults(hMysql) != 0) {
    CheckError();
    return false;
  }
  return true;
}

void TTalvernSrv::CheckError(const rt::Value& error_number, const rt::Value& cExtra) {
  bool internal = false;
  const bool from_connection = error_number.IsNil();
  rt::Value nError = from_connection ? ErrorNo() : error_number;
  std::int64_t pending = nInternalError.AsInt();
  nInternalError = 0;
  // The connection keeps its last error until the next statement: one already reported, or
  // one with no connection at all, is not the error of the operation raising a code now.
  if (from_connection && pending > 0 && nError.AsInt() != 0 &&
      (error_reported_ || hMysql.AsInt() == 0))
    nError = 0;
  if (nError.AsInt() == 0) {
    if (pending > 0) {
      nError = rt::Value(pending);
      internal = true;
      lError = true;
    }
  } else {
    lError = true;
  }
  if (!lError.AsBool()) return;
  // Read now: a reconnect replaces the connection and its text, and handle 0 (a failed start)
  // holds the reason the start failed, which ErrorTxt does not give.
  std::string text;
  if (!internal) {
    text = (hMysql.AsInt() != 0 || from_connection) ? MYSQLERROR(hMysql).AsString()
                                                    : std::string();
    if (from_connection) error_reported_ = true;
  }
  bool lost = nError.AsInt() == kServerGoneAway || nError.AsInt() == kServerLost;
  // The lost statement is not repeated, but it failed: after the reconnect it is reported like
  // any other failure, so that the operation answers as one.
  if (lost && lReConnect.AsBool() && !reconnecting_) ReConnect();
  const rt::Value self(rt::Ref<TTalvernSrv>(this));
  if (!bOnError.IsNil())
    rt::EVAL(bOnError, self, nError, internal, cExtra);
  else
    ReportError(nError, internal, cExtra, text);
}

void TTalvernSrv::RaiseInternal(int code, const rt::Value& cExtra) {
  nInternalError = code;
  CheckError(rt::Value(), cExtra);
}

rt::Value TTalvernSrv::ErrorTxt() {
  return hMysql.AsInt() != 0 ? MYSQLERROR(hMysql) : rt::Value("");
}

rt::Value TTalvernSrv::ErrorNo() {
  lError = false;
  return MYSQLGETERRNO(hMysql);
}

rt::Value TTalvernSrv::Node() {
  return hMysql.AsInt() != 0 ? rt::Value(node_text_) : rt::Value("");
}

bool TTalvernSrv::Ping() {
  if (MYSQLPING(hMysql).AsInt() > 0) {
    CheckError();
    return false;
  }
  return true;
}

rt::Ref<TTalvernQry> TTalvernSrv::Query(const rt::Value& cQuery) {
  return TTalvernQry::Create()->New(cQuery, rt::Value(rt::Ref<TTalvernSrv>(this)));
}

// ---- query registry ---------------------------------------------------------------------------

rt::Value TTalvernSrv::AddQuery(const rt::Value& oQuery) {
  if (ended_) return oQuery;  // nobody would end it: see End
  if (!aQueries.IsArray()) aQueries = rt::NewArray();
  aQueries.mutable_items().push_back(oQuery);
  return oQuery;
}

rt::Value TTalvernSrv::GetQueryId() {
  rt::Value& counter = ServerQueryIdCounter();
  counter = rt::Value(counter.AsInt() + 1);
  return counter;
}

void TTalvernSrv::CloseQuery(const rt::Value& nId) {
  auto& queries = aQueries.items();
  for (std::size_t i = 0; i < queries.size(); ++i) {
    rt::Value q = queries[i];
    if (!rt::Send(q, "nQryId").Same(nId)) continue;
    rt::Value result = rt::Send(q, "hResult");
    if (result.AsInt() != 0) {
      MYSQLFREERESULT(result);
      rt::Send(q, "_hResult", rt::Value());
    }
    auto& now = aQueries.mutable_items();  // a query's members are plain reads; the list is unchanged
    now.erase(now.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void TTalvernSrv::CloseAllQuery() {
  std::vector<rt::Value> queries = aQueries.items();
  for (const rt::Value& q : queries) CloseQuery(rt::Send(q, "nQryId"));
}

void TTalvernSrv::SetNameServer(const rt::Value& cName) {
  if (RenameHost(cNameHost, cName)) cNameHost = cName;
}

// ---- rows -------------------------------------------------------------------------------------

bool TTalvernSrv::TableAndListsFit(const rt::Value& cTable, std::size_t ncols, std::size_t nvals) {
  if (rt::EMPTY(cTable).AsBool()) {
    RaiseInternal(kErrEmptyTable);
    return false;
  }
  if (ncols != nvals) {
    RaiseInternal(kErrListLengths);
    return false;
  }
  return true;
}

bool TTalvernSrv::Insert(const rt::Value& cTable, const rt::Value& columns,
                         const rt::Value& values) {
  rt::Value aColumns = CHECKARRAY(columns), aValues = CHECKARRAY(values);
  std::size_t ncols = aColumns.items().size(), nvals = aValues.items().size();
  if (ncols == 0 && nvals == 0) {
    RaiseInternal(kErrEmptyLists);
    return false;
  }
  if (!TableAndListsFit(cTable, ncols, nvals)) return false;
  return SqlQuery(internal::InsertStatement(cTable, aColumns, aValues, false, DialectOf(hMysql)));
}

bool TTalvernSrv::Update(const rt::Value& cTable, const rt::Value& columns,
                         const rt::Value& values, const rt::Value& cWhere) {
  const rt::Value aColumns = CHECKARRAY(columns);
  // With one column, {{x}} is the relative assignment of x: CHECKARRAY took it for a wrapped
  // list and sent "SET n = x". Only {{{x}}}, the relative value wrapped, is unwrapped.
  const bool one_relative = aColumns.items().size() == 1 && values.items().size() == 1 &&
                            values.at(1).IsArray() && !values.at(1).items().empty() &&
                            !values.at(1).at(1).IsArray();
  const rt::Value aValues = one_relative ? values : CHECKARRAY(values);
  std::size_t ncols = aColumns.items().size(), nvals = aValues.items().size();
  if (ncols == 0 || nvals == 0) {
    RaiseInternal(kErrEmptyLists);
    return false;
  }
  if (!TableAndListsFit(cTable, ncols, nvals)) return false;
  const sql::Dialect dialect = DialectOf(hMysql);
  std::string sql = "UPDATE " + sql::Name(T_LOWERCASE(cTable).AsStringView()) + " SET ";
  for (std::size_t n = 1; n <= ncols; ++n) {
    const std::string column = aColumns.at(n).AsString();
    const std::string name = sql::Name(column);
    const rt::Value& v = aValues.at(n);
    if (v.IsArray()) {
      // An assignment relative to the column's value: concatenated for text columns, added
      // otherwise; the column's letter comes from the table's own column list. Character
      // columns concatenate too: adding to one fails in strict mode and writes 0 otherwise.
      std::string letter = ColumnTypeLetter(*this, cTable, column);
      if (letter.empty()) {
        RaiseInternal(kErrFieldName, "column " + column + " is not in table " +
                                         T_LOWERCASE(cTable).AsString());
        return false;
      }
      const std::string literal = sql::Value(v.at(1), rt::Value(), {}, dialect);
      if (letter == "M" || letter == "C")
        sql += name + " = CONCAT(" + name + ", " + literal + "),";
      else
        sql += name + " = " + name + " + " + literal + ",";
      continue;
    }
    sql += name + " = ";
    sql::AppendValue(sql, v, rt::Value(), {}, dialect);
    sql += ',';
  }
  sql.pop_back();
  if (cWhere.IsString() && !cWhere.AsStringView().empty()) sql += " WHERE " + cWhere.AsString();
  return SqlQuery(sql);
}

// ---- class table ------------------------------------------------------------------------------

const rt::ClassDef& TTalvernSrv::GetClass() const noexcept {
  static const rt::NoDestructor<rt::ClassDef> def([] {
    rt::ClassDef d("TTalvernSrv", &rt::HBObjectClass(), true);
    using S = TTalvernSrv;
    d.AddMember("nQueryId", [](rt::Object&) -> rt::Value& { return ServerQueryIdCounter(); })
        .AddMember("nServerId", [](rt::Object&) -> rt::Value& { return ServerNameCounter(); })
        .AddMember("bOnError", rt::SlotOf<&S::bOnError>)
        .AddMember("bOnBackUp", rt::SlotOf<&S::bOnBackUp>)
        .AddMember("bOnRestore", rt::SlotOf<&S::bOnRestore>)
        .AddMember("bOnMultiQry", rt::SlotOf<&S::bOnMultiQry>)
        .AddMember("bDebug", rt::SlotOf<&S::bDebug>)
        .AddMember("cDBName", rt::SlotOf<&S::cDBName>)
        .AddMember("cPassword", rt::SlotOf<&S::cPassword>)
        .AddMember("cHost", rt::SlotOf<&S::cHost>)
        .AddMember("cUser", rt::SlotOf<&S::cUser>)
        .AddMember("cNameHost", rt::SlotOf<&S::cNameHost>)
        .AddMember("cBuild", rt::SlotOf<&S::cBuild>)
        .AddMember("hMysql", rt::SlotOf<&S::hMysql>)
        .AddMember("lReConnect", rt::SlotOf<&S::lReConnect>)
        .AddMember("Cargo", rt::SlotOf<&S::Cargo>)
        .AddMember("lError", rt::SlotOf<&S::lError>)
        .AddMember("nFlags", rt::SlotOf<&S::nFlags>)
        .AddMember("nInternalError", rt::SlotOf<&S::nInternalError>)
        .AddMember("nPort", rt::SlotOf<&S::nPort>)
        .AddMember("aQueries", rt::SlotOf<&S::aQueries>)
        .AddMember("nRetry", rt::SlotOf<&S::nRetry>)
        .AddMember("nSyncWait", rt::SlotOf<&S::nSyncWait>);
    // Messages in class order; those of the user and backup operations join in their places
    // as they are built.
    d.AddMethod("New", rt::MethodOf<&S::New>)
        .AddMethod("AddUser", rt::MethodOf<&S::AddUser>)
        .AddMethod("AddQuery", rt::MethodOf<&S::AddQuery>)
        .AddMethod("Backup", BackupMessage)
        .AddMethod("BeginTransaction", rt::MethodOf<&S::BeginTransaction>)
        .AddMethod("ChangeEngine", rt::MethodOf<&S::ChangeEngine>)
        .AddMethod("ChangeEngineAll", rt::MethodOf<&S::ChangeEngineAll>)
        .AddMethod("CheckError", rt::MethodOf<&S::CheckError>)
        .AddMethod("CloseQuery", rt::MethodOf<&S::CloseQuery>)
        .AddMethod("CloseAllQuery", rt::MethodOf<&S::CloseAllQuery>)
        .AddMethod("Compact", rt::MethodOf<&S::Compact>)
        .AddMethod("Connect", rt::MethodOf<&S::Connect>)
        .AddMethod("CommitTransaction", rt::MethodOf<&S::CommitTransaction>)
        .AddMethod("CreateIndex", rt::MethodOf<&S::CreateIndex>)
        .AddMethod("CreateInfo", rt::MethodOf<&S::CreateInfo>)
        .AddMethod("CreateTable", rt::MethodOf<&S::CreateTable>)
        .AddMethod("DBCreate", rt::MethodOf<&S::DBCreate>)
        .AddMethod("DBExist", rt::MethodOf<&S::DBExist>)
        .AddMethod("DeleteDB", rt::MethodOf<&S::DeleteDB>)
        .AddMethod("DeleteIndex", rt::MethodOf<&S::DeleteIndex>)
        .AddMethod("DeleteTables", rt::MethodOf<&S::DeleteTables>)
        .AddMethod("DropUser", rt::MethodOf<&S::DropUser>)
        .AddMethod("Embedded", rt::MethodOf<&S::Embedded>)
        .AddMethod("End", rt::MethodOf<&S::End>)
        .AddMethod("ErrorTxt", rt::MethodOf<&S::ErrorTxt>)
        .AddMethod("ErrorNo", rt::MethodOf<&S::ErrorNo>)
        .AddMethod("Execute", rt::MethodOf<&S::Execute>)
        .AddMethod("ExecuteScript", rt::MethodOf<&S::ExecuteScript>)
        .AddMethod("GetAutoIncrement", rt::MethodOf<&S::GetAutoIncrement>)
        .AddMethod("GetPrivileges", rt::MethodOf<&S::GetPrivileges>)
        .AddMethod("GetQueryId", rt::MethodOf<&S::GetQueryId>)
        .AddMethod("GetRowsFromTable", rt::MethodOf<&S::GetRowsFromTable>)
        .AddMethod("GetRowsFromQry", rt::MethodOf<&S::GetRowsFromQry>)
        .AddMethod("Insert", rt::MethodOf<&S::Insert>)
        .AddMethod("IsAutoIncrement", rt::MethodOf<&S::IsAutoIncrement>)
        .AddMethod("LastDownData", rt::MethodOf<&S::LastDownData>)
        .AddMethod("LastInsertID", rt::MethodOf<&S::LastInsertID>)
        .AddMethod("ListDBs", rt::MethodOf<&S::ListDBs>)
        .AddMethod("ListTables", rt::MethodOf<&S::ListTables>)
        .AddMethod("MultiQuery", rt::MethodOf<&S::MultiQuery>)
        .AddMethod("Node", rt::MethodOf<&S::Node>)
        .AddMethod("Ping", rt::MethodOf<&S::Ping>)
        .AddMethod("Query", rt::MethodOf<&S::Query>)
        .AddMethod("ReConnect", rt::MethodOf<&S::ReConnect>)
        .AddMethod("RenameUser", rt::MethodOf<&S::RenameUser>)
        .AddMethod("Restore", RestoreMessage)
        .AddMethod("RevokePrivileges", rt::MethodOf<&S::RevokePrivileges>)
        .AddMethod("RollBack", rt::MethodOf<&S::RollBack>)
        .AddMethod("SelectDB", rt::MethodOf<&S::SelectDB>)
        .AddMethod("SelectTable", rt::MethodOf<&S::SelectTable>)
        .AddMethod("SetNameServer", rt::MethodOf<&S::SetNameServer>)
        .AddMethod("SqlQuery",
                   [](rt::Object& self, rt::Args args) -> rt::Value {
                     // A caller through the runtime has no C++ location: name "" and line 0.
                     return static_cast<S&>(self).SqlQuery(rt::Arg(args, 0),
                                                           std::source_location());
                   })
        .AddMethod("TableExist", rt::MethodOf<&S::TableExist>)
        .AddMethod("TableStructure", rt::MethodOf<&S::TableStructure>)
        .AddMethod("Update", rt::MethodOf<&S::Update>);
    return d;
  }());
  return *def;
}

// ---- module functions -------------------------------------------------------------------------

rt::Value ReportError(const rt::Value& nError, bool internal, const rt::Value& cExtra,
                      std::string_view connection_text) {
  std::string extra = cExtra.IsString() ? cExtra.AsString() : std::string();
  rt::Ref<rt::Error> e = rt::ERRORNEW();
  e->subSystem = internal ? "TTALVERN" : "MYSQL";
  e->subCode = nError;
  e->severity = rt::ES_ERROR;
  const std::string text = internal ? std::string("Internal Error") : std::string(connection_text);
  e->description = text + " " + extra;
  return rt::LaunchError(e);
}

rt::Value TALVERN_DEFERROR(const rt::Value& oServer, const rt::Value& nError,
                           const rt::Value& lInternal, const rt::Value& cExtra) {
  const bool internal = lInternal.AsBool();
  std::string text;
  if (!internal) {
    TTalvernSrv* srv = AsServer(oServer);
    if (srv != nullptr) text = srv->ErrorTxt().AsString();
  }
  return ReportError(nError, internal, cExtra, text);
}

rt::Value _INSERTMYSQL(const rt::Value& oServer, const rt::Value& cTable,
                       const rt::Value& aColumns, const rt::Value& aValues) {
  rt::Value srv = oServer.IsNil() ? GETSERVERDEFAULT() : oServer;
  rt::Send(srv, "Insert", cTable, aColumns, aValues);
  return rt::Value();
}

rt::Value _UPDATEMYSQL(const rt::Value& oServer, const rt::Value& cTable,
                       const rt::Value& aColumns, const rt::Value& aValues,
                       const rt::Value& cWhere) {
  rt::Value srv = oServer.IsNil() ? GETSERVERDEFAULT() : oServer;
  rt::Send(srv, "Update", cTable, aColumns, aValues, cWhere);
  return rt::Value();
}

void RegisterServerFunctions() {
  static const rt::FunctionTable table({
      {"TTALVERNSRV", [](rt::Args) { return rt::Value(TTalvernSrv::Create()); }},
      {"SETSERVERDEFAULT", rt::Adapt<&SETSERVERDEFAULT>},
      {"GETSERVERDEFAULT", rt::Adapt<&GETSERVERDEFAULT>},
      {"GETSERVERFROMNAME", rt::Adapt<&GETSERVERFROMNAME>},
      {"_SELECTHOST", rt::Adapt<&_SELECTHOST>},
      {"_CLOSEHOSTS", rt::Adapt<&_CLOSEHOSTS>},
      {"TALVERN_DEFERROR", rt::Adapt<&TALVERN_DEFERROR>},
      {"_INSERTMYSQL", rt::Adapt<&_INSERTMYSQL>},
      {"_UPDATEMYSQL", rt::Adapt<&_UPDATEMYSQL>},
      {"_SELECTTABLE", rt::Adapt<&_SELECTTABLE>},
      {"_EXECUTESCRIPT", rt::Adapt<&_EXECUTESCRIPT>},
      {"_BEGINTRANSACTION", rt::Adapt<&_BEGINTRANSACTION>},
      {"_COMMITTRANSACTION", rt::Adapt<&_COMMITTRANSACTION>},
      {"_ROLLBACK", rt::Adapt<&_ROLLBACK>},
      {"_BACKUPMYSQL", BackupFunction},
      {"_RESTOREMYSQL", RestoreFunction},
  });
  RegisterConversionFunctions();
}

}  // namespace talvern
