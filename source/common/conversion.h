// The conversion layer shared by the server, query and export classes: values to SQL literals
// and back, name lists, statement text (SELECT, INSERT). The module settings are in settings.h.
#pragma once

#include <string>

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"
#include "sql_text.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// The SQL literal of a value by type letter (default: the value's VALTYPE), quoted with "'"
// unless cQuote is .F., "NULL" for empty values unless lNotNull is .T. (sql_text.cpp holds the
// table of letters). Character and memo text ("C", "M") is quoted but NOT escaped: callers
// escape outside text first. Texts of "B" and "T" are escaped here; no connection is named, so
// they take the form every server reads alike whatever its sql_mode and character set: quotes
// doubled, and hex (_utf8mb4 X'..') for text holding a backslash, a control byte or a byte of
// 0x80 and above. The library's own statements write literals for their connection instead.
// Numbers: STR's text whenever it reads back as the same value (3.5, VAL("12.50") -> 12.50),
// otherwise the shortest digits that give the same value back (1/3 -> 0.3333333333333333,
// 1e-10), in exponent form where the decimal form would pass the 65 digits a DECIMAL holds
// (1e100 -> 1e+100). Infinity and NaN give NULL; so does a date past 9999-12-31, which no DATE
// column holds.
rt::Value CLIPVALUE2SQL(const rt::Value& value, const rt::Value& cType = {},
                        const rt::Value& lQuote = {}, const rt::Value& lNotNull = {});

// "YYYY-MM-DD" to a date; "", "0000-00-00" and non-dates give the blank date.
rt::Value SQLDATE2CLIP(const rt::Value& text);

// ".T."/".F." for logicals, else TRANSFORM(value, picture).
rt::Value CLIP2STR(const rt::Value& value, const rt::Value& picture = {});

// Elements through T_LOWERCASE, joined by ", ".
rt::Value SQLSTRINGFROMARRAY(const rt::Value& names);
// The comma-separated pieces of a text, blanks kept; a comma inside quotes or backticks
// separates nothing.
rt::Value ARRAYFROMSQLSTRING(const rt::Value& text);

// A SELECT statement from its parts; every argument is optional.
rt::Value BUILDQUERY(const rt::Value& aColumns = {}, const rt::Value& aTables = {},
                     const rt::Value& cWhere = {}, const rt::Value& cGroup = {},
                     const rt::Value& cHaving = {}, const rt::Value& cOrder = {},
                     const rt::Value& cLimit = {}, const rt::Value& lRollup = {});
// "INSERT INTO `table` ( `a`,`b`) VALUES ( 1,'x')": the table (through T_LOWERCASE) and the
// columns as quoted names, text values escaped unless lEscaped is .T., in the form
// CLIPVALUE2SQL gives "B" texts (every server reads it alike). With lEscaped .T. the texts are
// written as given, between quotes.
rt::Value BUILDINSERT(const rt::Value& cTable, const rt::Value& aColumns,
                      const rt::Value& aValues, const rt::Value& lEscaped = {});

// An identifier for SQL: trimmed, and lower-cased unless the case-sensitivity setting is on.
rt::Value T_LOWERCASE(const rt::Value& name);

// An array whose only element is an array gives that inner array; anything else is unchanged.
rt::Value CHECKARRAY(const rt::Value& value);

TALVERN_INTERNAL_BEGIN
namespace internal {
// BUILDINSERT's statement, with text escaped (unless `escaped`) for `dialect`, the reader the
// statement goes to.
std::string InsertStatement(const rt::Value& cTable, const rt::Value& aColumns,
                            const rt::Value& aValues, bool escaped, const sql::Dialect& dialect);
}  // namespace internal
TALVERN_INTERNAL_END

// Registers this module's functions in the runtime's function registry.
void RegisterConversionFunctions();

}  // namespace talvern

TALVERN_PUBLIC_END
