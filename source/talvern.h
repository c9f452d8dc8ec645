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
