// The library's registration in the runtime's function registry.
#include "source/talvern.h"

#include "runtime/office/automation.h"
#include "runtime/rtl/rtl.h"
#include "source/bridge/register.h"
#include "source/common/settings.h"

namespace talvern {

void RegisterLibraryFunctions() {
  rt::RegisterRuntimeFunctions();
  RegisterBridgeFunctions();
  RegisterServerFunctions();
  RegisterQueryFunctions();
  RegisterExportFunctions();
  rt::RegisterOfficeFunctions();
}

void ResetLibraryState() { ResetModuleSettings(); }

}  // namespace talvern
