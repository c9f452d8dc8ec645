// talvern::Error and the C++ layer's report of a failure (internal/report.h).
#include "source/cxx/error.h"

#include "source/bridge/connection.h"
#include "source/cxx/internal/report.h"

namespace talvern {

namespace {

// A null error object gives an empty text, so an Error made without one still has a valid what()
// and description().
std::string DescriptionOf(const rt::Ref<rt::Error>& e) {
  return e ? e->description.AsString() : std::string();
}

}  // namespace

// The base class is initialized before error_, so the description is read while `e` still holds
// the object; the move comes after.
Error::Error(rt::Ref<rt::Error> e) : std::runtime_error(DescriptionOf(e)), error_(std::move(e)) {}

std::string Error::subsystem() const { return error_ ? error_->subSystem.AsString() : ""; }
int Error::code() const { return error_ ? static_cast<int>(error_->subCode.AsInt()) : 0; }
std::string Error::description() const { return DescriptionOf(error_); }

namespace internal {

void ReportAndThrow(TTalvernSrv& server, int code, std::string_view extra) {
  const rt::Value cExtra = extra.empty() ? rt::Value() : rt::Value(std::string(extra));
  // Read before the road runs: a reconnect replaces the connection and its error.
  const bool own = code != 0;
  const rt::Value number = own ? rt::Value(code) : MYSQLGETERRNO(server.hMysql);
  const std::string text = own ? std::string("Internal Error") : MYSQLERROR(server.hMysql).AsString();
  try {
    if (own)
      server.RaiseInternal(code, cExtra);
    else
      server.CheckError();
  } catch (const rt::Failure& f) {
    // Only rt::Failure is turned into talvern::Error here; an exception of another type passes
    // through unchanged.
    throw Error(f.error());
  }
  rt::Ref<rt::Error> e = rt::ERRORNEW();
  e->subSystem = own ? "TTALVERN" : "MYSQL";
  e->subCode = number;
  e->severity = rt::ES_ERROR;
  // With a library code and the extra text "no column x", the description becomes "Internal Error
  // no column x"; without extra text it has no trailing space.
  e->description = extra.empty() ? text : text + " " + std::string(extra);
  throw Error(std::move(e));
}

}  // namespace internal
}  // namespace talvern
