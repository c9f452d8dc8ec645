// Talvern: xBase-style access to MySQL-protocol databases. Umbrella header of the library.
//
// Threads: any number of threads may each create and use their own server objects (each its
// own connection, to a remote server or to the process's one embedded server), queries, row
// objects, exports and runtime values at the same time. Nothing is shared between threads
// unless the application locks around every use of it, copies and their destruction included:
// a text, array, hash, object or block shares its storage with its copies through an unlocked
// count; only NIL, numbers, dates and logicals hold no storage and may be copied anywhere. To
// give another thread a text, give it the C++ text (AsString()) or a value made anew from it.
// Each thread has its own error block, SET and module settings, host list and default server,
// macro variables and cache, DBF work areas and clipboard store; the handle table, the client
// library's and embedded server's start and the class tables are shared and safe to use at
// once. Register functions (RegisterLibraryFunctions) before starting threads. The console
// layer is for one thread. End a thread's servers before the thread ends.
#pragma once

#include "runtime/rt.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/common/settings.h"
#include "source/export/ttalvernexport.h"
#include "source/query/ttalvernqry.h"
#include "source/query/ttalvernrow.h"
#include "source/server/ttalvernsrv.h"

namespace talvern {

// Registers the library's native functions, module functions and class functions in the
// runtime's function registry (with the runtime's own), so macro texts can call them.
// Idempotent.
void RegisterLibraryFunctions();

// Back to the library's initial module state that tests rely on (the three module settings).
void ResetLibraryState();

}  // namespace talvern
