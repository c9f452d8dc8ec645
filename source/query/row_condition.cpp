// Row condition terms. A term is built from the cell text the server sent, not from the row
// hash's value, because conversion loses what tells rows apart: NULL and "" read alike, text is
// padded, a TINYINT(1) of 2 reads as true, '2010-00-00' as the blank date.
#include "source/query/internal/row_condition.h"

#include "source/bridge/escape.h"
#include "source/bridge/result_structure.h"
#include "source/common/client_codes.h"
#include "source/common/sql_text.h"

namespace talvern::internal {

namespace {

// Compares in utf8mb4 byte for byte, trailing blanks included. The column's value is
// converted to it, so a latin1 column compares correctly too. A literal is in the
// connection's character set: one that is not utf8mb4 (after SET NAMES gbk) is converted as
// well, as a gbk literal under a utf8mb4 collation is refused (1253).
constexpr std::string_view kByteCollation = " COLLATE utf8mb4_nopad_bin";

void AppendName(std::string& out, const rt::Value& descriptor) {
  sql::AppendName(out, descriptor.at(kColName).AsStringView());
}

}  // namespace

// The literal of each kind of column, from the text as sent:
//   integers, DECIMAL, YEAR   the digits unquoted (exact: no double on the way)
//   FLOAT, DOUBLE             the server prints a FLOAT with 6 significant digits (a DOUBLE
//                             with 15 on older servers), which need not give the stored value
//                             back, so equality of numbers could match no row; the term compares
//                             the server's own printed text instead: CAST(name AS CHAR) = 'text'.
//                             Rows whose values print alike cannot be told apart by any client
//                             of the text protocol.
//   BIT                       a hexadecimal literal of the bytes sent
//   DATE, TIME, DATETIME,     the quoted text, compared as a date or time: a zero date
//   TIMESTAMP                 '0000-00-00' matches itself
//   anything else (text,      the quoted, escaped text; with kBytes and a column that is not
//   blobs, ENUM, SET, ...)    binary data, under kByteCollation (also for a text column under
//                             a binary collation, which is PAD SPACE: 'Ann' = 'Ann ')
void AppendCellTerm(std::string& out, const rt::Value& descriptor,
                    std::optional<std::string_view> cell, TextMatch match, bool binary_data,
                    const rt::Value& hMysql) {
  if (!cell) {
    AppendName(out, descriptor);
    out.append(" IS NULL");
    return;
  }
  const std::string_view text = *cell;
  const sql::Dialect dialect = DialectOf(hMysql);
  switch (descriptor.at(kColType).AsInt()) {
    case kTypeFloat:
    case kTypeDouble:
      out.append("CAST(");
      AppendName(out, descriptor);
      out.append(" AS CHAR) = ");
      sql::AppendText(out, text, dialect);
      return;
    case kTypeDecimal:
    case kTypeNewDecimal:
    case kTypeTiny:
    case kTypeShort:
    case kTypeLong:
    case kTypeLongLong:
    case kTypeInt24:
    case kTypeYear:
      AppendName(out, descriptor);
      out.append(" = ");
      sql::AppendCell(out, text, sql::CellKind::kNumber, dialect);
      return;
    case kTypeBit:
      AppendName(out, descriptor);
      out.append(" = ");
      sql::AppendCell(out, text, sql::CellKind::kBit, dialect);
      return;
    case kTypeTimestamp:
    case kTypeTimestamp2:
    case kTypeDate:
    case kTypeNewDate:
    case kTypeTime:
    case kTypeTime2:
    case kTypeDateTime:
    case kTypeDateTime2:
      AppendName(out, descriptor);
      out.append(" = ");
      sql::AppendText(out, text, dialect);
      return;
    default: {
      AppendName(out, descriptor);
      out.append(" = ");
      const bool bytes = match == TextMatch::kBytes && !binary_data;
      // A literal of another character set takes no utf8mb4 collation: it is converted first.
      const bool convert = bytes && dialect.charset() != "utf8mb4";
      if (convert) out.append("CONVERT(");
      sql::AppendText(out, text, dialect);
      if (convert) out.append(" USING utf8mb4)");
      if (bytes) out.append(kByteCollation);
      return;
    }
  }
}

bool AppendValueTerm(std::string& out, const rt::Value& descriptor, const rt::Value& value,
                     const rt::Value& letter, const rt::Value& hMysql) {
  if (value.IsNil()) return false;
  const bool not_null = (descriptor.at(kColFlags).AsInt() & kFlagNotNull) != 0;
  std::string literal;
  if (value.IsDate() && value.AsDate().IsBlank() && not_null)
    literal = "'0000-00-00'";
  else
    literal = sql::Value(value, letter, {.not_null = not_null}, DialectOf(hMysql));
  AppendName(out, descriptor);
  // The operator follows the literal: "= NULL" would match no row, "IS 'x'" is no SQL.
  out.append(literal == "NULL" ? " IS " : " = ").append(literal);
  return true;
}

std::string SetLiteral(const rt::Value& value, bool not_null, const rt::Value& hMysql) {
  if (value.IsDate() && value.AsDate().IsBlank() && not_null) return "'0000-00-00'";
  return sql::Value(value, rt::Value(), {.not_null = not_null}, DialectOf(hMysql));
}

}  // namespace talvern::internal
