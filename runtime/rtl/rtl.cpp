// RegisterRuntimeFunctions: one call per module. The runtime library is static, so the modules
// register from here rather than from static initialisers the linker could drop.
#include "runtime/rtl/rtl.h"

#include "runtime/dbf/workareas.h"
#include "runtime/rtl/arrays.h"
#include "runtime/rtl/core_functions.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/files.h"
#include "runtime/rtl/numbers.h"
#include "runtime/rtl/set.h"
#include "runtime/rtl/strings.h"
#include "runtime/rtl/transform.h"

namespace rt {

void RegisterRuntimeFunctions() {
  static const bool done = [] {
    RegisterCoreFunctions();
    RegisterDateFunctions();
    RegisterFileFunctions();
    RegisterNumberFunctions();
    RegisterSetFunctions();
    RegisterStringFunctions();
    RegisterTransformFunctions();
    RegisterArrayFunctions();
    RegisterDbfFunctions();
    return true;
  }();
  (void)done;
}

}  // namespace rt
