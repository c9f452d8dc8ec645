// rt::PerThread<T>: state that each thread has a copy of (the error block, SET, the host list),
// built on the thread's first use and destroyed when the thread ends, except in the process's
// first thread, where it lives on like a NoDestructor for the destructors of statics that run at
// exit.
#pragma once

#include <new>
#include <type_traits>

#include "visibility.h"

// Exported: the library's other shared objects (the bridge's thread attachment) ask it too.
TALVERN_PUBLIC_BEGIN

namespace rt {

// Whether the calling thread is the process's first (the one that ran main).
bool IsFirstThread() noexcept;

// Usage: T& State() { thread_local rt::PerThread<T> state; return *state; }
// The object lives in the wrapper's own storage, so the first use allocates only what T's
// default constructor does. A thread that asks again after its copy was destroyed (from the
// destructor of another thread-local object) gets a fresh one, which it then keeps.
template <class T>
class PerThread {
 public:
  PerThread() noexcept = default;
  PerThread(const PerThread&) = delete;
  PerThread& operator=(const PerThread&) = delete;
  ~PerThread() {
    if (!built_ || IsFirstThread()) return;
    built_ = false;
    get()->~T();
  }

  T& operator*() noexcept(std::is_nothrow_default_constructible_v<T>) {
    if (!built_) [[unlikely]] {
      ::new (static_cast<void*>(storage_)) T();
      built_ = true;
    }
    return *get();
  }
  T* operator->() noexcept(std::is_nothrow_default_constructible_v<T>) { return &**this; }

 private:
  T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }

  alignas(T) unsigned char storage_[sizeof(T)];
  bool built_ = false;
};

}  // namespace rt

TALVERN_PUBLIC_END
