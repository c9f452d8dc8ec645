// rt::NoDestructor<T>: a function-local static that is built on first use and never destroyed,
// for tables and process-wide state that destructors of other statics may still reach at exit.
#pragma once

#include <new>
#include <type_traits>
#include <utility>
#include "visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Usage: static rt::NoDestructor<ClassDef> def(...); def->AddMember(...); return *def;
// The object lives in the wrapper's own storage; its destructor never runs, so it must own
// nothing that has to be released at exit (memory is fine).
template <class T>
class NoDestructor {
 public:
  template <class... A>
  explicit NoDestructor(A&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<A>(args)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  ~NoDestructor() = default;

  T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }
  const T* get() const noexcept { return std::launder(reinterpret_cast<const T*>(storage_)); }
  T& operator*() noexcept { return *get(); }
  const T& operator*() const noexcept { return *get(); }
  T* operator->() noexcept { return get(); }
  const T* operator->() const noexcept { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace rt

TALVERN_PUBLIC_END
