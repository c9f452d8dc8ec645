// SQL names and literals for a given reader: identifiers, text and byte literals, numbers,
// server cells, and runtime values by type letter (CLIPVALUE2SQL's table).
#include "source/common/sql_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>  // memcpy

#include "runtime/rtl/dates.h"
#include "runtime/rtl/numbers.h"
#include "runtime/rtl/strings.h"
#include "runtime/rtl/transform.h"

namespace talvern::sql {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::size_t kMaxDecimalDigits = 65;  // the longest DECIMAL the server holds

// Character sets whose multi-byte characters never hold a byte below 0x80, so that escaping
// byte by byte is escaping character by character. Any other name (gbk, sjis, big5, cp932,
// gb18030, or one added later) gets hex literals for its non-ASCII text.
constexpr std::string_view kAsciiSafe[] = {
    "utf8mb4", "utf8mb3", "utf8",    "latin1",   "latin2",  "latin5",  "latin7", "ascii",
    "binary",  "cp1250",  "cp1251",  "cp1256",   "cp1257",  "cp850",   "cp852",  "cp866",
    "koi8r",   "koi8u",   "greek",   "hebrew",   "armscii8", "geostd8", "keybcs2", "macce",
    "macroman", "dec8",   "hp8",     "swe7",     "tis620",  "euckr",   "ujis",   "eucjpms"};

// What each byte asks of a text literal. One pass gathers the classes a text holds.
enum ByteClass : std::uint8_t {
  kPlain,
  kQuote,      // '
  kBackslash,  // '\'
  kBreaking,   // NUL, LF, CR, ^Z: escaped by the client library, never raw on a line
  kDouble,     // " (escaped by the client library; harmless raw)
  kControl,    // other bytes below 0x20, and DEL
  kHigh,       // 0x80 and above
};
constexpr auto kClass = [] {
  std::array<std::uint8_t, 256> k{};
  for (int c = 0; c < 0x20; ++c) k[c] = kControl;
  k[0] = k['\n'] = k['\r'] = k[0x1A] = kBreaking;
  k[0x7F] = kControl;
  k['\''] = kQuote;
  k['\\'] = kBackslash;
  k['"'] = kDouble;
  for (int c = 0x80; c < 0x100; ++c) k[c] = kHigh;
  return k;
}();
constexpr unsigned Bit(ByteClass c) { return 1u << c; }

unsigned ClassesOf(std::string_view text) noexcept {
  unsigned seen = 0;
  for (unsigned char c : text) seen |= 1u << kClass[c];
  return seen;
}

bool IsValidUtf8(std::string_view t) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  const auto* end = p + t.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    const int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || c == 0xC0 || c == 0xC1 || c > 0xF4 || end - p <= more) return false;
    for (int k = 1; k <= more; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    // Overlong three- and four-byte forms, surrogates and code points past U+10FFFF.
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0) || (c == 0xF0 && p[1] < 0x90) ||
        (c == 0xF4 && p[1] >= 0x90))
      return false;
    p += more + 1;
  }
  return true;
}

void AppendHexDigits(std::string& out, std::string_view bytes) {
  const std::size_t at = out.size();
  out.resize(at + 2 * bytes.size());
  char* to = out.data() + at;
  for (unsigned char c : bytes) {
    *to++ = kHex[c >> 4];
    *to++ = kHex[c & 15];
  }
}

// `text` between two `quote`s, each `quote` inside doubled: the one escape that reads the same
// in every mode, for names ('`') and for literals ('\'').
void AppendDoubling(std::string& out, std::string_view text, char quote) {
  out += quote;
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(quote, from);
    if (at == std::string_view::npos) {
      out.append(text.data() + from, text.size() - from);
      break;
    }
    out.append(text.data() + from, at + 1 - from);
    out += quote;
    from = at + 1;
  }
  out += quote;
}

// The exact text of a decimal: its mantissa's digits with `scale` of them after the point.
std::string DecimalText(rt::Int128 mantissa, int scale) {
  const bool negative = mantissa < 0;
  rt::UInt128 m =
      negative ? -static_cast<rt::UInt128>(mantissa) : static_cast<rt::UInt128>(mantissa);
  char digits[48];
  char* end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  std::string text(p, end);
  if (scale > 0) {
    if (text.size() <= static_cast<std::size_t>(scale))
      text.insert(0, static_cast<std::size_t>(scale) + 1 - text.size(), '0');
    text.insert(text.size() - static_cast<std::size_t>(scale), 1, '.');
  }
  return negative ? "-" + text : text;
}

std::size_t DigitCount(std::string_view t) noexcept {
  return static_cast<std::size_t>(std::count_if(t.begin(), t.end(), [](char c) {
    return c >= '0' && c <= '9';
  }));
}

}  // namespace

// ---- Dialect

Dialect Dialect::NoConnection() noexcept {
  Dialect d;
  std::memcpy(d.charset_, "utf8mb4", 7);
  d.charset_size_ = 7;
  return d;
}

Dialect Dialect::Script() noexcept {
  Dialect d = NoConnection();
  d.high_ = HighBytes::kValidUtf8;
  return d;
}

Dialect Dialect::ForConnection(std::string_view charset, bool no_backslash_escapes) noexcept {
  Dialect d = NoConnection();
  d.live_ = true;
  d.backslash_ = no_backslash_escapes ? Backslash::kLiteral : Backslash::kEscapes;
  // The name goes into the statement as an introducer: only a plain name of ours is used.
  const bool plain = !charset.empty() && charset.size() < sizeof d.charset_ &&
                     std::all_of(charset.begin(), charset.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
                     });
  if (!plain) return d;  // kHex with _utf8mb4, the library's own character set
  std::memcpy(d.charset_, charset.data(), charset.size());
  d.charset_size_ = static_cast<std::uint8_t>(charset.size());
  if (std::find(std::begin(kAsciiSafe), std::end(kAsciiSafe), charset) != std::end(kAsciiSafe))
    d.high_ = HighBytes::kAsIs;
  return d;
}

// ---- Identifiers

void AppendName(std::string& out, std::string_view name) { AppendDoubling(out, name, '`'); }

std::string Name(std::string_view name) {
  std::string out;
  AppendName(out, name);
  return out;
}

void AppendTableName(std::string& out, std::string_view table, std::string_view database) {
  if (!database.empty()) {
    AppendName(out, database);
    out += '.';
  }
  AppendName(out, table);
}

std::string TableName(std::string_view table, std::string_view database) {
  std::string out;
  AppendTableName(out, table, database);
  return out;
}

std::string GrantDatabase(std::string_view database) {
  std::string escaped;
  for (char c : database) {
    if (c == '_' || c == '%' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return Name(escaped);
}

// ---- Text and bytes

void AppendBytes(std::string& out, std::string_view bytes) {
  out += "X'";
  AppendHexDigits(out, bytes);
  out += '\'';
}

void AppendHexText(std::string& out, std::string_view text, std::string_view charset) {
  out += '_';
  out += charset;
  out += ' ';
  AppendBytes(out, text);
}

void AppendBackslashEscaped(std::string& out, std::string_view text) {
  // Runs between the bytes to escape are copied whole: a backup writes every cell through here.
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::uint8_t kind = kClass[c];
    if (kind != kQuote && kind != kBackslash && kind != kDouble && kind != kBreaking) continue;
    out.append(text.data() + from, i - from);
    out += '\\';
    out += kind != kBreaking ? static_cast<char>(c)
           : c == 0          ? '0'
           : c == '\n'       ? 'n'
           : c == '\r'       ? 'r'
                             : 'Z';
    from = i + 1;
  }
  out.append(text.data() + from, text.size() - from);
}

void AppendText(std::string& out, std::string_view text, const Dialect& dialect) {
  const unsigned seen = ClassesOf(text);
  // Most texts hold nothing to escape (names, words, numbers as text): one pass, one copy.
  if ((seen & ~(Bit(kPlain) | Bit(kDouble))) == 0) {
    out += '\'';
    out += text;
    out += '\'';
    return;
  }
  bool hex = false;
  std::string_view introducer = dialect.charset();
  if (seen & Bit(kHigh)) {
    switch (dialect.high_bytes()) {
      case Dialect::HighBytes::kAsIs:
        break;
      case Dialect::HighBytes::kValidUtf8:
        if (!IsValidUtf8(text)) {
          hex = true;
          introducer = {};
        }
        break;
      case Dialect::HighBytes::kHex:
        hex = true;
        // Without a connection the bytes are the library's UTF-8, or else bytes.
        if (!dialect.live() && !IsValidUtf8(text)) introducer = {};
        break;
    }
  }
  if (!hex) {
    switch (dialect.backslash()) {
      case Dialect::Backslash::kEscapes:
        out += '\'';
        AppendBackslashEscaped(out, text);
        out += '\'';
        return;
      case Dialect::Backslash::kLiteral:
        // A backslash is plain here; a line break or NUL would be raw, so it goes hex.
        hex = (seen & Bit(kBreaking)) != 0;
        break;
      case Dialect::Backslash::kUnknown:
        hex = (seen & (Bit(kBackslash) | Bit(kBreaking) | Bit(kControl))) != 0;
        break;
    }
  }
  if (!hex) {
    AppendDoubling(out, text, '\'');
  } else if (introducer.empty()) {
    AppendBytes(out, text);
  } else {
    AppendHexText(out, text, introducer);
  }
}

std::string Text(std::string_view text, const Dialect& dialect) {
  std::string out;
  AppendText(out, text, dialect);
  return out;
}

// ---- Numbers

bool IsPlainNumber(std::string_view t) noexcept {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (t[i] >= '0' && t[i] <= '9')
      ++digits;
    else if (t[i] == '.' && !point)
      point = true;
    else
      break;
  }
  if (digits == 0) return false;
  if (i == n) return true;
  if (t[i] != 'e' && t[i] != 'E') return false;
  ++i;
  if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
  if (i == n) return false;
  for (; i < n; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

void AppendPlainNumber(std::string& out, std::string_view text) {
  out += text;
  if (text.size() > kMaxDecimalDigits && text.find_first_of("eE") == std::string_view::npos &&
      DigitCount(text) > kMaxDecimalDigits)
    out += "e0";
}

bool AppendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) return false;
  if (d == 0 && std::signbit(d)) {
    out += "-0e0";  // "-0" and "-0.0" are exact numbers, which have no negative zero
    return true;
  }
  char buffer[32];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, d);
  AppendPlainNumber(out, std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer)));
  return true;
}

bool AppendNumber(std::string& out, const rt::Value& n) {
  const std::string str = rt::ALLTRIM(rt::STR(n)).AsString();
  const bool fits = IsPlainNumber(str) && DigitCount(str) <= kMaxDecimalDigits;
  switch (n.num_kind()) {
    case rt::NumKind::kInt: {
      std::int64_t back = 0;
      const auto [end, ec] = std::from_chars(str.data(), str.data() + str.size(), back);
      if (fits && ec == std::errc() && end == str.data() + str.size() && back == n.AsInt()) {
        out += str;
      } else {
        char buffer[24];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, n.AsInt());
        out.append(buffer, written.ptr);
      }
      return true;
    }
    case rt::NumKind::kDecimal:
      // STR of a decimal shows every digit; only a width too small for them fails it.
      out += fits ? str : DecimalText(n.DecimalMantissa(), n.decimals());
      return true;
    case rt::NumKind::kDouble:
    default: {
      const double d = n.AsDouble();
      if (!std::isfinite(d)) return false;
      double back = 0;
      const auto [end, ec] = std::from_chars(str.data(), str.data() + str.size(), back);
      if (fits && ec == std::errc() && end == str.data() + str.size() && back == d &&
          !(d == 0 && std::signbit(d))) {
        out += str;
        return true;
      }
      return AppendDouble(out, d);
    }
  }
}

// ---- Cells

void AppendCell(std::string& out, std::string_view text, CellKind kind, const Dialect& dialect) {
  switch (kind) {
    case CellKind::kNumber:
      if (IsPlainNumber(text)) {
        AppendPlainNumber(out, text);
        return;
      }
      AppendText(out, text, dialect);
      return;
    case CellKind::kText:
      AppendText(out, text, dialect);
      return;
    case CellKind::kBinary:
      if (text.empty())
        out += "''";
      else
        AppendBytes(out, text);
      return;
    case CellKind::kBit:
      if (text.empty()) {
        out += '0';
        return;
      }
      out += "0x";
      AppendHexDigits(out, text);
      return;
  }
}

// ---- Runtime values

namespace {

// The dates a DATE column holds. A date past 9999-12-31 (or before year 1) has no DTOS text
// the server reads as that date: DTOS gave '0000-01-01' for 10000-01-01.
bool IsStorableDate(rt::Date d) {
  int year = 0, month = 0, day = 0;
  d.ToYmd(&year, &month, &day);
  return year >= 1 && year <= 9999;
}

// The DTOS text of a date shown through "@R 9999-99-99": "2010-09-22", blank "    -  -  ".
std::string DateText(const rt::Value& d) {
  return rt::TRANSFORM(rt::DTOS(d), "@R 9999-99-99").AsString();
}

// Text form of a value for the character letters when the value is not character text.
rt::Value AsText(const rt::Value& v) {
  switch (v.type()) {
    case rt::Type::kCharacter:
      return v;
    case rt::Type::kNumeric: {
      std::string text;
      return AppendNumber(text, v) ? rt::Value(text) : rt::Value("");
    }
    case rt::Type::kDate:
      return v.AsDate().IsBlank() || !IsStorableDate(v.AsDate()) ? rt::Value("")
                                                                  : rt::Value(DateText(v));
    case rt::Type::kLogical:
      return v.AsBool() ? "1" : "0";
    default:
      return "";
  }
}

bool IsEmpty(const rt::Value& v) { return rt::EMPTY(v).AsBool(); }

// Text inside its literal: escaped for the dialect, or as given (already escaped by a caller
// of CLIPVALUE2SQL), or bare for a search.
void AppendTextAs(std::string& out, std::string_view text, bool escape, bool quote,
                  const Dialect& dialect) {
  if (!quote) {
    if (escape)
      AppendBackslashEscaped(out, text);
    else
      out += text;
  } else if (escape) {
    AppendText(out, text, dialect);
  } else {
    out += '\'';
    out += text;
    out += '\'';
  }
}

}  // namespace

// Literals by type letter. Pairs of a value and a letter that do not fit convert the value to
// the letter's kind first, so the literal stays valid SQL:
//   N, I  logical -> 1/0; character holding a plain number -> that number; anything else that is
//         not a number counts as NIL ("NULL", or 0 under NOT NULL).
//   T     numbers as the rule says; character text (the query holds timestamps as text) -> the
//         quoted, escaped, trimmed text, or NULL when empty; anything else NULL.
//   D     character "YYYY-MM-DD" or "YYYYMMDD" -> that date; anything else not a date counts as
//         the blank date.
//   C, M, B  numbers -> their STR text, dates -> YYYY-MM-DD, logicals -> 1/0, others -> "".
//   L     numbers -> 1 when not zero; character "1", "T", "Y", ".T." (any case) -> 1; else 0.
// Numbers without a value (infinity, NaN) and dates past 9999-12-31 are NULL whatever the NOT
// NULL flag says: no literal stores them, and a NOT NULL column refuses the NULL.
void AppendValue(std::string& out, const rt::Value& value, const rt::Value& letter_value,
                 const ValueOptions& options, const Dialect& dialect) {
  const std::string_view given = letter_value.AsStringView();
  char letter = value.ValType();
  if (letter_value.IsString()) letter = given.size() == 1 ? given[0] : '?';
  const bool quote = options.quote;
  const bool not_null = options.not_null;
  const std::string_view q = quote ? "'" : "";

  switch (letter) {
    case 'N':
    case 'I': {
      if (value.IsNumeric()) {
        if (!AppendNumber(out, value)) out += "NULL";
        return;
      }
      if (value.IsLogical()) {
        out += value.AsBool() ? '1' : '0';
        return;
      }
      if (value.IsString()) {
        const std::string_view t = rt::AllTrimView(value.AsStringView());
        if (IsPlainNumber(t)) {
          AppendPlainNumber(out, t);
          return;
        }
      }
      out += not_null ? "0" : "NULL";
      return;
    }
    case 'D': {
      rt::Value date = value;
      if (value.IsString()) {
        // Only the two date forms: SQLDATE2CLIP would read a date-and-time text's seconds as
        // the day.
        const std::string t = rt::ALLTRIM(value).AsString();
        if (t.size() == 8)
          date = rt::STOD(t);
        else if (t.size() == 10 && t[4] == '-' && t[7] == '-')
          date = rt::STOD(t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2));
        else
          date = rt::Value(rt::Date{});
      }
      if (!date.IsDate()) date = rt::Value(rt::Date{});
      if (!date.AsDate().IsBlank() && !IsStorableDate(date.AsDate())) {
        out += "NULL";
        return;
      }
      if (IsEmpty(date) && !not_null) {
        out += "NULL";
        return;
      }
      out.append(q).append(DateText(date)).append(q);
      return;
    }
    case 'C':
    case 'M': {
      const rt::Value text = AsText(value);
      if (letter == 'C' && IsEmpty(text) && !not_null) {
        out += "NULL";
        return;
      }
      AppendTextAs(out, rt::AllTrimView(text.AsStringView()), options.escape_text, quote, dialect);
      return;
    }
    case 'B': {
      const rt::Value text = AsText(value);
      if (IsEmpty(text)) {
        out.append(q).append(q);
        return;
      }
      AppendTextAs(out, text.AsStringView(), true, quote, dialect);
      return;
    }
    case 'L': {
      bool truth = value.AsBool();
      if (value.IsNumeric()) truth = value.AsDouble() != 0;
      if (value.IsString()) {
        const std::string t = rt::UPPER(rt::ALLTRIM(value)).AsString();
        truth = t == "1" || t == "T" || t == "Y" || t == ".T.";
      }
      out += truth ? '1' : '0';
      return;
    }
    case 'T': {
      if (value.IsNumeric()) {
        if (value.AsDouble() < 0 || !AppendNumber(out, value)) out += "NULL";
        return;
      }
      if (value.IsString() && !IsEmpty(value)) {
        AppendTextAs(out, rt::AllTrimView(value.AsStringView()), true, quote, dialect);
        return;
      }
      if (value.IsDate() && !value.AsDate().IsBlank() && IsStorableDate(value.AsDate())) {
        out.append(q).append(DateText(value)).append(q);
        return;
      }
      out += "NULL";
      return;
    }
    default:
      out.append(q).append(q);
      return;
  }
}

std::string Value(const rt::Value& value, const rt::Value& letter, const ValueOptions& options,
                  const Dialect& dialect) {
  std::string out;
  AppendValue(out, value, letter, options, dialect);
  return out;
}

}  // namespace talvern::sql
