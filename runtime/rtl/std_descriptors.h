// The process's descriptors 0, 1 and 2, kept from being reused by the files the library opens.
#pragma once

#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Opens on /dev/null each of the descriptors 0, 1 and 2 that is closed. A program started with
// one closed (`prog >&-`, some services and cron jobs) would otherwise get its first file opened
// on it, and everything printed to stdout or stderr would go into that file: a table's index,
// an export, a socket. The library calls it before it opens files or connects, and programs
// call it first thing. Cheap (three fcntl calls); safe from any thread; never fails loudly: a
// descriptor that cannot be opened is left as it is.
void OpenClosedStandardDescriptors() noexcept;

}  // namespace rt

TALVERN_PUBLIC_END
