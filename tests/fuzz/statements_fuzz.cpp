// Fuzz target: the statement splitter of scripts and batches, the runtime's tokenizer
// (HB_ATOKENS at ";" and in its quote and line modes) and the CR LF removal of each piece.
#include <cstdint>

#include "runtime/rtl/strings.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  fuzz::Guarded([&] {
    const std::uint8_t mode = in.Byte();
    rt::Value delimiter = (mode & 1) ? rt::Value(in.Text()) : rt::Value(";");
    rt::Value text = in.Rest();
    rt::Value pieces = (mode & 8) ? rt::HB_ATOKENS(text, rt::Value(true))
                                  : rt::HB_ATOKENS(text, delimiter, rt::Value((mode & 2) != 0),
                                                   rt::Value((mode & 4) != 0));
    for (const rt::Value& piece : pieces.items()) rt::EMPTY(rt::STRTRAN(piece, "\r\n", ""));
  });
  return 0;
}
