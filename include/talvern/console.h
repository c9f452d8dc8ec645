/// \file
/// The console layer (Talvern::console, talvern-console.pc): the screen, colours, keys, ALERT and
/// the browse classes TBrowse and TBColumn.
#pragma once

// Installed, these resolve beside this file (include/talvern/runtime/); in the build tree,
// through the source root on the library's include path.
#include "runtime/console/alert.h"
#include "runtime/console/color.h"
#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/console/runmain.h"
#include "runtime/console/screen.h"
#include "runtime/console/tbcolumn.h"
#include "runtime/console/tbrowse.h"
#include "runtime/rt.h"
