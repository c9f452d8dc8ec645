// TTalvernToDbf: the DBF table worker, writing through the runtime's table driver. Entry point:
// Export.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/dbf/workareas.h"
#include "runtime/rtl/arrays.h"
#include "runtime/rtl/numbers.h"
#include "runtime/rtl/strings.h"
#include "source/export/internal/export_query.h"
#include "source/export/ttalvernexport.h"

namespace talvern {

namespace {

// The table structure row of a column descriptor: name, type letter, length, decimals. Two kinds
// of column have no DBF field of their letter and would make DBCREATE refuse the whole table:
// a timestamp ("T") or undefined ("U") column is read as text, so it gets a character field of
// its width; a floating point column reports 31 decimals (the server's "not fixed"), more than a
// numeric field holds, so its decimals are cut to what the field's width leaves room for.
rt::Value FieldOf(const rt::Value& d) {
  rt::Value type = d.at(9);
  rt::Value length = d.at(5);
  rt::Value decimals = d.at(8);
  const std::string_view letter = type.AsStringView();
  if (letter == "T" || letter == "U") {
    type = "C";
    length = std::clamp<std::int64_t>(length.AsInt(), 1, 65535);
    decimals = 0;
  } else if (letter == "N" && decimals.AsInt() > 0) {
    const std::int64_t room = std::min<std::int64_t>(15, length.AsInt() - 2);
    if (decimals.AsInt() > room) decimals = std::max<std::int64_t>(room, 0);
  }
  return rt::ArrayOf(rt::LOWER(d.at(1)), type, length, decimals);
}

}  // namespace

rt::Ref<TTalvernToDbf> TTalvernToDbf::Create() { return rt::MakeRef<TTalvernToDbf>(); }

rt::Ref<TTalvernToDbf> TTalvernToDbf::New(const rt::Value& main_export) {
  oMain = main_export;
  cAlias = rt::Value("TEMP" + rt::STRZERO(rt::ROUND(rt::HB_RANDOM(100, 999), 2), 4, 0).AsString());
  if (TTalvernExport* main = Main()) {
    if (rt::LOWER(main->cFileName).AsString().find(".dbf") == std::string::npos)
      main->cFileName = rt::Value(main->cFileName.AsString() + ".dbf");
  }
  return rt::Ref<TTalvernToDbf>(this);
}

void TTalvernToDbf::Write(const rt::Value&, const rt::Value&) {}
void TTalvernToDbf::Close() {}

rt::Value TTalvernToDbf::Export() {
  rt::Ref<TTalvernToDbf> keep(this);
  TTalvernExport* main = Main();
  if (!main || !main->oQuery.IsObject()) return {};
  const rt::Value query_value = main->oQuery;
  internal::ExportQuery query(query_value);
  if (cDriver.IsNil()) cDriver = "DBFNTX";
  const rt::Value me(keep);
  if (main->bOnStart.IsBlock()) rt::EVAL(main->bOnStart, me);

  const rt::Value structure = query.Structure();
  std::vector<rt::Value> fields;
  auto add = [&fields](const rt::Value& d) { fields.push_back(FieldOf(d)); };
  if (main->aColumns.IsArray() && !main->aColumns.items().empty()) {
    for (const rt::Value& name : main->aColumns.items()) {
      // A name the query lacks has been reported by FieldPos (9012) and gets no field.
      const std::int64_t pos = query.FieldPos(name);
      if (pos > 0 && static_cast<std::size_t>(pos) <= structure.items().size())
        add(structure.at(pos));
    }
  } else {
    for (const rt::Value& d : structure.items()) add(d);
  }
  const rt::Value table_structure(std::move(fields));
  rt::DBCREATE(main->cFileName, table_structure, cDriver);
  // The table is opened under the very name it was created with: a name with ".dbf" inside and
  // another extension after it ("a.dbf.bak") cut at its last "." would open another file.
  // The open uses cDriver too, so a table made by one driver is not read by another.
  rt::DBUSEAREA(false, cDriver, main->cFileName, cAlias, false, false);

  std::vector<rt::Value> keys;
  keys.reserve(table_structure.items().size());
  for (const rt::Value& f : table_structure.items()) keys.push_back(f.at(1));
  while (!query.Eof()) {
    rt::DBAPPEND();
    for (std::size_t k = 0; k < keys.size(); ++k)
      rt::FIELDPUT(static_cast<long long>(k + 1), query.RowValue(keys[k]));
    if (main->bOnRow.IsBlock()) rt::EVAL(main->bOnRow, me, query.RecNo());
    query.Skip();
  }

  if (main->bOnEnd.IsBlock()) rt::EVAL(main->bOnEnd, me);
  return {};
}

const rt::ClassDef& TTalvernToDbf::GetClass() const noexcept {
  static const rt::ClassDef* def = [] {
    using W = TTalvernToDbf;
    auto* d = new rt::ClassDef("TTalvernToDbf", &ExportClass(), true);
    d->AddMember("cDriver", rt::SlotOf<&W::cDriver>).AddMember("cAlias", rt::SlotOf<&W::cAlias>);
    d->AddMethod("New", rt::MethodOf<&W::New>)
        .AddMethod("Export", rt::MethodOf<&W::Export>)
        .AddMethod("Write", rt::MethodOf<&W::Write>)
        .AddMethod("Close", rt::MethodOf<&W::Close>);
    return d;
  }();
  return *def;
}

}  // namespace talvern
