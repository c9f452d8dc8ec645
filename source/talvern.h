// Talvern: xBase-style access to MySQL-protocol databases. Umbrella header of the library.
#pragma once

#include "runtime/rt.h"
