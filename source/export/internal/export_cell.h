// The one rule for a cell's text in every file an export writes: the server's own text of the
// cell while the query holds the value it loaded (so every number keeps all its digits and
// every double its shortest exact form), else the text of the value the application put there.
// Each worker then writes the kind in its format's way (NULL as an empty field or cell).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"
#include "source/export/internal/export_query.h"

namespace talvern::internal {

enum class CellKind : unsigned char {
  kNull,      // SQL NULL: text empty
  kText,      // characters (or bytes) as the server sent them
  kNumber,    // a number's exact text: digits, sign, point, exponent ("1e300", "-0.05")
  kLogical,   // ".T." or ".F."
  kDate,      // "YYYY-MM-DD" (the server's zero date "0000-00-00" as it is)
  kDateTime,  // "YYYY-MM-DD HH:MM:SS[.ffffff]"
};

struct Cell {
  CellKind kind = CellKind::kNull;
  std::string_view text;  // valid until the next Read of the same column
};

class ExportCells {
 public:
  // `keys` as ColumnKeys gives them: a column's position, or a name the query lacks.
  // REQUIRES: query outlives this reader.
  ExportCells(ExportQuery& query, const rt::Value& structure, const std::vector<rt::Value>& keys);

  // Exported column i's cell of the query's current row.
  Cell Read(std::size_t i);
  // Exported column i's value as FieldGet gives it (for a picture's text).
  rt::Value Value(std::size_t i) { return query_.FieldGet(columns_[i].key); }
  // Descriptor element `n` of exported column i (NIL for a name the query lacks).
  const rt::Value& Descriptor(std::size_t i, std::size_t n) const;

 private:
  struct Column {
    rt::Value key;
    std::size_t position = 0;  // 0-based; npos for a name the query lacks
    rt::Value descriptor;
    std::int64_t type = -1;  // the client library's type number
    char letter = ' ';
    int decimals = 0;
    std::string own;  // text made for this column's current cell
  };
  Cell FromServer(Column& c, std::string_view text);
  Cell FromValue(Column& c, const rt::Value& value);

  ExportQuery& query_;
  std::vector<Column> columns_;
};

}  // namespace talvern::internal
