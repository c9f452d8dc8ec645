// TALVERN_DCHECK: invariant checks of debug builds and of the sanitizer build (which defines
// TALVERN_CHECKS), at places where a broken invariant would otherwise corrupt memory silently
// (Value's share and type bits, the hash's index and layout stamps). Release builds compile them
// out. A failed check prints the condition and why it must hold, and aborts.
#pragma once

#include "visibility.h"

TALVERN_PUBLIC_BEGIN

// Out of the internal namespace: inline code of the public headers calls it from the
// application's own translation units, so a shared build exports it.
namespace rt {
[[noreturn]] void CheckFailed(const char* condition, const char* why, const char* file,
                              int line) noexcept;
}  // namespace rt

#if defined(TALVERN_CHECKS) || !defined(NDEBUG)
#define TALVERN_CHECKS_ON 1
#define TALVERN_DCHECK(condition, why) \
  ((condition) ? void(0) : ::rt::CheckFailed(#condition, why, __FILE__, __LINE__))
#else
#define TALVERN_CHECKS_ON 0
// Unevaluated, but seen: a local computed only for a check is not an unused variable.
#define TALVERN_DCHECK(condition, why) ((void)sizeof(!(condition)))
#endif

TALVERN_PUBLIC_END
