// The runtime's numeric functions (STR, VAL, STRZERO, ROUND, INT, ABS, MAX, MIN, SQRT, LOG, EXP,
// MOD, HB_NTOS, hex conversion) and rt::StrInto, the allocation-free STR for C++ hot paths.
#pragma once

#include <string>
#include <string_view>

#include "../core/value.h"
#include "text_buffer.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// ---- runtime functions ----------------------------------------------------------------------
//
// A numeric carries a width and decimals. STR text is right-justified; with decimals it is
// width + 1 + decimals characters. Printing rounds half away from zero after absorbing the binary
// error (only 16 significant digits of a double are shown, the rest are zeros); a value that
// rounds to zero never shows a minus sign; a field too narrow is all '*'. Exact decimals print
// every digit.
//
// Bad arguments raise BASE/<subcode> "Argument error" with the function's name as operation and
// the arguments as given (a C++ call leaves out trailing NILs, as a runtime call without them
// would), and return what the error block returned.

// STR(n): the numeric's own width and decimals. STR(n, width): rounded to an integer, width below
// 1 is 10. STR(n, width, decimals): decimals below 0 are 0. A given width or decimals that is not
// a number (also an explicit NIL in a runtime call) raises 1099, as a non-numeric n does.
Value STR(const Value& number, const Value& width = {}, const Value& decimals = {});

// STR with leading blanks turned into zeros and a minus sign moved to the front ("-005").
// A width or decimals that is not a number raises 9999.
Value STRZERO(const Value& number, const Value& width = {}, const Value& decimals = {});

// The number at the start of text: leading blanks, TAB, CR and LF skipped, an optional sign
// directly before digits, digits, an optional point and digits; no exponent, no hex, the comma
// is no decimal point. Attributes come from the text's length: with characters after the first
// point, decimals = their count and width = length - decimals - 1, else width = length; a width
// past 10 becomes 20. A text with a point gives a double, otherwise an integer (1098).
Value VAL(const Value& text);

// Rounded half away from zero to `decimals` places (negative: tens, hundreds...). decimals <= 0
// gives an integer, otherwise a double with that many decimals; an exact decimal stays exact
// (1094).
Value ROUND(const Value& number, const Value& decimals = {});
// Truncated toward zero; an integer comes back as is, others keep their width (1090).
Value INT(const Value& number);
// Magnitude, keeping the decimals (1089).
Value ABS(const Value& number);
// The larger / smaller of two numbers, dates or logicals, returned unchanged (first on a tie;
// MAX 1093, MIN 1092).
Value MAX(const Value& a, const Value& b = {});
Value MIN(const Value& a, const Value& b = {});
// Doubles with SET DECIMALS decimals. SQRT of a number <= 0 is 0 (1097); LOG of a number <= 0 is
// minus infinity, which prints as '*' (1095); EXP 1096.
Value SQRT(const Value& number);
Value LOG(const Value& number);
Value EXP(const Value& number);
// Remainder with the sign of the divisor (MOD(-10, 3) is 2), a double with SET DECIMALS
// decimals. A zero divisor raises BASE/1341 "Zero divisor"; then `number` is the result, whatever
// the error block returned. Non-numbers raise 1085 with operation "%".
Value MOD(const Value& number, const Value& base);

// STR(n) without its leading blanks; "" for non-numbers.
Value HB_NTOS(const Value& number);
// Upper-case hex digits of the integer part (two's complement for negatives): exactly `width`
// digits when given (1..32; leading zeros, or only the last digits), else as many as needed
// (3012).
Value HB_NUMTOHEX(const Value& number, const Value& width = {});
// The number written in hex (leading blanks skipped); 0 when any other character follows (3012).
Value HB_HEXTONUM(const Value& text);

// Registers the functions above under their runtime names.
void RegisterNumberFunctions();

// ---- C++ helpers ----------------------------------------------------------------------------

// STR(n) of a numeric, written into buf: no allocation for text up to TextBuffer::kInline
// bytes. Non-numerics give "". The view is valid until buf is written again.
std::string_view StrInto(const Value& number, TextBuffer& buf);
// STR(n, width, decimals) into buf; decimals < 0 stands for "not given" (STR(n, width)).
std::string_view StrInto(const Value& number, int width, int decimals, TextBuffer& buf);
// Appends STR(n) to out; reusing `out` across calls avoids allocation.
void AppendStr(const Value& number, std::string& out);

}  // namespace rt

TALVERN_PUBLIC_END
