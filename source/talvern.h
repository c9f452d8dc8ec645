// Talvern: xBase-style access to MySQL-protocol databases. Umbrella header of the library.
#pragma once

#include "../runtime/rt.h"
#include "common/conversion.h"
#include "common/errors.h"
#include "common/settings.h"
#include "cxx/connection.h"
#include "cxx/error.h"
#include "cxx/params.h"
#include "cxx/query.h"
#include "cxx/rows.h"
#include "export/ttalvernexport.h"
#include "query/ttalvernqry.h"
#include "query/ttalvernrow.h"
#include "server/script_split.h"
#include "server/ttalvernsrv.h"
#include "../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Registers the library's native functions, module functions and class functions in the
// runtime's function registry (with the runtime's own), so macro texts can call them.
// Idempotent.
void RegisterLibraryFunctions();

// Back to the library's initial module state that tests rely on (the three module settings).
void ResetLibraryState();

}  // namespace talvern

TALVERN_PUBLIC_END
