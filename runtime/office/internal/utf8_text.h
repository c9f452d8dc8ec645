// Text that the office files can hold: valid UTF-8 (the database's text is, a file's might not
// be) with only the control characters XML allows.
#pragma once

#include <string>
#include <string_view>

namespace rt::office {

// Whether `text` is valid UTF-8.
bool IsValidUtf8(std::string_view text) noexcept;
// `text` with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string RepairUtf8(std::string_view text);
// The UTF-16 code units of `text` (a 4-byte sequence is two), which the spreadsheet's limits
// count; a byte outside a valid sequence counts as one.
std::size_t Utf16Units(std::string_view text) noexcept;

}  // namespace rt::office
