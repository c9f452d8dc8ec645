/// \file
/// Talvern: access to MariaDB, remote or embedded, from C++. The library's umbrella header: the
/// C++ layer (talvern::Connection, typed rows, bound parameters) and the xBase-style classes
/// (TTalvernSrv, TTalvernQry, the exports) with the runtime layer under them.
#pragma once

// Installed, this resolves beside this file (include/talvern/source/); in the build tree, through
// the source root on the library's include path.
#include "source/talvern.h"
