// Runtime functions of the core: TYPE, conditions, value-to-text forms and the registry names
// of the core's error and block functions (ERRORNEW, ERRORBLOCK, EVAL, BREAK).
#pragma once

#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Registers the functions below and the core's ERRORNEW, ERRORBLOCK, EVAL and BREAK.
void RegisterCoreFunctions();

// Type of the expression in text, by evaluating it: its VALTYPE letter; "U" when it reads an
// undefined variable or calls an undefined function, "UE" on a syntax or other runtime error.
// A non-string raises BASE/1121.
Value TYPE(const Value& text);
// IIF as a function (macro texts evaluate only the chosen branch). A non-logical condition
// raises BASE/1066 "conditional" and gives if_false.
Value IIF(const Value& cond, const Value& if_true, const Value& if_false);
// Text of a value: STR of numbers, DTOC of dates, .T./.F., "NIL"; "" for arrays, hashes,
// blocks and objects.
Value HB_VALTOSTR(const Value& v);
// The value as the text of an expression that rebuilds it: 42, "a", 0d20100922, {1, "a"},
// {"k"=>1}, {=>}, NIL. Blocks give {||...}.
Value HB_VALTOEXP(const Value& v);
// Text for display: strings unchanged, STR of numbers, 0dYYYYMMDD, "{ Array of n Items }".
Value HB_CSTR(const Value& v);
// Class name of an object; for other values the runtime's name of their type ("NUMERIC").
Value CLASSNAME(const Value& v);
// Writes the values' HB_VALTOSTR texts to stdout, separated by blanks. Gives NIL.
Value OUTSTD(Args args);

}  // namespace rt

TALVERN_PUBLIC_END
