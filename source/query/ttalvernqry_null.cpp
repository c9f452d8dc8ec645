// TTalvernQry::FieldIsNull: the one thing the row hashes cannot tell, read where the loaded
// row's cells are (the stored result at nRecNo, or a row object's cells).
#include <cstdint>
#include <vector>

#include "runtime/core/hash.h"
#include "source/bridge/result_structure.h"
#include "source/bridge/stored_result.h"
#include "source/common/errors.h"
#include "source/query/internal/column_number.h"
#include "source/query/ttalvernqry.h"

namespace talvern {

rt::Value TTalvernQry::FieldIsNull(const rt::Value& uField) {
  const rt::Value position = FieldToNum(uField);  // raises 9012 for an unknown name
  if (uField.IsString() && internal::ColumnNumber(position) == 0) return rt::Value();
  const rt::Value structure = aStructure;  // held: an error block may replace aStructure
  const std::vector<rt::Value>& columns = structure.items();
  const std::int64_t n = internal::ColumnNumber(position);
  if (n < 1 || n > nFCount.AsInt() || n > static_cast<std::int64_t>(columns.size())) {
    RaiseInternal(kErrFieldNumber);
    return rt::Value();
  }
  const auto column = static_cast<unsigned>(n - 1);
  const rt::Value name = columns[column].at(kColName);
  if (!hRow.IsHash() || hRow.hash()->Find(rt::Value("_" + name.AsString())) == nullptr) {
    RaiseInternal(kErrFieldNotInRow);
    return rt::Value();
  }
  // A value the application put there is its own, whatever the server had sent.
  if (!IsEqual(name)) return false;
  if (const StoredResult* stored = StoredLoadedRow()) return stored->IsNull(column);
  if (row_source_ == RowSource::kCells) {
    const RowCells& carried = row_cells_;
    // Cells carried back after a load of another statement are no cells of these columns.
    return carried.cells.size() == columns.size() && carried.names[column] == name.AsStringView() &&
           carried.cells[column].IsNil();
  }
  return false;  // a blank row: the server sent none of its values
}

std::optional<TTalvernQry::ServerCell> TTalvernQry::LoadedCell(std::size_t column) {
  const std::vector<rt::Value>& columns = aStructure.items();
  if (column >= columns.size()) return std::nullopt;
  const rt::Value& name = columns[column].at(kColName);
  if (!name.IsString() || !IsEqual(name)) return std::nullopt;
  if (const StoredResult* stored = StoredLoadedRow()) {
    const auto c = static_cast<unsigned>(column);
    return ServerCell{stored->Text(c), stored->IsNull(c)};
  }
  if (row_source_ == RowSource::kCells && row_cells_.cells.size() == columns.size() &&
      row_cells_.names[column] == name.AsStringView()) {
    const rt::Value& cell = row_cells_.cells[column];
    return ServerCell{cell.AsStringView(), cell.IsNil()};
  }
  return std::nullopt;
}

}  // namespace talvern
