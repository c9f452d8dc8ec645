// Fuzz target: the macro evaluator (&(text)) on any text, with the functions that reach files
// or the terminal replaced by ones that do nothing.
#include <cstdint>

#include "runtime/core/registry.h"
#include "runtime/rtl/macro.h"
#include "runtime/rtl/rtl.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

rt::Value Nothing(rt::Args) { return rt::Value(); }

void Setup() {
  rt::RegisterRuntimeFunctions();
  for (const char* name : {"FCREATE", "FOPEN", "FWRITE", "FERASE", "FRENAME", "FILE", "OUTSTD",
                           "DBCREATE", "DBUSEAREA", "ERRORBLOCK"})
    rt::RegisterFunction(name, &Nothing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  fuzz::Input in(data, size);
  rt::MacroContext ctx;
  ctx.Set("n", 1);
  ctx.Set("a", rt::ArrayOf(1, "b", rt::ArrayOf(2)));
  fuzz::Guarded([&] { rt::MacroEval(in.Rest(), &ctx); });
  return 0;
}
