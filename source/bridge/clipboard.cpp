// The bridge's clipboard functions: thin wrappers over the runtime's store.
#include "source/bridge/clipboard.h"

#include "runtime/rtl/clipboard.h"

namespace talvern {

rt::Value __OPENCLIPBOARD(const rt::Value&) {
  rt::ClipboardOpen();
  return true;
}

rt::Value __SETCLIPBOARDDATA(const rt::Value& cText) {
  return rt::ClipboardSetText(cText.AsStringView());
}

rt::Value __EMPTYCLIPBOARD() { return rt::ClipboardEmpty(); }

rt::Value __CLOSECLIPBOARD() { return rt::ClipboardClose(); }

}  // namespace talvern
