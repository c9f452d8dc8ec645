// talvern::Query: opening a query on a Connection's server, and ending it by scope.
#include "source/cxx/query.h"

#include "source/cxx/error.h"
#include "source/cxx/internal/report.h"

namespace talvern {

Query::Query(const Connection& connection, std::string_view select) {
  TTalvernSrv& server = *connection.server();
  rt::Ref<TTalvernQry> query;
  try {
    query = server.Query(std::string(select));
  } catch (const rt::Failure& f) {
    throw Error(f.error());
  }
  query_ = std::move(query);
  // A load whose report returned leaves the query without a result: nothing to walk.
  if (query_->hResult.AsInt() == 0) {
    End();
    internal::ReportAndThrow(server, 0);
  }
}

Query& Query::operator=(Query&& other) noexcept {
  if (this != &other) {
    End();
    query_ = std::move(other.query_);
  }
  return *this;
}

Query::~Query() { End(); }

void Query::End() noexcept {
  rt::Ref<TTalvernQry> query = std::move(query_);
  if (!query) return;
  try {
    query->End();
  } catch (...) {
    // End frees the result and leaves the registry; a report from inside it (an application's
    // block that throws) cannot leave a destructor.
  }
}

}  // namespace talvern
