// Text laid out like a date in a SET DATE format, for TRANSFORM's @D, @E and @R pictures (the
// dates themselves are written by rt::FormatDate).
#pragma once

#include <string_view>


namespace rt::datetext {

// The runtime keeps at most this many characters of a date format.
inline constexpr int kMaxFormat = 10;

// Lays out eight "YYYYMMDD" characters as `format` says, as the runtime's date formatting does:
// runs of D, M and Y (any case) take the day, month and year characters (YYYY four, YY the last
// two), other characters are copied upper-cased, and the text is cut at 10 characters. Every
// format character gives one output character. Returns the length written to out.
int Layout(const char ymd[8], std::string_view format, char out[kMaxFormat]) noexcept;

// Whether the format shows the century (four Y).
bool HasCentury(std::string_view format) noexcept;

// The format's first separator (a non-letter), '/' when it has none.
char Separator(std::string_view format) noexcept;

}  // namespace rt::datetext
