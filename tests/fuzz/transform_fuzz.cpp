// Fuzz target: TRANSFORM over values of every kind and any picture, and the number and date
// readers and writers (VAL, STR, STRZERO, ROUND, CTOD under each date format, STOD, DTOC).
#include <cstdint>

#include "runtime/rtl/dates.h"
#include "runtime/rtl/numbers.h"
#include "runtime/rtl/set.h"
#include "runtime/rtl/transform.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  fuzz::Guarded([&] {
    const std::uint8_t mode = in.Byte();
    if (mode & 1) rt::SET(rt::Value(3), rt::Value(in.Byte() % 20));  // SET DECIMALS
    if (mode & 2) rt::SET(rt::Value(2), rt::Value(true));            // SET FIXED
    if (mode & 4) rt::SET(rt::Value(4), rt::Value(in.Text()));       // SET DATE FORMAT
    if (mode & 8) rt::SET(rt::Value(5), rt::Value(in.Byte() * 10));  // SET EPOCH
    rt::Value value = in.AnyValue();
    rt::Value picture = in.Text();
    rt::TRANSFORM(value, picture);
    rt::Value text = in.Text();
    rt::Value number = rt::VAL(text);
    rt::STR(number);
    rt::STR(value, in.Byte() % 64, static_cast<int>(in.Byte() % 64) - 8);
    rt::STRZERO(value, in.Byte() % 64);
    rt::ROUND(value, static_cast<int>(in.Byte() % 64) - 32);
    rt::DTOC(rt::CTOD(text));
    rt::DTOS(rt::STOD(text));
    rt::TRANSFORM(number, in.Rest());
  });
  return 0;
}
