// The compiler-specific pieces the runtime relies on, in one place, so that a port to another
// compiler touches this file only: 128-bit integers, overflow-checked arithmetic, the register
// barrier of Value's word copies, and the branch hints of cold paths. GCC and Clang provide all
// of them.
#pragma once

#if !defined(__GNUC__) && !defined(__clang__)
#error "runtime/core/compiler.h: port the pieces below to this compiler"
#endif

#include <cstdint>
#include "visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Exact decimals hold a 38-digit mantissa.
using Int128 = __int128;
using UInt128 = unsigned __int128;

// a + b, a - b, a * b into *r; true when the exact result does not fit T (*r then holds the
// wrapped value).
template <class T>
[[nodiscard]] inline bool AddOverflow(T a, T b, T* r) noexcept {
  return __builtin_add_overflow(a, b, r);
}
template <class T>
[[nodiscard]] inline bool SubOverflow(T a, T b, T* r) noexcept {
  return __builtin_sub_overflow(a, b, r);
}
template <class T>
[[nodiscard]] inline bool MulOverflow(T a, T b, T* r) noexcept {
  return __builtin_mul_overflow(a, b, r);
}

// Keeps the compiler from merging three word-sized values into one vector move: Value's hot
// copies store whole words, which later whole-word loads can forward (see Value::CopyWords).
inline void RegisterBarrier(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c) noexcept {
  asm("" : "+r"(a), "+r"(b), "+r"(c));
}

// How many times larger than usual the sanitizers make stack frames: stack budgets (the macro
// evaluator's) are scaled by it, so that what fits a plain build fits a sanitized one.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kStackFrameScale = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int kStackFrameScale = 3;
#else
inline constexpr int kStackFrameScale = 1;
#endif
#else
inline constexpr int kStackFrameScale = 1;
#endif

}  // namespace rt

TALVERN_PUBLIC_END
