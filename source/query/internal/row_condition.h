// The terms of a row condition (one per column: "name IS NULL", "name = literal") and the
// literal of a value in Save's SET list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace talvern::internal {

// How a character cell is matched. A key column identifies the row under its own collation
// (the key is unique under it), so plain equality is exact; elsewhere a case-, accent- and
// blank-insensitive collation would match other rows too, so text is compared byte for byte.
enum class TextMatch : unsigned char { kColumnCollation, kBytes };

// Appends the term that matches one cell of a row exactly as the server sent it (nullopt for a
// SQL NULL) for the column of `descriptor` (a 9-element column descriptor). `binary_data`: the
// column holds bytes of the character set binary, which compare exactly as they are (a text
// column under a binary collation is not binary data: it ignores trailing blanks). See
// row_condition.cpp for the literal of each kind of column. Names are quoted; literals are
// written for `hMysql`, the connection the statement goes to.
void AppendCellTerm(std::string& out, const rt::Value& descriptor,
                    std::optional<std::string_view> cell, TextMatch match, bool binary_data,
                    const rt::Value& hMysql);

// Appends the term for a value of the row hashes, for a row the server did not send (a blank
// row, or no row at all): CLIPVALUE2SQL of the value with `letter` (NIL: the value's own type),
// after " IS " exactly when that literal is NULL. A NIL value tells nothing about the row: no
// term, and false (the condition then cannot find the row).
bool AppendValueTerm(std::string& out, const rt::Value& descriptor, const rt::Value& value,
                     const rt::Value& letter, const rt::Value& hMysql);

// The literal Save writes for a value: CLIPVALUE2SQL (value, NIL, NIL, lNotNull) of the value,
// its text escaped for `hMysql`, except that the blank date of a NOT NULL column is
// MariaDB's blank date '0000-00-00' (CLIPVALUE2SQL's '    -  -  ' is not a date, and a strict
// server rejects it).
std::string SetLiteral(const rt::Value& value, bool not_null, const rt::Value& hMysql);


}  // namespace talvern::internal
