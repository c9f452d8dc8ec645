// The spreadsheet application, its language settings, its workbooks collection and workbooks.
#include <filesystem>

#include "runtime/core/array.h"
#include "runtime/office/internal/excel.h"
#include "runtime/office/internal/formula.h"
#include "runtime/office/internal/instances.h"
#include "runtime/office/internal/xlsx_file.h"
#include "runtime/rtl/user_locale.h"

namespace rt::office {

namespace {

// Excel's constants for International().
constexpr int xlDecimalSeparator = 3;
constexpr int xlThousandsSeparator = 4;
constexpr int xlListSeparator = 5;
constexpr int xlYearCode = 19;
constexpr int xlMonthCode = 20;
constexpr int xlDayCode = 21;

// LanguageSettings: LanguageID(n) for the msoLanguageID kinds 1 to 5 (install, user interface,
// help, exe mode, previous user interface), all the same language here.
class ExcelLanguageSettings final : public AutomationObject {
 public:
  // The counted reference keeps the application object in memory for as long as a script holds its
  // language settings, even after Quit(). Whether it still answers is asked of the application
  // through Connected().
  explicit ExcelLanguageSettings(Ref<ExcelApplication> app) : app_(std::move(app)) {}
  const ClassDef& GetClass() const noexcept override {
    // The definition is built on the first call and shared by later ones; C++ runs the initialiser
    // of a function static once, even with several threads calling. It is not deleted, so the
    // returned reference stays valid until the process ends. The other GetClass() bodies follow
    // the same pattern.
    static const ClassDef* def = [] {
      auto* d = new ClassDef("LanguageSettings", &AutomationClass(), false);
      d->AddMethod("LanguageID", [](Object& o, Args a) -> Value {
        auto& self = static_cast<ExcelLanguageSettings&>(o);
        std::int64_t kind = 0;
        if (!self.Alive("LanguageID") || !WantInt(Arg(a, 0), "LanguageID", 1, 5, &kind)) return {};
        return self.app_->language_id;
      });
      return d;
    }();
    return *def;
  }
  bool Connected() const noexcept override { return app_->Connected(); }

 private:
  Ref<ExcelApplication> app_;
};

// A view without a list of its own: the workbooks live in the application's vector, so two
// Workbooks objects of one application show the same books and a change through one is seen
// through the other.
class ExcelWorkbooks final : public AutomationObject {
 public:
  explicit ExcelWorkbooks(Ref<ExcelApplication> app) : app_(std::move(app)) {}
  const ClassDef& GetClass() const noexcept override {
    static const ClassDef* def = [] {
      auto* d = new ClassDef("Workbooks", &AutomationClass(), false);
      d->AddMethod("Add",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<ExcelWorkbooks&>(o);
                     if (!self.Alive("Add")) return {};
                     return Value(self.Add());
                   })
          .AddMethod("Count",
                     [](Object& o, Args) -> Value {
                       auto& self = static_cast<ExcelWorkbooks&>(o);
                       if (!self.Alive("Count")) return {};
                       return static_cast<long long>(self.app_->workbooks.size());
                     })
          .AddMethod("Item", [](Object& o, Args a) -> Value {
            auto& self = static_cast<ExcelWorkbooks&>(o);
            std::int64_t n = 0;
            // Items count from 1 and the vector from 0: with three workbooks, Item(3) reads
            // workbooks[2]. For an empty collection the allowed range is 1 to 0, so no index
            // passes.
            if (!self.Alive("Item") ||
                !WantInt(Arg(a, 0), "Item", 1,
                         static_cast<std::int64_t>(self.app_->workbooks.size()), &n))
              return {};
            return Value(self.app_->workbooks[n - 1]);
          });
      return d;
    }();
    return *def;
  }
  bool Connected() const noexcept override { return app_->Connected(); }

  // Makes a workbook with one sheet and makes it the active one. Ownership runs downwards through
  // Ref, from application to workbook to sheet, while the pointers back up are plain ones; counted
  // references in both directions would form a cycle that is not released. Detach() clears the
  // plain pointers.
  Ref<ExcelWorkbook> Add() {
    auto book = MakeRef<ExcelWorkbook>();
    book->app_ = app_.get();
    book->sheet = MakeRef<ExcelSheet>();
    book->sheet->workbook_ = book.get();
    book->sheet->name = std::string(FormsOf(app_->language_id).sheet_name) + "1";
    app_->workbooks.push_back(book);
    // A plain pointer, good only while the vector holds the book. Closed() moves it on when that
    // book leaves.
    app_->active = book.get();
    return book;
  }

 private:
  Ref<ExcelApplication> app_;
};

// Reads and sets a logical member of the application.
template <bool ExcelApplication::*M>
void LogicalProperty(ClassDef* d, const char* name, const char* assign) {
  // The member pointer is a template argument, so the lambdas capture nothing and each
  // instantiation reads and writes its own field. The assigning form gives the new value back, as
  // an assignment expression does.
  d->AddMethod(name, [](Object& o, Args) -> Value {
     auto& self = static_cast<ExcelApplication&>(o);
     if (!self.Alive("Get")) return {};
     return self.*M;
   }).AddMethod(assign, [](Object& o, Args a) -> Value {
    auto& self = static_cast<ExcelApplication&>(o);
    bool v = false;
    if (!self.Alive("Set") || !WantLogical(Arg(a, 0), "Set", &v)) return {};
    self.*M = v;
    return v;
  });
}

}  // namespace

ExcelApplication::ExcelApplication(int language)
    : language_id(language), hwnd(NextWindowHandle()) {}

// Each Detach() calls Closed(), which erases the book from the vector, and that is what ends the
// loop. InstanceEnded() comes last, and nothing touches the application's members after it.
Value ExcelApplication::Quit() {
  if (!Alive("Quit")) return {};
  // Unsaved workbooks go without a prompt: an automated instance has no one to ask.
  while (!workbooks.empty()) workbooks.back()->Detach();
  running_ = false;
  InstanceEnded(this);
  return {};
}

// Called from ExcelWorkbook::Detach(). Erasing can drop the vector's reference to the book, so the
// caller has to hold one of its own during the call. If the active book goes, the last one in the
// list takes over: with A, B, C and C active, closing C makes B active, while closing A leaves C
// active.
void ExcelApplication::Closed(ExcelWorkbook* workbook) {
  std::erase_if(workbooks, [&](const Ref<ExcelWorkbook>& b) { return b.get() == workbook; });
  if (active == workbook) active = workbooks.empty() ? nullptr : workbooks.back().get();
}

const ClassDef& ExcelApplication::GetClass() const noexcept {
  static const ClassDef* def = [] {
    using A = ExcelApplication;
    auto* d = new ClassDef("Excel.Application", &AutomationClass(), false);
    // The name with a leading underscore is the assigning form of the property, here and in the
    // sheet's classes.
    LogicalProperty<&A::display_alerts>(d, "DisplayAlerts", "_DisplayAlerts");
    LogicalProperty<&A::screen_updating>(d, "ScreenUpdating", "_ScreenUpdating");
    LogicalProperty<&A::visible>(d, "Visible", "_Visible");
    d->AddMethod("LanguageSettings",
                 [](Object& o, Args) -> Value {
                   auto& self = static_cast<A&>(o);
                   if (!self.Alive("LanguageSettings")) return {};
                   return Value(MakeRef<ExcelLanguageSettings>(Ref<A>(&self)));
                 })
        .AddMethod("International",
                   [](Object& o, Args a) -> Value {
                     auto& self = static_cast<A&>(o);
                     std::int64_t n = 0;
                     if (!self.Alive("International") ||
                         !WantInt(Arg(a, 0), "International", 0, 1 << 30, &n))
                       return {};
                     // Two sources meet here: the date letters follow the application's language,
                     // the separators the user's locale settings.
                     const LanguageForms& forms = FormsOf(self.language_id);
                     switch (n) {
                       case xlDecimalSeparator:
                         return Value(UserDecimalSeparator());
                       case xlThousandsSeparator:
                         return Value(UserThousandsSeparator());
                       case xlListSeparator:
                         // Derived, not read from the locale: where the comma is the decimal
                         // separator it cannot also part list items, so the semicolon does. With a
                         // decimal point the answer is a comma.
                         return Value(UserDecimalSeparator() == "," ? ";" : ",");
                       case xlYearCode:
                         return Value(forms.year_code);
                       case xlMonthCode:
                         return Value(forms.month_code);
                       case xlDayCode:
                         return Value(forms.day_code);
                       // Numbers that pass the range check but have no case end here, so
                       // International(1) raises an error that names the 1 instead of returning an
                       // empty value.
                       default:
                         return AutomationError("International",
                                                "Invalid argument: International(" +
                                                    std::to_string(n) +
                                                    ") is not answered by this application");
                     }
                   })
        .AddMethod("Workbooks",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<A&>(o);
                     if (!self.Alive("Workbooks")) return {};
                     return Value(MakeRef<ExcelWorkbooks>(Ref<A>(&self)));
                   })
        .AddMethod("ActiveWorkbook",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<A&>(o);
                     if (!self.Alive("ActiveWorkbook")) return {};
                     return self.active ? Value(Ref<ExcelWorkbook>(self.active)) : Value();
                   })
        .AddMethod("ActiveSheet",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<A&>(o);
                     if (!self.Alive("ActiveSheet")) return {};
                     return self.active ? Value(self.active->sheet) : Value();
                   })
        .AddMethod("Selection",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<A&>(o);
                     if (!self.Alive("Selection")) return {};
                     if (!self.active) return {};
                     // Handed on to the sheet's own Selection method by name, so the choice
                     // between cells, rows and columns is made in one place.
                     return Send(Value(self.active->sheet), "Selection");
                   })
        .AddMethod("hWnd",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<A&>(o);
                     if (!self.Alive("hWnd")) return {};
                     return static_cast<long long>(self.hwnd);
                   })
        .AddMethod("Name",
                   [](Object& o, Args) -> Value {
                     if (!static_cast<A&>(o).Alive("Name")) return {};
                     return "Microsoft Excel";
                   })
        .AddMethod("Quit", MethodOf<&A::Quit>);
    return d;
  }();
  return *def;
}

Value ExcelWorkbook::SaveAs(const Value& file) {
  std::string path;
  if (!Alive("SaveAs") || !WantText(file, "SaveAs", &path)) return {};
  // The search also gives npos for a text of length zero, so a missing name and one made of blanks
  // are refused alike.
  if (path.find_first_not_of(' ') == std::string::npos)
    return AutomationError("SaveAs", "Invalid argument: the file name is empty");
  // A name without an extension gets the workbook format's.
  if (std::filesystem::path(path).extension().empty()) path += ".xlsx";
  // Totals and other formulas carry their value: computed afresh over the cells as saved.
  SheetModel& m = sheet->model;
  std::string error;
  for (int r = 1; r <= m.last_row(); ++r)
    for (const Cell& c : m.Row(r))
      if (c.kind == CellKind::kFormula) {
        const std::optional<double> v = ComputeFormula(m.FormulaText(c), m, &error);
        // A formula that gives no value is stored with 0, and the save goes on.
        m.SetFormulaValue(c, v.value_or(0));
      }
  if (!WriteXlsx(m, sheet->name, path, &error))
    return AutomationError("SaveAs",
                           "Microsoft Excel cannot access the file '" + path + "': " + error);
  // Set after the file is written, so a failed write leaves both fields as they were. The name
  // includes an added extension: "report" is kept as "report.xlsx", and a later save under that
  // name adds nothing more.
  full_name = path;
  saved = true;
  return {};
}

// With a true argument the book is first saved under the name of its last SaveAs(); a book without
// one raises the error and stays attached. With a false argument unsaved edits are dropped.
Value ExcelWorkbook::Close(const Value& save_changes) {
  if (!Alive("Close")) return {};
  if (save_changes.AsBool()) {
    if (full_name.empty())
      return AutomationError("Close", "The workbook has no file name to save to");
    SaveAs(Value(full_name));
    if (!saved) return {};
  }
  Detach();
  return {};
}

// Cuts the links between workbook, sheet and application; Close() and Quit() both end here. On a
// second call app_ is already null, so Closed() is not called again.
void ExcelWorkbook::Detach() {
  ExcelApplication* app = app_;
  // Closed() erases the application's reference, which may be the last one. This one keeps the
  // object alive until the function returns.
  Ref<ExcelWorkbook> keep(this);
  app_ = nullptr;
  // A script may still hold the sheet. Its code tests this pointer before use, so it has to become
  // null before the workbook can go away.
  sheet->workbook_ = nullptr;
  if (app) app->Closed(this);
}

const ClassDef& ExcelWorkbook::GetClass() const noexcept {
  static const ClassDef* def = [] {
    using W = ExcelWorkbook;
    auto* d = new ClassDef("Workbook", &AutomationClass(), false);
    // SaveAs() and Close() make the Alive() check themselves; the small getters below have to make
    // it in their lambdas.
    d->AddMethod("SaveAs",
                 [](Object& o, Args a) -> Value { return static_cast<W&>(o).SaveAs(Arg(a, 0)); })
        .AddMethod("Close",
                   [](Object& o, Args a) -> Value { return static_cast<W&>(o).Close(Arg(a, 0)); })
        .AddMethod("ActiveSheet",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<W&>(o);
                     if (!self.Alive("ActiveSheet")) return {};
                     return Value(self.sheet);
                   })
        .AddMethod("FullName",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<W&>(o);
                     if (!self.Alive("FullName")) return {};
                     return Value(self.full_name);
                   })
        .AddMethod("Saved", [](Object& o, Args) -> Value {
          auto& self = static_cast<W&>(o);
          if (!self.Alive("Saved")) return {};
          return self.saved;
        });
    return d;
  }();
  return *def;
}

Ref<Object> NewExcelApplication(int language_id) { return MakeRef<ExcelApplication>(language_id); }

}  // namespace rt::office
