// TBColumn: one column of a browse (heading, data block, picture, ...), the runtime's built-in
// class made by TBCOLUMNNEW.
#pragma once

#include "../core/object.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

class TBColumn final : public Object {
 public:
  // A column with the given heading (NIL reads as "") and data block (evaluated without
  // arguments for the value of the current row).
  static Ref<TBColumn> New(const Value& heading = {}, const Value& block = {});
  const ClassDef& GetClass() const noexcept override;

  // Data members in the runtime's order. A heading or footing with ";" takes several lines.
  // picture: the TRANSFORM picture of the cells (NIL: the value's default text). width: the
  // column's width; NIL: the widest of heading, footing and the first row's cell text. colSep,
  // headSep, footSep: NIL uses the browse's.
  Value block;
  Value cargo;
  Value colorBlock;
  Value colSep;
  Value defColor = Value(std::vector<Value>{Value(1), Value(2)});
  Value footing = "";
  Value footSep;
  Value heading = "";
  Value headSep;
  Value picture;
  Value postBlock;
  Value preBlock;
  Value width;
};

// TBCOLUMNNEW(cHeading, bBlock): a new TBColumn object.
Value TBCOLUMNNEW(const Value& heading = {}, const Value& block = {});

}  // namespace rt

TALVERN_PUBLIC_END
