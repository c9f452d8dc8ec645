// The host registry: the calling thread's named servers and its default server.
#pragma once

#include <vector>

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Appends {server, name} and makes the server the default. Names are kept as given.
void AddHost(const rt::Value& server, const rt::Value& name);
// Removes the first entry whose name matches (case-insensitive); a NIL name matches none.
void RemoveHost(const rt::Value& name);
// Renames the first entry named `from`; false when there is none.
bool RenameHost(const rt::Value& from, const rt::Value& to);
// The servers registered now, in order (a copy: ending them changes the list).
std::vector<rt::Value> RegisteredServers();

}  // namespace talvern

TALVERN_PUBLIC_END
