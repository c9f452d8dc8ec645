// rt::Value storage: inline and shared text, numeric kinds with display attributes, dates.
#include "runtime/core/value.h"

#include <algorithm>
#include <cassert>
#include <charconv>  // to_chars for the shortest form of a double
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "runtime/core/array.h"
#include "runtime/core/hash.h"
#include "runtime/core/no_destructor.h"
#include "runtime/core/object.h"

namespace rt {

// Capacity is rounded up to what the allocator hands out anyway (16-byte steps).
Value::HeapString* Value::AllocateText(std::size_t size, std::size_t capacity) {
  // SetText and PrepareText both come here. The capacity stored at the end counts the slack that
  // rounding adds. For 20 bytes, a 24-byte header plus 20 plus 1 for the closing zero is 45,
  // rounded up to 48, so the recorded capacity is 23.
  if (capacity < size) capacity = size;
  std::size_t bytes = offsetof(HeapString, data) + capacity + 1;
  bytes = (bytes + 15) & ~static_cast<std::size_t>(15);
  void* raw = std::malloc(bytes);
  if (raw == nullptr) throw std::bad_alloc();
  auto* h = static_cast<HeapString*>(raw);
  // The one share belongs to the caller, who must store the buffer in a value marked kShareText,
  // or nothing will free it.
  h->refs = 1;
  h->size = size;
  h->capacity = bytes - offsetof(HeapString, data) - 1;
  h->data[size] = '\0';
  return h;
}

// ---- Date -----------------------------------------------------------------------------------

void Date::ToYmd(int* year, int* month, int* day) const noexcept {
  // Zero and negative day numbers are both treated as blank, so the divisions below see only
  // positive numbers and truncation works as floor.
  if (julian <= 0) {
    *year = *month = *day = 0;
    return;
  }
  // In 64 bits: julian + 32044 and 4 * a overflow an int for the last days of the range.
  std::int64_t a = std::int64_t{julian} + 32044;
  // b counts centuries, d years within the century, and m months from March, which puts the leap
  // day at the end of the counted year. For julian 2451545, a is 2483589, b 67, c 36465, d 99, e
  // 306 and m 10; m / 10 is then 1, which turns month 13 into January and moves the year on to
  // 2000, giving 2000-01-01.
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t d = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * d / 4;
  std::int64_t m = (5 * e + 2) / 153;
  *day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  *month = static_cast<int>(m + 3 - 12 * (m / 10));
  *year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

namespace {

// Decimals of the shortest text that reads back as mag (finite, 0 <= mag < 1e15). The fixed
// form of a tiny magnitude (1e-70) does not fit a small buffer, so the count comes from the
// scientific form: its fraction digits plus the exponent's distance below zero.
int ShortestDecimals(double mag) noexcept {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific);
  if (ec != std::errc()) return 0;  // never for a finite double: 24 characters at most
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = text.find('e');
  const std::size_t dot = text.find('.');
  // 0.25 prints as 2.5e-01: one fraction digit less an exponent of -1 gives 2 decimals. 1500
  // prints as 1.5e+03, and 1 - 3 is raised to 0.
  const int fraction = dot == std::string_view::npos ? 0 : static_cast<int>(e - dot - 1);
  int exponent = 0;
  // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is left
  // for it to read.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), end, exponent);
  return std::max(fraction - exponent, 0);
}

}  // namespace

// ---- construction ---------------------------------------------------------------------------

Value::Value(const char* text) : Value(std::string_view(text ? text : "")) {}

Value::Value(std::string_view text) : type_(Type::kCharacter) { SetText(text); }

// SetHeader's word follows the declared order of the header members.
void Value::CheckLayout() noexcept {
  // SetHeader shifts each field to a fixed bit position and overwrites the first eight bytes of
  // the object, so moving or resizing a header member must go with a change there. The check sits
  // in a member function because the fields are private.
  static_assert(offsetof(Value, type_) == 0 && offsetof(Value, kind_) == 1 &&
                offsetof(Value, inline_len_) == 2 && offsetof(Value, share_) == 3 &&
                offsetof(Value, width_) == 4 && offsetof(Value, decimals_) == 6 &&
                offsetof(Value, u_) == 8);
}

// The cast wraps to a negative number for n above the signed range; the body then replaces that
// result with an exact decimal of scale 0.
Value::Value(unsigned long n) noexcept : Value(static_cast<long long>(n)) {
  if (n > static_cast<unsigned long>(std::numeric_limits<long long>::max()))
    *this = Decimal(static_cast<Int128>(n), 0, 20);
}

Value::Value(double d) noexcept : type_(Type::kNumeric), kind_(NumKind::kDouble) {
  u_.d = d;
  int decimals = 0;
  const double mag = std::fabs(d);
  // From 1e15 up the number is given no decimals, and infinities and NaN skip the count as well.
  if (std::isfinite(d) && mag < 1e15) decimals = ShortestDecimals(mag);
  // An infinity or NaN has no digits to count (log10 of it is not a number an int holds).
  int int_digits = mag < 1 || !std::isfinite(d) ? 1 : static_cast<int>(std::floor(std::log10(mag))) + 1;
  // The width covers the sign and the integer digits, with a minimum of 10. -12345678901.0 has 11
  // digits and a sign, so it gets width 12.
  width_ = static_cast<std::uint16_t>(int_digits + (d < 0) > 10 ? int_digits + (d < 0) : 10);
  decimals_ = static_cast<std::uint16_t>(decimals);
}

Value::Value(std::vector<Value> items) : type_(Type::kArray) {
  auto* a = new ArrayData(std::move(items));
  // This takes the share that Clear() gives back with Release(). The share_ byte must be set along
  // with it, since the destructor looks at that byte and not at the type.
  a->AddRef();
  u_.counted = a;
  share_ = kShareCounted;
}

// A null Ref becomes NIL with no share, so a value of type array always has a payload to follow.
// The three constructors below keep the same rule.
Value::Value(Ref<ArrayData> a) noexcept : type_(a ? Type::kArray : Type::kNil) {
  if (a) {
    a->AddRef();
    u_.counted = a.get();
    share_ = kShareCounted;
  }
}
Value::Value(Ref<HashData> h) noexcept : type_(h ? Type::kHash : Type::kNil) {
  if (h) {
    h->AddRef();
    u_.counted = h.get();
    share_ = kShareCounted;
  }
}
Value::Value(Ref<Object> o) noexcept : type_(o ? Type::kObject : Type::kNil) {
  if (o) {
    o->AddRef();
    u_.counted = o.get();
    share_ = kShareCounted;
  }
}
Value::Value(Ref<BlockData> b) noexcept : type_(b ? Type::kBlock : Type::kNil) {
  if (b) {
    b->AddRef();
    u_.counted = b.get();
    share_ = kShareCounted;
  }
}

Value Value::DecimalAsDouble(Int128 mantissa, int scale, int width) noexcept {
  // Decimal() comes here when the scale or the mantissa is out of range. A negative scale works
  // too: with -2 the division by 0.01 multiplies by 100, and the stored decimals become 0.
  return Double(static_cast<double>(mantissa) / std::pow(10.0, scale), width, scale);
}

Value Value::Symbol(SymbolFn fn) noexcept {
  Value v;
  if (fn == nullptr) return v;
  v.type_ = Type::kSymbol;
  v.u_.fn = fn;
  return v;
}

// ---- copying --------------------------------------------------------------------------------

void Value::SetText(std::string_view text) {
  // REQUIRES: this value holds no share yet, because the header and payload are overwritten
  // without a release. Up to 16 bytes are stored inline without a closing zero; longer text goes
  // to the heap.
  if (text.size() <= kInline) {
    SetHeader(Type::kCharacter, NumKind::kInt, 0, 0, kShareNone,
              static_cast<std::uint8_t>(text.size()));
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(u_.text, text.data(), text.size());
  } else {
    HeapString* heap = AllocateText(text.size(), text.size());
    SetHeader(Type::kCharacter, NumKind::kInt, 0, 0, kShareText);
    u_.heap = heap;
    std::memcpy(u_.heap->data, text.data(), text.size());
  }
}

void Value::Clear() noexcept {
  if (share_ == kShareText) {
    // The count is a plain int, not an atomic, so values that share one text buffer must not be
    // copied or destroyed on different threads at the same time.
    if (--u_.heap->refs == 0) std::free(u_.heap);
  } else if (share_ == kShareCounted) {
    u_.counted->Release();
  }
  // Resetting both bytes makes a second Clear() or the destructor do nothing. The payload keeps
  // its old bytes, which no longer mean anything.
  type_ = Type::kNil;
  share_ = kShareNone;
}

void Value::AddCountedShare() const noexcept { u_.counted->AddRef(); }

Value& Value::AssignShared(const Value& o) noexcept {
  if (this != &o) {
    Value copy(o);  // o may live inside what Clear() releases
    Clear();
    // The share taken by the copy passes to this value, and MoveFrom leaves the copy NIL, so its
    // destructor gives nothing back.
    MoveFrom(copy);
  }
  return *this;
}

Value& Value::MoveAssignShared(Value& o) noexcept {
  if (this != &o) {
    // Emptying o first matters when o is an item of an array that this value holds last: Clear()
    // then destroys o, but its payload has already been taken out.
    Value moved(std::move(o));
    Clear();
    MoveFrom(moved);
  }
  return *this;
}

char* Value::PrepareText(std::size_t size) {
  // A short text may stay in such a buffer too: a column whose NULLs (empty texts) alternate
  // with long texts would otherwise free and allocate its buffer row after row.
  if (share_ == kShareText && u_.heap->refs == 1 && u_.heap->capacity >= size) {
    u_.heap->size = size;
    u_.heap->data[size] = '\0';
    return u_.heap->data;
  }
  // A text that outgrew its own buffer gets room to grow further, so that a longer value
  // every few rows does not allocate every time.
  const std::size_t grown =
      share_ == kShareText && u_.heap->refs == 1 ? u_.heap->capacity + u_.heap->capacity / 2 : size;
  // The old share must go before SetHeader overwrites the byte that records it; other holders keep
  // the old text. If the allocation below throws, a value that held a share is left NIL.
  if (Counts()) Clear();
  if (size <= kInline) {
    SetHeader(Type::kCharacter, NumKind::kInt, 0, 0, kShareNone, static_cast<std::uint8_t>(size));
    return u_.text;
  }
  // A sole buffer of capacity 55 asked for 60 bytes requests 55 + 27 = 82. If the text needs more
  // than that, AllocateText raises the capacity to the size.
  HeapString* heap = AllocateText(size, grown);
  SetHeader(Type::kCharacter, NumKind::kInt, 0, 0, kShareText);
  u_.heap = heap;
  return u_.heap->data;
}

void Value::CheckInvariantsSlow() const noexcept {
  TALVERN_DCHECK(type_ <= Type::kSymbol, "a type the value knows");
  TALVERN_DCHECK(share_ <= kShareCounted, "the share byte names nothing, a text or a counted thing");
  const bool counted_type = type_ == Type::kArray || type_ == Type::kHash ||
                            type_ == Type::kObject || type_ == Type::kBlock;
  // The test works both ways: a counted type without its share would be read after release, and a
  // share under another type would be followed as the wrong thing.
  TALVERN_DCHECK(counted_type == (share_ == kShareCounted),
                 "arrays, hashes, objects and blocks, and only they, hold a counted share");
  if (share_ == kShareText) {
    TALVERN_DCHECK(type_ == Type::kCharacter, "only text holds a text buffer");
    TALVERN_DCHECK(u_.heap != nullptr && u_.heap->refs > 0, "a held buffer is alive");
    TALVERN_DCHECK(u_.heap->size <= u_.heap->capacity, "the text fits its buffer");
  } else if (share_ == kShareCounted) {
    TALVERN_DCHECK(u_.counted != nullptr && u_.counted->RefCount() > 0,
                   "a held array, hash, object or block is alive");
  } else if (type_ == Type::kCharacter) {
    TALVERN_DCHECK(inline_len_ <= kInline, "inline text fits the inline bytes");
  }
}

// ---- reading --------------------------------------------------------------------------------

char Value::ValType() const noexcept {
  // Indexed by the number of the Type, so the letters must stay in the order of the enum and a new
  // type needs its letter at the same position.
  static constexpr char kLetters[] = {'U', 'C', 'N', 'D', 'L', 'A', 'H', 'O', 'B', 'S'};
  return kLetters[static_cast<int>(type_)];
}

Int128 Value::DecimalMantissa() const noexcept {
  if (type_ != Type::kNumeric || kind_ != NumKind::kDecimal) return 0;
  Int128 m;
  // The mantissa is kept as two 64-bit words so that Value stays 8-aligned, hence a byte copy
  // instead of a direct read.
  std::memcpy(&m, u_.m, sizeof m);
  return m;
}

std::int64_t Value::AsIntOther() const noexcept {
  if (type_ != Type::kNumeric) return 0;
  switch (kind_) {
    case NumKind::kInt:
      return u_.i;
    case NumKind::kDouble: {
      double d = std::trunc(u_.d);
      // Casting a NaN or an out-of-range double to an integer is undefined, so these cases leave
      // first: NaN gives 0, and infinities end at the limits.
      if (std::isnan(d)) return 0;
      if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
      if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(d);
    }
    case NumKind::kDecimal: {
      Int128 m = DecimalMantissa();
      // Dropping one digit at a time truncates toward zero for either sign: -1999 with 2 decimals
      // goes to -199, then -19.
      for (int i = 0; i < decimals_; ++i) m /= 10;
      if (m > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
      if (m < std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(m);
    }
  }
  return 0;
}

double Value::DecimalAsDoubleByText() const noexcept {
  const Int128 m = DecimalMantissa();
  char buf[64];
  bool neg = m < 0;
  UInt128 mag = neg ? static_cast<UInt128>(-m) : m;
  char digits[48];
  int n = 0;
  // Digits come out lowest first and are reversed below. The loop runs at least once, so a zero
  // mantissa still yields a digit.
  do {
    digits[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
    mag /= 10;
  } while (mag != 0);
  int len = 0;
  if (neg) buf[len++] = '-';
  for (int i = n - 1; i >= 0; --i) buf[len++] = digits[i];
  // Writing the scale as an exponent, as in 1234567e-2, leaves the rounding to the single strtod
  // call. The text has no decimal point, so the locale's choice of one does not matter.
  len += std::snprintf(buf + len, sizeof buf - len, "e-%d", static_cast<int>(decimals_));
  return std::strtod(buf, nullptr);
}

Value Value::WithAttributes(int width, int decimals) const noexcept {
  if (type_ != Type::kNumeric) return *this;
  if (kind_ == NumKind::kDecimal && decimals != decimals_) {
    // Rescale the exact value; fewer decimals round half away from zero.
    Int128 m = DecimalMantissa();
    int scale = decimals_;
    while (scale < decimals) {
      // One more digit would pass 38, so the result becomes a double made from the original value,
      // not from the partly scaled m. Otherwise 12.5 shown with 3 decimals goes from mantissa 125
      // to 12500.
      if (m > kMaxDecimalMantissa / 10 || m < -kMaxDecimalMantissa / 10)
        return Double(AsDouble(), width, decimals);
      m *= 10;
      ++scale;
    }
    while (scale > decimals) {
      Int128 rest = m % 10;
      m /= 10;
      if (rest >= 5) ++m;
      if (rest <= -5) --m;
      --scale;
    }
    return Decimal(m, scale, width);
  }
  // Integers and doubles change only in how they are shown: the double 3.14159 given 2 decimals
  // still holds 3.14159.
  Value v(*this);
  v.width_ = static_cast<std::uint16_t>(width < 0 ? 0 : width);
  v.decimals_ = static_cast<std::uint16_t>(decimals < 0 ? 0 : decimals);
  return v;
}

ArrayData* Value::array() const noexcept {
  return type_ == Type::kArray ? static_cast<ArrayData*>(u_.counted) : nullptr;
}
HashData* Value::hash() const noexcept {
  return type_ == Type::kHash ? static_cast<HashData*>(u_.counted) : nullptr;
}
Object* Value::object() const noexcept {
  return type_ == Type::kObject ? static_cast<Object*>(u_.counted) : nullptr;
}
BlockData* Value::block() const noexcept {
  return type_ == Type::kBlock ? static_cast<BlockData*>(u_.counted) : nullptr;
}

const std::vector<Value>& Value::items() const noexcept {
  static const NoDestructor<std::vector<Value>> empty;
  return type_ == Type::kArray ? array()->items : *empty;
}

std::vector<Value>& Value::mutable_items() const noexcept {
  assert(type_ == Type::kArray && "mutable_items() of a value that is not an array");
  if (type_ == Type::kArray) return array()->items;
  static thread_local std::vector<Value> scratch;
  scratch.clear();
  return scratch;
}

const Value& Value::at(std::size_t index1) const noexcept {
  if (type_ != Type::kArray) return Nil();
  auto& v = array()->items;
  // The reference points into the shared array, so it lasts only until the items are moved or
  // removed. Index 0 gives NIL, and a negative number passed in becomes a huge index and gives NIL
  // too.
  return index1 >= 1 && index1 <= v.size() ? v[index1 - 1] : Nil();
}

bool Value::Same(const Value& o) const noexcept {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::kNil:
      return true;
    case Type::kCharacter:
      return AsStringView() == o.AsStringView();
    case Type::kNumeric:
      // Mantissas can be compared only at equal scales; 1.5 and 1.50 hold 15 and 150 and are
      // compared as doubles below.
      if (kind_ == NumKind::kDecimal && o.kind_ == NumKind::kDecimal && decimals_ == o.decimals_)
        return DecimalMantissa() == o.DecimalMantissa();
      // Integers are compared as such because large neighbours can become the same double, as
      // 9007199254740992 and 9007199254740993 do. Mixed kinds go through AsDouble, so integer 1
      // equals double 1.0, while a NaN differs even from itself.
      if (kind_ == NumKind::kInt && o.kind_ == NumKind::kInt) return u_.i == o.u_.i;
      return AsDouble() == o.AsDouble();
    case Type::kDate:
      return u_.julian == o.u_.julian;
    case Type::kLogical:
      return u_.b == o.u_.b;
    case Type::kSymbol:
      return u_.fn == o.u_.fn;
    default:
      // Two separate arrays with equal items are not the same here; only values holding the one
      // object match.
      return u_.counted == o.u_.counted;
  }
}

const Value& Nil() noexcept {
  static const Value nil;
  return nil;
}

}  // namespace rt
