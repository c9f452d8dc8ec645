// Heap accounting for the benchmarks: the program's own allocation functions count every
// allocation of the process (the client library's and the file libraries' too), so a run's
// peak growth can be read. Include it in exactly one translation unit of a benchmark.
#pragma once

#include <malloc.h>  // malloc_usable_size
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace bench {

inline std::atomic<long long> heap_now{0};
inline std::atomic<long long> heap_peak{0};

inline void Grow(void* p) noexcept {
  if (p == nullptr) return;
  const auto size = static_cast<long long>(malloc_usable_size(p));
  const long long now = heap_now.fetch_add(size, std::memory_order_relaxed) + size;
  long long peak = heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

inline void Shrink(void* p) noexcept {
  if (p != nullptr)
    heap_now.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace bench

extern "C" {
void* malloc(size_t size) noexcept {
  void* p = __libc_malloc(size);
  bench::Grow(p);
  return p;
}
void* calloc(size_t count, size_t size) noexcept {
  void* p = __libc_calloc(count, size);
  bench::Grow(p);
  return p;
}
void* realloc(void* old, size_t size) noexcept {
  bench::Shrink(old);
  void* p = __libc_realloc(old, size);
  // A failed realloc leaves the old block in place.
  bench::Grow(p != nullptr || size == 0 ? p : old);
  return p;
}
void free(void* p) noexcept {
  bench::Shrink(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) noexcept {
  void* p = __libc_memalign(alignment, size);
  bench::Grow(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t size) noexcept { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  void* p = memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(size_t size) noexcept {
  return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}
void* pvalloc(size_t size) noexcept {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return memalign(page, (size + page - 1) / page * page);
}
}
