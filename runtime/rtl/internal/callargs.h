// The arguments of a C++ call to a runtime function, as a runtime call would have passed them.
#pragma once

#include <cstddef>

#include "runtime/core/value.h"

namespace rt {

// C++ callers leave optional arguments out by letting them default to NIL, so trailing NILs
// count as not given: rt::STR(n) reports args {n} in an error, as STR(n) would.
template <std::size_t N>
class CallArgs {
 public:
  template <class... V>
  explicit CallArgs(const V&... v) : list_{v...} {
    while (count_ > 0 && list_[count_ - 1].IsNil()) --count_;
  }
  Args args() const noexcept { return Args(list_, count_); }

 private:
  Value list_[N];
  std::size_t count_ = N;
};

template <class... V>
CallArgs(const V&...) -> CallArgs<sizeof...(V)>;

}  // namespace rt
