// Argument coercion shared by the native functions, and small text helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace talvern::internal {

// A text argument that is not a string is handed on as absent (a null pointer). The copy is
// zero-terminated for the client library.
class TextArg {
 public:
  explicit TextArg(const rt::Value& v)
      : text_(v.IsString() ? std::optional<std::string>(v.AsString()) : std::nullopt) {}
  const char* c_str() const noexcept { return text_ ? text_->c_str() : nullptr; }
  bool present() const noexcept { return text_.has_value(); }

 private:
  std::optional<std::string> text_;
};

// A numeric argument that is not a number reads as `fallback` (0 unless a default applies).
inline std::int64_t NumArg(const rt::Value& v, std::int64_t fallback = 0) noexcept {
  return v.IsNumeric() ? v.AsInt() : fallback;
}

// A logical argument that is not a logical reads as false.
inline bool LogicalArg(const rt::Value& v) noexcept { return v.AsBool(); }

// The runtime's lower-casing without a code page: A to Z only.
inline char AsciiLower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

}  // namespace talvern::internal
