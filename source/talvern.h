// Talvern: xBase-style access to MySQL-protocol databases. Umbrella header of the library.
#pragma once

#include "runtime/rt.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/common/settings.h"
#include "source/export/ttalvernexport.h"
#include "source/query/ttalvernqry.h"
#include "source/query/ttalvernrow.h"
#include "source/server/script_split.h"
#include "source/server/ttalvernsrv.h"

namespace talvern {

// Registers the library's native functions, module functions and class functions in the
// runtime's function registry (with the runtime's own), so macro texts can call them.
// Idempotent.
void RegisterLibraryFunctions();

// Back to the library's initial module state that tests rely on (the three module settings).
void ResetLibraryState();

}  // namespace talvern
