// The runtime's array functions, HB_RANDOM/HB_RANDOMINT, the scan match and the deep clone, and
// the registration of the array and hash functions (rt::RegisterArrayFunctions).
#include "runtime/rtl/arrays.h"

#include <cmath>  // nextafter
#include <cstdint>
#include <random>
#include <stdexcept>  // length_error: ASIZE past the limit
#include <unordered_map>
#include <vector>

#include "runtime/core/arith.h"
#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/core/limits.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/rtl/hashes.h"

namespace rt {

namespace {

// The call's arguments for an error report: trailing NILs stand for arguments a C++ caller did
// not pass; the first one always stays.
template <std::size_t N>
Args Reported(const Value (&list)[N]) {
  std::size_t n = N;
  while (n > 1 && list[n - 1].IsNil()) --n;
  return Args(list, n);
}

// An argument error the function cannot take a substitute for: the runtime goes on with NIL.
template <class... A>
[[gnu::cold, gnu::noinline]] Value FailPlain(int sub_code, std::string_view operation,
                                             const A&... args) {
  const Value list[] = {args...};
  RuntimeError({EG_ARG, sub_code, "Argument error", operation}, Reported(list));
  return Value();
}

Value Int(std::int64_t n) { return Value(static_cast<long long>(n)); }

// Start and count of ASCAN and AEVAL as the runtime reads them: both as unsigned sizes, so a
// negative start skips everything and a negative count takes all. Gives [*from, *to).
void Range(std::size_t size, const Value& start, const Value& count, std::size_t* from,
           std::size_t* to) {
  auto first = start.IsNumeric() ? static_cast<std::uint64_t>(start.AsInt()) : 0;
  *from = first == 0 ? 0 : first - 1;
  if (*from >= size) {
    *from = *to = size;
    return;
  }
  std::uint64_t n = size - *from;
  if (count.IsNumeric() && static_cast<std::uint64_t>(count.AsInt()) < n)
    n = static_cast<std::uint64_t>(count.AsInt());
  *to = *from + n;
}

// Strings compared as under SET EXACT ON: trailing blanks do not count.
bool ExactTextEqual(std::string_view a, std::string_view b) noexcept {
  while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  return a == b;
}

Value MakeDims(Args dims) {
  std::int64_t n = dims[0].AsInt();
  Value array = NewArray(static_cast<std::size_t>(n));
  if (dims.size() > 1)
    for (Value& item : array.mutable_items()) item = MakeDims(dims.subspan(1));
  return array;
}

class Cloner {
 public:
  Value Clone(const Value& v) {
    if (v.IsArray()) return CloneArray(v);
    if (v.IsHash()) return CloneHash(v);
    return v;
  }

 private:
  Value CloneArray(const Value& v) {
    if (auto it = done_.find(v.array()); it != done_.end()) return it->second;
    Value copy = NewArray();
    done_.emplace(v.array(), copy);
    const std::vector<Value>& from = v.items();
    std::vector<Value>& to = copy.mutable_items();
    to.reserve(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) to.push_back(Clone(from[i]));
    return copy;
  }

  Value CloneHash(const Value& v) {
    if (auto it = done_.find(v.hash()); it != done_.end()) return it->second;
    Value copy = NewHash();
    done_.emplace(v.hash(), copy);
    const HashData& from = *v.hash();
    HashData& to = *copy.hash();
    to.set_case_match(from.case_match());
    to.set_binary(from.binary());
    to.set_auto_add(from.auto_add());
    to.set_default_value(from.default_value());
    // Entries go in in their present order, already sorted when the source keeps no order.
    for (std::size_t i = 0; i < from.size(); ++i)
      to.Set(from.entries()[i].first, Clone(from.entries()[i].second));
    if (!from.keep_order()) to.set_keep_order(false);
    return copy;
  }

  std::unordered_map<const Counted*, Value> done_;
};

std::mt19937_64& Generator() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

// A random double in [0, 1). generate_canonical may round up to 1 (LWG 2524).
double Unit() {
  double r = std::generate_canonical<double, 53>(Generator());
  return r < 1 ? r : std::nextafter(1.0, 0.0);
}

}  // namespace

bool ScanMatch(const Value& item, const Value& value, bool exact) {
  if (item.type() != value.type()) return false;
  switch (value.type()) {
    case Type::kNil:
      return true;
    case Type::kCharacter:
      if (exact) return ExactTextEqual(item.AsStringView(), value.AsStringView());
      return Equal(item, value).AsBool();  // the item on the left: a prefix test on value
    case Type::kNumeric:
      return Equal(item, value).AsBool();
    case Type::kDate:
      return item.AsDate() == value.AsDate();
    case Type::kLogical:
      return item.AsBool() == value.AsBool();
    default:
      return exact && item.Same(value);
  }
}

Value DeepClone(const Value& value) { return Cloner().Clone(value); }

Value ARRAY(Args dims) {
  if (dims.empty()) return Value();
  for (const Value& d : dims) {
    if (!d.IsNumeric()) return Value();
    if (d.AsInt() < 0) {
      RuntimeError({EG_BOUND, 1131, "Bound error", "array dimension"}, dims);
      return Value();
    }
  }
  // Every level holds the product of the dimensions before it, so the product is the size.
  std::size_t items = 1;
  for (const Value& d : dims) {
    const auto n = static_cast<std::uint64_t>(d.AsInt());
    if (n != 0 && items > MaxArrayLength() / n) {
      ArrayTooLarge("array dimension", dims);
      return Value();
    }
    items *= n;
  }
  try {
    return MakeDims(dims);
  } catch (const std::bad_alloc&) {
    ArrayTooLarge("array dimension", dims);
    return Value();
  }
}

Value AADD(const Value& array, const Value& value) {
  if (!array.IsArray()) {
    const Value list[] = {array, value};
    return ArgumentError(1123, "AADD", Reported(list));
  }
  array.mutable_items().push_back(value);
  return value;
}

Value ASIZE(const Value& array, const Value& size) {
  if (!array.IsArray() || !size.IsNumeric()) return FailPlain(2023, "ASIZE", array, size);
  std::int64_t n = size.AsInt();
  const std::size_t want = n < 0 ? 0 : static_cast<std::size_t>(n);
  try {
    if (want > MaxArrayLength()) throw std::length_error("ASIZE");
    array.mutable_items().resize(want);
  } catch (const std::exception&) {  // bad_alloc, or the length refused above
    const Value list[] = {array, size};
    ArrayTooLarge("ASIZE", list);
    return Value();
  }
  return array;
}

Value ADEL(const Value& array, const Value& pos) {
  if (!array.IsArray()) return Value();
  std::vector<Value>& items = array.mutable_items();
  std::int64_t at = pos.IsNumeric() ? pos.AsInt() : 0;
  if (at == 0) at = 1;
  if (at >= 1 && static_cast<std::uint64_t>(at) <= items.size()) {
    for (auto i = static_cast<std::size_t>(at); i < items.size(); ++i)
      items[i - 1] = std::move(items[i]);
    items.back() = Value();
  }
  return array;
}

Value AINS(const Value& array, const Value& pos, const Value& value) {
  if (!array.IsArray()) return Value();
  std::vector<Value>& items = array.mutable_items();
  std::int64_t at = pos.IsNumeric() ? pos.AsInt() : 0;
  if (at == 0) at = 1;
  if (at >= 1 && static_cast<std::uint64_t>(at) <= items.size()) {
    for (std::size_t i = items.size() - 1; i >= static_cast<std::size_t>(at); --i)
      items[i] = std::move(items[i - 1]);
    items[static_cast<std::size_t>(at) - 1] = value;
  }
  return array;
}

Value ASCAN(const Value& array, const Value& value, const Value& start, const Value& count) {
  if (!array.IsArray()) return Int(0);
  Value keep(array);  // a block may drop the caller's last reference
  std::size_t from, to;
  Range(array.items().size(), start, count, &from, &to);
  for (std::size_t i = from; i < to && i < array.items().size(); ++i) {
    if (value.IsBlock()) {
      Value item = array.items()[i];  // a copy: the block may resize the array
      if (EVAL(value, item, Int(static_cast<std::int64_t>(i) + 1)).AsBool())
        return Int(static_cast<std::int64_t>(i) + 1);
    } else if (ScanMatch(array.items()[i], value, false)) {
      return Int(static_cast<std::int64_t>(i) + 1);
    }
  }
  return Int(0);
}

Value AEVAL(const Value& array, const Value& block, const Value& start, const Value& count) {
  if (!array.IsArray() || !block.IsBlock())
    return FailPlain(2017, "AEVAL", array, block, start, count);
  Value keep(array);
  std::size_t from, to;
  Range(array.items().size(), start, count, &from, &to);
  for (std::size_t i = from; i < to && i < array.items().size(); ++i) {
    Value item = array.items()[i];
    EVAL(block, item, Int(static_cast<std::int64_t>(i) + 1));
  }
  return array;
}

Value ACLONE(const Value& array) { return array.IsArray() ? DeepClone(array) : Value(); }

Value ATAIL(const Value& array) {
  if (!array.IsArray() || array.items().empty()) return Value();
  return array.items().back();
}

Value HB_RANDOM(const Value& a, const Value& b) {
  double r = Unit();
  if (a.IsNumeric()) {
    if (!b.IsNumeric()) {
      r *= a.AsDouble();
    } else {
      double low = a.AsDouble(), high = b.AsDouble();
      if (low > high) std::swap(low, high);
      r = low + r * (high - low);
    }
  }
  int width = r >= 1e10 || r <= -1e9 ? 20 : 10;
  return Value::Double(r, width, CurrentSettings().decimals);
}

Value HB_RANDOMINT(const Value& a, const Value& b) {
  double r = Unit();
  if (!a.IsNumeric()) return Int(r >= 0.5 ? 0 : 1);
  if (!b.IsNumeric()) return Int(static_cast<std::int64_t>(1 + r * static_cast<double>(a.AsInt())));
  std::int64_t low = a.AsInt(), high = b.AsInt();
  if (low > high) std::swap(low, high);
  return Int(low + static_cast<std::int64_t>(r * (static_cast<double>(high - low) + 1)));
}

void RegisterArrayFunctions() {
  static const FunctionTable kTable({
      {"ARRAY", &ARRAY},
      {"AADD", Adapt<&AADD>},
      {"ASIZE", Adapt<&ASIZE>},
      {"ADEL", Adapt<&ADEL>},
      {"AINS", Adapt<&AINS>},
      {"ASCAN", Adapt<&ASCAN>},
      {"AEVAL", Adapt<&AEVAL>},
      {"ACLONE", Adapt<&ACLONE>},
      {"ATAIL", Adapt<&ATAIL>},
      {"HB_RANDOM", Adapt<&HB_RANDOM>},
      {"HB_RANDOMINT", Adapt<&HB_RANDOMINT>},
  });
  (void)kTable;
  RegisterHashFunctions();
}

}  // namespace rt
