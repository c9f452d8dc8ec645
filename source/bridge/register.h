// Registers the bridge's native functions in the runtime's function registry under their names.
#pragma once

namespace talvern {

// Idempotent; cheap after the first call.
void RegisterBridgeFunctions();

}  // namespace talvern
