// The process's SET values.
#include "runtime/core/settings.h"

namespace rt {

Settings& CurrentSettings() noexcept {
  static Settings settings;
  return settings;
}

void ResetSettings() { CurrentSettings() = Settings(); }

}  // namespace rt
