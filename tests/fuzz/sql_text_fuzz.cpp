// Fuzz target: the writer of SQL names and literals (source/common/sql_text). A literal made of
// random bytes for every kind of reader must read back, by the server's rules for the forms it
// writes, as the same bytes, stay on one line, keep high bytes out for a reader that cannot take
// them, and stand as one token for the statement splitter (a keyword after it is found, none
// inside it); names and doubles must read back too.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "source/common/sql_text.h"
#include "source/query/ttalvernqry.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using talvern::sql::Dialect;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// X'..' as the server reads it; nullopt when it is not exactly one.
std::optional<std::string> ReadHex(std::string_view lit) {
  if (lit.size() < 3 || (lit[0] != 'X' && lit[0] != 'x') || lit[1] != '\'' || lit.back() != '\'')
    return std::nullopt;
  const std::string_view digits = lit.substr(2, lit.size() - 3);
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = HexDigit(digits[i]), lo = HexDigit(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

// One literal of the forms sql_text writes, read as the server's lexer reads it: '...' (a
// doubled quote is one quote; with backslash escapes \0 \b \n \r \t \Z are those bytes, \% and
// \_ keep their backslash, and \x is x), X'..', and _charset X'..'. nullopt when `lit` is not
// exactly one such literal.
std::optional<std::string> ReadLiteral(std::string_view lit, bool backslash_escapes) {
  if (!lit.empty() && lit[0] == '_') {
    const std::size_t blank = lit.find(' ');
    if (blank == std::string_view::npos || blank == 1) return std::nullopt;
    for (char c : lit.substr(1, blank - 1))
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    return ReadHex(lit.substr(blank + 1));
  }
  if (!lit.empty() && (lit[0] == 'X' || lit[0] == 'x')) return ReadHex(lit);
  if (lit.size() < 2 || lit.front() != '\'') return std::nullopt;
  std::string bytes;
  std::size_t i = 1;
  for (;;) {
    if (i >= lit.size()) return std::nullopt;  // never closed
    const char c = lit[i++];
    if (c == '\'') {
      if (i < lit.size() && lit[i] == '\'') {
        bytes += '\'';
        ++i;
        continue;
      }
      break;
    }
    if (c == '\\' && backslash_escapes) {
      if (i >= lit.size()) return std::nullopt;
      const char e = lit[i++];
      switch (e) {
        case '0': bytes += '\0'; break;
        case 'b': bytes += '\b'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'Z': bytes += '\x1A'; break;
        case '%':
        case '_': bytes += '\\'; bytes += e; break;
        default: bytes += e;
      }
      continue;
    }
    bytes += c;
  }
  if (i != lit.size()) return std::nullopt;  // more than one literal
  return bytes;
}

// `name` with doubled backticks, as the server reads it.
std::optional<std::string> ReadName(std::string_view lit) {
  if (lit.size() < 2 || lit.front() != '`' || lit.back() != '`') return std::nullopt;
  std::string name;
  for (std::size_t i = 1; i + 1 < lit.size(); ++i) {
    if (lit[i] == '`') {
      if (lit[i + 1] != '`' || i + 2 == lit.size()) return std::nullopt;
      ++i;
    }
    name += lit[i];
  }
  return name;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckText(std::string_view bytes, const Dialect& dialect) {
  const std::string lit = talvern::sql::Text(bytes, dialect);
  const std::optional<std::string> read =
      ReadLiteral(lit, dialect.backslash() == Dialect::Backslash::kEscapes);
  Check(read && *read == bytes);
  // One line, whatever the bytes; no backslash where its meaning is not known; no high byte
  // where the reader cannot take one raw.
  Check(lit.find_first_of(std::string_view("\n\r\0\x1A", 4)) == std::string::npos);
  if (dialect.backslash() == Dialect::Backslash::kUnknown)
    Check(lit.find('\\') == std::string::npos);
  if (dialect.high_bytes() == Dialect::HighBytes::kHex)
    for (unsigned char c : lit) Check(c < 0x80);
  // One token for the statement splitter. It reads backslashes as escapes, so a literal for a
  // NO_BACKSLASH_ESCAPES reader is left out, and "|" cuts a statement anywhere (documented).
  if (dialect.backslash() != Dialect::Backslash::kLiteral && lit.find('|') == std::string::npos) {
    rt::Ref<talvern::TTalvernQry> q = talvern::TTalvernQry::Create();
    q->BuildDatas("SELECT * FROM t WHERE a = " + lit + " ORDER BY b");
    Check(q->cWhere.AsStringView() == "a = " + lit);
    Check(q->cOrder.AsStringView() == "b");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr const char* kCharsets[] = {"utf8mb4", "latin1", "gbk", "binary", "sjis",
                                              "",        "UTF8",   "a b", "utf8mb4x"};
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.Byte();
  const double d = in.Bits<double>();
  const std::string_view bytes = in.Rest();
  fuzz::Guarded([&] {
    CheckText(bytes, Dialect::NoConnection());
    CheckText(bytes, Dialect::Script());
    CheckText(bytes, Dialect::ForConnection(kCharsets[mode % 9], (mode & 0x80) != 0));
    CheckText(bytes, Dialect::ForConnection(kCharsets[mode % 9], (mode & 0x80) == 0));

    const std::optional<std::string> name = ReadName(talvern::sql::Name(bytes));
    Check(name && *name == bytes);
    std::string hex;
    talvern::sql::AppendBytes(hex, bytes);
    Check(ReadHex(hex) == std::string(bytes));

    // A double's text reads back as the same double; infinity and NaN have none.
    std::string number;
    if (talvern::sql::AppendDouble(number, d)) {
      double back = 0;
      const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), back);
      Check(ec == std::errc() && end == number.data() + number.size() &&
            std::memcmp(&back, &d, sizeof d) == 0);
      Check(talvern::sql::IsPlainNumber(number));
    } else {
      Check(!(d - d == 0));
    }
  });
  return 0;
}
