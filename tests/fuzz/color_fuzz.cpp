// Fuzz target: the colour-string parser, one pair and a whole list, and the name of the result.
#include <cstdint>

#include "runtime/console/color.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  rt::NToColor(rt::ColorToN(text));
  rt::ColorList list(text);
  for (std::size_t i = 0; i <= list.size(); ++i) rt::NToColor(list.At(i, -1));
  return 0;
}
