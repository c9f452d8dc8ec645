// Values to SQL literals and statement text.
#include "source/common/conversion.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/numbers.h"
#include "runtime/rtl/strings.h"
#include "runtime/rtl/transform.h"
#include "source/bridge/escape.h"
#include "source/common/internal/server_link.h"
#include "source/common/settings.h"

namespace talvern {

namespace {

std::string Quote(bool quote) { return quote ? "'" : ""; }

bool IsPlainNumber(std::string_view t);

// The exact text of a decimal: its mantissa's digits with `scale` of them after the point.
std::string DecimalText(rt::Int128 mantissa, int scale) {
  const bool negative = mantissa < 0;
  rt::UInt128 m = negative ? -static_cast<rt::UInt128>(mantissa)
                                 : static_cast<rt::UInt128>(mantissa);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  if (scale > 0) {
    if (digits.size() <= static_cast<std::size_t>(scale))
      digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
  }
  return negative ? "-" + digits : digits;
}

// The literal of a number: STR's text without blanks whenever it reads back as the same value
// (so the digits a value came with stay: "12.50"), otherwise the exact digits (STR rounds to
// the decimals setting, 1/3 giving "0.33", and writes asterisks where the width is too
// small). Infinity and NaN have no literal: nullopt.
std::optional<std::string> NumberText(const rt::Value& n) {
  std::string t = rt::ALLTRIM(rt::STR(n)).AsString();
  switch (n.num_kind()) {
    case rt::NumKind::kInt: {
      std::int64_t back = 0;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), back);
      if (ec == std::errc() && end == t.data() + t.size() && back == n.AsInt()) return t;
      return std::to_string(n.AsInt());
    }
    case rt::NumKind::kDecimal:
      // STR of a decimal shows every digit; only a width too small for them fails it.
      if (IsPlainNumber(t)) return t;
      return DecimalText(n.DecimalMantissa(), n.decimals());
    case rt::NumKind::kDouble:
    default: {
      const double d = n.AsDouble();
      if (!std::isfinite(d)) return std::nullopt;
      double back = 0;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), back);
      if (IsPlainNumber(t) && ec == std::errc() && end == t.data() + t.size() && back == d)
        return t;
      char buffer[64];  // the shortest text that reads back as d ("0.3333333333333333", "1e-10")
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, d);
      return std::string(buffer, written.ptr);
    }
  }
}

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

// The default server's connection, to escape text as that server's mode reads it (under
// NO_BACKSLASH_ESCAPES a backslash escapes nothing, and VAL2ESCAPE's \' ends the literal).
// NIL without a default server, for which MYSQLESCAPE escapes as VAL2ESCAPE does.
rt::Value DefaultConnection() {
  const rt::Value server = internal::ServerLink::Default();
  if (!server.IsObject() || !rt::HasMessage(server, "hMysql")) return rt::Value();
  return internal::ServerLink(server).Connection();
}

bool IsPlainNumber(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  std::size_t digits = 0, dots = 0;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      ++digits;
    } else if (t[i] == '.' && dots == 0) {
      ++dots;
    } else {
      return false;
    }
  }
  return digits > 0;
}

// Text form of a value for the character letters when the value is not character text.
rt::Value AsText(const rt::Value& v) {
  switch (v.type()) {
    case rt::Type::kCharacter:
      return v;
    case rt::Type::kNumeric:
      return rt::Value(NumberText(v).value_or(""));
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

}  // namespace

rt::Value CLIPVALUE2SQL(const rt::Value& value, const rt::Value& cType, const rt::Value& lQuote,
                        const rt::Value& lNotNull) {
  // Only "B" and "T" escape: the default server is looked up for them alone.
  const std::string_view letter = cType.AsStringView();
  const bool escapes = letter == "B" || letter == "T";
  return internal::ClipValueToSqlFor(escapes ? DefaultConnection() : rt::Value(), value, cType,
                                     lQuote, lNotNull);
}

namespace internal {

// Literals by type letter. Pairs of a value and a letter that do not fit convert the value to
// the letter's kind first, so the literal stays valid SQL:
//   N, I  logical -> 1/0; character holding a plain number -> that number; anything else that is
//         not a number counts as NIL ("NULL", or 0 under NOT NULL).
//   T     numbers as the rule says; character text (the query holds timestamps as text) -> the
//         quoted, escaped, trimmed text, or NULL when empty; anything else NULL.
//   D     character "YYYY-MM-DD" or "YYYYMMDD" -> that date; anything else not a date counts as
//         the blank date.
//   C, M, B  numbers -> their STR text, dates -> YYYY-MM-DD, logicals -> 1/0, others -> "";
//         character text from outside is the caller's to escape, as for matching values.
//   L     numbers -> 1 when not zero; character "1", "T", "Y", ".T." (any case) -> 1; else 0.
// Numbers without a value (infinity, NaN) and dates past 9999-12-31 are NULL whatever the NOT
// NULL flag says: no literal stores them, and a NOT NULL column refuses the NULL.
rt::Value ClipValueToSqlFor(const rt::Value& hMysql, const rt::Value& value,
                            const rt::Value& cType, const rt::Value& lQuote,
                            const rt::Value& lNotNull) {
  std::string type = cType.IsString() ? cType.AsString() : std::string(1, value.ValType());
  bool quote = !lQuote.IsLogical() || lQuote.AsBool();
  bool not_null = lNotNull.IsLogical() && lNotNull.AsBool();
  std::string q = Quote(quote);
  char letter = type.empty() ? 'U' : type[0];
  if (type.size() != 1) letter = '?';

  switch (letter) {
    case 'N':
    case 'I': {
      if (value.IsNumeric()) return NumberText(value).value_or("NULL");
      if (value.IsLogical()) return value.AsBool() ? "1" : "0";
      if (value.IsString()) {
        std::string t = rt::ALLTRIM(value).AsString();
        if (IsPlainNumber(t)) return t;
      }
      return not_null ? "0" : "NULL";
    }
    case 'D': {
      rt::Value date = value;
      if (value.IsString()) {
        // Only the two date forms: SQLDATE2CLIP would read a date-and-time text's seconds as
        // the day.
        std::string t = rt::ALLTRIM(value).AsString();
        if (t.size() == 8)
          date = rt::STOD(t);
        else if (t.size() == 10 && t[4] == '-' && t[7] == '-')
          date = SQLDATE2CLIP(t);
        else
          date = rt::Value(rt::Date{});
      }
      if (!date.IsDate()) date = rt::Value(rt::Date{});
      if (!date.AsDate().IsBlank() && !IsStorableDate(date.AsDate())) return "NULL";
      if (!IsEmpty(date) || not_null) return q + DateText(date) + q;
      return "NULL";
    }
    case 'C': {
      rt::Value text = AsText(value);
      if (IsEmpty(text) && !not_null) return "NULL";
      // Unquoted (a search's key) the trimmed text is the literal: no copy when nothing trims.
      if (q.empty()) return rt::ALLTRIM(text);
      return q + rt::ALLTRIM(text).AsString() + q;
    }
    case 'M':
      return q + rt::ALLTRIM(AsText(value)).AsString() + q;
    case 'B': {
      rt::Value text = AsText(value);
      if (IsEmpty(text)) return q + q;
      return q + MYSQLESCAPE(text, hMysql).AsString() + q;
    }
    case 'L': {
      bool truth = value.AsBool();
      if (value.IsNumeric()) truth = value.AsDouble() != 0;
      if (value.IsString()) {
        std::string t = rt::UPPER(rt::ALLTRIM(value)).AsString();
        truth = t == "1" || t == "T" || t == "Y" || t == ".T.";
      }
      return truth ? "1" : "0";
    }
    case 'T': {
      if (value.IsNumeric())
        return value.AsDouble() < 0 ? "NULL" : NumberText(value).value_or("NULL");
      if (value.IsString() && !IsEmpty(value))
        return q + MYSQLESCAPE(rt::ALLTRIM(value), hMysql).AsString() + q;
      if (value.IsDate() && !value.AsDate().IsBlank() && IsStorableDate(value.AsDate()))
        return q + DateText(value) + q;
      return "NULL";
    }
    default:
      return q + q;
  }
}

}  // namespace internal

rt::Value SQLDATE2CLIP(const rt::Value& text) {
  std::string_view t = text.AsStringView();
  // First four characters, two from position 6, the last two.
  std::string digits;
  digits.append(t.substr(0, 4));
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

rt::Value ARRAYFROMSQLSTRING(const rt::Value& text) { return rt::HB_ATOKENS(text, ","); }

rt::Value BUILDQUERY(const rt::Value& aColumns, const rt::Value& aTables, const rt::Value& cWhere,
                     const rt::Value& cGroup, const rt::Value& cHaving, const rt::Value& cOrder,
                     const rt::Value& cLimit, const rt::Value& lRollup) {
  auto part = [](const rt::Value& v) { return v.IsString() ? v.AsString() : std::string(); };
  std::string columns = SQLSTRINGFROMARRAY(aColumns).AsString();
  std::string sql = "SELECT " + (columns.empty() ? std::string("*") : columns);
  if (!aTables.items().empty()) sql += " FROM " + SQLSTRINGFROMARRAY(aTables).AsString();
  if (std::string w = part(cWhere); !w.empty()) sql += " WHERE " + w;
  if (std::string g = part(cGroup); !g.empty()) {
    sql += " GROUP BY " + g;
    if (lRollup.AsBool()) sql += " WITH ROLLUP";
  }
  if (std::string h = part(cHaving); !h.empty()) sql += " HAVING " + h;
  if (std::string o = part(cOrder); !o.empty()) sql += " ORDER BY " + o;
  if (std::string l = part(cLimit); !l.empty()) sql += " LIMIT " + l;
  return sql;
}

rt::Value BUILDINSERT(const rt::Value& cTable, const rt::Value& aColumns,
                      const rt::Value& aValues, const rt::Value& lEscaped) {
  bool escaped = lEscaped.IsLogical() && lEscaped.AsBool();
  const rt::Value connection = escaped ? rt::Value() : DefaultConnection();
  std::string columns, values;
  const auto& cols = aColumns.items();
  for (std::size_t n = 1; n <= cols.size(); ++n) {
    columns += cols[n - 1].AsStringView();
    columns += ',';
    rt::Value v = aValues.at(n);
    if (v.IsString() && !escaped) v = MYSQLESCAPE(v, connection);
    values += internal::ClipValueToSqlFor(connection, v).AsStringView();
    values += ',';
  }
  if (!columns.empty()) columns.pop_back();
  if (!values.empty()) values.pop_back();
  return "INSERT INTO " + T_LOWERCASE(cTable).AsString() + " ( " + columns + ") VALUES ( " +
         values + ")";
}

rt::Value T_LOWERCASE(const rt::Value& name) {
  rt::Value trimmed = rt::ALLTRIM(name);
  return CaseSensitive() ? trimmed : rt::LOWER(trimmed);
}

rt::Value CHECKARRAY(const rt::Value& value) {
  const auto& items = value.items();
  if (value.IsArray() && items.size() == 1 && items[0].IsArray()) return items[0];
  return value;
}

void RegisterConversionFunctions() {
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
