// TTalvernToHtml: the HTML page worker. Entry point: Export.
#include <string>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/rtl/strings.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/export/internal/export_cell.h"
#include "source/export/internal/export_query.h"
#include "source/export/internal/export_text.h"
#include "source/export/ttalvernexport.h"

namespace talvern {

namespace {

// Names and values are the database's text, not markup: a "<" in a value must show as a "<"
// and never open a tag (or a script) in the page.
void AppendEscaped(std::string& out, std::string_view text) {
  // Runs of plain text go in one append; most values have no markup character at all.
  std::size_t from = 0;
  // from marks the start of the text not yet copied. For "a<b" the "<" at 1 copies "a", adds its
  // entity and sets from to 2; the "b" follows after the loop.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        // Goes on with the for loop, so from stays put and the plain run grows by one character.
        continue;
    }
    out.append(text.data() + from, i - from);
    out += entity;
    from = i + 1;
  }
  // The rest after the last markup character: the whole text when there was none, nothing when the
  // text is empty.
  out.append(text.data() + from, text.size() - from);
}

}  // namespace

rt::Ref<TTalvernToHtml> TTalvernToHtml::Create() { return rt::MakeRef<TTalvernToHtml>(); }

rt::Ref<TTalvernToHtml> TTalvernToHtml::New(const rt::Value& main_export) {
  lAddHeader = true;
  oMain = main_export;
  cHeader =
      "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\"\r\n"
      "content=\"text/html; charset=UTF-8\">\r\n</head>";
  // Closes the table and body that Export opens itself, so a caller's own footer must close them
  // too.
  cFooter = "</table>\r\n</body>\r\n</html>";
  if (TTalvernExport* main = Main()) {
    const std::string name = main->cFileName.AsString();
    // The part after the last dot counts, in lowercase: "report.v2.HTML" gives "html". A name
    // without a dot is tested whole.
    const std::size_t dot = name.rfind('.');
    const std::string ext =
        rt::LOWER(rt::Value(dot == std::string::npos ? name : name.substr(dot + 1))).AsString();
    // The documented test is containment in "htm;html", so "h" and "ht" pass as well.
    if (std::string_view("htm;html").find(ext) == std::string_view::npos)
      RaiseInternal(main->oQuery, kErrHtmlExtension);
  }
  return rt::Ref<TTalvernToHtml>(this);
}

rt::Value TTalvernToHtml::Export() {
  rt::Ref<TTalvernToHtml> keep(this);
  TTalvernExport* main = Main();
  if (!main || !main->oQuery.IsObject()) return {};
  const rt::Value query_value = main->oQuery;
  internal::ExportQuery query(query_value);
  const rt::Value columns = ColumnList(*main);
  const rt::Value pictures = PictureList(*main, columns.items().size());
  const rt::Value me(keep);

  if (!OpenOutput(main->cFileName, false)) return {};
  // Runs before the header is written, so the block can still replace cHeader, cFooter or
  // lAddHeader.
  if (main->bOnStart.IsBlock()) rt::EVAL(main->bOnStart, me);
  Write(cHeader);
  Write("<body bgcolor=\"#FFFFFF\">");
  Write("<table border=\"1\">");
  std::string text;
  if (lAddHeader.AsBool()) {
    Write("<tr>");
    for (const rt::Value& name : columns.items()) {
      text = "<td>";
      AppendEscaped(text, name.AsStringView());
      text += "</td>";
      Write(rt::Value(text));
    }
    Write("</tr>");
  }

  const rt::Value structure = query.Structure();
  // Must run parallel to the columns: the same index picks the key here and, one higher, the
  // picture.
  const std::vector<rt::Value> keys = internal::ColumnKeys(structure, columns);
  internal::ExportCells cells(query, structure, keys);
  const bool on_row = main->bOnRow.IsBlock();
  rt::TextBuffer buf;
  std::string cell;
  std::int64_t row = 1;
  const rt::Value row_end("</tr>");
  // A failed write ends the loop at the next row instead of reading the query to its end for
  // nothing.
  while (!query.Eof() && !OutputFailed()) {
    std::string& out = Pending();
    out += "<tr>\r\n";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      out += "<td>";
      // Without a picture the server's value as the exports write it (NULL an empty cell).
      if (pictures.at(i + 1).IsNil()) {
        AppendEscaped(out, cells.Read(i).text);
        out += "</td>";
        continue;
      }
      // AppendClip2Str adds to what is there, so without this each cell would repeat the ones
      // before it.
      cell.clear();
      internal::AppendClip2Str(cell, query.FieldGet(keys[i]), pictures.at(i + 1), buf);
      // Escaped after the picture is applied: the picture then works on the real characters, and
      // any markup character it brings in is escaped too.
      AppendEscaped(out, cell);
      out += "</td>";
    }
    out += "\r\n";
    // Called with the cells complete but the row still open, with a row number that counts from 1.
    if (on_row) rt::EVAL(main->bOnRow, me, row, row_end);
    Write(row_end);
    ++row;
    query.Skip();
  }
  // No footer and no bOnEnd after a failed write; the output is only closed.
  if (OutputFailed()) {
    Close();
    return {};
  }
  Write(cFooter);
  // Flushed before the test below, so a failure in the last piece also keeps bOnEnd from running.
  FlushOutput(true);

  if (!OutputFailed() && main->bOnEnd.IsBlock()) rt::EVAL(main->bOnEnd, me);
  Close();
  return {};
}

const rt::ClassDef& TTalvernToHtml::GetClass() const noexcept {
  // Built once, at the first call, and shared by all objects of the class; it is never freed.
  static const rt::ClassDef* def = [] {
    using W = TTalvernToHtml;
    auto* d = new rt::ClassDef("TTalvernToHtml", &ExportClass(), true);
    d->AddMember("cHeader", rt::SlotOf<&W::cHeader>).AddMember("cFooter", rt::SlotOf<&W::cFooter>);
    d->AddMethod("New", rt::MethodOf<&W::New>).AddMethod("Export", rt::MethodOf<&W::Export>);
    return d;
  }();
  return *def;
}

}  // namespace talvern
