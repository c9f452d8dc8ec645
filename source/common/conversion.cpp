// Values to SQL literals and statement text.
#include "source/common/conversion.h"

#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/numbers.h"
#include "runtime/rtl/strings.h"
#include "runtime/rtl/transform.h"
#include "source/common/settings.h"
#include "source/common/sql_text.h"

namespace talvern {

// Turns runtime values into SQL literals and statement text, and splits or reads back text that
// came from SQL. Names pass through T_LOWERCASE, directly or by way of SQLSTRINGFROMARRAY, so the
// calling thread's case setting shapes the statements built here. BUILDQUERY joins its clauses as
// plain text, while BUILDINSERT hands over to InsertStatement, which quotes names and writes
// values through the sql helpers. RegisterConversionFunctions makes these functions, and the
// settings functions, callable by name.
rt::Value CLIPVALUE2SQL(const rt::Value& value, const rt::Value& cType, const rt::Value& lQuote,
                        const rt::Value& lNotNull) {
  // No connection is named, so "B" and "T" texts take the form every server reads alike.
  return sql::Value(value, cType,
                    {.quote = !lQuote.IsLogical() || lQuote.AsBool(),
                     .not_null = lNotNull.IsLogical() && lNotNull.AsBool(),
                     .escape_text = false},
                    sql::Dialect::NoConnection());
}

namespace internal {

std::string InsertStatement(const rt::Value& cTable, const rt::Value& aColumns,
                            const rt::Value& aValues, bool escaped, const sql::Dialect& dialect) {
  std::string sql = "INSERT INTO ";
  sql::AppendName(sql, T_LOWERCASE(cTable).AsStringView());
  sql += " ( ";
  const auto& cols = aColumns.items();
  for (std::size_t n = 0; n < cols.size(); ++n) {
    if (n) sql += ',';
    sql::AppendName(sql, cols[n].AsStringView());
  }
  sql += ") VALUES ( ";
  // The column count drives this loop and aValues.at counts from 1, so value n belongs to cols[n -
  // 1]; values beyond the last column are ignored.
  for (std::size_t n = 1; n <= cols.size(); ++n) {
    if (n > 1) sql += ',';
    sql::AppendValue(sql, aValues.at(n), rt::Value(), {.escape_text = !escaped}, dialect);
  }
  sql += ')';
  return sql;
}

}  // namespace internal

rt::Value SQLDATE2CLIP(const rt::Value& text) {
  std::string_view t = text.AsStringView();
  // First four characters, two from position 6, the last two.
  std::string digits;
  // "2024-01-15" gives "2024", "01" and "15", so STOD receives "20240115".
  digits.append(t.substr(0, 4));
  // The size checks matter: substr throws when its start lies past the end, and size() - 2 would
  // wrap round for a text under two characters.
  if (t.size() > 5) digits.append(t.substr(5, 2));
  if (t.size() >= 2) digits.append(t.substr(t.size() - 2));
  return rt::STOD(digits);
}

rt::Value CLIP2STR(const rt::Value& value, const rt::Value& picture) {
  if (value.IsLogical()) return value.AsBool() ? ".T." : ".F.";
  return rt::TRANSFORM(value, picture);
}

rt::Value SQLSTRINGFROMARRAY(const rt::Value& names) {
  std::string text;
  bool first = true;
  for (const rt::Value& name : names.items()) {
    if (!first) text += ", ";
    text += T_LOWERCASE(name).AsStringView();
    first = false;
  }
  return text;
}

// Scans once, remembering the quote character that is open; only the same character closes it, so
// "a,`b,c`" gives "a" and "`b,c`". A doubled quote closes and reopens at once, which leaves the
// state right.
rt::Value ARRAYFROMSQLSTRING(const rt::Value& text) {
  // A comma inside a quoted name or text (`a,b`, 'x,y') separates nothing.
  const std::string_view t = text.AsStringView();
  std::vector<rt::Value> pieces;
  std::size_t from = 0;
  char quote = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '`' || c == '\'' || c == '"') {
      quote = c;
    } else if (c == ',') {
      pieces.emplace_back(t.substr(from, i - from));
      from = i + 1;
    }
  }
  // The last piece has no comma after it, so it is added here. An empty text therefore gives one
  // empty piece, and "a," gives "a" and "".
  pieces.emplace_back(t.substr(from));
  return rt::Value(std::move(pieces));
}

rt::Value BUILDQUERY(const rt::Value& aColumns, const rt::Value& aTables, const rt::Value& cWhere,
                     const rt::Value& cGroup, const rt::Value& cHaving, const rt::Value& cOrder,
                     const rt::Value& cLimit, const rt::Value& lRollup) {
  // An argument that is not a string counts as an empty clause, and its keyword is left out.
  auto part = [](const rt::Value& v) { return v.IsString() ? v.AsString() : std::string(); };
  std::string columns = SQLSTRINGFROMARRAY(aColumns).AsString();
  std::string sql = "SELECT " + (columns.empty() ? std::string("*") : columns);
  if (!aTables.items().empty()) sql += " FROM " + SQLSTRINGFROMARRAY(aTables).AsString();
  if (std::string w = part(cWhere); !w.empty()) sql += " WHERE " + w;
  if (std::string g = part(cGroup); !g.empty()) {
    sql += " GROUP BY " + g;
    // ROLLUP modifies GROUP BY, so lRollup has no effect without a group clause.
    if (lRollup.AsBool()) sql += " WITH ROLLUP";
  }
  if (std::string h = part(cHaving); !h.empty()) sql += " HAVING " + h;
  if (std::string o = part(cOrder); !o.empty()) sql += " ORDER BY " + o;
  if (std::string l = part(cLimit); !l.empty()) sql += " LIMIT " + l;
  return sql;
}

rt::Value BUILDINSERT(const rt::Value& cTable, const rt::Value& aColumns,
                      const rt::Value& aValues, const rt::Value& lEscaped) {
  return internal::InsertStatement(cTable, aColumns, aValues,
                                   lEscaped.IsLogical() && lEscaped.AsBool(),
                                   sql::Dialect::NoConnection());
}

rt::Value T_LOWERCASE(const rt::Value& name) {
  rt::Value trimmed = rt::ALLTRIM(name);
  return CaseSensitive() ? trimmed : rt::LOWER(trimmed);
}

// Unwraps one level only: {{1, 2}} gives {1, 2}, and {{{1}}} gives {{1}}.
rt::Value CHECKARRAY(const rt::Value& value) {
  const auto& items = value.items();
  if (value.IsArray() && items.size() == 1 && items[0].IsArray()) return items[0];
  return value;
}

void RegisterConversionFunctions() {
  // The static table is built on the first call; later calls add nothing. The T_SET... functions
  // and T_LOGICALVALUE go in without Adapt because they take the raw argument list, whose length
  // decides whether they set or only read.
  static const rt::FunctionTable table({
      {"CLIPVALUE2SQL", rt::Adapt<&CLIPVALUE2SQL>},
      {"SQLDATE2CLIP", rt::Adapt<&SQLDATE2CLIP>},
      {"CLIP2STR", rt::Adapt<&CLIP2STR>},
      {"SQLSTRINGFROMARRAY", rt::Adapt<&SQLSTRINGFROMARRAY>},
      {"ARRAYFROMSQLSTRING", rt::Adapt<&ARRAYFROMSQLSTRING>},
      {"BUILDQUERY", rt::Adapt<&BUILDQUERY>},
      {"BUILDINSERT", rt::Adapt<&BUILDINSERT>},
      {"T_SETCASESENSITIVE", T_SETCASESENSITIVE},
      {"T_SETPADRIGHT", T_SETPADRIGHT},
      {"T_LOGICALVALUE", T_LOGICALVALUE},
      {"T_LOWERCASE", rt::Adapt<&T_LOWERCASE>},
      {"CHECKARRAY", rt::Adapt<&CHECKARRAY>},
  });
}

}  // namespace talvern
