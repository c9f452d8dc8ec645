// Checks of an embedded start that are made before the server is started, because the server
// itself would end the process, crash, or wait half a minute before it says what is wrong.
#pragma once

#include <string>

#include "source/bridge/internal/library.h"

namespace talvern::internal {

// The first option (after entry 0, the program's name) that makes the server print and end the
// process instead of starting (--help and -?, which crash libmariadbd, --version and -V,
// --print-defaults, --bootstrap), with the reason; "" when there is none. Option names are
// matched as the server's parser does: dashes and underscores alike, a "loose-" prefix, and a
// unique prefix of the name.
[[nodiscard]] std::string RefusedStartOption(const ArgVector& options);

// When another process holds the lock of the Aria control file of the data directory the
// options name (--datadir, or --aria-log-dir-path), the server's reason ("Can't lock aria
// control file ..."), which the server would give only after retrying for 30 seconds; "" when
// the file is free, missing, or the options name no folder.
[[nodiscard]] std::string DataDirectoryInUse(const ArgVector& options);

}  // namespace talvern::internal
