// The C++ layer's end of the error road: a failure is reported on its server's road, and what
// comes out of it is thrown as talvern::Error.
#pragma once

#include <string_view>

#include "source/server/ttalvernsrv.h"

namespace talvern::internal {

// Reports the connection's last error (code 0) or the library's `code` with `extra` through
// `server`'s CheckError, and throws talvern::Error with the error object the road built; when
// the road returns (a bOnError block, or an error block that does not throw), throws one
// built alike all the same.
[[noreturn]] void ReportAndThrow(TTalvernSrv& server, int code, std::string_view extra = {});

}  // namespace talvern::internal
