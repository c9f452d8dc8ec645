// The clipboard functions of the bridge, over the runtime's clipboard store (runtime/rtl).
#pragma once

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Opens the clipboard (nWindow, the owner window, is not used here). .T.
rt::Value __OPENCLIPBOARD(const rt::Value& nWindow = rt::Value());
// Sets the plain text (a copy; "" for a non-string). .T. while open, .F. when closed.
rt::Value __SETCLIPBOARDDATA(const rt::Value& cText = rt::Value());
// Empties the clipboard. .T. while open, .F. when closed.
rt::Value __EMPTYCLIPBOARD();
// Closes the clipboard. .T. when it was open, .F. otherwise.
rt::Value __CLOSECLIPBOARD();

}  // namespace talvern

TALVERN_PUBLIC_END
