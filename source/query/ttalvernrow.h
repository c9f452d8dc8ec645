// TTalvernRow: a detached copy of one row of a query, edited through messages named after the
// columns and written back by the query's Save.
#pragma once

#include <string_view>

#include "../../runtime/core/object.h"
#include "ttalvernqry.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// A row object. Create() makes one with every member NIL; New() copies a query's current row.
// The copies are independent of the query, which may move on: the row object also keeps what
// identifies its row on the server (which cells were NULL, the texts as sent), so that a Save
// after the query moved still changes the row the object was made from.
//
// Ownership: oQuery holds the query, and the query's oRow holds its last row object; the
// query's Save and End drop oRow and so break that cycle.
class TTalvernRow : public rt::Object {
 public:
  // A fresh row object, all members NIL (the class function TTALVERNROW).
  static rt::Ref<TTalvernRow> Create();
  const rt::ClassDef& GetClass() const noexcept override;

  // oQuery becomes query, nRecno its nRecNo, uRow and uOldRow copies of its hRow and hOldRow.
  rt::Ref<TTalvernRow> New(const rt::Value& query = {});
  // The query's hRow becomes a copy of uRow, its hOldRow a copy of uOldRow, and the row's
  // condition is built from this row object's loaded row from then until the query moves.
  void SetData();
  // The handler for messages the class does not know: a column of uRow is read ("name") or
  // assigned ("_name" with a non-NIL value: a character value trimmed as FieldPut stores it,
  // no type check). Any other message goes to oQuery with at most one argument (a
  // read form without "()") and the query's answer is returned.
  rt::Value OnError(std::string_view message, rt::Args args);

  // Data members, in declared order.
  rt::Value uRow;
  rt::Value uOldRow;
  rt::Value oQuery;
  rt::Value nRecno;  // the query's nRecNo at New; informative only

 private:
  TTalvernQry::RowCells cells_;
};

// The row object of a value, or nullptr for anything that is not a TTalvernRow.
TTalvernRow* AsRow(const rt::Value& v) noexcept;

}  // namespace talvern

TALVERN_PUBLIC_END
