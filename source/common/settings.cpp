// The module settings: per thread, as the runtime's SET values are.
#include "source/common/settings.h"

namespace talvern {

namespace {

struct ModuleSettings {
  bool case_sensitive = false;
  bool pad_right = true;
  bool logical_value = true;
};

ModuleSettings& Settings() noexcept {
  thread_local ModuleSettings settings;
  return settings;
}

// The setting functions change their setting only for exactly one logical argument.
rt::Value ReadOrSet(bool& setting, rt::Args args) {
  bool previous = setting;
  if (args.size() == 1 && args[0].IsLogical()) setting = args[0].AsBool();
  return previous;
}

}  // namespace

rt::Value T_SETCASESENSITIVE(rt::Args args) { return ReadOrSet(Settings().case_sensitive, args); }
rt::Value T_SETPADRIGHT(rt::Args args) { return ReadOrSet(Settings().pad_right, args); }
rt::Value T_LOGICALVALUE(rt::Args args) { return ReadOrSet(Settings().logical_value, args); }
bool CaseSensitive() noexcept { return Settings().case_sensitive; }
bool PadRight() noexcept { return Settings().pad_right; }
bool LogicalValue() noexcept { return Settings().logical_value; }
void ResetModuleSettings() noexcept { Settings() = ModuleSettings(); }

}  // namespace talvern
