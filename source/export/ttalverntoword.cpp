// TTalvernToWord: the word-processor worker. Entry point: Export. One automation call per cell.
#include "source/export/ttalverntoword.h"

#include <vector>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/server/internal/server_link.h"
#include "source/export/internal/export_cell.h"
#include "source/export/internal/export_query.h"
#include "source/export/internal/export_text.h"
#include "source/export/internal/office_instance.h"

namespace talvern {

namespace {

constexpr int kAutoFormat = 36;

// Gives NIL when there is no query object, so an error can still be raised when the export object
// has no query.
rt::Value ServerOf(const rt::Value& query) {
  return query.IsObject() ? internal::ExportQuery(query).Server() : rt::Value();
}

}  // namespace

rt::Ref<TTalvernToWord> TTalvernToWord::Create() { return rt::MakeRef<TTalvernToWord>(); }

rt::Ref<TTalvernToWord> TTalvernToWord::New(const rt::Value& main) {
  rt::Ref<TTalvernToWord> self(this);
  oMain = main;
  TTalvernExport* m = Main();
  // Export reads this flag only when it runs, so a caller can still clear it between New and
  // Export.
  if (m) m->lAddHeader = true;
  lOpened = false;
  nRow = 1;
  bool opened = false;
  oWord = internal::AttachOrStart("Word.Application", &opened);
  lOpened = opened;
  if (!oWord.IsObject())
    internal::RaiseInternal(m ? ServerOf(m->oQuery) : rt::Value(), kErrWordApp, internal::AutomationErrorText());
  return self;
}

rt::Value TTalvernToWord::Export() {
  rt::Ref<TTalvernToWord> keep(this);
  TTalvernExport* main = Main();
  if (!main) return {};
  const rt::Value me(keep);
  const rt::Value query_value = main->oQuery;
  internal::ExportQuery query(query_value);
  nRow = 1;
  rt::Value doc;

  const bool done = rt::Sequence([&] {
    const bool header = main->lAddHeader.AsBool();
    rt::Send(oWord, "_Visible", false);
    rt::Send(oWord, "_DisplayAlerts", false);
    rt::Send(oWord, "_ScreenUpdating", false);
    rt::Send(rt::Send(oWord, "Documents"), "Add");
    doc = rt::Send(oWord, "ActiveDocument");
    if (main->bOnStart.IsBlock()) rt::EVAL(main->bOnStart, me);
    const rt::Value columns = ColumnList(*main);
    const rt::Value pictures = PictureList(*main, columns.items().size());
    const std::size_t count = columns.items().size();
    const rt::Value last_rec = query.Member("LastRec");
    const rt::Value table =
        rt::Send(rt::Send(doc, "Tables"), "Add", rt::Send(doc, "Range", 0, 0),
                 rt::Value(last_rec.AsInt() + 1), static_cast<long long>(count));
    int row = 1;
    auto put = [&](int r, std::size_t k, const rt::Value& text) {
      rt::Send(rt::Send(rt::Send(table, "Cell", r, static_cast<long long>(k)), "Range"),
               "InsertBefore", text);
    };
    if (header)
      for (std::size_t k = 1; k <= count; ++k) put(row, k, columns.at(k));
    // Data start on table row 2 with or without the header: row 1 stays empty without it.
    nRow = ++row;
    std::vector<rt::Value> keys;
    for (std::size_t k = 1; k <= count; ++k) keys.emplace_back("_" + columns.at(k).AsString());
    const rt::Value structure = query_value.IsObject() ? query.Structure() : rt::Value();
    internal::ExportCells cells(query, structure, internal::ColumnKeys(structure, columns));
    while (!query.Eof()) {
      const rt::Value row_hash = query.Row();
      for (std::size_t k = 1; k <= count; ++k) {
        // Without a picture a cell is the server's value as the exports write it (NULL an
        // empty cell, text unpadded, four-digit years); a picture's text is CLIP2STR's.
        if (pictures.at(k).IsNil()) {
          const internal::Cell cell = cells.Read(k - 1);
          if (cell.kind != internal::CellKind::kNull && !cell.text.empty())
            put(row, k, rt::Value(cell.text));
          continue;
        }
        const rt::Value* v = row_hash.IsHash() ? row_hash.hash()->Find(keys[k - 1]) : nullptr;
        put(row, k, CLIP2STR(v ? *v : rt::Value(), pictures.at(k)));
      }
      nRow = ++row;
      if (main->bOnRow.IsBlock()) rt::EVAL(main->bOnRow, me, query.RecNo());
      query.Skip();
    }
    rt::Send(table, "AutoFormat", kAutoFormat);
    rt::Send(oWord, "_DisplayAlerts", true);
    rt::Send(oWord, "_ScreenUpdating", true);
    if (main->bOnEnd.IsBlock()) rt::EVAL(main->bOnEnd, me);
    rt::Send(doc, "SaveAs", main->cFileName);
  });

  if (done) {
    if (!lOpened.AsBool())
      rt::Send(oWord, "Quit");
    else
      rt::Send(doc, "Close");
    return {};
  }
  if (oWord.IsObject()) {
    internal::SendQuietly(oWord, "_DisplayAlerts", true, true);
    internal::SendQuietly(oWord, "_ScreenUpdating", true, true);
  }
  if (doc.IsObject()) internal::SendQuietly(doc, "Close", false, true);
  if (!lOpened.AsBool() && oWord.IsObject()) internal::SendQuietly(oWord, "Quit");
  internal::RaiseInternal(ServerOf(query_value), kErrWordExport, internal::AutomationErrorText());
  return {};
}

const rt::ClassDef& TTalvernToWord::GetClass() const noexcept {
  // Built on the first call and shared by every instance.
  static const rt::ClassDef* def = [] {
    using W = TTalvernToWord;
    auto* d = new rt::ClassDef("TTalvernToWord", &ExportClass(), true);
    d->AddMember("lOpened", rt::SlotOf<&W::lOpened>)
        .AddMember("oWord", rt::SlotOf<&W::oWord>)
        .AddMember("nRow", rt::SlotOf<&W::nRow>);
    d->AddMethod("New", rt::MethodOf<&W::New>).AddMethod("Export", rt::MethodOf<&W::Export>);
    return d;
  }();
  return *def;
}

}  // namespace talvern
