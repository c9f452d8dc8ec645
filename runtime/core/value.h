// rt::Value, the runtime's one dynamic value, with its numeric kinds and the date type.
// Strings are byte strings (UTF-8 by convention); arrays, hashes, objects and blocks are shared.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/counted.h"

namespace rt {

class Value;
class ArrayData;
class HashData;
class Object;
class BlockData;

// Arguments of a runtime call, by position. Missing trailing arguments read as NIL (Arg()).
using Args = std::span<const Value>;
// A registered runtime function, as a symbol value holds it.
using SymbolFn = Value (*)(Args);

enum class Type : std::uint8_t {
  kNil,
  kCharacter,
  kNumeric,
  kDate,
  kLogical,
  kArray,
  kHash,
  kObject,
  kBlock,
  kSymbol,  // a reference to a registered function (@name())
};

// A numeric is one of three kinds; all of them carry the runtime's display width and decimals.
enum class NumKind : std::uint8_t {
  kInt,      // 64-bit integer
  kDouble,   // binary floating point
  kDecimal,  // exact: mantissa of up to 38 digits, scale == decimals
};

// A calendar date as a Julian day number; 0 is the blank date.
struct Date {
  std::int32_t julian = 0;

  bool IsBlank() const noexcept { return julian == 0; }
  // Julian day of a proleptic Gregorian date; 0 when the date is invalid.
  static Date FromYmd(int year, int month, int day) noexcept;
  // Splits a non-blank date; a blank date gives 0, 0, 0.
  void ToYmd(int* year, int* month, int* day) const noexcept;
  friend bool operator==(Date a, Date b) noexcept { return a.julian == b.julian; }
  friend auto operator<=>(Date a, Date b) noexcept { return a.julian <=> b.julian; }
};

using Int128 = __int128;

// Largest mantissa an exact decimal holds: 38 digits.
inline constexpr Int128 kMaxDecimalMantissa =
    static_cast<Int128>(10000000000000000000ULL) * static_cast<Int128>(10000000000000000000ULL) -
    1;

class Value {
 public:
  Value() noexcept : type_(Type::kNil) {}
  // Character values. Text is copied.
  Value(const char* text);
  Value(std::string_view text);
  Value(const std::string& text) : Value(std::string_view(text)) {}
  // Numerics with the runtime's literal attributes (width 10, or 20 when more digits are needed).
  Value(int n) noexcept : Value(static_cast<long long>(n)) {}
  Value(long n) noexcept : Value(static_cast<long long>(n)) {}
  Value(long long n) noexcept;
  Value(unsigned n) noexcept : Value(static_cast<long long>(n)) {}
  // Above the 64-bit signed range an exact decimal.
  Value(unsigned long n) noexcept;
  Value(unsigned long long n) noexcept : Value(static_cast<unsigned long>(n)) {}
  // A double gets the attributes of the same number written as a literal in its shortest
  // round-trip form (3.5 has 1 decimal, 0.25 has 2).
  Value(double d) noexcept;
  Value(bool b) noexcept : type_(Type::kLogical) { u_.b = b; }
  Value(Date d) noexcept : type_(Type::kDate) { u_.julian = d.julian; }
  // An array of the given items.
  Value(std::vector<Value> items);
  Value(Ref<ArrayData> a) noexcept;
  Value(Ref<HashData> h) noexcept;
  Value(Ref<Object> o) noexcept;
  Value(Ref<BlockData> b) noexcept;
  template <class T>
    requires std::is_base_of_v<Object, T>
  Value(const Ref<T>& o) noexcept : Value(Ref<Object>(o)) {}
  // Pointers other than text must not become logicals by accident.
  Value(const void*) = delete;

  Value(const Value& o) noexcept { CopyFrom(o); }
  Value(Value&& o) noexcept { MoveFrom(o); }
  Value& operator=(const Value& o) noexcept;
  Value& operator=(Value&& o) noexcept;
  ~Value() { Clear(); }

  // Numerics with explicit attributes. width/decimals are the runtime's display attributes.
  static Value Int(std::int64_t n, int width, int decimals = 0) noexcept;
  static Value Double(double d, int width, int decimals) noexcept;
  // An exact decimal mantissa * 10^-scale, shown with `scale` decimals. A mantissa beyond 38
  // digits falls back to a double.
  static Value Decimal(Int128 mantissa, int scale, int width) noexcept;
  // A function symbol (VALTYPE "S"); EVAL calls the function.
  static Value Symbol(SymbolFn fn) noexcept;
  // A character value of n blanks, or of the given bytes.
  static Value String(std::string_view bytes) { return Value(bytes); }

  Type type() const noexcept { return type_; }
  // The runtime's VALTYPE letter: U C N D L A H O B S.
  char ValType() const noexcept;

  bool IsNil() const noexcept { return type_ == Type::kNil; }
  bool IsString() const noexcept { return type_ == Type::kCharacter; }
  bool IsNumeric() const noexcept { return type_ == Type::kNumeric; }
  bool IsDate() const noexcept { return type_ == Type::kDate; }
  bool IsLogical() const noexcept { return type_ == Type::kLogical; }
  bool IsArray() const noexcept { return type_ == Type::kArray; }
  bool IsHash() const noexcept { return type_ == Type::kHash; }
  bool IsObject() const noexcept { return type_ == Type::kObject; }
  bool IsBlock() const noexcept { return type_ == Type::kBlock; }
  bool IsSymbol() const noexcept { return type_ == Type::kSymbol; }
  // The function of a symbol, or nullptr.
  SymbolFn symbol() const noexcept { return type_ == Type::kSymbol ? u_.fn : nullptr; }

  // Character access. Non-character values give an empty view / string.
  // The view is valid while this Value is alive and unchanged.
  std::string_view AsStringView() const noexcept;
  std::string AsString() const { return std::string(AsStringView()); }
  // Byte length of a character value (0 for others).
  std::size_t StringLength() const noexcept { return AsStringView().size(); }

  // Numeric access. Non-numerics give 0.
  NumKind num_kind() const noexcept { return kind_; }
  int width() const noexcept { return width_; }
  int decimals() const noexcept { return decimals_; }
  // Integer value: doubles and decimals are truncated toward zero (saturating).
  std::int64_t AsInt() const noexcept;
  double AsDouble() const noexcept;
  // The decimal mantissa (scale == decimals()) of a kDecimal value.
  Int128 DecimalMantissa() const noexcept;
  // Same numeric value with other display attributes.
  Value WithAttributes(int width, int decimals) const noexcept;

  bool AsBool() const noexcept { return type_ == Type::kLogical && u_.b; }
  Date AsDate() const noexcept { return type_ == Type::kDate ? Date{u_.julian} : Date{}; }

  // Shared parts. REQUIRES: the matching Is...() is true (else nullptr).
  ArrayData* array() const noexcept;
  HashData* hash() const noexcept;
  Object* object() const noexcept;
  BlockData* block() const noexcept;

  // Array items; an empty static vector for non-arrays (never written to).
  std::vector<Value>& items() const noexcept;
  // 1-based item of an array, NIL when out of range or not an array.
  const Value& at(std::size_t index1) const noexcept;

  // Same value (identity for shared parts, bytes for text, value for scalars). Used for hashing
  // keys and tests; the runtime's == is rt::EXACTEQUAL.
  bool Same(const Value& o) const noexcept;

 private:
  struct HeapString;
  static constexpr std::size_t kInline = 16;

  void Clear() noexcept;
  void CopyFrom(const Value& o) noexcept;
  void MoveFrom(Value& o) noexcept;
  void SetText(std::string_view text);

  Type type_;
  NumKind kind_ = NumKind::kInt;
  std::uint8_t inline_len_ = 0;   // for inline text
  bool heap_text_ = false;        // text lives in a HeapString
  std::uint16_t width_ = 0;
  std::uint16_t decimals_ = 0;
  union Payload {
    std::int64_t i;
    double d;
    std::uint64_t m[2];  // decimal mantissa, low then high (keeps Value 8-aligned, 24 bytes)
    bool b;
    std::int32_t julian;
    Counted* counted;
    HeapString* heap;
    SymbolFn fn;
    char text[kInline];
  } u_{};
};

static_assert(sizeof(Value) == 24, "Value is three words");

// Argument n (0-based) or NIL.
inline const Value& Arg(Args args, std::size_t n) noexcept {
  static const Value nil;
  return n < args.size() ? args[n] : nil;
}

// The one NIL, for functions that return a reference to "nothing".
const Value& Nil() noexcept;

// Array builder: rt::ArrayOf(1, "a", rt::Value()).
template <class... A>
Value ArrayOf(A&&... items) {
  return Value(std::vector<Value>{Value(std::forward<A>(items))...});
}

}  // namespace rt
