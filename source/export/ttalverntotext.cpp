// TTalvernToText: the delimited text worker. Entry point: Export.
#include <cstdio>
#include <string>

#include "runtime/core/array.h"
#include "runtime/rtl/files.h"
#include "runtime/rtl/strings.h"
#include "source/common/settings.h"
#include "source/export/internal/export_cell.h"
#include "source/export/internal/export_query.h"
#include "source/export/internal/export_text.h"
#include "source/export/ttalvernexport.h"

namespace talvern {

rt::Ref<TTalvernToText> TTalvernToText::Create() { return rt::MakeRef<TTalvernToText>(); }

rt::Ref<TTalvernToText> TTalvernToText::New(const rt::Value& main_export) {
  oMain = main_export;
  cRowDelimiter = "\r\n";
  cTextQualifer = "";
  cFieldDelimiter = ";";
  lAppend = false;
  lCsv = false;
  lAddHeader = false;
  return rt::Ref<TTalvernToText>(this);
}

namespace {

// A CSV field of a cell. Without a picture it is the cell's exact text: NULL an empty field,
// an empty text "" (so a reader can tell the two), dates in ISO form. A picture's text goes
// without what only lines up columns: the blanks around numbers, the pad-right padding.
void AppendCsvValue(std::string& out, internal::ExportCells& cells, std::size_t i,
                    const rt::Value& picture, rt::TextBuffer& buf, std::string& scratch) {
  if (picture.IsNil()) {
    const internal::Cell cell = cells.Read(i);
    if (cell.kind == internal::CellKind::kNull) return;
    if (cell.text.empty())
      out += "\"\"";
    else
      internal::AppendCsvField(out, cell.text, ',');
    return;
  }
  const rt::Value value = cells.Value(i);
  scratch.clear();
  internal::AppendClip2Str(scratch, value, picture, buf);
  std::string_view text = scratch;
  if (value.IsNumeric()) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  } else if (value.IsString() && PadRight()) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  }
  internal::AppendCsvField(out, text, ',');
}

}  // namespace

rt::Value TTalvernToText::Export() {
  rt::Ref<TTalvernToText> keep(this);
  TTalvernExport* main = Main();
  if (!main || !main->oQuery.IsObject()) return {};
  const rt::Value query_value = main->oQuery;
  internal::ExportQuery query(query_value);
  const rt::Value columns = ColumnList(*main);
  const rt::Value pictures = PictureList(*main, columns.items().size());
  const rt::Value me(keep);
  const bool csv = lCsv.AsBool();
  // CSV is RFC 4180's: commas, CR LF, double quotes only where needed.
  const std::string qualifier = csv ? "" : cTextQualifer.AsString();
  const std::string delimiter = csv ? "," : cFieldDelimiter.AsString();
  const std::string row_end = csv ? "\r\n" : cRowDelimiter.AsString();
  const bool append = lAppend.AsBool();

  if (!OpenOutput(main->cFileName, append)) return {};
  if (main->bOnStart.IsBlock()) rt::EVAL(main->bOnStart, me);

  const rt::Value structure = query.Structure();
  // A CSV file has one header line: an export appended to one that has it adds none.
  const bool header =
      csv ? !append || rt::FSEEK(hFile, 0, rt::FS_RELATIVE).AsInt() == 0 : lAddHeader.AsBool();
  if (header) {
    std::string line;
    bool first = true;
    for (const rt::Value& name : columns.items()) {
      if (!first) line += delimiter;
      first = false;
      if (csv) {
        internal::AppendCsvField(line, name.AsStringView(), ',');
        continue;
      }
      const rt::Value width = internal::DescriptorOf(structure, name.AsStringView(), 5);
      // A memo column (TEXT, BLOB) has no width its values line up to: its declared one is up
      // to 4 GB (a LONGTEXT), so its name is written as it is. Other names are padded or cut
      // to their column's width; a name the query lacks has no width and is written as given.
      const bool memo =
          internal::DescriptorOf(structure, name.AsStringView(), 9).AsStringView() == "M";
      line += qualifier;
      line += width.IsNumeric() && !memo ? rt::PADR(name, width).AsString() : name.AsString();
      line += qualifier;
    }
    line += row_end;
    Write(rt::Value(line), true);
  }

  const std::vector<rt::Value> keys = internal::ColumnKeys(structure, columns);
  internal::ExportCells cells(query, structure, keys);
  const bool on_row = main->bOnRow.IsBlock();
  rt::TextBuffer buf;
  std::string own_line, scratch;
  std::int64_t row = 1;
  while (!query.Eof() && !OutputFailed()) {
    // Without a row hook, the line is built where it is written from.
    std::string& line = on_row ? own_line : Pending();
    if (on_row) line.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i) line += delimiter;
      if (csv) {
        AppendCsvValue(line, cells, i, pictures.at(i + 1), buf, scratch);
        continue;
      }
      const rt::Value value = query.FieldGet(keys[i]);
      line += qualifier;
      internal::AppendClip2Str(line, value, pictures.at(i + 1), buf);
      line += qualifier;
    }
    line += row_end;
    if (on_row) {
      const rt::Value text(line);
      rt::EVAL(main->bOnRow, me, row, text);
      Pending() += line;
    }
    FlushOutput();
    ++row;
    query.Skip();
  }

  // Everything reaches the file before the end hook, so a full disk is known by then.
  FlushOutput(true);
  if (!OutputFailed() && main->bOnEnd.IsBlock()) rt::EVAL(main->bOnEnd, me);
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
        .AddMember("lAppend", rt::SlotOf<&W::lAppend>)
        .AddMember("lCsv", rt::SlotOf<&W::lCsv>);
    d->AddMethod("New", rt::MethodOf<&W::New>).AddMethod("Export", rt::MethodOf<&W::Export>);
    return d;
  }();
  return *def;
}

}  // namespace talvern
