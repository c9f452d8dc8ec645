// Test-only hooks of T_READFILE's reads: a read may return fewer bytes than asked (the system
// caps one read at about 2 GiB) or fail, and these make the small files of a test do so.
#pragma once

#include <cstddef>
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// From now on each read of T_READFILE returns at most `bytes_per_read` bytes (0: no limit), and
// its read number `failing_read` (1-based; 0: none) fails with `error` (an errno value).
void TEST_LimitFileReads(std::size_t bytes_per_read, int failing_read = 0, int error = 0) noexcept;

}  // namespace talvern

TALVERN_PUBLIC_END
