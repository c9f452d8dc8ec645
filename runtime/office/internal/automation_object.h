// What every automation object shares: the automation error, argument checks that raise it,
// and a class table whose unknown messages raise it too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace rt::office {

// Sets OLE2TXTERROR's text and raises the runtime error of a failed automation call
// (subsystem "WINOLE", genCode 1001, operation `operation`). Returns the error block's value.
Value AutomationError(std::string_view operation, std::string_view text);
// Sets OLE2TXTERROR's text without raising (a call that succeeded resets it to "S_OK").
void SetLastAutomationText(std::string_view text);

// Base class table of the automation objects: messages it does not know raise the automation
// error "Unknown name" with the message's name.
const ClassDef& AutomationClass();

// An automation object that an application object owns; it refuses every message once its
// owner is gone (closed workbook or document, quit application).
class AutomationObject : public Object {
 public:
  // Whether the object still answers; otherwise raises the automation error for `operation`.
  [[nodiscard]] bool Alive(std::string_view operation) const;
  virtual bool Connected() const noexcept = 0;
};

// Argument checks: true with the value; otherwise the automation error "Type mismatch" or
// "Invalid argument" for `operation`, and false.
[[nodiscard]] bool WantLogical(const Value& v, std::string_view operation, bool* out);
[[nodiscard]] bool WantNumber(const Value& v, std::string_view operation, double* out);
// A whole number within [lo, hi].
[[nodiscard]] bool WantInt(const Value& v, std::string_view operation, std::int64_t lo,
                           std::int64_t hi, std::int64_t* out);
[[nodiscard]] bool WantText(const Value& v, std::string_view operation, std::string* out);

// A new window handle number for an application instance.
std::int64_t NextWindowHandle();

}  // namespace rt::office
