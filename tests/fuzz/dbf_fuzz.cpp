// Fuzz target: the DBF and DBT reader on damaged files. The input is a table file and its memo
// file (the first two bytes give the table's length); the table is opened read-only and every
// field of its first records is read, memos included.
#include <algorithm>
#include <cstdint>
#include <string>

#include "runtime/dbf/workareas.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string base = fuzz::ScratchPath("t");
  fuzz::Input in(data, size);
  const std::size_t table_size = in.Bits<std::uint16_t>();
  std::string_view rest = in.Rest();
  fuzz::WriteFile(base + ".dbf", rest.substr(0, std::min(table_size, rest.size())));
  fuzz::WriteFile(base + ".dbt", rest.substr(std::min(table_size, rest.size())));
  fuzz::Guarded([&] {
    rt::DBUSEAREA(true, "DBFNTX", base + ".dbf", "FUZZ", false, true);
    if (!rt::USED().AsBool()) return;
    rt::DBSTRUCT();
    const std::int64_t fields = rt::FCOUNT().AsInt();
    const std::int64_t records = std::min<std::int64_t>(rt::RECCOUNT().AsInt(), 64);
    for (std::int64_t r = 1; r <= records; ++r) {
      rt::DBGOTO(r);
      for (std::int64_t f = 1; f <= std::min<std::int64_t>(fields, 64); ++f) {
        rt::FIELDNAME(f);
        rt::FIELDGET(f);
      }
    }
    rt::DBGOBOTTOM();
    rt::DBSKIP(-1);
  });
  // The error may have ended the stretch with the table open.
  fuzz::Guarded([] { rt::DBCLOSEALL(); });
  return 0;
}
