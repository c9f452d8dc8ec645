// The plain-text clipboard, one for each thread, with the rules of the Windows clipboard that
// the spreadsheet export relies on: text is set only while the clipboard is open, and is copied.
// The bridge's __...CLIPBOARD functions and the office layer's Paste share this one store.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Opens the clipboard. Always succeeds: no other program shares this one.
void ClipboardOpen();
// Sets the plain text (a copy). False, and nothing changes, while the clipboard is closed.
[[nodiscard]] bool ClipboardSetText(std::string_view text);
// Empties the clipboard. False while it is closed.
[[nodiscard]] bool ClipboardEmpty();
// Closes the clipboard; false when it was not open.
bool ClipboardClose();

// The clipboard's plain text as a reader gets it (up to its first zero byte); nullopt when the
// clipboard holds no text.
std::optional<std::string> ClipboardText();

}  // namespace rt

TALVERN_PUBLIC_END
