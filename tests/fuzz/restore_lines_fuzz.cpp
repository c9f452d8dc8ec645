// Fuzz target: the restore line reader, a backup file read whole (T_READFILE) and split at
// CR LF into lines, each looked at for the markers Restore acts on.
#include <cstdint>
#include <string>

#include "runtime/rtl/strings.h"
#include "source/bridge/utility.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchPath("backup.sql");
  fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::Guarded([&] {
    rt::Value lines = rt::HB_ATOKENS(talvern::T_READFILE(path), "\r\n");
    std::size_t marks = 0;
    for (const rt::Value& line : lines.items()) {
      std::string_view text = line.AsStringView();
      marks += text.find("** BEGIN") != std::string_view::npos;
      marks += text.find("CREATE DATABASE IF NOT EXISTS") != std::string_view::npos;
    }
    (void)marks;
  });
  return 0;
}
