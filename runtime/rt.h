// The runtime layer's umbrella header: values, objects, errors and the runtime functions.
#pragma once

#include "runtime/core/array.h"
#include "runtime/core/counted.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/value.h"
#include "runtime/rtl/core_functions.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/files.h"
#include "runtime/rtl/macro.h"
#include "runtime/rtl/rtl.h"
#include "runtime/rtl/set.h"
