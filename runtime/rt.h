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
