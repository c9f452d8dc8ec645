// The word processor's object model: application, documents, ranges, tables and cells, saved
// through the .docx writer.
//
// Ownership as in the spreadsheet's model: the application holds its open documents; ranges,
// tables and cells hold their document; the document's link to its application is a plain
// pointer cleared when it closes or the application quits.
#include <filesystem>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/office/internal/automation_object.h"
#include "runtime/office/internal/docx_file.h"
#include "runtime/office/internal/instances.h"

namespace rt::office {

namespace {

// Word's limits on a table made by automation.
constexpr int kMaxTableRows = 32767;
constexpr int kMaxTableColumns = 63;

class WordApplication;

// An open document: its content in `model`, and the link that makes it answer. Documents.Add sets
// `app_` and Detach clears it; ranges, tables and cells ask the document whether they are
// connected, so clearing this one pointer disconnects them all.
class WordDocument final : public AutomationObject {
 public:
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override { return app_ != nullptr; }
  Value SaveAs(const Value& file);
  Value Close(const Value& save_changes);
  void Detach();

  DocumentModel model;
  std::string full_name;
  // True for a new document, which has nothing to lose yet. The two inserts, Tables.Add and
  // AutoFormat set it to false after a change, and SaveAs sets it back once the file is written.
  bool saved = true;
  WordApplication* app_ = nullptr;  // outlived by the application while connected
};

// A running instance. It owns its open documents through `documents`; a program's own references
// to them are extra, so dropping those does not close a document.
class WordApplication final : public AutomationObject {
 public:
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override { return running_; }
  // Closes the documents without saving, so unsaved changes are lost. The loop ends because Detach
  // comes back through Closed, which takes the document off the list.
  Value Quit() {
    if (!Alive("Quit")) return {};
    while (!documents.empty()) documents.back()->Detach();
    running_ = false;
    InstanceEnded(this);
    return {};
  }
  // Called by Detach. If the active document closes, the most recently added of those left becomes
  // active: with A, B and C open and C active, closing C activates B, while closing A leaves C
  // active.
  void Closed(WordDocument* doc) {
    std::erase_if(documents, [&](const Ref<WordDocument>& d) { return d.get() == doc; });
    if (active == doc) active = documents.empty() ? nullptr : documents.back().get();
  }

  // Visible and ScreenUpdating are stored and read back; no method here acts on either.
  bool visible = false;
  bool screen_updating = true;
  Value display_alerts = -1;  // wdAlertsAll; logical values are taken as well
  std::vector<Ref<WordDocument>> documents;
  // Not a counted reference: one of `documents`, or null when none is open. Documents.Add points
  // it at the new document and Closed moves it on, so it has to change together with the list.
  WordDocument* active = nullptr;

 private:
  bool running_ = true;
};

// A range: the document's text from `start` to `end`, or the text of one table cell.
class WordRange final : public AutomationObject {
 public:
  // Two kinds of range come through here. Document.Range passes offsets with table -1 and row and
  // column 0; Cell.Range passes a table index with row and column, and 0 for both offsets.
  WordRange(Ref<WordDocument> doc, int start, int end, int table, int row, int column)
      : doc(std::move(doc)), start(start), end(end), table(table), row(row), column(column) {}
  const ClassDef& GetClass() const noexcept override;
  // Looks at the document alone, not at the table, which is why Text can still return nullptr for
  // a connected range and its callers test for that.
  bool Connected() const noexcept override { return doc->Connected(); }
  // The text the range stands for, or nullptr when its table is gone.
  std::string* Text() {
    if (table < 0) return &doc->model.leading_text;
    if (table >= static_cast<int>(doc->model.tables.size())) return nullptr;
    return &doc->model.tables[table].Cell(row, column);
  }

  Ref<WordDocument> doc;
  int start, end;
  int table;  // -1: the document's own text
  int row, column;
};

// A handle on a table by its position in the document's list. `index` counts from 0, while the
// Item message counts from 1.
class WordTable final : public AutomationObject {
 public:
  WordTable(Ref<WordDocument> doc, int index) : doc(std::move(doc)), index(index) {}
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override {
    return doc->Connected() && index < static_cast<int>(doc->model.tables.size());
  }
  // Looked up afresh at each use: adding a table can move the others in memory, so do not keep the
  // reference across Tables.Add. The index is not checked here; callers go through Alive first.
  TableModel& model() { return doc->model.tables[index]; }

  Ref<WordDocument> doc;
  int index;
};

// Row and column count from 1 and are handed on unchanged, from the Cell message through the range
// to TableModel::Cell.
class WordCell final : public AutomationObject {
 public:
  WordCell(Ref<WordTable> table, int row, int column)
      : table(std::move(table)), row(row), column(column) {}
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override { return table->Connected(); }

  Ref<WordTable> table;
  int row, column;
};

// A view without content of its own. Each Tables message makes a new one, and Count and Item read
// the document's list at the time of the call.
class WordTables final : public AutomationObject {
 public:
  explicit WordTables(Ref<WordDocument> doc) : doc(std::move(doc)) {}
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override { return doc->Connected(); }
  Value Add(const Value& range, const Value& rows, const Value& columns);

  Ref<WordDocument> doc;
};

// Holds the application by a counted reference. This makes no cycle, because the application does
// not keep the collection it hands out.
class WordDocuments final : public AutomationObject {
 public:
  explicit WordDocuments(Ref<WordApplication> app) : app(std::move(app)) {}
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override { return app->Connected(); }

  Ref<WordApplication> app;
};

// All arguments are checked before the model is touched, so a refused call leaves the document and
// its saved flag as they were.
Value WordTables::Add(const Value& range, const Value& rows, const Value& columns) {
  if (!Alive("Add")) return {};
  // The cast gives null for an object of another class. A range of another document is refused
  // too, and so is a cell's range (table 0 or more), so tables cannot be nested.
  auto* where = dynamic_cast<WordRange*>(range.object());
  if (!where || where->doc.get() != doc.get() || where->table >= 0)
    return AutomationError("Add", "Type mismatch: a table is added at a range of its document");
  std::int64_t r = 0, c = 0;
  if (!WantInt(rows, "Add", 1, kMaxTableRows, &r) ||
      !WantInt(columns, "Add", 1, kMaxTableColumns, &c))
    return {};
  TableModel t;
  t.rows = static_cast<int>(r);
  t.columns = static_cast<int>(c);
  // The cells lie in one flat list, 12 of them for 3 rows by 4 columns. At the limits that is
  // 32767 * 63 = 2064321, well within the 64-bit product.
  t.cells.resize(static_cast<std::size_t>(r * c));
  // The document holds no text between its tables, so a range at its start puts the table
  // first and any other range puts it last.
  auto& tables = doc->model.tables;
  // With two tables present, a range starting at 0 gives index 0 and a range starting at 5 gives
  // index 2, the end of the list.
  const int index = where->start == 0 ? 0 : static_cast<int>(tables.size());
  tables.insert(tables.begin() + index, std::move(t));
  doc->saved = false;
  return Value(MakeRef<WordTable>(doc, index));
}

// Adds a reading method under `name` and an assigning one under `assign`, which returns the
// logical value it stored. The field is a template argument, so the lambdas need no capture. The
// casts require that `d` is the class of WordApplication.
template <bool WordApplication::*M>
void LogicalProperty(ClassDef* d, const char* name, const char* assign) {
  d->AddMethod(name, [](Object& o, Args) -> Value {
     auto& self = static_cast<WordApplication&>(o);
     if (!self.Alive("Get")) return {};
     return self.*M;
   }).AddMethod(assign, [](Object& o, Args a) -> Value {
    auto& self = static_cast<WordApplication&>(o);
    bool v = false;
    if (!self.Alive("Set") || !WantLogical(Arg(a, 0), "Set", &v)) return {};
    self.*M = v;
    return v;
  });
}

const ClassDef& WordApplication::GetClass() const noexcept {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. The other classes below do the same.
  static const ClassDef* def = [] {
    using A = WordApplication;
    auto* d = new ClassDef("Word.Application", &AutomationClass(), false);
    LogicalProperty<&A::visible>(d, "Visible", "_Visible");
    LogicalProperty<&A::screen_updating>(d, "ScreenUpdating", "_ScreenUpdating");
    d->AddMethod("DisplayAlerts",
                 [](Object& o, Args) -> Value {
                   auto& self = static_cast<A&>(o);
                   if (!self.Alive("DisplayAlerts")) return {};
                   return self.display_alerts;
                 })
        .AddMethod("_DisplayAlerts",
                   [](Object& o, Args a) -> Value {
                     auto& self = static_cast<A&>(o);
                     if (!self.Alive("DisplayAlerts")) return {};
                     const Value& v = Arg(a, 0);
                     std::int64_t n = 0;
                     // The value is stored as it was passed, so .F. reads back as .F. and not as
                     // 0. A logical is taken first; anything else must pass as a number from -2 to
                     // 0, and `n` serves that check alone.
                     if (v.IsLogical()) {
                       self.display_alerts = v;
                     } else if (WantInt(v, "DisplayAlerts", -2, 0, &n)) {
                       self.display_alerts = v;
                     } else {
                       return {};
                     }
                     return v;
                   })
        .AddMethod("Documents",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<A&>(o);
                     if (!self.Alive("Documents")) return {};
                     // The collection gets its own counted reference, so the application object
                     // stays in memory while a program holds the collection, even after Quit has
                     // disconnected it.
                     return Value(MakeRef<WordDocuments>(Ref<A>(&self)));
                   })
        .AddMethod("ActiveDocument",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<A&>(o);
                     if (!self.Alive("ActiveDocument")) return {};
                     if (!self.active)
                       return AutomationError("ActiveDocument",
                                              "This command is not available because no "
                                              "document is open");
                     return Value(Ref<WordDocument>(self.active));
                   })
        .AddMethod("Name",
                   [](Object& o, Args) -> Value {
                     if (!static_cast<A&>(o).Alive("Name")) return {};
                     return "Microsoft Word";
                   })
        .AddMethod("Quit", [](Object& o, Args) { return static_cast<A&>(o).Quit(); });
    return d;
  }();
  return *def;
}

const ClassDef& WordDocuments::GetClass() const noexcept {
  static const ClassDef* def = [] {
    using D = WordDocuments;
    auto* d = new ClassDef("Documents", &AutomationClass(), false);
    d->AddMethod("Add", [](Object& o, Args) -> Value {
       auto& self = static_cast<D&>(o);
       if (!self.Alive("Add")) return {};
       auto doc = MakeRef<WordDocument>();
       // The link is set before the document joins the list. Quit relies on listed documents
       // having it: Detach does not call Closed when `app_` is null, and the loop there would not
       // end.
       doc->app_ = self.app.get();
       self.app->documents.push_back(doc);
       self.app->active = doc.get();
       return Value(doc);
     }).AddMethod("Count", [](Object& o, Args) -> Value {
      auto& self = static_cast<D&>(o);
      if (!self.Alive("Count")) return {};
      return static_cast<long long>(self.app->documents.size());
    });
    return d;
  }();
  return *def;
}

// The name and the saved flag change only after the file has been written, so a failed save leaves
// both as they were.
Value WordDocument::SaveAs(const Value& file) {
  std::string path;
  if (!Alive("SaveAs") || !WantText(file, "SaveAs", &path)) return {};
  if (path.find_first_not_of(' ') == std::string::npos)
    return AutomationError("SaveAs", "Invalid argument: the file name is empty");
  // "report" becomes "report.docx", while "report.v2" already has an extension and is left alone.
  // Only the last path component counts, so "dir.x/report" gets the ending as well.
  if (std::filesystem::path(path).extension().empty()) path += ".docx";
  std::string error;
  if (!WriteDocx(model, path, &error))
    return AutomationError("SaveAs", "Word cannot save the document as '" + path + "': " + error);
  full_name = path;
  saved = true;
  return {};
}

// Closes the document, writing it first when asked to. With .F. or 0 the changes are dropped
// without a question or an error.
Value WordDocument::Close(const Value& save_changes) {
  if (!Alive("Close")) return {};
  // wdSaveChanges is -1, wdDoNotSaveChanges 0; .T. and .F. mean the same.
  const bool save =
      save_changes.AsBool() || (save_changes.IsNumeric() && save_changes.AsInt() == -1);
  // Saving is done whenever it is asked for, even if nothing has changed. A document that has no
  // name yet gives an error and stays open.
  if (save) {
    if (full_name.empty())
      return AutomationError("Close", "The document has no file name to save to");
    SaveAs(Value(full_name));
    if (!saved) return {};
  }
  Detach();
  return {};
}

// Cuts the document off from its application, for both Close and Quit. Nothing is saved here. A
// second call finds `app_` null and does nothing.
void WordDocument::Detach() {
  WordApplication* app = app_;
  // The application's list may hold the last reference. Without this one, Closed could destroy the
  // document while its own method is still running.
  Ref<WordDocument> keep(this);
  app_ = nullptr;
  if (app) app->Closed(this);
}

const ClassDef& WordDocument::GetClass() const noexcept {
  static const ClassDef* def = [] {
    using D = WordDocument;
    auto* d = new ClassDef("Document", &AutomationClass(), false);
    d->AddMethod("Range",
                 [](Object& o, Args a) -> Value {
                   auto& self = static_cast<D&>(o);
                   std::int64_t start = 0, end = 0;
                   if (!self.Alive("Range")) return {};
                   // Either argument may be left out: Range() gives 0 to 0 and Range(5) gives 5 to
                   // 5. The upper limit of 1 << 30 fits an int, so the casts below lose nothing.
                   if (!Arg(a, 0).IsNil() && !WantInt(Arg(a, 0), "Range", 0, 1 << 30, &start))
                     return {};
                   // The lower limit is `start`, so Range(5, 3) is refused. This needs `start` to
                   // be read first.
                   if (!Arg(a, 1).IsNil() && !WantInt(Arg(a, 1), "Range", start, 1 << 30, &end))
                     return {};
                   if (Arg(a, 1).IsNil()) end = start;
                   return Value(MakeRef<WordRange>(Ref<D>(&self), static_cast<int>(start),
                                                   static_cast<int>(end), -1, 0, 0));
                 })
        .AddMethod("Tables",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<D&>(o);
                     if (!self.Alive("Tables")) return {};
                     return Value(MakeRef<WordTables>(Ref<D>(&self)));
                   })
        .AddMethod("SaveAs", [](Object& o, Args a) { return static_cast<D&>(o).SaveAs(Arg(a, 0)); })
        .AddMethod("Close", [](Object& o, Args a) { return static_cast<D&>(o).Close(Arg(a, 0)); })
        .AddMethod("FullName",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<D&>(o);
                     if (!self.Alive("FullName")) return {};
                     return Value(self.full_name);
                   })
        .AddMethod("Saved", [](Object& o, Args) -> Value {
          auto& self = static_cast<D&>(o);
          if (!self.Alive("Saved")) return {};
          return self.saved;
        });
    return d;
  }();
  return *def;
}

const ClassDef& WordTables::GetClass() const noexcept {
  static const ClassDef* def = [] {
    using T = WordTables;
    auto* d = new ClassDef("Tables", &AutomationClass(), false);
    d->AddMethod(
         "Add",
         [](Object& o, Args a) { return static_cast<T&>(o).Add(Arg(a, 0), Arg(a, 1), Arg(a, 2)); })
        .AddMethod("Count",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<T&>(o);
                     if (!self.Alive("Count")) return {};
                     return static_cast<long long>(self.doc->model.tables.size());
                   })
        .AddMethod("Item", [](Object& o, Args a) -> Value {
          auto& self = static_cast<T&>(o);
          std::int64_t n = 0;
          // Alive comes first, before the list is measured. In a document without tables the
          // limits are 1 to 0, which no number meets.
          if (!self.Alive("Item") ||
              !WantInt(Arg(a, 0), "Item", 1,
                       static_cast<std::int64_t>(self.doc->model.tables.size()), &n))
            return {};
          return Value(MakeRef<WordTable>(self.doc, static_cast<int>(n - 1)));
        });
    return d;
  }();
  return *def;
}

const ClassDef& WordTable::GetClass() const noexcept {
  static const ClassDef* def = [] {
    using T = WordTable;
    auto* d = new ClassDef("Table", &AutomationClass(), false);
    d->AddMethod(
         "Cell",
         [](Object& o, Args a) -> Value {
           auto& self = static_cast<T&>(o);
           if (!self.Alive("Cell")) return {};
           std::int64_t r = 0, c = 0;
           const TableModel& t = self.model();
           // The limits are tested on the number as given, before it is made an integer, so a huge
           // value cannot overflow. In a table of 3 rows, 0.5 and 3.5 are refused, and 2.5 stays
           // in range whichever way it is rounded. A value that is not a number gets the same
           // error.
           if (!Arg(a, 0).IsNumeric() || !Arg(a, 1).IsNumeric() || Arg(a, 0).AsDouble() < 1 ||
               Arg(a, 0).AsDouble() > t.rows || Arg(a, 1).AsDouble() < 1 ||
               Arg(a, 1).AsDouble() > t.columns)
             return AutomationError("Cell",
                                    "The requested member of the collection "
                                    "does not exist");
           r = Arg(a, 0).AsInt();
           c = Arg(a, 1).AsInt();
           return Value(MakeRef<WordCell>(Ref<T>(&self), static_cast<int>(r), static_cast<int>(c)));
         })
        .AddMethod("AutoFormat",
                   [](Object& o, Args a) -> Value {
                     auto& self = static_cast<T&>(o);
                     std::int64_t n = 0;
                     // Two steps: 43 fails the range check here, while 16 passes it and is refused
                     // by the next test, with a message naming the formats that are answered.
                     // Arguments after the first are not read.
                     if (!self.Alive("AutoFormat") || !WantInt(Arg(a, 0), "AutoFormat", 0, 42, &n))
                       return {};
                     if (n != 0 && n != 36)
                       return AutomationError("AutoFormat",
                                              "Invalid argument: the table formats answered are "
                                              "0 (none) and 36");
                     self.model().format =
                         n == 36 ? TableFormat::kAutoFormat36 : TableFormat::kNone;
                     self.doc->saved = false;
                     return {};
                   })
        .AddMethod("RowsCount",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<T&>(o);
                     if (!self.Alive("RowsCount")) return {};
                     return self.model().rows;
                   })
        .AddMethod("ColumnsCount", [](Object& o, Args) -> Value {
          auto& self = static_cast<T&>(o);
          if (!self.Alive("ColumnsCount")) return {};
          return self.model().columns;
        });
    return d;
  }();
  return *def;
}

const ClassDef& WordCell::GetClass() const noexcept {
  static const ClassDef* def = [] {
    using C = WordCell;
    auto* d = new ClassDef("Cell", &AutomationClass(), false);
    d->AddMethod("Range", [](Object& o, Args) -> Value {
      auto& self = static_cast<C&>(o);
      if (!self.Alive("Range")) return {};
      // Offsets of 0 would look like the start of the document, but the table index of 0 or more
      // marks this as a cell's text, and both Text and Tables.Add test that first.
      return Value(
          MakeRef<WordRange>(self.table->doc, 0, 0, self.table->index, self.row, self.column));
    });
    return d;
  }();
  return *def;
}

const ClassDef& WordRange::GetClass() const noexcept {
  static const ClassDef* def = [] {
    using R = WordRange;
    auto* d = new ClassDef("Range", &AutomationClass(), false);
    d->AddMethod("InsertBefore",
                 [](Object& o, Args a) -> Value {
                   auto& self = static_cast<R&>(o);
                   std::string text;
                   if (!self.Alive("InsertBefore") || !WantText(Arg(a, 0), "InsertBefore", &text))
                     return {};
                   std::string* target = self.Text();
                   if (!target)
                     return AutomationError("InsertBefore", "The object has been deleted");
                   // The text goes in front of what is there, so inserting "a" and then "b" gives
                   // "ba"; the same calls to InsertAfter give "ab".
                   target->insert(0, text);
                   self.doc->saved = false;
                   return {};
                 })
        .AddMethod("InsertAfter",
                   [](Object& o, Args a) -> Value {
                     auto& self = static_cast<R&>(o);
                     std::string text;
                     if (!self.Alive("InsertAfter") || !WantText(Arg(a, 0), "InsertAfter", &text))
                       return {};
                     std::string* target = self.Text();
                     if (!target)
                       return AutomationError("InsertAfter", "The object has been deleted");
                     target->append(text);
                     self.doc->saved = false;
                     return {};
                   })
        .AddMethod("Text", [](Object& o, Args) -> Value {
          auto& self = static_cast<R&>(o);
          if (!self.Alive("Text")) return {};
          const std::string* t = self.Text();
          // Reading the text of a missing table answers nil, where the two inserts raise an error.
          return t ? Value(*t) : Value();
        });
    return d;
  }();
  return *def;
}

}  // namespace

// The language is ignored, as nothing in this object model depends on it. The new application has
// no document, so ActiveDocument is an error until Documents.Add is called.
Ref<Object> NewWordApplication(int) { return MakeRef<WordApplication>(); }

}  // namespace rt::office
