// The TBColumn class table and constructor.
#include "runtime/console/tbcolumn.h"

#include "runtime/core/no_destructor.h"

namespace rt {

// Makes browse columns and publishes their fields by name: New fills in the heading and block and
// leaves the other fields at their defaults, and GetClass ties each member name to its field.
Ref<TBColumn> TBColumn::New(const Value& heading, const Value& block) {
  Ref<TBColumn> col = MakeRef<TBColumn>();
  // A heading that is not a string is ignored, so the default "" stays.
  if (heading.IsString()) col->heading = heading;
  col->block = block;
  return col;
}

const ClassDef& TBColumn::GetClass() const noexcept {
  // Built on the first call and shared by all columns. A field added to the class needs an entry
  // here to be part of the table.
  static const NoDestructor<ClassDef> def([] {
    ClassDef d("TBColumn", &HBObjectClass(), false);
    d.AddMember("block", SlotOf<&TBColumn::block>)
        .AddMember("cargo", SlotOf<&TBColumn::cargo>)
        .AddMember("colorBlock", SlotOf<&TBColumn::colorBlock>)
        .AddMember("colSep", SlotOf<&TBColumn::colSep>)
        .AddMember("defColor", SlotOf<&TBColumn::defColor>)
        .AddMember("footing", SlotOf<&TBColumn::footing>)
        .AddMember("footSep", SlotOf<&TBColumn::footSep>)
        .AddMember("heading", SlotOf<&TBColumn::heading>)
        .AddMember("headSep", SlotOf<&TBColumn::headSep>)
        .AddMember("picture", SlotOf<&TBColumn::picture>)
        .AddMember("postBlock", SlotOf<&TBColumn::postBlock>)
        .AddMember("preBlock", SlotOf<&TBColumn::preBlock>)
        .AddMember("width", SlotOf<&TBColumn::width>);
    return d;
  }());
  return *def;
}

Value TBCOLUMNNEW(const Value& heading, const Value& block) {
  return Value(TBColumn::New(heading, block));
}

}  // namespace rt
