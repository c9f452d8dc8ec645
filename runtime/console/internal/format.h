// Text of values for display: what DEVOUT writes and what a browse cell shows.
#pragma once

#include <string>

#include "runtime/core/value.h"

namespace rt::internal {

// TRANSFORM(value, picture) as text, for the types a browse column can show (C M N D L);
// other values give "".
std::string CellText(const Value& value, const Value& picture);
// True for the types a browse column shows (the runtime's "CMNDTL").
bool IsShownType(const Value& value) noexcept;

}  // namespace rt::internal
