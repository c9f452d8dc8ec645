// The library's registration in the runtime's function registry.
#include "source/talvern.h"

#include "runtime/rtl/rtl.h"
#include "source/bridge/register.h"
#include "source/common/settings.h"

#ifdef TALVERN_WITH_OFFICE
#include "runtime/office/automation.h"
#endif

namespace talvern {

// Fills the runtime's function registry, the runtime's own functions first and then the library's
// four groups, with the office functions only under TALVERN_WITH_OFFICE; a separate call resets
// the module settings.
void RegisterLibraryFunctions() {
  rt::RegisterRuntimeFunctions();
  RegisterBridgeFunctions();
  RegisterServerFunctions();
  RegisterQueryFunctions();
  RegisterExportFunctions();
#ifdef TALVERN_WITH_OFFICE
  rt::RegisterOfficeFunctions();
#endif
}

void ResetLibraryState() { ResetModuleSettings(); }

}  // namespace talvern
