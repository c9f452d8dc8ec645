// The conversion layer shared by the server, query and export classes: values to SQL literals
// and back, name lists, statement text (SELECT, INSERT). The module settings are in settings.h.
#pragma once

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// The SQL literal of a value by type letter (default: the value's VALTYPE), quoted with "'"
// unless cQuote is .F., "NULL" for empty values unless lNotNull is .T. Character and memo text
// is quoted but NOT escaped: callers escape outside text first (MYSQLESCAPE on the connection
// the statement goes to). A value whose type does not fit the letter is converted to the
// letter's kind first (see the table in conversion.cpp); the result is always a valid SQL
// literal.
// Numbers: STR's text whenever it reads back as the same value (3.5, VAL("12.50") -> 12.50),
// otherwise the digits that give the same value back (1/3 -> 0.3333333333333333, 1e-10, the
// exact digits where STR would write asterisks). Infinity and NaN give NULL; so does a date
// past 9999-12-31, which no DATE column holds.
// Texts of the letters "B" and "T" are escaped here, through the default server's connection,
// so that they stay in their literal in that server's SQL mode (escaping is the same as
// VAL2ESCAPE's in the default mode). Without a default server they are escaped as VAL2ESCAPE
// does, which is safe only for a server that reads backslash escapes (not under
// NO_BACKSLASH_ESCAPES); the same holds for a statement sent to another server than the
// default.
rt::Value CLIPVALUE2SQL(const rt::Value& value, const rt::Value& cType = {},
                        const rt::Value& lQuote = {}, const rt::Value& lNotNull = {});

// "YYYY-MM-DD" to a date; "", "0000-00-00" and non-dates give the blank date.
rt::Value SQLDATE2CLIP(const rt::Value& text);

// ".T."/".F." for logicals, else TRANSFORM(value, picture).
rt::Value CLIP2STR(const rt::Value& value, const rt::Value& picture = {});

// Elements through T_LOWERCASE, joined by ", ".
rt::Value SQLSTRINGFROMARRAY(const rt::Value& names);
// The comma-separated pieces of a text, blanks kept.
rt::Value ARRAYFROMSQLSTRING(const rt::Value& text);

// A SELECT statement from its parts; every argument is optional.
rt::Value BUILDQUERY(const rt::Value& aColumns = {}, const rt::Value& aTables = {},
                     const rt::Value& cWhere = {}, const rt::Value& cGroup = {},
                     const rt::Value& cHaving = {}, const rt::Value& cOrder = {},
                     const rt::Value& cLimit = {}, const rt::Value& lRollup = {});
// "INSERT INTO table ( a,b) VALUES ( 1,'x')"; text values are escaped unless lEscaped is .T.,
// through the default server's connection, with the same caveat as CLIPVALUE2SQL's "B": without
// a default server, or for a statement sent to another server, escape the texts with
// MYSQLESCAPE on the connection the statement goes to and pass lEscaped .T.
rt::Value BUILDINSERT(const rt::Value& cTable, const rt::Value& aColumns,
                      const rt::Value& aValues, const rt::Value& lEscaped = {});

// An identifier for SQL: trimmed, and lower-cased unless the case-sensitivity setting is on.
rt::Value T_LOWERCASE(const rt::Value& name);

// An array whose only element is an array gives that inner array; anything else is unchanged.
rt::Value CHECKARRAY(const rt::Value& value);

TALVERN_INTERNAL_BEGIN
namespace internal {
// CLIPVALUE2SQL with the texts of "B" and "T" escaped for `hMysql`, the connection the statement
// goes to (a stale or 0 handle: as VAL2ESCAPE does).
rt::Value ClipValueToSqlFor(const rt::Value& hMysql, const rt::Value& value,
                            const rt::Value& cType = {}, const rt::Value& lQuote = {},
                            const rt::Value& lNotNull = {});
}  // namespace internal
TALVERN_INTERNAL_END

// Registers this module's functions in the runtime's function registry.
void RegisterConversionFunctions();

}  // namespace talvern

TALVERN_PUBLIC_END
