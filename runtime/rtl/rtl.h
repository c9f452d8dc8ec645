// The runtime function library as one unit: RegisterRuntimeFunctions() puts every module's
// functions (core, strings, numbers, dates, ...) into the registry under their runtime names.
#pragma once

#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Registers all runtime functions. Idempotent: later calls do nothing. Call it once before
// calling functions by name (rt::CallFunction, macro texts); direct C++ calls need nothing.
void RegisterRuntimeFunctions();

}  // namespace rt

TALVERN_PUBLIC_END
