// Native functions over stored results: store, free, count, seek and fetch. A result handle
// that is 0, freed, or a connection's handle finds no result and gets the answer given for it.
// C++ callers walking many rows use StoredResult (stored_result.h) instead.
#pragma once

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Stores the whole result of the connection's last statement: a result handle, 0 when the
// statement gave no result, storing failed, or there is no connection. The result stays valid
// after its connection is closed, until MYSQLFREERESULT.
rt::Value MYSQLSTORERESULT(const rt::Value& hMysql = rt::Value());
// Releases the result. NIL.
rt::Value MYSQLFREERESULT(const rt::Value& hResult = rt::Value());
// Rows of the result as a full 64-bit count; 0 for no result.
rt::Value MYSQLNUMROWS(const rt::Value& hResult = rt::Value());
// Sets the row cursor at the 0-based nOffset, taken as an unsigned 32-bit number (so -1 is past
// the last row, where the next fetch finds nothing), in constant time. NIL.
rt::Value MYSQLDATASEEK(const rt::Value& hResult = rt::Value(),
                        const rt::Value& nOffset = rt::Value());
// The row at the cursor, which then moves on: one character element per column with the
// value's exact bytes, "" for SQL NULL. Past the last row, or for no result, every element is
// NIL. The column count is the result's, or nFields when given (0 when not a number); elements
// beyond the result's columns stay NIL.
rt::Value MYSQLFETCHROW(const rt::Value& hResult);
rt::Value MYSQLFETCHROW(const rt::Value& hResult, const rt::Value& nFields);

}  // namespace talvern

TALVERN_PUBLIC_END
