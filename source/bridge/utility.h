// Small native functions: the bitwise AND of column flags, and whole-file reading.
#pragma once

#include "runtime/core/value.h"

namespace talvern {

// Both arguments read as signed 32-bit integers (0 when not numbers); their bitwise AND.
rt::Value MYAND(const rt::Value& n1 = rt::Value(), const rt::Value& n2 = rt::Value());
// The whole content of the file, bytes unchanged, read with one read (a short read gives what
// was read). "" for a name that is not a string or is empty, a file that cannot be opened or
// read, or an empty file.
rt::Value T_READFILE(const rt::Value& cFileName = rt::Value());

}  // namespace talvern
