// The runtime's SET values that the value layer and the runtime functions read.
#pragma once

#include <string>
#include "visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

struct Settings {
  bool exact = false;               // _SET_EXACT (1)
  bool fixed = false;               // _SET_FIXED (2)
  int decimals = 2;                 // _SET_DECIMALS (3)
  std::string date_format = "mm/dd/yy";  // _SET_DATEFORMAT (4)
  int epoch = 1900;                 // _SET_EPOCH (5)
  bool century = false;             // __SETCENTURY: 4-digit years in date_format
};

// The calling thread's settings: each thread starts with the initial ones, and a SET in one
// thread never changes another's.
Settings& CurrentSettings() noexcept;
// Back to the initial settings (tests start every case from them).
void ResetSettings();

}  // namespace rt

TALVERN_PUBLIC_END
