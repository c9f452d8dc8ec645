// TableMeta: what the server's own definition of a table says about writing and comparing its
// rows (its key, its engine, its columns' collations), read once per query and table.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"

namespace talvern::internal {

struct TableMeta {
  struct Column {
    std::string name;       // as the table (or view) names it
    std::string collation;  // "" for a column that is no text
    std::string type;       // COLUMN_TYPE: "enum('b','a')", "varchar(10)", ...
  };
  // Why rows read from this table cannot be told apart for a write (empty when they can): the
  // definition could not be read, or a view's base table cannot be determined.
  std::string refusal;
  bool is_view = false;
  // The rows live in a table whose engine rolls back (InnoDB): a write that would match more
  // than one row can be undone before it is reported.
  bool transactional = false;
  // The key that identifies a row, in key order: the primary key, else the first UNIQUE key
  // whose columns are all NOT NULL. Named as this table (or view) names them; empty when the
  // table has none. For a view: the base table's key through the view's columns, or, when
  // some key column is not among the view's columns, `key_hidden` names them.
  std::vector<std::string> key;
  std::vector<std::string> key_hidden;
  std::vector<Column> columns;  // the columns the connection's user may see

  const Column* Find(std::string_view name) const noexcept;
};

// Reads the definition of `database`.`table` on the connection (statements the library runs
// for itself: bDebug does not see them). Never null; a definition that cannot be read gives a
// meta with `refusal` set.
std::shared_ptr<const TableMeta> ReadTableMeta(const rt::Value& hMysql, std::string_view database,
                                               std::string_view table);

// The values of an ENUM column's type text, in order ("enum('b','a''s')" gives b, a's).
std::vector<std::string> EnumValues(std::string_view column_type);

}  // namespace talvern::internal
