// The in-result searches: rows of a stored result found by value without converting them.
// Row numbers are 1-based; 0 means not found (also for no result). A cell compares with its
// key by the rule the server orders its column by (internal/cell_order.h): numbers as numbers
// ("2" equals "2.00"), dates and times by their fields, text under the column's collation
// (case-blind for a _ci one), binary cells by the C runtime's collation of the current locale
// (strcoll; byte order in the "C" locale); in full whatever their length, zero bytes included.
// So an exact search over rows the server sorted by the searched column never misses a row
// that exists. A SQL NULL cell sorts first, as ORDER BY puts it, and equals no key (not even
// ""). A text column compares under its own collation once the query layer has given the
// result its columns' rules (StoredResult::SetColumnRules); until then under the collation its
// field record names, the connection's. nStart and nEnd count only when numbers (defaults 1 and the row
// count); a range past the last row ends at the last row. Each search moves the row cursor to
// behind the last row it read: position it again before fetching.
#pragma once

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Halving search over rows nStart..nEnd, which must be in ascending order of column nColumn:
// the first row (stepping down from the match over equal rows, possibly below nStart) whose
// cell equals cKey. lSoft compares the cell's first n characters, n the key's length, both
// with A-Z lowered (rows then ascending in lower case), as texts (under the column's collation
// for a text column). 0 for a column out of range.
rt::Value MYSEEK2(const rt::Value& hResult = rt::Value(), const rt::Value& nColumn = rt::Value(),
                  const rt::Value& cKey = rt::Value(), const rt::Value& nStart = rt::Value(),
                  const rt::Value& nEnd = rt::Value(), const rt::Value& lSoft = rt::Value());
// Halving search for a row whose columns aColumns (1-based numbers) hold aValues, element for
// element; rows ascending by those columns, the first listed first. Lists that are empty, of
// different lengths, or name a column out of range find nothing.
rt::Value MYLOCATE(const rt::Value& hResult = rt::Value(), const rt::Value& aColumns = rt::Value(),
                   const rt::Value& aValues = rt::Value(), const rt::Value& nStart = rt::Value(),
                   const rt::Value& nEnd = rt::Value());
// The first row of nStart..nEnd, in any order, whose columns aColumns hold aValues.
rt::Value MYFIND(const rt::Value& hResult = rt::Value(), const rt::Value& aColumns = rt::Value(),
                 const rt::Value& aValues = rt::Value(), const rt::Value& nStart = rt::Value(),
                 const rt::Value& nEnd = rt::Value());

}  // namespace talvern

TALVERN_PUBLIC_END
