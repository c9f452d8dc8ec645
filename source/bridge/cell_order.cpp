// CellOrder: the comparison of a column's cells with a search key, chosen from the column's
// field record (type and collation number) once per search.
#include "source/bridge/internal/cell_order.h"

#ifndef TALVERN_CLIENT_ONLY
// The server's own collations, compiled into libmariadbd: the very rule ORDER BY sorted by.
#include <my_global.h>
#include <m_ctype.h>
#endif
#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstring>

#include "source/bridge/internal/client.h"
#include "source/bridge/stored_result.h"
#include "source/common/client_codes.h"

#ifndef TALVERN_CLIENT_ONLY
// mysys's lookup of a collation by number (my_sys.h, whose other declarations the bridge does
// not need). It never fails on a number the server sent, and never frees what it returns.
extern "C" CHARSET_INFO* get_charset(uint cs_number, myf flags);
extern "C" CHARSET_INFO* get_charset_by_name(const char* name, myf flags);
#endif

namespace talvern::internal {

namespace {

constexpr unsigned kBinaryCollation = 63;

int Sign(int c) noexcept { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

std::string_view Trim(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

#ifdef TALVERN_CLIENT_ONLY
// PAD SPACE order of two texts equal in their first `n` bytes: the shorter one reads as if
// padded with blanks, so a byte below the blank after the common part sorts it first ("a\x01"
// before "a", as the server's collations have it).
int ComparePadded(std::string_view a, std::string_view b, std::size_t n) noexcept {
  const bool a_longer = a.size() > b.size();
  for (const char c : (a_longer ? a : b).substr(n))
    if (c != ' ') return (static_cast<unsigned char>(c) < ' ') == a_longer ? -1 : 1;
  return 0;
}
#endif

// A plain decimal text ("-0012.500"), its digits without the zeros that do not count.
struct PlainNumber {
  bool negative = false;
  std::string_view whole;     // no leading zeros
  std::string_view fraction;  // no trailing zeros
};

bool ReadPlain(std::string_view s, PlainNumber* out) noexcept {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) out->negative = s[i++] == '-';
  const std::size_t whole_start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  out->whole = s.substr(whole_start, i - whole_start);
  if (i < s.size() && s[i] == '.') {
    const std::size_t fraction_start = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    out->fraction = s.substr(fraction_start, i - fraction_start);
  }
  if (i != s.size() || (out->whole.empty() && out->fraction.empty())) return false;
  while (!out->whole.empty() && out->whole.front() == '0') out->whole.remove_prefix(1);
  while (!out->fraction.empty() && out->fraction.back() == '0') out->fraction.remove_suffix(1);
  return true;
}

// Digits compared as the decimals they spell, without any rounding (DECIMAL(65,30) included).
int ComparePlain(const PlainNumber& a, const PlainNumber& b) noexcept {
  const bool a_zero = a.whole.empty() && a.fraction.empty();
  const bool b_zero = b.whole.empty() && b.fraction.empty();
  const bool a_negative = a.negative && !a_zero, b_negative = b.negative && !b_zero;
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  int magnitude = 0;
  if (a.whole.size() != b.whole.size()) {
    magnitude = a.whole.size() < b.whole.size() ? -1 : 1;
  } else {
    magnitude = Sign(a.whole.compare(b.whole));
    if (magnitude == 0) magnitude = Sign(a.fraction.compare(b.fraction));
  }
  return a_negative ? -magnitude : magnitude;
}

// A number in any form the server writes (a DOUBLE may come as "1e+20"), or nothing.
bool ReadDouble(std::string_view s, double* out) noexcept {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return error == std::errc() && end == s.data() + s.size();
}

int CompareNumbers(std::string_view cell, std::string_view key) noexcept {
  cell = Trim(cell);
  key = Trim(key);
  PlainNumber a, b;
  const bool a_plain = ReadPlain(cell, &a), b_plain = ReadPlain(key, &b);
  if (a_plain && b_plain) return ComparePlain(a, b);
  double x = 0, y = 0;
  const bool a_number = ReadDouble(cell, &x), b_number = ReadDouble(key, &y);
  // What is no number (an empty cell, the key "NULL") sorts first, equal among itself.
  if (!a_number || !b_number) return a_number == b_number ? 0 : (a_number ? 1 : -1);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// A temporal text as its fields: "-838:59:59.5" is negative, fields 838, 59, 59, fraction "5".
struct TimeFields {
  bool negative = false;
  unsigned count = 0;
  unsigned long long fields[8] = {};
  std::string_view fraction;  // digits after the seconds' '.', no trailing zeros
};

bool ReadTime(std::string_view s, TimeFields* out) noexcept {
  s = Trim(s);
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') {
    out->negative = true;
    ++i;
  }
  while (i < s.size()) {
    if (!IsDigit(s[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    // Digits after a '.' that end the text are a fraction of a second, not a field.
    if (out->count >= 3 && start > 0 && s[start - 1] == '.' && i == s.size()) {
      out->fraction = s.substr(start, i - start);
      while (!out->fraction.empty() && out->fraction.back() == '0') out->fraction.remove_suffix(1);
      break;
    }
    if (out->count == 8) return false;
    unsigned long long v = 0;
    std::from_chars(s.data() + start, s.data() + i, v);
    out->fields[out->count++] = v;
  }
  return out->count > 0;
}

int CompareTimes(std::string_view cell, std::string_view key) noexcept {
  TimeFields a, b;
  const bool a_time = ReadTime(cell, &a), b_time = ReadTime(key, &b);
  if (!a_time || !b_time) return a_time == b_time ? 0 : (a_time ? 1 : -1);
  const bool a_zero = std::all_of(a.fields, a.fields + a.count, [](auto v) { return v == 0; }) &&
                      a.fraction.empty();
  const bool b_zero = std::all_of(b.fields, b.fields + b.count, [](auto v) { return v == 0; }) &&
                      b.fraction.empty();
  const bool a_negative = a.negative && !a_zero, b_negative = b.negative && !b_zero;
  if (a_negative != b_negative) return a_negative ? -1 : 1;
  int c = 0;
  for (unsigned i = 0; c == 0 && i < 8; ++i)
    if (a.fields[i] != b.fields[i]) c = a.fields[i] < b.fields[i] ? -1 : 1;
  if (c == 0) c = Sign(a.fraction.compare(b.fraction));
  return a_negative ? -c : c;
}

// utf8mb4_general_ci and utf8mb3_general_ci: an ASCII character weighs as its upper case, one
// weight a character, and blanks pad the shorter text (PAD SPACE). Texts of ASCII alone
// compare through that rule (CellOrder::CompareAsciiGeneralCi), without decoding them
// (search_test checks it against the collation itself); any other byte leaves the comparison
// to the collation.
constexpr unsigned kUtf8mb4GeneralCi = 45;
constexpr unsigned kUtf8mb3GeneralCi = 33;

bool LocaleIsByteOrder() noexcept {
  const char* name = std::setlocale(LC_COLLATE, nullptr);
  return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

}  // namespace

CellOrder CellOrder::Of(const StoredResult& r, unsigned column) {
  const MYSQL_FIELD* field = client::FieldAt(r.native(), column);
  const ColumnRule* rule = r.RuleOf(column);
  switch (static_cast<int>(field->type)) {
    case kTypeDecimal:
    case kTypeNewDecimal:
    case kTypeTiny:
    case kTypeShort:
    case kTypeLong:
    case kTypeInt24:
    case kTypeLongLong:
    case kTypeFloat:
    case kTypeDouble:
    case kTypeYear:
      return CellOrder(Kind::kNumber, nullptr);
    case kTypeDate:
    case kTypeNewDate:
    case kTypeTime:
    case kTypeTime2:
    case kTypeDateTime:
    case kTypeDateTime2:
    case kTypeTimestamp:
    case kTypeTimestamp2:
      return CellOrder(Kind::kTime, nullptr);
    default:
      break;
  }
  // BIT cells are bytes of equal length, so byte order is their numeric order.
  if (field->type != MYSQL_TYPE_BIT && field->charsetnr != kBinaryCollation) {
    // The field's number is the connection's collation (every text column of a utf8mb4
    // connection says 45); the column's own is the table's, when it was read.
    const std::string_view own = rule != nullptr ? std::string_view(rule->collation) : "";
#ifdef TALVERN_CLIENT_ONLY
    // Connector/C has no collations, only their names: a _ci one compares with ASCII letters
    // folded to upper case, a PAD SPACE one without trailing blanks. Other characters keep
    // their bytes.
    const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(field->charsetnr);
    if (own.empty() ? cs != nullptr : true) {
      const std::string_view name = !own.empty() ? own : (cs->name ? cs->name : "");
      CellOrder order(Kind::kText, nullptr);
      order.fold_case_ = name.size() > 3 && name.substr(name.size() - 3) == "_ci";
      order.pad_space_ = name.find("_nopad_") == std::string_view::npos;
      order.ascii_general_ci_ = name == "utf8mb4_general_ci" || name == "utf8mb3_general_ci" ||
                                (own.empty() && (field->charsetnr == kUtf8mb4GeneralCi ||
                                                 field->charsetnr == kUtf8mb3GeneralCi));
      if (rule != nullptr && rule->is_enum) {
        order.kind_ = Kind::kEnum;
        order.enum_values_ = rule->enum_values;
        order.ascii_general_ci_ = false;  // Compare's text shortcut is no position
      }
      return order;
    }
#else
    CHARSET_INFO* collation = nullptr;
    if (!own.empty()) {
      if (rule->collation_number == 0)
        if (CHARSET_INFO* named = get_charset_by_name(std::string(own).c_str(), MYF(0)))
          rule->collation_number = named->number;
      if (rule->collation_number != 0) collation = get_charset(rule->collation_number, MYF(0));
    }
    if (collation == nullptr) collation = get_charset(field->charsetnr, MYF(0));
    if (collation != nullptr) {
      CellOrder order(Kind::kText, collation);
      order.ascii_general_ci_ =
          collation->number == kUtf8mb4GeneralCi || collation->number == kUtf8mb3GeneralCi;
      // utf8mb3's characters are utf8mb4's with the same bytes; any other set is converted.
      const std::string_view set(collation->cs_name.str, collation->cs_name.length);
      if (set != "utf8mb4" && set != "utf8mb3" && set != "binary")
        order.from_ = get_charset(kUtf8mb4GeneralCi, MYF(0));
      if (rule != nullptr && rule->is_enum) {
        order.kind_ = Kind::kEnum;
        order.enum_values_ = rule->enum_values;
        order.ascii_general_ci_ = false;  // Compare's text shortcut is no position
      }
      return order;
    }
#endif
  }
  CellOrder order(Kind::kBytes, nullptr);
  order.byte_order_ = LocaleIsByteOrder();
  return order;
}

int CellOrder::CompareOther(std::string_view cell, std::string_view key) {
  switch (kind_) {
    case Kind::kNumber:
      return CompareNumbers(cell, key);
    case Kind::kTime:
      return CompareTimes(cell, key);
    case Kind::kEnum:
      return CompareEnum(cell, key);
    case Kind::kText:
    case Kind::kBytes:
      break;
  }
  return CompareAsText(cell, key);
}

// ORDER BY sorts an ENUM by its values' positions ('' of an invalid value first), while
// "= 'x'" compares the text under the collation: the key stands for the first value equal to
// it, and a key that is no value equals no cell.
int CellOrder::CompareEnum(std::string_view cell, std::string_view key) {
  if (key.data() != key_seen_ || key.size() != key_seen_size_ || enum_key_at_ == -2) {
    key_seen_ = key.data();
    key_seen_size_ = key.size();
    enum_key_at_ = -1;
    if (key.empty()) enum_key_at_ = 0;
    for (std::size_t i = 0; enum_key_at_ < 0 && i < enum_values_.size(); ++i)
      if (CompareCollated(enum_values_[i], key) == 0) enum_key_at_ = static_cast<long>(i + 1);
  }
  if (enum_key_at_ < 0) return 1;
  long at = 0;  // the server sends a value as the list spells it
  for (std::size_t i = 0; at == 0 && i < enum_values_.size(); ++i)
    if (enum_values_[i] == cell) at = static_cast<long>(i + 1);
  return at < enum_key_at_ ? -1 : (at > enum_key_at_ ? 1 : 0);
}

int CellOrder::CompareAsText(std::string_view cell, std::string_view key) {
  if (kind_ != Kind::kText && kind_ != Kind::kEnum) return CompareBytes(cell, key);
  if (ascii_general_ci_) {
    const int c = CompareAsciiGeneralCi(cell, key);
    if (c != 2) return c;
  }
  return CompareCollated(cell, key);
}

std::string_view CellOrder::Converted(std::string_view text, std::string* buffer) {
#ifdef TALVERN_CLIENT_ONLY
  (void)buffer;
  return text;
#else
  // A utf8mb4 character becomes one of at most mbmaxlen bytes; one it has not becomes '?',
  // as the server converts a literal.
  buffer->resize(text.size() * collation_->mbmaxlen + 1);
  uint errors = 0;
  const uint32 n = my_convert(buffer->data(), static_cast<uint32>(buffer->size()),
                              const_cast<CHARSET_INFO*>(collation_), text.data(),
                              static_cast<uint32>(text.size()),
                              const_cast<CHARSET_INFO*>(from_), &errors);
  return std::string_view(buffer->data(), n);
#endif
}

int CellOrder::CompareCollated(std::string_view cell, std::string_view key) {
#ifdef TALVERN_CLIENT_ONLY
  if (pad_space_) {
    while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  }
  const std::size_t n = std::min(cell.size(), key.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(cell[i]);
    unsigned char b = static_cast<unsigned char>(key[i]);
    if (fold_case_) {  // to upper case, as the general_ci collations weigh letters
      if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
      if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    }
    if (a != b) return a < b ? -1 : 1;
  }
  if (pad_space_) return ComparePadded(cell, key, n);
  return cell.size() < key.size() ? -1 : (cell.size() > key.size() ? 1 : 0);
#else
  if (from_ != nullptr) {
    cell = Converted(cell, &a_);
    // A search compares one key with many cells: it is converted once.
    if (key.data() != text_key_seen_ || key.size() != text_key_size_) {
      key_converted_ = std::string(Converted(key, &b_));
      text_key_seen_ = key.data();
      text_key_size_ = key.size();
    }
    key = key_converted_;
  }
  return Sign(collation_->coll->strnncollsp(
      collation_, reinterpret_cast<const uchar*>(cell.data()), cell.size(),
      reinterpret_cast<const uchar*>(key.data()), key.size()));
#endif
}

int CellOrder::TEST_CompareByCollation(std::string_view cell, std::string_view key) {
  const bool shortcut = ascii_general_ci_;
  ascii_general_ci_ = false;
  const int c = CompareAsText(cell, key);
  ascii_general_ci_ = shortcut;
  return c;
}

// strcoll needs terminated texts; cells and keys may hold zero bytes and any length, so texts
// are copied into buffers kept for the whole search (no allocation per row once grown) and
// compared segment by segment between zero bytes.
int CellOrder::CompareBytes(std::string_view a, std::string_view b) {
  if (byte_order_) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  }
  a_.assign(a);
  b_.assign(b);
  const char* pa = a_.c_str();
  const char* pb = b_.c_str();
  const char* const end_a = pa + a_.size();
  const char* const end_b = pb + b_.size();
  for (;;) {
    const int c = std::strcoll(pa, pb);
    if (c != 0) return c < 0 ? -1 : 1;
    pa += std::strlen(pa);
    pb += std::strlen(pb);
    if (pa == end_a || pb == end_b) return pa == end_a ? (pb == end_b ? 0 : -1) : 1;
    ++pa;  // past the zero byte ending an equal segment
    ++pb;
  }
}

}  // namespace talvern::internal
