// The runtime's hash functions (HB_HASH, HB_HGET, HB_HSET, HB_HKEYS, HB_HSCAN, the settings
// HB_HCASEMATCH, HB_HKEEPORDER, HB_HAUTOADD, HB_HBINARY, HB_HDEFAULT, ...), registered by
// rt::RegisterArrayFunctions (arrays.h).
#pragma once

#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// Keys are numbers (1 and 1.0 are one key), strings and dates. A function given something
// other than a hash, or a key of another type, raises BASE/1123 "Argument error" with the
// function's name and the arguments given (trailing NILs left out) and returns NIL.

// A hash of key, value pairs. An odd number of arguments raises BASE/1131 "Bound error"
// (operation "array dimension"); a key of a wrong type BASE/1133 "Bound error" (operation
// "array assign", args {hash so far, key, value}), after which the hash so far is returned.
// These are the errors of the literal {k => v, ...} too.
Value HB_HASH(Args key_values);

// The value under key. A missing key is added with (a copy of) the default value when the
// hash auto-adds on access (HB_HAUTOADD); otherwise BASE/1132 "Bound error" with operation
// "array access" and args {hash, key}, the same error as reading h[key], and NIL is returned.
Value HB_HGET(const Value& hash, const Value& key);
// The value under key, or `def` when the key is missing (never adds).
Value HB_HGETDEF(const Value& hash, const Value& key, const Value& def = {});
Value HB_HHASKEY(const Value& hash, const Value& key);
// Sets key to value whatever the auto-add setting (a new key goes last, or into sorted place
// when the hash does not keep order); returns the hash.
Value HB_HSET(const Value& hash, const Value& key, const Value& value);
// Removes key when present; returns the hash.
Value HB_HDEL(const Value& hash, const Value& key);
Value HB_HKEYS(const Value& hash);
Value HB_HVALUES(const Value& hash);
// 1-based position of key, 0 when missing.
Value HB_HPOS(const Value& hash, const Value& key);
// Key / value at a 1-based position; HB_HVALUEAT first replaces the value when `value` is not
// NIL. A position out of range raises BASE/1187 "Bound error" ("array access", {hash, pos}).
Value HB_HKEYAT(const Value& hash, const Value& pos);
Value HB_HVALUEAT(const Value& hash, const Value& pos, const Value& value = {});
// Position of the first of `count` entries from `start` whose value matches (ScanMatch in
// arrays.h, honouring `exact`), or for which the block returns .T. (it gets key, value,
// position); 0 when none.
Value HB_HSCAN(const Value& hash, const Value& value, const Value& start = {},
               const Value& count = {}, const Value& exact = {});
// A copy with the same settings; nested arrays and hashes are copied as ACLONE copies them.
Value HB_HCLONE(const Value& hash);

// Sorts the entries by key (numbers, dates, then strings by bytes) and returns the hash; the
// keep-order setting is not changed, so later keys go last again.
Value HB_HSORT(const Value& hash);
// Merges source into dest and returns dest. `how` is a mode (hbhash.ch): 0 HB_HMERGE_UNION
// (default) sets every key of source; 1 HB_HMERGE_INTERSECT keeps only the keys of dest that
// source has, with source's values; 2 HB_HMERGE_DIFFERENCE removes from dest the keys both
// have and adds those only source has; 3 HB_HMERGE_REMOVE removes source's keys from dest. Or a
// block: it gets key, value and position of each entry of source, and .T. sets that key.
Value HB_HMERGE(const Value& dest, const Value& source, const Value& how = {});

// Settings. Each returns the previous setting and changes it when the new one is given (a
// logical; HB_HAUTOADD also takes the mode number).
//  - HB_HCASEMATCH: .T. (default) keys match case-sensitively; .F. matches ASCII letters
//    without case, keeping the first spelling of a key.
//  - HB_HKEEPORDER: .T. (default) insertion order; .F. sorts the keys, numbers first.
//  - HB_HBINARY: .T. (default) strings sort by bytes; remembered only, as every codepage here
//    sorts by bytes.
//  - HB_HAUTOADD: mode 0 never, 1 on access, 2 on assignment (default), 3 both; .T. sets 2, or
//    3 when the hash has a default value; .F. sets 0. A third argument sets the default value.
//  - HB_HDEFAULT: the value given for keys added on access.
Value HB_HCASEMATCH(const Value& hash, const Value& on = {});
Value HB_HKEEPORDER(const Value& hash, const Value& on = {});
Value HB_HBINARY(const Value& hash, const Value& on = {});
Value HB_HAUTOADD(const Value& hash, const Value& mode = {}, const Value& def = {});
Value HB_HDEFAULT(const Value& hash, const Value& def = {});

// Registers the functions above (called by RegisterArrayFunctions).
void RegisterHashFunctions();

}  // namespace rt

TALVERN_PUBLIC_END
