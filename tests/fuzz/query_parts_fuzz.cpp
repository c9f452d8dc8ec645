// Fuzz target: the query's statement splitter through its public entry (BuildDatas on a query
// without a server), the rebuild of the statement from its parts (SetNewFilter without a load),
// and a second split of the rebuilt statement, as a reload with the parse flag does.
#include <cstdint>

#include "runtime/core/array.h"
#include "source/query/ttalvernqry.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  fuzz::Guarded([&] {
    const std::uint8_t mode = in.Byte();
    const rt::Value part = (mode & 0x10) ? rt::Value(in.Text()) : rt::Value(mode % 7);
    const rt::Value statement = in.Rest();
    rt::Ref<talvern::TTalvernQry> q = talvern::TTalvernQry::Create();
    q->cQuery = statement;
    q->BuildDatas();
    q->IsSingleTable();
    q->IsCommand();
    q->SetNewFilter(static_cast<long long>(mode % 6), part, false);
    rt::Ref<talvern::TTalvernQry> again = talvern::TTalvernQry::Create();
    again->BuildDatas(q->cQuery);
  });
  return 0;
}
