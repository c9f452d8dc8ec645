// EndOnExit: ends a query the server opened for its own work on every path.
#pragma once

#include "source/query/ttalvernqry.h"

namespace talvern::internal {

// Ends the query when the scope closes: an error report that throws (from the load as well)
// must not leave the query in the server's registry. The query outlives this guard.
class EndOnExit {
 public:
  explicit EndOnExit(TTalvernQry& query) noexcept : query_(query) {}
  EndOnExit(const EndOnExit&) = delete;
  EndOnExit& operator=(const EndOnExit&) = delete;
  ~EndOnExit() {
    try {
      query_.End();
    } catch (...) {
      // End frees the result and leaves the registry; it reports nothing that could throw.
    }
  }

 private:
  TTalvernQry& query_;
};

}  // namespace talvern::internal
