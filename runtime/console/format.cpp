// Display text of values, through the runtime's TRANSFORM.
#include "runtime/console/internal/format.h"

#include "runtime/rtl/transform.h"

namespace rt::internal {

bool IsShownType(const Value& value) noexcept {
  switch (value.type()) {
    case Type::kCharacter:
    case Type::kNumeric:
    case Type::kDate:
    case Type::kLogical: return true;
    default: return false;
  }
}

std::string CellText(const Value& value, const Value& picture) {
  if (!IsShownType(value)) return "";
  if (value.IsLogical() && picture.IsNil()) return value.AsBool() ? "T" : "F";
  if (value.IsString() && (picture.IsNil() || picture.AsStringView().empty()))
    return value.AsString();
  // Only the shown types reach here and the picture is text, so TRANSFORM never raises.
  return TRANSFORM(value, picture.IsString() ? picture : Value("")).AsString();
}

}  // namespace rt::internal
