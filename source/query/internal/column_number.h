// ColumnNumber: how the query's field messages read a position argument.
#pragma once

#include <cstdint>

#include "runtime/core/value.h"

namespace talvern::internal {

// A position argument as a column number: integral numbers only (3.0 is 3), 0 for anything
// else, which no column has.
inline std::int64_t ColumnNumber(const rt::Value& v) noexcept {
  if (!v.IsNumeric()) return 0;
  if (v.num_kind() == rt::NumKind::kInt) return v.AsInt();
  if (v.AsDouble() != static_cast<double>(v.AsInt())) return 0;
  return v.AsInt();
}

}  // namespace talvern::internal
