// Small native functions: the bitwise AND of column flags, and whole-file reading.
#pragma once

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Both arguments read as signed 32-bit integers (0 when not numbers); their bitwise AND.
rt::Value MYAND(const rt::Value& n1 = rt::Value(), const rt::Value& n2 = rt::Value());
// The whole content of the file, bytes unchanged, read until its end (the system returns at
// most about 2 GiB per read) into the buffer that becomes the result. "" for a name that is
// not a string, is empty or holds a NUL byte, a file that cannot be opened or read, an empty
// file (by its size: a file the system reports as empty, such as one of /proc, gives ""), and
// a file too big for memory.
rt::Value T_READFILE(const rt::Value& cFileName = rt::Value());

}  // namespace talvern

TALVERN_PUBLIC_END
