// rt::Value, the runtime's one dynamic value, with its numeric kinds and the date type.
// Strings are byte strings (UTF-8 by convention); arrays, hashes, objects and blocks are shared.
#pragma once

#include <bit>  // endian: SetHeader composes the header word
#include <cstdint>
#include <cstdlib>  // free: the last share of a text releases it in line
#include <cstring>  // memcpy: values that share nothing copy as bytes
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "compiler.h"
#include "counted.h"
#include "visibility.h"

TALVERN_PUBLIC_BEGIN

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
  static Date FromYmd(int year, int month, int day) noexcept {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return Date{};
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return Date{};
    // Fliegel and Van Flandern's conversion to a Julian day number.
    const int a = (14 - month) / 12;
    const int y = year + 4800 - a;
    const int m = month + 12 * a - 3;
    return Date{day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045};
  }
  // Splits a non-blank date; a blank date gives 0, 0, 0.
  void ToYmd(int* year, int* month, int* day) const noexcept;
  friend bool operator==(Date a, Date b) noexcept { return a.julian == b.julian; }
  friend auto operator<=>(Date a, Date b) noexcept { return a.julian <=> b.julian; }
};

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
  Value(long long n) noexcept {
    // Width of an integer literal: 10, or digits + 1 when longer, 20 past ten digits.
    const std::uint64_t mag =
        n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    const std::uint16_t width = mag < 1000000000ULL ? 10 : mag < 10000000000ULL ? 11 : 20;
    SetHeader(Type::kNumeric, NumKind::kInt, width, 0);
    u_.i = n;
  }
  Value(unsigned n) noexcept : Value(static_cast<long long>(n)) {}
  // Above the 64-bit signed range an exact decimal.
  Value(unsigned long n) noexcept;
  Value(unsigned long long n) noexcept : Value(static_cast<unsigned long>(n)) {}
  // A double gets the attributes of the same number written as a literal in its shortest
  // round-trip form (3.5 has 1 decimal, 0.25 has 2).
  Value(double d) noexcept;
  // The payload is written as a whole word (see CopyWords).
  Value(bool b) noexcept : type_(Type::kLogical) { u_.i = b ? 1 : 0; }
  Value(Date d) noexcept : type_(Type::kDate) { u_.i = static_cast<std::uint32_t>(d.julian); }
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

  // Copies, moves and destruction of values that share nothing (numbers, dates, logicals,
  // inline text) are a plain copy of the three words: row moves do millions of them.
  Value(const Value& o) noexcept {
    o.CheckInvariants();
    CopyWords(o);
    if (Counts()) AddShare();
  }
  Value(Value&& o) noexcept { MoveFrom(o); }
  Value& operator=(const Value& o) noexcept {
    if (Counts() || o.Counts()) return AssignShared(o);
    CopyWords(o);
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (Counts()) return MoveAssignShared(o);
    if (this != &o) MoveFrom(o);
    return *this;
  }
  ~Value() {
    CheckInvariants();
    if (share_ == kShareText) {
      ReleaseText();
    } else if (Counts()) {
      Clear();
    }
  }

  // Numerics with explicit attributes. width/decimals are the runtime's display attributes.
  static Value Int(std::int64_t n, int width, int decimals = 0) noexcept {
    Value v;
    v.SetHeader(Type::kNumeric, NumKind::kInt, Attribute(width), Attribute(decimals));
    v.u_.i = n;
    return v;
  }
  static Value Double(double d, int width, int decimals) noexcept {
    Value v;
    v.SetHeader(Type::kNumeric, NumKind::kDouble, Attribute(width), Attribute(decimals));
    v.u_.d = d;
    return v;
  }
  // An exact decimal mantissa * 10^-scale, shown with `scale` decimals. A mantissa beyond 38
  // digits falls back to a double.
  static Value Decimal(Int128 mantissa, int scale, int width) noexcept {
    if (scale < 0 || scale > 38 || mantissa > kMaxDecimalMantissa ||
        mantissa < -kMaxDecimalMantissa)
      return DecimalAsDouble(mantissa, scale, width);
    Value v;
    v.SetHeader(Type::kNumeric, NumKind::kDecimal, Attribute(width),
                static_cast<std::uint16_t>(scale));
    std::memcpy(v.u_.m, &mantissa, sizeof mantissa);
    return v;
  }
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
  std::string_view AsStringView() const noexcept {
    if (type_ != Type::kCharacter) return {};
    if (share_ == kShareText) return {u_.heap->data, u_.heap->size};
    return {u_.text, inline_len_};
  }
  // Makes this a character value of `size` bytes and returns them for the caller to fill
  // (their contents are unspecified). A heap buffer that this value alone holds and that is big
  // enough is reused, so a value overwritten row after row allocates only when its text grows.
  // The bytes stay valid until this value changes.
  char* PrepareText(std::size_t size);
  // PrepareText for a caller about to give the new text to every holder of this value's
  // buffer: the buffer is also reused when exactly `holders` values share it (this one among
  // them), and they all see the new text at once. REQUIRES: the caller gives each of those
  // holders this value, or overwrites them, before anything reads them.
  char* PrepareSharedText(std::size_t size, int holders) {
    if (share_ == kShareText && u_.heap->refs == holders && u_.heap->capacity >= size) {
      u_.heap->size = size;
      u_.heap->data[size] = '\0';
      return u_.heap->data;
    }
    return PrepareText(size);
  }
  std::string AsString() const { return std::string(AsStringView()); }
  // Byte length of a character value (0 for others).
  std::size_t StringLength() const noexcept { return AsStringView().size(); }

  // Numeric access. Non-numerics give 0.
  NumKind num_kind() const noexcept { return kind_; }
  int width() const noexcept { return width_; }
  int decimals() const noexcept { return decimals_; }
  // Integer value: doubles and decimals are truncated toward zero (saturating).
  std::int64_t AsInt() const noexcept {
    if (type_ == Type::kNumeric && kind_ == NumKind::kInt) return u_.i;
    return AsIntOther();
  }
  // The integer of an integer numeric (kInt) into `out`, with one test and no conversion; false
  // for every other value.
  bool IsIntInto(std::int64_t* out) const noexcept {
    if (type_ != Type::kNumeric || kind_ != NumKind::kInt) return false;
    *out = u_.i;
    return true;
  }
  double AsDouble() const noexcept {
    if (type_ != Type::kNumeric) return 0;
    if (kind_ == NumKind::kInt) return static_cast<double>(u_.i);
    if (kind_ == NumKind::kDouble) return u_.d;
    // A decimal's mantissa below 2^53 and a power of ten up to 10^22 are both exact doubles,
    // so one correctly rounded division gives the nearest double (the usual exact fast path).
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    Int128 m;
    std::memcpy(&m, u_.m, sizeof m);
    constexpr Int128 kExactMantissa = Int128{1} << 53;
    if (m < kExactMantissa && m > -kExactMantissa && decimals_ <= 22)
      return static_cast<double>(static_cast<std::int64_t>(m)) / kPowers[decimals_];
    return DecimalAsDoubleByText();
  }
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

  // Array items to read; for a non-array an empty vector that cannot be written.
  const std::vector<Value>& items() const noexcept;
  // Array items to change. Arrays are shared: every value holding this array sees the change.
  // REQUIRES: IsArray() (checked in debug builds; a release build hands a non-array a scratch
  // vector that is emptied on every such call).
  std::vector<Value>& mutable_items() const noexcept;
  // 1-based item of an array, NIL when out of range or not an array.
  const Value& at(std::size_t index1) const noexcept;

  // Whether both hold the very same shared thing: one text buffer, array, hash, object or
  // block (so a value known to be right is recognised without looking at its bytes).
  bool SharesWith(const Value& o) const noexcept {
    // Either kind of share is a pointer in the payload's first word: the row moves ask this of
    // every cell, so it is one test of the kinds and one of the words.
    return share_ != kShareNone && share_ == o.share_ && FirstWord() == o.FirstWord();
  }

  // Same value (identity for shared parts, bytes for text, value for scalars). Used for hashing
  // keys and tests; the runtime's == is rt::EXACTEQUAL.
  bool Same(const Value& o) const noexcept;

 private:
  // Text in a buffer of its own (text longer than the inline buffer, or a short text written
  // into a reused buffer), shared by copies (hRow and hOldRow share it) and freed by the last
  // one. `capacity` bytes fit before the closing zero.
  struct HeapString {
    int refs;
    std::size_t size;
    std::size_t capacity;
    char data[1];
  };
  static constexpr std::size_t kInline = 16;
  static constexpr std::uint8_t kShareNone = 0;
  static constexpr std::uint8_t kShareText = 1;
  static constexpr std::uint8_t kShareCounted = 2;
  // A heap text of `size` bytes (contents unspecified) with room for at least `capacity`, held
  // once.
  static HeapString* AllocateText(std::size_t size, std::size_t capacity);

  // Whether this value holds a share of something counted: heap text, an array, a hash, an
  // object or a block.
  bool Counts() const noexcept { return share_ != kShareNone; }
  std::uint64_t FirstWord() const noexcept {
    std::uint64_t w;
    std::memcpy(&w, &u_, sizeof w);
    return w;
  }
  void AddShare() const noexcept {
    if (share_ == kShareText)
      ++u_.heap->refs;
    else
      AddCountedShare();
  }
  void AddCountedShare() const noexcept;
  void ReleaseText() noexcept {
    if (--u_.heap->refs == 0) std::free(u_.heap);
    type_ = Type::kNil;
    share_ = kShareNone;
  }
  Value& AssignShared(const Value& o) noexcept;
  Value& MoveAssignShared(Value& o) noexcept;
  void Clear() noexcept;
  // Values are copied as three words, and the writers on hot paths store the header (type to
  // decimals) and the payload as whole words too: a word read back from several smaller
  // stores cannot be forwarded from them and stalls the CPU, which a row walk would pay for
  // every cell. RegisterBarrier keeps the compiler from merging the words into a vector move.
  void CopyWords(const Value& o) noexcept {
    std::uint64_t a, b, c;
    const char* from = reinterpret_cast<const char*>(&o);
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + 8, 8);
    std::memcpy(&c, from + 16, 8);
    RegisterBarrier(a, b, c);
    char* to = reinterpret_cast<char*>(this);
    std::memcpy(to, &a, 8);
    std::memcpy(to + 8, &b, 8);
    std::memcpy(to + 16, &c, 8);
  }
  void MoveFrom(Value& o) noexcept {
    CopyWords(o);
    o.type_ = Type::kNil;
    o.share_ = kShareNone;
  }
  void SetText(std::string_view text);
  std::int64_t AsIntOther() const noexcept;
  // Writes type_ to decimals_ in one store.
  void SetHeader(Type type, NumKind kind, std::uint16_t width, std::uint16_t decimals,
                 std::uint8_t share = kShareNone, std::uint8_t inline_len = 0) noexcept {
    const std::uint64_t h = static_cast<std::uint64_t>(type) |
                            static_cast<std::uint64_t>(kind) << 8 |
                            static_cast<std::uint64_t>(inline_len) << 16 |
                            static_cast<std::uint64_t>(share) << 24 |
                            static_cast<std::uint64_t>(width) << 32 |
                            static_cast<std::uint64_t>(decimals) << 48;
    std::memcpy(static_cast<void*>(this), &h, sizeof h);
  }
  static void CheckLayout() noexcept;
  // What the header bits promise about the payload (debug and sanitizer builds only).
  void CheckInvariants() const noexcept {
#if TALVERN_CHECKS_ON
    CheckInvariantsSlow();
#endif
  }
  void CheckInvariantsSlow() const noexcept;
  static Value DecimalAsDouble(Int128 mantissa, int scale, int width) noexcept;
  // AsDouble of a decimal beyond the exact fast path: through its text, still the nearest.
  double DecimalAsDoubleByText() const noexcept;
  // A display attribute as stored: negative ones are 0.
  static std::uint16_t Attribute(int n) noexcept {
    return static_cast<std::uint16_t>(n < 0 ? 0 : n);
  }

  Type type_;
  NumKind kind_ = NumKind::kInt;
  std::uint8_t inline_len_ = 0;   // for inline text
  // What the payload holds a share of: nothing, a HeapString (text), or a Counted (array, hash,
  // object, block). One byte to test on every copy and destruction.
  std::uint8_t share_ = kShareNone;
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
static_assert(std::endian::native == std::endian::little,
              "SetHeader composes a little-endian word");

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

TALVERN_PUBLIC_END
