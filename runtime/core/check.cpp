// The report of a failed invariant check (check.h).
#include "runtime/core/check.h"

#include <cstdio>
#include <cstdlib>

namespace rt {

void CheckFailed(const char* condition, const char* why, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", file, line, condition, why);
  std::abort();
}

}  // namespace rt
