// The runtime's operators on values: arithmetic with the runtime's width/decimals rules and the
// comparisons (= honours SET EXACT, == is exact). Type mismatches raise the runtime's errors
// (BASE/1081.. for arithmetic, 1070..1076 for comparisons) and return the error block's result.
#pragma once

#include "runtime/core/value.h"

namespace rt {

Value Plus(const Value& a, const Value& b);      // + : numbers, text concatenation, date + n
Value Minus(const Value& a, const Value& b);     // - : numbers, text, date - n, date - date
Value Multiply(const Value& a, const Value& b);  // *
Value Divide(const Value& a, const Value& b);    // /
Value Modulus(const Value& a, const Value& b);   // %
Value Power(const Value& a, const Value& b);     // ^ and **
Value Negate(const Value& a);                    // unary -

// Comparisons give a logical Value (or, after an error, what the error block returned).
Value Equal(const Value& a, const Value& b);         // =  (prefix rule under SET EXACT OFF)
Value ExactEqual(const Value& a, const Value& b);    // ==
Value NotEqual(const Value& a, const Value& b);      // != <> #
Value Less(const Value& a, const Value& b);          // <
Value LessEqual(const Value& a, const Value& b);     // <=
Value Greater(const Value& a, const Value& b);       // >
Value GreaterEqual(const Value& a, const Value& b);  // >=
Value Contains(const Value& a, const Value& b);      // $ : a is a substring of b

// Plain comparison of two values of the same comparable type (numbers across kinds, text by
// bytes, dates, logicals): -1, 0 or 1. `ok` is false when the types do not compare.
int Compare(const Value& a, const Value& b, bool* ok = nullptr) noexcept;

}  // namespace rt
