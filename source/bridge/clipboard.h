// A process-local plain-text clipboard with the rules of the Windows clipboard that the
// spreadsheet export relies on: text is set only while the clipboard is open, and is copied.
#pragma once

#include <optional>
#include <string>

#include "runtime/core/value.h"

namespace talvern {

// Opens the clipboard (nWindow, the owner window, is not used here). .T.
rt::Value __OPENCLIPBOARD(const rt::Value& nWindow = rt::Value());
// Sets the plain text (a copy; "" for a non-string). .T. while open, .F. when closed.
rt::Value __SETCLIPBOARDDATA(const rt::Value& cText = rt::Value());
// Empties the clipboard. .T. while open, .F. when closed.
rt::Value __EMPTYCLIPBOARD();
// Closes the clipboard. .T. when it was open, .F. otherwise.
rt::Value __CLOSECLIPBOARD();

// The clipboard's plain text as a reader gets it (up to its first zero byte); nullopt when the
// clipboard holds no text.
std::optional<std::string> ClipboardText();

}  // namespace talvern
