// ServerLink: how the query and export classes reach their server object, which is the server
// module's to answer: typed calls on a TTalvernSrv, messages by name on any other object (an
// application's own server class), as ExportQuery does for a query. A class that includes this
// header depends on the server module, and says so; nothing in common/ does.
#pragma once

#include <source_location>

#include "runtime/core/value.h"

namespace talvern {

class TTalvernSrv;

namespace internal {

class ServerLink {
 public:
  // REQUIRES: `server` outlives the link (the caller holds it for the call).
  explicit ServerLink(const rt::Value& server) noexcept;

  bool SqlQuery(const rt::Value& statement,
                std::source_location caller = std::source_location::current());
  rt::Value Connection();  // hMysql
  void CheckError(const rt::Value& nError = {}, const rt::Value& cExtra = {});
  // Internal error `code` on the server's error road, with cExtra after its description.
  void RaiseInternal(int code, const rt::Value& cExtra = {});
  rt::Value GetQueryId();
  void AddQuery(const rt::Value& query);
  void CloseQuery(const rt::Value& id);
  rt::Value GetRowsFromQry(const rt::Value& query);
  rt::Value CreateInfo(const rt::Value& table);

  // GETSERVERDEFAULT and GETSERVERFROMNAME: NIL when there is none.
  static rt::Value Default();
  static rt::Value Named(const rt::Value& name);

 private:
  const rt::Value& server_;
  TTalvernSrv* typed_;
};

// Internal error `code` through `server` when it is a server object, otherwise on the error
// road without a server (as a query made without one reports).
void RaiseInternal(const rt::Value& server, int code, const rt::Value& cExtra = {});

}  // namespace internal
}  // namespace talvern
