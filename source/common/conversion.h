// The conversion layer shared by the server, query and export classes: values to SQL literals
// and back, name lists, statement text (SELECT, INSERT). The module settings are in settings.h.
#pragma once

#include "runtime/core/value.h"

namespace talvern {

// The SQL literal of a value by type letter (default: the value's VALTYPE), quoted with "'"
// unless cQuote is .F., "NULL" for empty values unless lNotNull is .T. Character and memo text
// is quoted but NOT escaped: callers escape outside text first (VAL2ESCAPE / MYSQLESCAPE).
// A value whose type does not fit the letter is converted to the letter's kind first (see the
// table in conversion.cpp); the result is always a valid SQL literal.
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
// "INSERT INTO table ( a,b) VALUES ( 1,'x')"; text values are escaped unless lEscaped is .T.
rt::Value BUILDINSERT(const rt::Value& cTable, const rt::Value& aColumns,
                      const rt::Value& aValues, const rt::Value& lEscaped = {});

// An identifier for SQL: trimmed, and lower-cased unless the case-sensitivity setting is on.
rt::Value T_LOWERCASE(const rt::Value& name);

// An array whose only element is an array gives that inner array; anything else is unchanged.
rt::Value CHECKARRAY(const rt::Value& value);

// Registers this module's functions in the runtime's function registry.
void RegisterConversionFunctions();

}  // namespace talvern
