// The runtime's array functions (ARRAY, AADD, ASIZE, ADEL, AINS, ASCAN, AEVAL, ACLONE, ATAIL),
// HB_RANDOM/HB_RANDOMINT, and the registration of these and the hash functions of hashes.h.
#pragma once

#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Errors follow the runtime: BASE/<subcode> "Argument error" with the function's name as
// operation and the arguments given (trailing NILs left out). AADD's error can be substituted
// (AADD returns what the error block gave); after the others the function returns NIL.

// A new array of dims[0] items, each an array of dims[1] items, and so on, with NIL leaves.
// No dimensions, or a non-numeric one, gives NIL; a negative one raises BASE/1131 "Bound error"
// with operation "array dimension". (C++ code wanting one flat array has rt::NewArray(n).)
Value ARRAY(Args dims);
// Appends value and returns it (1123).
Value AADD(const Value& array, const Value& value);
// Grows (with NILs) or shrinks the array to `size` items, a negative size counting as 0;
// returns the array (2023).
Value ASIZE(const Value& array, const Value& size);
// ADEL removes item `pos`, moving the rest left and putting NIL last; AINS moves the items from
// `pos` right, dropping the last, and puts `value` at `pos`. Position 0 acts as 1; a position
// out of range changes nothing. Both return the array; a non-array gives NIL.
Value ADEL(const Value& array, const Value& pos = {});
Value AINS(const Value& array, const Value& pos = {}, const Value& value = {});
// Position of the first of `count` items (default all) from `start` (default 1) that matches:
// for a block, the item for which it returns .T. (it gets item, position); otherwise as
// ScanMatch says without `exact`. 0 when none matches, also for a non-array.
Value ASCAN(const Value& array, const Value& value, const Value& start = {},
            const Value& count = {});
// Evaluates block with (item, position) for `count` items (default all) from `start` (default
// 1), stopping early if the array shrinks; returns the array (2017).
Value AEVAL(const Value& array, const Value& block, const Value& start = {},
            const Value& count = {});
// A copy of the array with nested arrays and hashes copied too (a part shared twice is copied
// once, cycles are kept); other values are shared. NIL for a non-array.
Value ACLONE(const Value& array);
// The last item; NIL for an empty array or a non-array.
Value ATAIL(const Value& array);

// A random double in [a, b) (the arguments in either order), [0, a) with one argument, [0, 1)
// with none; it shows SET DECIMALS decimals.
Value HB_RANDOM(const Value& a = {}, const Value& b = {});
// A random integer in a..b inclusive (either order), 1..a with one argument, 0 or 1 with none.
Value HB_RANDOMINT(const Value& a = {}, const Value& b = {});

// Registers the functions above and those of hashes.h under their runtime names.
void RegisterArrayFunctions();

// ---- C++ helpers ------------------------------------------------------------------------------

// The match of ASCAN and HB_HSCAN between an item and a searched value of a type other than a
// block: strings as the `=` operator compares them (SET EXACT honoured; with `exact`, as under
// SET EXACT ON), numbers, dates and logicals by value, NIL with NIL; arrays, hashes and objects
// match the same one only with `exact`. Items of another type never match (no error).
bool ScanMatch(const Value& item, const Value& value, bool exact);
// ACLONE's copy of any value: arrays and hashes (with their settings) are copied deeply,
// everything else is returned shared.
Value DeepClone(const Value& value);

}  // namespace rt

TALVERN_PUBLIC_END
