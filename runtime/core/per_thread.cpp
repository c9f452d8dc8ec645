// The test of the process's first thread behind rt::PerThread.
#include "runtime/core/per_thread.h"

#include <unistd.h>  // gettid, getpid

namespace rt {

// The first thread's id is the process's (also in a forked child, whose one thread is its
// first).
bool IsFirstThread() noexcept { return ::gettid() == ::getpid(); }

}  // namespace rt
