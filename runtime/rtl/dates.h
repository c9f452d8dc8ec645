// The runtime's calendar functions (DATE, DTOS, STOD, DTOC, CTOD, YEAR ... CMONTH) and the C++
// helpers the library uses on its hot paths (DTOS into a buffer, SQL date text to a Date).
// Entry point for the registry: RegisterDateFunctions().
#pragma once

#include <string>
#include <string_view>

#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Today (local time) and the local time of day as "hh:mm:ss".
Value DATE();
Value TIME();

// "YYYYMMDD"; the blank date gives 8 blanks, a date before year 0 "00000000".
// A non-date raises BASE/1120 and returns the error block's result.
Value DTOS(const Value& date);
// 8 digits "YYYYMMDD" (extra characters ignored) to a date. Anything else, an invalid date and
// non-strings give the blank date; never an error.
Value STOD(const Value& text);
// The date in SET DATE FORMAT (SET(4)); the blank date gives the format with its d/m/y places
// blanked. A non-date raises BASE/1118.
Value DTOC(const Value& date);
// Text in SET DATE FORMAT's order to a date: parts of any number of digits, any non-digit as a
// separator, trailing text ignored, years below 100 placed by SET EPOCH; an invalid day or month
// gives the blank date. A non-string raises BASE/1119.
Value CTOD(const Value& text);

// Parts of a date; 0 for the blank date. Non-dates raise 1112..1115.
Value YEAR(const Value& date);   // width 5
Value MONTH(const Value& date);  // width 3
Value DAY(const Value& date);    // width 3
Value DOW(const Value& date);    // 1 = Sunday .. 7 = Saturday, width 3
// English names ("Wednesday", "September"); "" for the blank date. Non-dates raise 1117/1116.
Value CDOW(const Value& date);
Value CMONTH(const Value& date);

// ---- C++ helpers --------------------------------------------------------------------------

// Writes the 8 DTOS bytes of date at out (no terminator) and returns out + 8. No allocation.
// REQUIRES: out has room for 8 bytes.
char* DtosToBuffer(Date date, char* out) noexcept;

// A date from the database's text "YYYY-MM-DD" (further characters, such as a time, ignored).
// "0000-00-00", an invalid date, or text that is not of that shape give the blank date.
Date DateFromSqlText(std::string_view text) noexcept;

// The date written in the given format (the rules of DTOC, at most 10 characters).
std::string FormatDate(Date date, std::string_view format);
// Text read in the given format's order with the given epoch (the rules of CTOD).
Date ParseDate(std::string_view text, std::string_view format, int epoch) noexcept;

// Registers the functions above under their runtime names.
void RegisterDateFunctions();

}  // namespace rt

TALVERN_PUBLIC_END
