// The runtime's operators on values: arithmetic with the runtime's width/decimals rules and the
// comparisons (= honours SET EXACT, == is exact). Type mismatches raise the runtime's errors
// (BASE/1081.. for arithmetic, 1070..1076 for comparisons) and return the error block's result.
#pragma once

#include <cstdint>

#include "value.h"
#include "visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Results and their attributes, as the runtime computes them at run time:
//  - integer op integer (+ - *) stays an integer while it fits 64 bits, else becomes a double;
//  - an exact decimal op an integer or decimal (+ - *) stays exact while the mantissa fits 38
//    digits (and the scale 38), else becomes a double; with a double it is a double;
//  - decimals: + and - keep the larger, * the sum; / % ^ give doubles with SET DECIMALS;
//  - width: 10, or 20 for values past 9999999999 or below -999999999 (ResultWidth).
// Constant folding differs: the compiler folds an exact quotient of two integer literals to an
// integer (10/5 is the integer 2), while at run time i/5 is the double 2.00.
Value Plus(const Value& a, const Value& b);      // + : numbers, text concatenation, date + n, date + date
// - : numbers; text (trailing blanks of a move to the end of the result); date - n; date - date
// (integer days).
Value Minus(const Value& a, const Value& b);
Value Multiply(const Value& a, const Value& b);  // *
Value Divide(const Value& a, const Value& b);    // /  (BASE/1340 "Zero divisor")
Value Modulus(const Value& a, const Value& b);   // %  (sign of a; BASE/1341 "Zero divisor")
Value Power(const Value& a, const Value& b);     // ^ and **
Value Negate(const Value& a);                    // unary -

// Comparisons give a logical Value (or, after an error, what the error block returned).
// NIL equals only NIL under = == != (never an error). Text under SET EXACT OFF: = tests whether
// b is a prefix of a ("abc" = "ab" and "abc" = "" are .T.) and < <= > >= look no further than
// b's length ("abc" < "ab" is .F.); SET EXACT ON makes them ignore trailing blanks instead. ==
// is exact and compares arrays, objects and blocks by identity; hashes compare by identity under
// all three. Errors: == 1070, = 1071, != 1072 ("<>"), < 1073, <= 1074, > 1075, >= 1076, $ 1109.
Value Equal(const Value& a, const Value& b);         // =  (prefix rule under SET EXACT OFF)
Value ExactEqual(const Value& a, const Value& b);    // ==
Value NotEqual(const Value& a, const Value& b);      // != <> #
Value Less(const Value& a, const Value& b);          // <
Value LessEqual(const Value& a, const Value& b);     // <=
Value Greater(const Value& a, const Value& b);       // >
Value GreaterEqual(const Value& a, const Value& b);  // >=
Value Contains(const Value& a, const Value& b);      // $ : a in text b, or a key of hash b

// Plain comparison of two values of the same comparable type (numbers across kinds, text by
// bytes, dates, logicals): -1, 0 or 1. `ok` is false when the types do not compare.
int Compare(const Value& a, const Value& b, bool* ok = nullptr) noexcept;

// The width the runtime gives a computed numeric: 10, or 20 past 9999999999 or below
// -999999999. An exact decimal's width grows to hold every integer digit and its sign.
int ResultWidth(std::int64_t n) noexcept;
int ResultWidth(double d) noexcept;
int ResultWidth(Int128 mantissa, int scale) noexcept;
// Computed numerics with those widths.
Value IntResult(std::int64_t n) noexcept;
Value DoubleResult(double d, int decimals) noexcept;
// A double with SET DECIMALS decimals (the result of /, %, ^, SQRT...).
Value SetDecimalsResult(double d) noexcept;

}  // namespace rt

TALVERN_PUBLIC_END
