// The bridge's clipboard functions reach the runtime's clipboard store.
#include "source/bridge/clipboard.h"

#include <gtest/gtest.h>

#include "runtime/rtl/clipboard.h"

namespace talvern {
namespace {

// Walks the clipboard through closed, open and closed again, checking that text can be set only
// while it is open and reading the outcome back from the runtime's store.
TEST(Clipboard, TextIsSetOnlyWhileOpenAndCopied) {
  // The clipboard's state outlives a test, so this forces a known start.
  __CLOSECLIPBOARD();
  EXPECT_FALSE(__SETCLIPBOARDDATA("closed").AsBool());
  EXPECT_FALSE(__EMPTYCLIPBOARD().AsBool());
  EXPECT_FALSE(__CLOSECLIPBOARD().AsBool()) << "not open";

  // The order the spreadsheet export uses: open, empty, set, close.
  EXPECT_TRUE(__OPENCLIPBOARD(0).AsBool());
  EXPECT_TRUE(__EMPTYCLIPBOARD().AsBool());
  EXPECT_EQ(rt::ClipboardText(), std::nullopt);
  std::string text = "1\t2,5\r\n3\t4";
  EXPECT_TRUE(__SETCLIPBOARDDATA(text).AsBool());
  text[0] = 'X';
  EXPECT_TRUE(__CLOSECLIPBOARD().AsBool());
  EXPECT_EQ(rt::ClipboardText(), "1\t2,5\r\n3\t4") << "the text was copied";

  EXPECT_FALSE(__SETCLIPBOARDDATA("late").AsBool());
  EXPECT_EQ(rt::ClipboardText(), "1\t2,5\r\n3\t4");

  __OPENCLIPBOARD();
  // The explicit length 3 + 1 + 4 = 8 keeps the zero byte and the text after it in the string.
  EXPECT_TRUE(__SETCLIPBOARDDATA(std::string("cut\0here", 8)).AsBool());
  EXPECT_EQ(rt::ClipboardText(), "cut") << "plain text ends at a zero byte";
  // A number counts as empty text and replaces "cut".
  EXPECT_TRUE(__SETCLIPBOARDDATA(42).AsBool());
  EXPECT_EQ(rt::ClipboardText(), "");
  __CLOSECLIPBOARD();
}

}  // namespace
}  // namespace talvern
