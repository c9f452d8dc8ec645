// TTalvernToText: the delimited text worker. Entry point: Export.
#include <string>

#include "runtime/core/array.h"
#include "runtime/rtl/strings.h"
#include "source/common/conversion.h"
#include "source/export/internal/export_query.h"
#include "source/export/ttalvernexport.h"

namespace talvern {

rt::Ref<TTalvernToText> TTalvernToText::Create() { return rt::MakeRef<TTalvernToText>(); }

rt::Ref<TTalvernToText> TTalvernToText::New(const rt::Value& main_export) {
  oMain = main_export;
  cRowDelimiter = "\r\n";
  cTextQualifer = "";
  cFieldDelimiter = ";";
  lAppend = false;
  lAddHeader = false;
  return rt::Ref<TTalvernToText>(this);
}

rt::Value TTalvernToText::Export() {
  rt::Ref<TTalvernToText> keep(this);
  TTalvernExport* main = Main();
  if (!main || !main->oQuery.IsObject()) return {};
  const rt::Value query_value = main->oQuery;
  internal::ExportQuery query(query_value);
  const rt::Value columns = ColumnList(*main);
  const rt::Value pictures = PictureList(*main, columns.items().size());
  const rt::Value me(keep);
  const std::string qualifier = cTextQualifer.AsString();
  const std::string delimiter = cFieldDelimiter.AsString();
  const std::string row_end = cRowDelimiter.AsString();

  OpenOutput(main->cFileName, lAppend.AsBool());
  if (main->bOnStart.IsBlock()) rt::EVAL(main->bOnStart, me);

  if (lAddHeader.AsBool()) {
    const rt::Value structure = query.Structure();
    std::string line;
    bool first = true;
    for (const rt::Value& name : columns.items()) {
      if (!first) line += delimiter;
      first = false;
      const rt::Value width = internal::DescriptorOf(structure, name.AsStringView(), 5);
      line += qualifier;
      // A name the query lacks has no width to pad to: it is written as given.
      line += width.IsNumeric() ? rt::PADR(name, width).AsString() : name.AsString();
      line += qualifier;
    }
    line += row_end;
    Write(rt::Value(line), true);
  }

  std::int64_t row = 1;
  std::string line;
  while (!query.Eof()) {
    line.clear();
    for (std::size_t i = 0; i < columns.items().size(); ++i) {
      if (i) line += delimiter;
      line += qualifier;
      line += CLIP2STR(query.FieldGet(columns.at(i + 1)), pictures.at(i + 1)).AsStringView();
      line += qualifier;
    }
    line += row_end;
    const rt::Value text(line);
    if (main->bOnRow.IsBlock()) rt::EVAL(main->bOnRow, me, row, text);
    Write(text, true);
    ++row;
    query.Skip();
  }

  if (main->bOnEnd.IsBlock()) rt::EVAL(main->bOnEnd, me);
  Close();
  return {};
}

const rt::ClassDef& TTalvernToText::GetClass() const noexcept {
  static const rt::ClassDef* def = [] {
    using W = TTalvernToText;
    auto* d = new rt::ClassDef("TTalvernToText", &ExportClass(), true);
    d->AddMember("cRowDelimiter", rt::SlotOf<&W::cRowDelimiter>)
        .AddMember("cTextQualifer", rt::SlotOf<&W::cTextQualifer>)
        .AddMember("cFieldDelimiter", rt::SlotOf<&W::cFieldDelimiter>)
        .AddMember("lAppend", rt::SlotOf<&W::lAppend>);
    d->AddMethod("New", rt::MethodOf<&W::New>).AddMethod("Export", rt::MethodOf<&W::Export>);
    return d;
  }();
  return *def;
}

}  // namespace talvern
