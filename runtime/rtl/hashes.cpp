// The runtime's hash functions over HashData (runtime/core/hash.h).
#include "runtime/rtl/hashes.h"

#include <cstdint>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/core/registry.h"
#include "runtime/rtl/arrays.h"

namespace rt {

namespace {

// Hash modes of HB_HAUTOADD (the runtime's HB_HASH_AUTOADD_* bits).
constexpr int kAddOnAccess = 1;
// HB_HGET tests only the access bit, and HB_HSET stores whatever the mode is. In these functions
// this bit is just kept and reported by HB_HAUTOADD.
constexpr int kAddOnAssign = 2;

// The runtime reports BASE/1123 for a non-hash or a bad key and goes on with NIL. Trailing NILs
// stand for arguments a C++ caller did not pass; the first one always stays.
template <class... A>
[[gnu::cold, gnu::noinline]] Value BadArgument(std::string_view operation, const A&... args) {
  const Value list[] = {args...};
  // HB_HSCAN(5, "x") called from C++ arrives as {5, "x", NIL, NIL, NIL}, and n drops from 5 to 2.
  // HB_HKEYS(NIL) keeps its single NIL, so the error still shows what was passed.
  std::size_t n = sizeof...(A);
  while (n > 1 && list[n - 1].IsNil()) --n;
  RuntimeError({EG_ARG, 1123, "Argument error", operation}, Args(list, n));
  return Value();
}

[[gnu::cold, gnu::noinline]] Value BoundError(int sub_code, std::string_view operation,
                                              std::initializer_list<Value> args) {
  // Unlike BadArgument, this passes args on untrimmed, so a NIL value in a rejected HB_HASH pair
  // still shows up in the error.
  RuntimeError({EG_BOUND, sub_code, "Bound error", operation}, args);
  return Value();
}

bool IsKey(const Value& key) noexcept { return HashData::IsValidKey(key); }

Value Int(std::int64_t n) { return Value(static_cast<long long>(n)); }

// A 1-based entry position read as the runtime reads it, or npos when out of range.
std::size_t Entry(const HashData& h, const Value& pos) noexcept {
  // Zero and negatives are ruled out before the unsigned comparison with size(). With three
  // entries, position 3 gives index 2, while 0 and 4 give npos.
  std::int64_t n = pos.AsInt();
  return n >= 1 && static_cast<std::uint64_t>(n) <= h.size() ? static_cast<std::size_t>(n - 1)
                                                             : HashData::npos;
}

// Reads and optionally changes one logical setting of a hash.
template <bool (HashData::*kGet)() const noexcept, auto kSet>
Value Flag(const Value& hash, const Value& on, std::string_view operation) {
  // The getter and setter are template arguments, so the logical settings share this one body and
  // differ only in the member functions and the name reported in an error.
  if (!hash.IsHash()) return BadArgument(operation, hash, on);
  HashData& h = *hash.hash();
  bool previous = (h.*kGet)();
  // The old setting has been read by now, so the caller gets the state before the change. Anything
  // but a logical, a number included, leaves the setting alone and makes the call a plain query.
  if (on.IsLogical()) (h.*kSet)(on.AsBool());
  return previous;
}

}  // namespace

Value HB_HASH(Args key_values) {
  // Checked before any hash exists, so an odd count yields NIL rather than a partly filled hash.
  // It also keeps key_values[i + 1] in range in the loop below.
  if (key_values.size() % 2 != 0) {
    RuntimeError({EG_BOUND, 1131, "Bound error", "array dimension"}, key_values);
    return Value();
  }
  Value hash = NewHash();
  for (std::size_t i = 0; i < key_values.size(); i += 2) {
    const Value& key = key_values[i];
    if (!IsKey(key)) {
      BoundError(1133, "array assign", {hash, key, key_values[i + 1]});
      // Pairs after the bad key are dropped too: with keys 1, NIL, 2 the result holds only key 1.
      break;
    }
    hash.hash()->Set(key, key_values[i + 1]);
  }
  return hash;
}

Value HB_HGET(const Value& hash, const Value& key) {
  if (!hash.IsHash() || !IsKey(key)) return BadArgument("HB_HGET", hash, key);
  HashData& h = *hash.hash();
  if (const Value* v = h.Find(key)) return *v;
  if (h.auto_add() & kAddOnAccess) {
    Value added = DeepClone(h.default_value());  // each new key gets its own copy
    // The entry and the caller receive the same clone, so when the default is an array, elements
    // added to the returned array also appear in the hash.
    h.Set(key, added);
    return added;
  }
  return BoundError(1132, "array access", {hash, key});
}

Value HB_HGETDEF(const Value& hash, const Value& key, const Value& def) {
  if (!hash.IsHash() || !IsKey(key)) return BadArgument("HB_HGETDEF", hash, key, def);
  const Value* v = hash.hash()->Find(key);
  // The test is on the pointer, not the value: a key that is present and holds NIL gives NIL, not
  // def.
  return v != nullptr ? *v : def;
}

Value HB_HHASKEY(const Value& hash, const Value& key) {
  if (!hash.IsHash() || !IsKey(key)) return BadArgument("HB_HHASKEY", hash, key);
  return hash.hash()->Find(key) != nullptr;
}

Value HB_HSET(const Value& hash, const Value& key, const Value& value) {
  if (!hash.IsHash() || !IsKey(key)) return BadArgument("HB_HSET", hash, key, value);
  hash.hash()->Set(key, value);
  return hash;
}

Value HB_HDEL(const Value& hash, const Value& key) {
  if (!hash.IsHash() || !IsKey(key)) return BadArgument("HB_HDEL", hash, key);
  hash.hash()->Remove(key);
  return hash;
}

Value HB_HKEYS(const Value& hash) {
  if (!hash.IsHash()) return BadArgument("HB_HKEYS", hash);
  std::vector<Value> keys;
  keys.reserve(hash.hash()->size());
  // Walks entries() in the same order as HB_HVALUES, so element n of both results belongs to the
  // same entry as long as the hash is not changed between the calls.
  for (const auto& entry : hash.hash()->entries()) keys.push_back(entry.first);
  return Value(std::move(keys));
}

Value HB_HVALUES(const Value& hash) {
  if (!hash.IsHash()) return BadArgument("HB_HVALUES", hash);
  std::vector<Value> values;
  values.reserve(hash.hash()->size());
  for (const auto& entry : hash.hash()->entries()) values.push_back(entry.second);
  return Value(std::move(values));
}

Value HB_HPOS(const Value& hash, const Value& key) {
  if (!hash.IsHash() || !IsKey(key)) return BadArgument("HB_HPOS", hash, key);
  std::size_t pos = hash.hash()->Position(key);
  // npos has to be tested before the 1 is added. Index 0 becomes position 1, which leaves 0 free
  // to mean missing.
  return Int(pos == HashData::npos ? 0 : static_cast<std::int64_t>(pos) + 1);
}

Value HB_HKEYAT(const Value& hash, const Value& pos) {
  if (!hash.IsHash() || !pos.IsNumeric()) return BadArgument("HB_HKEYAT", hash, pos);
  std::size_t at = Entry(*hash.hash(), pos);
  if (at == HashData::npos) return BoundError(1187, "array access", {hash, pos});
  return hash.hash()->entries()[at].first;
}

Value HB_HVALUEAT(const Value& hash, const Value& pos, const Value& value) {
  if (!hash.IsHash() || !pos.IsNumeric()) return BadArgument("HB_HVALUEAT", hash, pos, value);
  std::size_t at = Entry(*hash.hash(), pos);
  if (at == HashData::npos) return BoundError(1187, "array access", {hash, pos});
  // NIL counts as not given, so this function cannot store NIL in an entry; HB_HSET can. The
  // return below reads the entry again and so gives the new value.
  if (!value.IsNil()) hash.hash()->ValueAt(at) = value;
  return hash.hash()->entries()[at].second;
}

Value HB_HSCAN(const Value& hash, const Value& value, const Value& start, const Value& count,
               const Value& exact) {
  if (!hash.IsHash()) return BadArgument("HB_HSCAN", hash, value, start, count, exact);
  Value keep(hash);  // a block may drop the caller's last reference
  const HashData& h = *hash.hash();
  // Start and count are read as unsigned sizes: a negative start finds nothing, a negative
  // count takes every entry.
  auto first = start.IsNumeric() ? static_cast<std::uint64_t>(start.AsInt()) : 0;
  // Starts 0 and 1 both begin at the first entry, and start 3 begins at index 2. A start of -1
  // wraps to a huge index, which fails the i < h.size() test at once.
  std::uint64_t from = first == 0 ? 0 : first - 1;
  std::uint64_t left = count.IsNumeric() ? static_cast<std::uint64_t>(count.AsInt())
                                         : static_cast<std::uint64_t>(-1);
  bool exact_match = exact.AsBool();
  // size() is read again on each round because a block may shrink the hash during the scan. A
  // count of 0 never enters the loop and gives 0.
  for (std::uint64_t i = from; left > 0 && i < h.size(); ++i, --left) {
    const auto& entry = h.entries()[i];
    bool hit;
    if (value.IsBlock()) {
      Value k = entry.first, v = entry.second;  // copies: the block may change the hash
      hit = EVAL(value, k, v, Int(static_cast<std::int64_t>(i) + 1)).AsBool();
    } else {
      hit = ScanMatch(entry.second, value, exact_match);
    }
    if (hit) return Int(static_cast<std::int64_t>(i) + 1);
  }
  return Int(0);
}

Value HB_HCLONE(const Value& hash) {
  if (!hash.IsHash()) return BadArgument("HB_HCLONE", hash);
  return DeepClone(hash);
}

Value HB_HCASEMATCH(const Value& hash, const Value& on) {
  return Flag<&HashData::case_match, &HashData::set_case_match>(hash, on, "HB_HCASEMATCH");
}

Value HB_HSORT(const Value& hash) {
  if (!hash.IsHash()) return BadArgument("HB_HSORT", hash);
  hash.hash()->Sort();
  return hash;
}

Value HB_HMERGE(const Value& dest, const Value& source, const Value& how) {
  if (!dest.IsHash() || !source.IsHash() || !(how.IsNil() || how.IsNumeric() || how.IsBlock()))
    return BadArgument("HB_HMERGE", dest, source, how);
  HashData& to = *dest.hash();
  // A copy: a block, or dest being source, may change source while it is walked.
  const std::vector<HashData::Entry> from = source.hash()->entries();
  if (how.IsBlock()) {
    for (std::size_t i = 0; i < from.size(); ++i) {
      // The position passed is the one in source as it stood before the merge. A result other than
      // a logical, such as NIL or a number, skips the entry.
      Value take = EVAL(how, from[i].first, from[i].second, static_cast<long long>(i + 1));
      if (take.IsLogical() && take.AsBool()) to.Set(from[i].first, from[i].second);
    }
    return dest;
  }
  // Mode numbers other than 1, 2 and 3 fall through to union, as does an omitted mode.
  switch (how.IsNumeric() ? how.AsInt() : 0) {
    case 1: {  // intersect
      // Keys are collected first because removing them inside the loop would upset the walk over
      // to.entries(). With dest {a=>1, b=>2} and source {b=>9, c=>3}, gone is {a} and the result
      // is {b=>9}.
      std::vector<Value> gone;
      for (const auto& [key, value] : to.entries())
        if (source.hash()->Find(key) == nullptr) gone.push_back(key);
      for (const Value& key : gone) to.Remove(key);
      for (const auto& [key, value] : from)
        if (Value* slot = to.Find(key)) *slot = value;
      break;
    }
    case 2:  // difference
      // Remove reports whether the key was there, so one pass both drops shared keys and adds the
      // new ones: the same two hashes give {a=>1, c=>3}. A hash merged with itself this way ends
      // up empty.
      for (const auto& [key, value] : from)
        if (!to.Remove(key)) to.Set(key, value);
      break;
    case 3:  // remove
      for (const auto& entry : from) to.Remove(entry.first);
      break;
    default:  // union
      // The same two hashes give {a=>1, b=>9, c=>3}: source wins for shared keys.
      for (const auto& [key, value] : from) to.Set(key, value);
      break;
  }
  return dest;
}

Value HB_HKEEPORDER(const Value& hash, const Value& on) {
  return Flag<&HashData::keep_order, &HashData::set_keep_order>(hash, on, "HB_HKEEPORDER");
}

Value HB_HBINARY(const Value& hash, const Value& on) {
  return Flag<&HashData::binary, &HashData::set_binary>(hash, on, "HB_HBINARY");
}

Value HB_HAUTOADD(const Value& hash, const Value& mode, const Value& def) {
  if (!hash.IsHash()) return BadArgument("HB_HAUTOADD", hash, mode, def);
  HashData& h = *hash.hash();
  int previous = h.auto_add();
  // Must come before the mode is handled, since .T. looks at the default to choose its bits. On a
  // hash with mode 2 and no default, passing .T. and 0 together gives mode 3, while .T. alone
  // leaves 2.
  if (!def.IsNil()) h.set_default_value(def);
  if (mode.IsLogical()) {
    // .T. adds on assignment, and on access too once there is a default to add.
    int on = h.default_value().IsNil() ? kAddOnAssign : kAddOnAssign | kAddOnAccess;
    // .T. only adds bits: a hash in mode 1 without a default goes to 3, not 2. .F. clears both.
    h.set_auto_add(mode.AsBool() ? previous | on : 0);
  } else if (mode.IsNumeric()) {
    // Other bits are masked off, so 7 is stored as 3 and 4 as 0.
    h.set_auto_add(static_cast<int>(mode.AsInt()) & (kAddOnAssign | kAddOnAccess));
  }
  return Int(previous);
}

Value HB_HDEFAULT(const Value& hash, const Value& def) {
  if (!hash.IsHash()) return BadArgument("HB_HDEFAULT", hash, def);
  HashData& h = *hash.hash();
  Value previous = h.default_value();
  // NIL only queries, so a default once set cannot be cleared here. The auto-add mode is not
  // touched either: HB_HGET uses the default only when the access bit is on.
  if (!def.IsNil()) h.set_default_value(def);
  return previous;
}

void RegisterHashFunctions() {
  // A static local is built once, on the first call, so calling this again does not build the
  // table a second time. HB_HASH is listed without Adapt because it already takes the raw argument
  // list.
  static const FunctionTable kTable({
      {"HB_HASH", &HB_HASH},
      {"HB_HGET", Adapt<&HB_HGET>},
      {"HB_HGETDEF", Adapt<&HB_HGETDEF>},
      {"HB_HHASKEY", Adapt<&HB_HHASKEY>},
      {"HB_HSET", Adapt<&HB_HSET>},
      {"HB_HDEL", Adapt<&HB_HDEL>},
      {"HB_HKEYS", Adapt<&HB_HKEYS>},
      {"HB_HVALUES", Adapt<&HB_HVALUES>},
      {"HB_HPOS", Adapt<&HB_HPOS>},
      {"HB_HKEYAT", Adapt<&HB_HKEYAT>},
      {"HB_HVALUEAT", Adapt<&HB_HVALUEAT>},
      {"HB_HSCAN", Adapt<&HB_HSCAN>},
      {"HB_HCLONE", Adapt<&HB_HCLONE>},
      {"HB_HCASEMATCH", Adapt<&HB_HCASEMATCH>},
      {"HB_HKEEPORDER", Adapt<&HB_HKEEPORDER>},
      {"HB_HSORT", Adapt<&HB_HSORT>},
      {"HB_HMERGE", Adapt<&HB_HMERGE>},
      {"HB_HBINARY", Adapt<&HB_HBINARY>},
      {"HB_HAUTOADD", Adapt<&HB_HAUTOADD>},
      {"HB_HDEFAULT", Adapt<&HB_HDEFAULT>},
  });
  (void)kTable;
}

}  // namespace rt
