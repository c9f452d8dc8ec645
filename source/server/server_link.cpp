// ServerLink's calls: one typed-or-by-name choice for every class that talks to its server.
#include "source/server/internal/server_link.h"

#include "runtime/core/object.h"
#include "source/server/ttalvernsrv.h"

namespace talvern::internal {

// The cast is settled once here: typed_ is null for an object of another class and for a value
// holding no object, and each member call below then sends its message by name.
ServerLink::ServerLink(const rt::Value& server) noexcept
    : server_(server), typed_(AsServer(server)) {}

// By name only the statement travels: the caller's location is dropped.
bool ServerLink::SqlQuery(const rt::Value& statement, std::source_location caller) {
  if (typed_) return typed_->SqlQuery(statement, caller);
  return rt::Send(server_, "SqlQuery", statement).AsBool();
}

rt::Value ServerLink::Connection() { return typed_ ? typed_->hMysql : rt::Send(server_, "hMysql"); }

// A NIL cExtra is left out of the message, so the receiver gets one argument, not two.
void ServerLink::CheckError(const rt::Value& nError, const rt::Value& cExtra) {
  if (typed_)
    typed_->CheckError(nError, cExtra);
  else if (cExtra.IsNil())
    rt::Send(server_, "CheckError", nError);
  else
    rt::Send(server_, "CheckError", nError, cExtra);
}

void ServerLink::RaiseInternal(int code, const rt::Value& cExtra) {
  if (typed_) {
    typed_->RaiseInternal(code, cExtra);
    return;
  }
  // The code must be stored before CheckError is sent: with no error number passed, nInternalError
  // is what carries it.
  rt::Send(server_, "_nInternalError", code);
  if (cExtra.IsNil())
    rt::Send(server_, "CheckError");
  else
    rt::Send(server_, "CheckError", rt::Value(), cExtra);
}

rt::Value ServerLink::GetQueryId() {
  return typed_ ? typed_->GetQueryId() : rt::Send(server_, "GetQueryId");
}

// A TTalvernSrv that has ended does not take the query into its list.
void ServerLink::AddQuery(const rt::Value& query) {
  if (typed_)
    typed_->AddQuery(query);
  else
    rt::Send(server_, "AddQuery", query);
}

void ServerLink::CloseQuery(const rt::Value& id) {
  if (typed_)
    typed_->CloseQuery(id);
  else
    rt::Send(server_, "CloseQuery", id);
}

rt::Value ServerLink::GetRowsFromQry(const rt::Value& query) {
  return typed_ ? typed_->GetRowsFromQry(query) : rt::Send(server_, "GetRowsFromQry", query);
}

rt::Value ServerLink::CreateInfo(const rt::Value& table) {
  return typed_ ? typed_->CreateInfo(table) : rt::Send(server_, "CreateInfo", table);
}

// Both lookups read the calling thread's registry, so another thread's servers are not found.
rt::Value ServerLink::Default() { return GETSERVERDEFAULT(); }
rt::Value ServerLink::Named(const rt::Value& name) { return GETSERVERFROMNAME(name); }

void RaiseInternal(const rt::Value& server, int code, const rt::Value& cExtra) {
  // Any object takes this branch, whatever its class; NIL goes to TALVERN_DEFERROR, flagged
  // internal.
  if (server.IsObject())
    ServerLink(server).RaiseInternal(code, cExtra);
  else
    TALVERN_DEFERROR(rt::Value(), code, true, cExtra);
}

}  // namespace talvern::internal
