// Fuzz target: the value conversion layer (CLIPVALUE2SQL by every type letter, SQLDATE2CLIP,
// CLIP2STR, the name lists, BUILDQUERY and BUILDINSERT) on values of every kind, with no
// default server (text is escaped as VAL2ESCAPE does).
#include <cstdint>

#include "source/common/conversion.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  fuzz::Guarded([&] {
    static constexpr char kLetters[] = "CMNDLTBUAHOX";
    rt::Value value = in.AnyValue();
    const std::uint8_t pick = in.Byte();
    rt::Value letter = std::string_view(&kLetters[pick % (sizeof kLetters - 1)], 1);
    talvern::CLIPVALUE2SQL(value, (pick & 0x80) ? rt::Value() : letter,
                           rt::Value((pick & 0x40) == 0), rt::Value((pick & 0x20) != 0));
    talvern::CLIP2STR(value, in.Text());
    talvern::SQLDATE2CLIP(in.Text());
    rt::Value names = talvern::ARRAYFROMSQLSTRING(in.Text());
    talvern::SQLSTRINGFROMARRAY(names);
    talvern::T_LOWERCASE(in.Text());
    rt::Value values = rt::ArrayOf(in.AnyValue(), in.AnyValue());
    talvern::BUILDINSERT(in.Text(), rt::ArrayOf("a", "b"), values, rt::Value((pick & 1) != 0));
    talvern::BUILDQUERY(names, rt::ArrayOf(in.Text()), in.Text(), in.Text(), in.Text(),
                        in.Text(), in.Text(), rt::Value((pick & 2) != 0));
  });
  return 0;
}
