// Fuzz target: the DBF writer. A table of random structure (names, types, widths, decimals) is
// created, records of random values are appended, and the table is opened again and every
// field read back: what FIELDPUT took must read back as the format keeps it (texts padded or
// cut at a character, numbers as STR shows them with the field's decimals, doubles of F fields
// exactly, dates, logicals and memos as they were). A difference is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/dbf/workareas.h"
#include "runtime/rtl/numbers.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

struct Field {
  char type;
  int length, decimals;
};

rt::Value NumberFor(fuzz::Input& in) {
  switch (in.Byte() % 4) {
    case 0: return rt::Value(static_cast<long long>(in.Bits<std::int64_t>()));
    case 1: return rt::Value(in.Bits<double>());
    case 2: return rt::Value::Decimal(in.Bits<std::int64_t>(), in.Byte() % 20, 10);
    default: return rt::Value(static_cast<long long>(in.Bits<std::int16_t>()));
  }
}

rt::Value ValueFor(fuzz::Input& in, const Field& f) {
  switch (f.type) {
    case 'C':
    case 'M': return rt::Value(in.Text());
    case 'N':
    case 'F': return NumberFor(in);
    case 'D': {
      // Mostly real dates, sometimes any day number.
      const std::int32_t day = in.Bits<std::int32_t>();
      return rt::Value(rt::Date{(in.Byte() & 1) ? day : 1721426 + (day & 0x3FFFFF) % 3652059});
    }
    default: return rt::Value((in.Byte() & 1) != 0);
  }
}

// Whether `read` is what the field keeps of `put`.
bool Kept(const Field& f, const rt::Value& put, const rt::Value& read) {
  switch (f.type) {
    case 'C': {
      const std::string_view text = put.AsStringView(), got = read.AsStringView();
      const std::size_t length = static_cast<std::size_t>(f.length);
      if (got.size() != length) return false;
      // Cut at the length, backed up at most three bytes to the start of a character.
      for (std::size_t n = std::min(text.size(), length); n + 4 > std::min(text.size(), length);
           --n) {
        if (got.substr(0, n) == text.substr(0, n) &&
            got.substr(n).find_first_not_of(' ') == std::string_view::npos)
          return true;
        if (n == 0) break;
      }
      return false;
    }
    case 'M':
      // The format ends a memo at 0x1A (documented), and an empty memo is none.
      return put.AsStringView().find('\x1A') != std::string_view::npos ||
             read.AsStringView() == put.AsStringView();
    case 'N':
      return rt::STR(read, f.length, f.decimals).AsStringView() ==
             rt::STR(put, f.length, f.decimals).AsStringView();
    case 'F':
      return read.AsDouble() == put.AsDouble();
    case 'D':
      return read.IsDate() && read.AsDate() == put.AsDate();
    default:
      return read.IsLogical() && read.AsBool() == put.AsBool();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string base = fuzz::ScratchPath("w");
  static constexpr char kTypes[] = "CNFDLMCNX";
  fuzz::Input in(data, size);
  std::vector<Field> fields;
  std::vector<rt::Value> rows;
  for (int n = 1 + in.Byte() % 8, i = 0; i < n; ++i) {
    const char type = kTypes[in.Byte() % (sizeof kTypes - 1)];
    int length = in.Byte();
    if (type == 'C' && (in.Byte() & 0x80)) length = 1 + in.Bits<std::uint16_t>() % 2000;
    const int decimals = in.Byte() % 20;
    const std::string_view name = in.Text();
    fields.push_back({type, length, decimals});
    rows.push_back(rt::ArrayOf(name.empty() ? "F" + std::to_string(i) : std::string(name),
                               std::string(1, type), length, decimals));
  }
  bool created = false;
  fuzz::Guarded([&] {
    created = rt::DBCREATE(base + ".dbf", rt::Value(rows), "DBFNTX").AsBool();
  });
  if (!created) return 0;
  // The structure the table took (lengths of D, L and M fields are the format's own).
  fuzz::Guarded([&] {
    rt::DBUSEAREA(false, "DBFNTX", base + ".dbf", "W", false, false);
    const rt::Value structure = rt::DBSTRUCT();
    if (structure.items().size() != fields.size()) std::abort();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      fields[i].length = static_cast<int>(structure.items()[i].at(3).AsInt());
      fields[i].decimals = static_cast<int>(structure.items()[i].at(4).AsInt());
    }
  });
  // What each record holds, as put; NIL where FIELDPUT refused the value.
  std::vector<std::vector<rt::Value>> records;
  for (int r = in.Byte() % 5; r > 0 && !in.empty(); --r) {
    if (!rt::Sequence([] { rt::DBAPPEND(); })) break;
    std::vector<rt::Value>& record = records.emplace_back();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      rt::Value v = ValueFor(in, fields[i]);
      rt::ResetSettings();
      const bool put = rt::Sequence([&] { rt::FIELDPUT(static_cast<long long>(i + 1), v); });
      record.push_back(put ? v : rt::Value());
    }
  }
  fuzz::Guarded([] { rt::DBCLOSEAREA(); });
  fuzz::Guarded([&] {
    rt::DBUSEAREA(false, "DBFNTX", base + ".dbf", "W", false, true);
    if (rt::RECCOUNT().AsInt() != static_cast<std::int64_t>(records.size())) std::abort();
    for (std::size_t r = 0; r < records.size(); ++r) {
      rt::DBGOTO(static_cast<long long>(r + 1));
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (records[r][i].IsNil()) continue;
        const rt::Value read = rt::FIELDGET(static_cast<long long>(i + 1));
        if (!Kept(fields[i], records[r][i], read)) std::abort();
      }
    }
  });
  fuzz::Guarded([] { rt::DBCLOSEALL(); });
  return 0;
}
