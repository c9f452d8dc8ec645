// The runtime layer's umbrella header: values, objects, errors and the runtime functions.
#pragma once

#include "core/array.h"
#include "core/counted.h"
#include "core/error.h"
#include "core/hash.h"
#include "core/object.h"
#include "core/registry.h"
#include "core/settings.h"
#include "core/value.h"
#include "dbf/workareas.h"
#include "rtl/arrays.h"
#include "rtl/core_functions.h"
#include "rtl/dates.h"
#include "rtl/files.h"
#include "rtl/hashes.h"
#include "rtl/macro.h"
#include "rtl/numbers.h"
#include "rtl/rtl.h"
#include "rtl/set.h"
#include "rtl/strings.h"
#include "rtl/text_buffer.h"
#include "rtl/transform.h"
#include "core/visibility.h"

// The macros have to be defined by the includes above, so the pair stays below them. It encloses
// only what stands between its two lines; the included headers are outside it.
TALVERN_PUBLIC_BEGIN

TALVERN_PUBLIC_END
