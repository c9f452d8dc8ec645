// What the two office workers share: attaching to a running instance or starting one, and
// the guarded calls of their failure paths.
#pragma once

#include <string_view>

#include "runtime/core/value.h"

namespace talvern::internal {

// The running instance of `id` (*opened .T.), or a new one (*opened .F.); NIL when neither can
// be had, with AutomationErrorText telling why.
rt::Value AttachOrStart(std::string_view id, bool* opened);
// OLE2TXTERROR's text, or, in a build without the office layer, a text that says so.
rt::Value AutomationErrorText();

// Sends a message in a guarded stretch of its own, for clean-up that must not stop the failure
// report (the application may be the very thing that failed).
void SendQuietly(const rt::Value& target, std::string_view message, const rt::Value& arg = {},
                 bool with_arg = false);

}  // namespace talvern::internal
