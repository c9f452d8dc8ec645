/// \file
/// The runtime layer: rt::Value, arrays, hashes, blocks, objects, errors and the runtime
/// functions (rt::STR, rt::TRANSFORM, ...).
#pragma once

// Installed, this resolves beside this file (include/talvern/runtime/); in the build tree,
// through the source root on the library's include path.
#include "runtime/rt.h"
