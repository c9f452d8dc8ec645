// Fuzz target: the key decoder, fed the input in pieces whose sizes the input chooses, then
// flushed; every key code must be read out.
#include <cstdint>
#include <cstdlib>

#include "runtime/console/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  rt::KeyDecoder decoder;
  std::size_t keys = 0;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    decoder.Feed(bytes.substr(at, step));
    while (decoder.Next()) ++keys;
  }
  decoder.Flush();
  while (decoder.Next()) ++keys;
  if (decoder.Pending()) std::abort();  // a flush leaves nothing behind
  (void)keys;
  return 0;
}
