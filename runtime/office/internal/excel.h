// The spreadsheet application's object model: application, workbooks, the sheet, ranges
// (cells, rows, columns), fonts and borders. Messages are answered by name (see excel.cpp).
//
// Ownership: the application holds its open workbooks, a workbook its sheet. A sheet, range,
// font or border reaches what it belongs to through counted references downward only (a range
// holds its sheet); the links upward (sheet to workbook, workbook to application) are plain
// pointers cleared when the workbook closes or the application quits, after which those
// objects raise the automation error for every message.
#pragma once

#include <string>
#include <vector>

#include "runtime/office/internal/automation_object.h"
#include "runtime/office/internal/language.h"
#include "runtime/office/internal/sheet_model.h"

namespace rt::office {

class ExcelWorkbook;
class ExcelApplication;

class ExcelSheet final : public AutomationObject {
 public:
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override { return workbook_ != nullptr; }

  SheetModel model;
  std::string name;
  // The selection, a rectangle of cells (rows or columns are whole ones).
  int sel_r1 = 1, sel_c1 = 1, sel_r2 = 1, sel_c2 = 1;
  ExcelWorkbook* workbook_ = nullptr;  // outlived by the workbook while connected

  const LanguageForms& Forms() const;
  Value Paste();
};

class ExcelWorkbook final : public AutomationObject {
 public:
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override { return app_ != nullptr; }

  Ref<ExcelSheet> sheet;
  std::string full_name;  // "" until saved
  bool saved = true;
  ExcelApplication* app_ = nullptr;  // outlived by the application while connected

  Value SaveAs(const Value& file);
  Value Close(const Value& save_changes);
  void Detach();
};

class ExcelApplication final : public AutomationObject {
 public:
  explicit ExcelApplication(int language_id);
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override { return running_; }

  int language_id;
  bool display_alerts = true;
  bool screen_updating = true;
  bool visible = false;
  std::int64_t hwnd;
  std::vector<Ref<ExcelWorkbook>> workbooks;
  ExcelWorkbook* active = nullptr;  // one of workbooks, or none

  Value Quit();
  void Closed(ExcelWorkbook* workbook);

 private:
  bool running_ = true;
};

}  // namespace rt::office
