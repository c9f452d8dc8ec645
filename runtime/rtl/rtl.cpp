// RegisterRuntimeFunctions: one call per module. The runtime library is static, so the modules
// register from here rather than from static initialisers the linker could drop.
#include "runtime/rtl/rtl.h"

#include "runtime/rtl/core_functions.h"

namespace rt {

void RegisterRuntimeFunctions() {
  static const bool done = [] {
    RegisterCoreFunctions();
    return true;
  }();
  (void)done;
}

}  // namespace rt
