// Fuzz target: the spreadsheet's Paste of clipboard text (rows at CR LF, fields at TAB, each
// field a number, logical, date or text in the interface language) into a new sheet at any
// selected cell, and the pasted cells read back by value and formula.
#include <cstdint>
#include <string>

#include "runtime/core/object.h"
#include "runtime/office/automation.h"
#include "runtime/rtl/clipboard.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr int kLanguages[] = {1033, 0x0C0A, 0x0407, 0x040C, 0x0410, 0x0416};
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.Byte();
  rt::office::SetInterfaceLanguage(kLanguages[mode % (sizeof kLanguages / sizeof kLanguages[0])]);
  // Near the sheet's last row and column as well, where the text may not fit.
  const int row = (mode & 0x40) ? 1048576 - in.Byte() : 1 + in.Byte();
  const int column = (mode & 0x80) ? 16384 - in.Byte() : 1 + in.Byte();
  const std::string text(in.Rest());
  rt::Value excel;
  fuzz::Guarded([&] {
    excel = rt::CREATEOBJECT("Excel.Application");
    rt::Send(rt::Send(excel, "Workbooks"), "Add");
    const rt::Value sheet = rt::Send(excel, "ActiveSheet");
    rt::Send(rt::Send(sheet, "Cells", row, column), "Select");
    rt::ClipboardOpen();
    (void)rt::ClipboardEmpty();
    (void)rt::ClipboardSetText(text);
    rt::ClipboardClose();
    rt::Send(sheet, "Paste");
    for (int r = row; r < row + 4 && r <= 1048576; ++r)
      for (int c = column; c < column + 4 && c <= 16384; ++c) {
        const rt::Value cell = rt::Send(sheet, "Cells", r, c);
        rt::Send(cell, "Value");
        rt::Send(cell, "Formula");
      }
  });
  fuzz::Guarded([&] {
    if (!excel.IsNil()) rt::Send(excel, "Quit");
  });
  return 0;
}
