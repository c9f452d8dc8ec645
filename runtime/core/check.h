// TALVERN_DCHECK: invariant checks of debug builds and of the sanitizer build (which defines
// TALVERN_CHECKS), at places where a broken invariant would otherwise corrupt memory silently
// (Value's share and type bits, the hash's index and layout stamps). Release builds compile them
// out. A failed check prints the condition and why it must hold, and aborts.
#pragma once

namespace rt::internal {
[[noreturn]] void CheckFailed(const char* condition, const char* why, const char* file,
                              int line) noexcept;
}  // namespace rt::internal

#if defined(TALVERN_CHECKS) || !defined(NDEBUG)
#define TALVERN_CHECKS_ON 1
#define TALVERN_DCHECK(condition, why) \
  ((condition) ? void(0) : ::rt::internal::CheckFailed(#condition, why, __FILE__, __LINE__))
#else
#define TALVERN_CHECKS_ON 0
// Unevaluated, but seen: a local computed only for a check is not an unused variable.
#define TALVERN_DCHECK(condition, why) ((void)sizeof(!(condition)))
#endif
