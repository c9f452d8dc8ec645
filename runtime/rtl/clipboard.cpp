// The clipboard store, one for each thread (the spreadsheet export pastes through it).
#include "runtime/rtl/clipboard.h"

#include <cstring>

#include "runtime/core/per_thread.h"

namespace rt {

namespace {

struct Clipboard {
  bool open = false;
  std::optional<std::string> text;
};

Clipboard& Board() {
  thread_local PerThread<Clipboard> board;
  return *board;
}

}  // namespace

void ClipboardOpen() { Board().open = true; }

bool ClipboardSetText(std::string_view text) {
  Clipboard& b = Board();
  if (!b.open) return false;
  b.text = std::string(text);
  return true;
}

bool ClipboardEmpty() {
  Clipboard& b = Board();
  if (!b.open) return false;
  b.text.reset();
  return true;
}

bool ClipboardClose() {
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

}  // namespace rt
