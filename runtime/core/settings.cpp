// The SET values of each thread.
#include "runtime/core/settings.h"

#include "runtime/core/per_thread.h"

namespace rt {

Settings& CurrentSettings() noexcept {
  thread_local PerThread<Settings> settings;
  return *settings;
}

void ResetSettings() { CurrentSettings() = Settings(); }

}  // namespace rt
