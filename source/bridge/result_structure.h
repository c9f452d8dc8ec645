// MYSQLRESULTSTRUCTURE: the column descriptors of a stored result, and the type letters.
#pragma once

#include <string>
#include <vector>

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// The descriptor's elements, 1-based as the runtime reads them.
enum ColumnDescriptor : int {
  kColName = 1,       // C  column name or alias, lower-cased
  kColTable = 2,      // C  table name or alias, lower-cased unless lKeepCase
  kColDefault = 3,    // C  default value ("" when the library gives none)
  kColType = 4,       // N  the client library's type number
  kColLength = 5,     // N  declared width: characters for text, bytes for binary and numbers
  kColMaxLength = 6,  // N  widest value of this result, counted the same way
  kColFlags = 7,      // N  flag bits (1 NOT NULL, 2 primary key, 8 non-unique key, 512 auto-inc)
  kColDecimals = 8,   // N
  kColLetter = 9,     // C  the type letter
};

// One 9-element descriptor per column, in column order; an empty array for no result. The
// result's field cursor is left at its end (a second call reads the fields again from the
// first); its row cursor is where it was.
rt::Value MYSQLRESULTSTRUCTURE(const rt::Value& hResult = rt::Value(),
                               const rt::Value& lKeepCase = rt::Value(),
                               const rt::Value& lLogical = rt::Value());

class StoredResult;

// Whether column `column` of a stored result holds binary data (character set binary: BINARY,
// VARBINARY, BLOB and the like). The library flags text under a binary collation
// (utf8mb4_bin) BINARY_FLAG as well, though such text compares with trailing blanks ignored.
// REQUIRES: column < r.FieldCount().
bool IsBinaryData(const StoredResult& r, unsigned column) noexcept;

// Where a result column comes from, as the server names it: the database, the table (a view's
// name for a column read through a view) and the column under its own name, whatever alias
// the statement gave it. Empty texts for a column that is no table's (an expression).
struct ColumnOrigin {
  std::string database;
  std::string table;
  std::string column;
  bool is_enum = false;  // an ENUM column, which the server orders by its values' positions
};
std::vector<ColumnOrigin> ResultColumnOrigins(const StoredResult& r);

// The type letter of a client library type number: "C" character, "N" numeric, "D" date,
// "L" logical (TINY and BIT with `logical`), "M" memo, "T" timestamp, "U" undefined.
char TypeLetter(int type, bool logical) noexcept;

}  // namespace talvern

TALVERN_PUBLIC_END
