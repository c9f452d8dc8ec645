// Registers the bridge's native functions in the runtime's function registry under their names.
#pragma once

#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Idempotent; cheap after the first call.
void RegisterBridgeFunctions();

}  // namespace talvern

TALVERN_PUBLIC_END
