// Row condition terms. A term is built from the cell text the server sent, not from the row
// hash's value, because conversion loses what tells rows apart: NULL and "" read alike, text is
// padded, a TINYINT(1) of 2 reads as true, '2010-00-00' as the blank date.
#include "source/query/internal/row_condition.h"

#include <cstdint>

#include "runtime/rtl/strings.h"
#include "source/bridge/escape.h"
#include "source/common/sql_text.h"
#include "source/bridge/result_structure.h"
#include "source/common/client_codes.h"
#include "source/common/conversion.h"

namespace talvern::internal {

namespace {

// Compares in utf8mb4 byte for byte, trailing blanks included. The column's value is
// converted to it, so a latin1 column compares correctly too. A literal is in the
// connection's character set: one that is not utf8mb4 (after SET NAMES gbk) is converted as
// well, as a gbk literal under a utf8mb4 collation is refused (1253).
constexpr std::string_view kByteCollation = " COLLATE utf8mb4_nopad_bin";
constexpr std::string_view kConvertOpen = "CONVERT(";
constexpr std::string_view kConvertClose = " USING utf8mb4)";

bool IsPlainNumber(std::string_view t) noexcept {
  std::size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
  std::size_t digits = 0, points = 0;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9')
      ++digits;
    else if (t[i] != '.' || ++points > 1)
      return false;
  }
  return digits > 0;
}

void AppendQuoted(std::string& out, std::string_view text, const rt::Value& hMysql) {
  out += '\'';
  if (!text.empty()) out += EscapeForLiteral(rt::Value(text), hMysql).AsStringView();
  out += '\'';
}

}  // namespace

rt::Value EscapeForLiteral(const rt::Value& text, const rt::Value& hMysql) {
  // Always for the connection: VAL2ESCAPE cannot see a server mode without backslash escapes,
  // under which its escapes would end the literal early.
  return MYSQLESCAPE(text, hMysql);
}

// The literal of each kind of column, from the text as sent:
//   integers, DECIMAL, YEAR   the digits unquoted (exact: no double on the way)
//   FLOAT, DOUBLE             the server prints a FLOAT with 6 significant digits (a DOUBLE
//                             with 15 on older servers), which need not give the stored value
//                             back, so equality of numbers could match no row; the term compares
//                             the server's own printed text instead: CAST(name AS CHAR) = 'text'.
//                             Rows whose values print alike cannot be told apart by any client
//                             of the text protocol.
//   BIT                       a hexadecimal number of the bytes sent
//   DATE, TIME, DATETIME,     the quoted text, compared as a date or time: a zero date
//   TIMESTAMP                 '0000-00-00' matches itself
//   anything else (text,      the quoted, escaped text; with kBytes and a column that is not
//   blobs, ENUM, SET, ...)    binary data, under kByteCollation (also for a text column under
//                             a binary collation, which is PAD SPACE: 'Ann' = 'Ann ')
void AppendCellTerm(std::string& out, const rt::Value& descriptor,
                    std::optional<std::string_view> cell, TextMatch match, bool binary_data,
                    const rt::Value& hMysql) {
  const std::string_view name = descriptor.at(kColName).AsStringView();
  if (!cell) {
    out.append(name).append(" IS NULL");
    return;
  }
  const std::string_view text = *cell;
  switch (descriptor.at(kColType).AsInt()) {
    case kTypeFloat:
    case kTypeDouble:
      out.append("CAST(").append(name).append(" AS CHAR) = ");
      AppendQuoted(out, text, hMysql);
      return;
    case kTypeDecimal:
    case kTypeNewDecimal:
    case kTypeTiny:
    case kTypeShort:
    case kTypeLong:
    case kTypeLongLong:
    case kTypeInt24:
    case kTypeYear:
      out.append(name).append(" = ");
      if (IsPlainNumber(text))
        out.append(text);
      else
        AppendQuoted(out, text, hMysql);
      return;
    case kTypeBit: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out.append(name).append(" = ");
      if (text.empty()) {
        out.append("0");
        return;
      }
      out.append("0x");
      for (unsigned char c : text) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      return;
    }
    case kTypeTimestamp:
    case kTypeTimestamp2:
    case kTypeDate:
    case kTypeNewDate:
    case kTypeTime:
    case kTypeTime2:
    case kTypeDateTime:
    case kTypeDateTime2:
      out.append(name).append(" = ");
      AppendQuoted(out, text, hMysql);
      return;
    default: {
      out.append(name).append(" = ");
      const bool bytes = match == TextMatch::kBytes && !binary_data;
      const bool convert = bytes && DialectOf(hMysql).charset() != "utf8mb4";
      if (convert) out.append(kConvertOpen);
      AppendQuoted(out, text, hMysql);
      if (convert) out.append(kConvertClose);
      if (bytes) out.append(kByteCollation);
      return;
    }
  }
}

bool AppendValueTerm(std::string& out, const rt::Value& descriptor, const rt::Value& value,
                     const rt::Value& letter, const rt::Value& hMysql) {
  if (value.IsNil()) return false;
  const bool not_null = (descriptor.at(kColFlags).AsInt() & kFlagNotNull) != 0;
  // The literal escapes text itself for the letters T and B.
  const std::string_view l = letter.AsStringView();
  const bool escapes = l == "T" || l == "B";
  const rt::Value v = value.IsString() && !escapes ? EscapeForLiteral(value, hMysql) : value;
  std::string literal;
  if (v.IsDate() && v.AsDate().IsBlank() && not_null)
    literal = "'0000-00-00'";
  else
    literal = ClipValueToSqlFor(hMysql, v, letter, rt::Value(), not_null).AsString();
  out.append(descriptor.at(kColName).AsStringView());
  // The operator follows the literal: "= NULL" would match no row, "IS 'x'" is no SQL.
  out.append(literal == "NULL" ? " IS " : " = ").append(literal);
  return true;
}

std::string SetLiteral(const rt::Value& value, bool not_null, const rt::Value& hMysql) {
  if (value.IsDate() && value.AsDate().IsBlank() && not_null) return "'0000-00-00'";
  const rt::Value v = value.IsString() ? EscapeForLiteral(value, hMysql) : value;
  return CLIPVALUE2SQL(v, rt::Value(), rt::Value(), not_null).AsString();
}

}  // namespace talvern::internal
