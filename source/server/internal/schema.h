// The server module's own helpers of CreateTable, not registered in the runtime (the runtime's
// module-static functions VERIFYSTRUCTURE and FNOTNULL).
#pragma once

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace talvern {

// NIL when every row of a table structure can be used, else the code of the first faulty row:
// 9001 for a row of fewer than six elements (or no array) or whose type is written with a
// length that is no number, 9002 for an element 5 that is neither NIL nor logical. The length
// tests of a row come first.
rt::Value VERIFYSTRUCTURE(const rt::Value& aStruct);

// " NOT NULL " (a blank on each side) when element 5 of the row is .T., or when the row's
// normalised column name is exactly cPrimaryKey or cAutoIncrement (both already normalised);
// otherwise "".
rt::Value FNOTNULL(const rt::Value& aRow, const rt::Value& cPrimaryKey,
                   const rt::Value& cAutoIncrement);

// A creation statement of SHOW CREATE TABLE on one line: trimmed, its line feeds removed. The
// backticks stay: without them a reserved or spaced name breaks the statement (and a backtick
// inside a COMMENT text is part of the text). Line breaks inside texts are shown escaped.
std::string CreationOnOneLine(std::string_view statement);

}  // namespace talvern
