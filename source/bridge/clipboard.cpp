// The process-local clipboard.
#include "source/bridge/clipboard.h"

#include <cstring>

namespace talvern {

namespace {

struct Clipboard {
  bool open = false;
  std::optional<std::string> text;
};

Clipboard& Board() {
  static auto* board = new Clipboard();
  return *board;
}

}  // namespace

rt::Value __OPENCLIPBOARD(const rt::Value&) {
  Board().open = true;
  return true;
}

rt::Value __SETCLIPBOARDDATA(const rt::Value& cText) {
  Clipboard& b = Board();
  if (!b.open) return false;
  b.text = cText.AsString();
  return true;
}

rt::Value __EMPTYCLIPBOARD() {
  Clipboard& b = Board();
  if (!b.open) return false;
  b.text.reset();
  return true;
}

rt::Value __CLOSECLIPBOARD() {
  Clipboard& b = Board();
  const bool was_open = b.open;
  b.open = false;
  return was_open;
}

std::optional<std::string> ClipboardText() {
  const Clipboard& b = Board();
  if (!b.text) return std::nullopt;
  // Plain text ends at its first zero byte, as the clipboard's readers take it.
  return std::string(b.text->c_str(), std::strlen(b.text->c_str()));
}

}  // namespace talvern
