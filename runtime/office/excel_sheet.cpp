// The spreadsheet's sheet, ranges, fonts and borders, and Paste from the clipboard.
#include <charconv>
#include <cmath>
#include <cstring>

#include "runtime/core/array.h"
#include "runtime/office/internal/excel.h"
#include "runtime/office/internal/formula.h"
#include "runtime/office/internal/utf8_text.h"
#include "runtime/rtl/clipboard.h"
#include "runtime/rtl/numbers.h"
#include "runtime/rtl/strings.h"
#include "runtime/rtl/user_locale.h"

namespace rt::office {

namespace {

// Excel's constants.
constexpr int xlGeneral = 1, xlLeft = -4131, xlCenter = -4108, xlRight = -4152;
// These values follow no order, so the code tests them one by one instead of by range.
constexpr int xlContinuous = 1, xlDash = -4115, xlDashDot = 4, xlDot = -4118, xlDouble = -4119,
              xlLineStyleNone = -4142;
// xlMedium is negative, so weights cannot be compared by size; every use tests for equality.
constexpr int xlHairline = 1, xlThin = 2, xlMedium = -4138, xlThick = 4;
// The four edges are consecutive, 7 to 10, and Borders relies on that to check its argument as a
// plain range.
constexpr int xlEdgeLeft = 7, xlEdgeTop = 8, xlEdgeBottom = 9, xlEdgeRight = 10;

// Serial days of the file format: day 1 is 1900-01-01, and day 60 the 1900-02-29 that never
// was, which every spreadsheet keeps for compatibility.
const std::int32_t kMarch1900 = Date::FromYmd(1900, 3, 1).julian;
const std::int32_t kJanuary1900 = Date::FromYmd(1900, 1, 1).julian;
// The first day past the last one allowed, so SerialOf compares with >= and 9999-12-31 itself
// still passes.
const std::int32_t kYear10000 = Date::FromYmd(9999, 12, 31).julian + 1;

// Days from March 1900 on are counted from 61 and earlier ones from 1: 1900-02-28 gives 59 and
// 1900-03-01 gives 61, so 60 never comes out. On false, *serial is left as it was.
bool SerialOf(Date d, double* serial) {
  if (d.IsBlank() || d.julian < kJanuary1900 || d.julian >= kYear10000) return false;
  *serial = d.julian >= kMarch1900 ? d.julian - kMarch1900 + 61 : d.julian - kJanuary1900 + 1;
  return true;
}

// The fraction, which is the time of day, is dropped: 61.5 gives 1900-03-01. Serial 60 has no real
// day and lands on 1900-03-01 as well, since it is 59 days after January 1.
Date DateOfSerial(double serial) {
  const auto s = static_cast<std::int32_t>(std::floor(serial));
  return Date{s >= 61 ? kMarch1900 + s - 61 : kJanuary1900 + s - 1};
}

// Whole rows and columns still carry full corner coordinates; the kind decides whether a style
// goes to the row or column as such or to single cells, and whether values may be written at all.
enum class RangeKind { kCells, kRows, kColumns };

class ExcelRange;

// Writes a value into a cell by its type. False after raising the automation error.
bool PutValue(SheetModel& m, int row, int column, const Value& v, std::string_view operation) {
  switch (v.type()) {
    case Type::kNil:
      // Looking first means that storing nil where there is no cell leaves the sheet untouched.
      if (m.Find(row, column)) m.Clear(m.At(row, column));
      return true;
    case Type::kNumeric:
      m.SetNumber(m.At(row, column), v.AsDouble());
      return true;
    case Type::kLogical:
      m.SetBool(m.At(row, column), v.AsBool());
      return true;
    case Type::kDate: {
      double serial = 0;
      // SerialOf refuses a blank date too, so this test must come first; otherwise a blank would
      // go on to the ISO text below.
      if (v.AsDate().IsBlank()) {
        m.Clear(m.At(row, column));
      } else if (SerialOf(v.AsDate(), &serial)) {
        m.SetDate(m.At(row, column), serial);
      } else {
        // Before 1900 or past 9999 a spreadsheet has no date: the ISO text keeps it whole.
        int y, mo, d;
        v.AsDate().ToYmd(&y, &mo, &d);
        char text[24];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, mo, d);
        m.SetText(m.At(row, column), text);
      }
      return true;
    }
    case Type::kCharacter:
      // The limit counts UTF-16 units, not bytes or characters: a character outside the basic
      // plane counts as two, so 20000 of them are 40000 units and are refused.
      if (Utf16Units(v.AsStringView()) > kMaxCellText) {
        AutomationError(operation, "A cell holds at most 32767 characters; this text has " +
                                       std::to_string(Utf16Units(v.AsStringView())));
        return false;
      }
      // Text is text: only Formula makes a formula, so a name or value starting with "="
      // never turns into one.
      m.SetText(m.At(row, column), v.AsStringView());
      return true;
    // Types with no cell form, such as arrays, end here before the sheet is touched.
    default:
      AutomationError(operation,
                      "Type mismatch: a cell takes no " + std::string(1, v.ValType()) + " value");
      return false;
  }
}

// A position without a cell reads as nil. The result takes its type from the cell's kind, so a
// date comes back as a date and not as its serial number.
Value ValueOf(const SheetModel& m, int row, int column) {
  const Cell* c = m.Find(row, column);
  if (!c) return {};
  switch (c->kind) {
    case CellKind::kNumber:
      return c->number;
    case CellKind::kText:
      return Value(m.Text(c->text));
    case CellKind::kBool:
      // Logical cells keep their value in the number field, where anything but zero is true.
      return c->number != 0;
    case CellKind::kDate:
      return DateOfSerial(c->number);
    case CellKind::kFormula:
      // A formula cell answers with its result; its text is available only through GetFormula.
      return m.FormulaValue(*c);
    default:
      return {};
  }
}

// A field of pasted text that is a number as STR writes it: blanks around, an optional minus,
// no leading zero but a lone one, an optional point and decimals. Past 15 significant digits
// it stays text, since the sheet's numbers would round it.
bool PastedNumber(std::string_view f, double* out) {
  // The view covers the field without its blanks, and from here on p must travel from its start
  // exactly to end for the field to count as a number.
  std::string_view t = AllTrimView(f);
  const char* p = t.data();
  const char* end = p + t.size();
  if (p < end && *p == '-') ++p;
  const char* digits = p;
  while (p < end && *p >= '0' && *p <= '9') ++p;
  const std::size_t int_digits = static_cast<std::size_t>(p - digits);
  // "007" stays text, so codes with leading zeros survive a paste, and ".5" stays text because it
  // has no integer digit. "0.5" and "-0" pass.
  if (int_digits == 0 || (int_digits > 1 && *digits == '0')) return false;
  // A lone zero before the point is not significant. Zeros that end an integer do count:
  // "1000000000000000" has 16 digits and stays text.
  std::size_t significant = *digits == '0' ? 0 : int_digits;
  if (p < end && *p == '.') {
    ++p;
    const char* dec = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    if (p == dec) return false;
    // With a zero integer part, the zeros right after the point only place the decimals: "0.00123"
    // has 3 significant digits. After a nonzero integer part they do count, so "1.002" has 4.
    if (significant == 0) {
      while (dec < p && *dec == '0') ++dec;
    }
    // Zeros that end the decimals change nothing the sheet holds ("0.500" is 0.5).
    const char* last = p;
    while (last > dec && last[-1] == '0') --last;
    // For "120.50" this adds 1 to the 3 integer digits, which makes 4.
    significant += static_cast<std::size_t>(last - dec);
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    // An exponent as a double's shortest text has it ("1e300"), within the sheet's range.
    const char* e = p + 1;
    // Unlike the number itself, the exponent may carry a plus sign, so both "1e+20" and "1e20" are
    // accepted.
    if (e < end && (*e == '-' || *e == '+')) ++e;
    const char* exp_digits = e;
    while (e < end && *e >= '0' && *e <= '9') ++e;
    if (e == exp_digits) return false;
    // The exponent's digits move the position forward but add nothing to the significant count.
    p = e;
  }
  // Anything left over, as in "12 kg" or "1,5", makes the field text.
  if (p != end || significant > 15) return false;
  // from_chars ignores the locale, so the point is the decimal separator whatever the user's
  // settings. It starts at t.data() to take in the minus, and an exponent it cannot represent, as
  // in "1e999", comes back as an error.
  if (std::from_chars(t.data(), end, *out).ec != std::errc()) return false;
  // Zero passes by itself; any other value must be at least the smallest normal double and below
  // 1e308, so "1e-310" stays text.
  const double magnitude = std::fabs(*out);
  return magnitude == 0 || (magnitude >= 2.2250738585072014e-308 && magnitude < 1e308);
}

// "YYYY-MM-DD", or "YYYY-MM-DD HH:MM:SS" with an optional fraction: a date (and time) cell.
bool PastedDate(std::string_view f, double* serial) {
  // Neither helper checks the length, so each use must follow a size test that covers its index.
  const auto digit = [&f](std::size_t i) { return f[i] >= '0' && f[i] <= '9'; };
  const auto two = [&f](std::size_t i) { return (f[i] - '0') * 10 + (f[i + 1] - '0'); };
  // Blanks are not trimmed here, unlike in PastedNumber: a date with a space before it stays text.
  if (f.size() < 10 || f[4] != '-' || f[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!digit(i)) return false;
  double day_part = 0;
  if (f.size() > 10) {
    // The time must be complete to the second: "2024-05-01 12:30" has 16 characters and stays
    // text.
    if (f.size() < 19 || f[10] != ' ' || f[13] != ':' || f[16] != ':') return false;
    for (int i : {11, 12, 14, 15, 17, 18})
      if (!digit(i)) return false;
    double seconds = two(17);
    if (f.size() > 19) {
      // A point with nothing after it, size 20, is refused; after it, all the remaining characters
      // must be digits.
      if (f[19] != '.' || f.size() == 20) return false;
      // Each digit weighs a tenth of the one before it: ".25" adds 2 * 0.1 and then 5 * 0.01
      // seconds.
      double scale = 0.1;
      for (std::size_t i = 20; i < f.size(); ++i, scale /= 10) {
        if (!digit(i)) return false;
        seconds += (f[i] - '0') * scale;
      }
    }
    // 24:00:00 and a 60th second are refused, which keeps the day part below 1 so that it cannot
    // spill into the next day.
    if (two(11) > 23 || two(14) > 59 || two(17) > 59) return false;
    // The time becomes a fraction of a day: 18:00:00 is 64800 / 86400, or 0.75.
    day_part = (two(11) * 3600.0 + two(14) * 60.0 + seconds) / 86400.0;
  }
  const int y = (f[0] - '0') * 1000 + (f[1] - '0') * 100 + (f[2] - '0') * 10 + (f[3] - '0');
  const Date date = Date::FromYmd(y, two(5), two(8));
  // A day before 1900-01-01 has no serial, so the field is pasted as text. The time is added only
  // after this succeeds: "1900-03-01 12:00:00" ends as 61.5.
  if (date.IsBlank() || !SerialOf(date, serial)) return false;
  *serial += day_part;
  return true;
}

// Holds no formatting of its own: reads show the first cell of its range and writes go to the
// whole range. Its reference keeps the range object alive even when the script holds only the
// font.
class ExcelFont final : public AutomationObject {
 public:
  explicit ExcelFont(Ref<ExcelRange> range) : range_(std::move(range)) {}
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override;

 private:
  Ref<ExcelRange> range_;
};

// One edge of a range. edge_ is both the index into a style's border array and the edge handed to
// ExcelRange::Style, so it holds a kEdge value and not one of Excel's 7 to 10.
class ExcelBorder final : public AutomationObject {
 public:
  ExcelBorder(Ref<ExcelRange> range, int edge) : range_(std::move(range)), edge_(edge) {}
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override;
  // The flag picks the property, true for Weight and false for LineStyle. Both share one stored
  // line, which is why a single pair of methods serves them.
  Value Set(const Value& v, bool weight);
  Value Get(bool weight);

 private:
  Ref<ExcelRange> range_;
  int edge_;
};

// A rectangle of a sheet with 1-based corners, both included. It stores no cell contents: each
// call reads or writes the sheet's model, so two ranges over the same cells see each other's
// changes. Connected follows the sheet, and each method asks Alive before it touches the model.
class ExcelRange final : public AutomationObject {
 public:
  ExcelRange(Ref<ExcelSheet> sheet, RangeKind kind, int r1, int c1, int r2, int c2)
      : sheet(std::move(sheet)), kind(kind), r1(r1), c1(c1), r2(r2), c2(c2) {}
  const ClassDef& GetClass() const noexcept override;
  bool Connected() const noexcept override { return sheet->Connected(); }

  SheetModel& model() { return sheet->model; }
  void Changed() {
    // A sheet without a workbook has nothing to mark. Whatever changes the model without going
    // through Style must call this itself.
    if (sheet->workbook_) sheet->workbook_->saved = false;
  }

  // Applies a style change to the range, or to the part of it along one edge.
  template <class F>
  void Style(F change, int edge = -1) {
    // An edge shrinks the rectangle to one row or column: for B2:D5 the bottom edge leaves B5:D5
    // and the right edge D2:D5. The default of -1 matches no edge and keeps it whole.
    int a1 = r1, b1 = c1, a2 = r2, b2 = c2;
    if (edge == kEdgeTop) a2 = a1;
    if (edge == kEdgeBottom) a1 = a2;
    if (edge == kEdgeLeft) b2 = b1;
    if (edge == kEdgeRight) b1 = b2;
    // The top edge of a whole column concerns only its cells in the first row. Put into the
    // column's style, the line would show on every cell, so that case, like the left and right
    // edges of whole rows, falls through to StyleCells.
    if (kind == RangeKind::kColumns && edge != kEdgeTop && edge != kEdgeBottom)
      model().StyleColumns(b1, b2, change);
    else if (kind == RangeKind::kRows && edge != kEdgeLeft && edge != kEdgeRight)
      model().StyleRows(a1, a2, change);
    else
      model().StyleCells(a1, b1, a2, b2, change);
    Changed();
  }
  // The style that shows at the range's first cell.
  const office::Style& FirstStyle() {
    // Whole columns and rows answer with their own style. A cell answers with its style if it
    // exists, and otherwise with that of its column.
    if (kind == RangeKind::kColumns) return model().StyleOf(model().ColumnStyle(c1));
    if (kind == RangeKind::kRows) return model().StyleOf(model().RowStyle(r1));
    if (const Cell* c = model().Find(r1, c1)) return model().StyleOf(c->style);
    return model().StyleOf(model().ColumnStyle(c1));
  }

  Value GetValue();
  Value SetValue(const Value& v);
  Value SetFormula(const Value& v);
  Value GetFormula();
  Value Address(const Value& row_absolute, const Value& column_absolute);
  Value SetColumnWidth(const Value& v);
  Value SetNumberFormat(const Value& v);
  Value SetHorizontalAlignment(const Value& v);

  Ref<ExcelSheet> sheet;
  RangeKind kind;
  int r1, c1, r2, c2;
};

// Both bodies stand here because they call into ExcelRange, which is only declared where the two
// classes are defined.
bool ExcelFont::Connected() const noexcept { return range_->Connected(); }
bool ExcelBorder::Connected() const noexcept { return range_->Connected(); }

const ClassDef& ExcelFont::GetClass() const noexcept {
  // Built on the first call and kept for the life of the program. In the classes of this namespace
  // a plain name reads a property and the same name with a leading underscore assigns it.
  static const ClassDef* def = [] {
    auto* d = new ClassDef("Font", &AutomationClass(), false);
    d->AddMethod("Bold", [](Object& o, Args) -> Value {
       auto& self = static_cast<ExcelFont&>(o);
       if (!self.Alive("Bold")) return {};
       // Only 1 counts as bold; any other stored value reads as false.
       return self.range_->FirstStyle().bold == 1;
     }).AddMethod("_Bold", [](Object& o, Args a) -> Value {
      auto& self = static_cast<ExcelFont&>(o);
      bool v = false;
      if (!self.Alive("Bold") || !WantLogical(Arg(a, 0), "Bold", &v)) return {};
      self.range_->Style([v](office::Style& s) { s.bold = v ? 1 : 0; });
      return v;
    });
    return d;
  }();
  return *def;
}

// A cell stores one line kind, not a style and a weight, so the pair is folded here and some of it
// is lost: xlDot with xlThick becomes kDotted, whose weight then reads back as xlThin.
Line LineOf(int style, int weight) {
  switch (style) {
    case xlLineStyleNone:
      return Line::kNone;
    case xlDash:
      // Dashes come in two strengths only: medium and thick share the heavier one.
      return weight == xlMedium || weight == xlThick ? Line::kMediumDashed : Line::kDashed;
    case xlDot:
      return Line::kDotted;
    case xlDouble:
      return Line::kDouble;
    case xlDashDot:
      return Line::kDashDot;
    default:
      return weight == xlHairline ? Line::kHair
             : weight == xlMedium ? Line::kMedium
             : weight == xlThick  ? Line::kThick
                                  : Line::kThin;
  }
}

// The reverse of LineOf for the style half; both dashed kinds answer xlDash.
int StyleOfLine(std::int8_t line) {
  switch (static_cast<Line>(line)) {
    case Line::kNone:
      return xlLineStyleNone;
    case Line::kDashed:
    case Line::kMediumDashed:
      return xlDash;
    case Line::kDotted:
      return xlDot;
    case Line::kDouble:
      return xlDouble;
    case Line::kDashDot:
      return xlDashDot;
    default:
      // A negative value counts as no line. What remains is hair, thin, medium and thick, all of
      // them continuous.
      return line < 0 ? xlLineStyleNone : xlContinuous;
  }
}

int WeightOfLine(std::int8_t line) {
  switch (static_cast<Line>(line)) {
    case Line::kHair:
      return xlHairline;
    case Line::kMedium:
    case Line::kMediumDashed:
      return xlMedium;
    case Line::kThick:
      return xlThick;
    // Thin also stands for lines that have no weight of their own and for no line at all, so
    // Weight on an edge without a border answers 2.
    default:
      return xlThin;
  }
}

Value ExcelBorder::Get(bool weight) {
  if (!Alive(weight ? "Weight" : "LineStyle")) return {};
  const std::int8_t line = range_->FirstStyle().border[edge_];
  return weight ? WeightOfLine(line) : StyleOfLine(line);
}

Value ExcelBorder::Set(const Value& v, bool weight) {
  // The property's name goes into every error, so a script sees which of the two it set wrongly.
  const char* op = weight ? "Weight" : "LineStyle";
  std::int64_t n = 0;
  // The bounds are only wide enough to hold Excel's constants, which go down to about -4150; the
  // exact values are checked next.
  if (!Alive(op) || !WantInt(v, op, -5000, 5000, &n)) return {};
  const bool known = weight ? (n == xlHairline || n == xlThin || n == xlMedium || n == xlThick)
                            : (n == xlContinuous || n == xlDash || n == xlDashDot || n == xlDot ||
                               n == xlDouble || n == xlLineStyleNone);
  if (!known)
    return AutomationError(op, "Invalid argument: " + std::string(op) + " " + std::to_string(n) +
                                   " is not a border " + (weight ? "weight" : "line style"));
  // Setting one property keeps the other. On an edge without a line, Weight = xlMedium assumes a
  // continuous style and stores kMedium; LineStyle = xlDash then finds the weight xlMedium and
  // stores kMediumDashed. Without the assumed style, a weight set first would draw nothing.
  const std::int8_t current = range_->FirstStyle().border[edge_];
  const int style =
      weight ? (StyleOfLine(current) == xlLineStyleNone ? xlContinuous : StyleOfLine(current))
             : static_cast<int>(n);
  const int w = weight ? static_cast<int>(n) : WeightOfLine(current);
  const Line line = LineOf(style, w);
  // A local copy, so that the lambda captures the number and not this object.
  const int edge = edge_;
  range_->Style([line, edge](office::Style& s) { s.border[edge] = static_cast<std::int8_t>(line); },
                edge);
  return v;
}

const ClassDef& ExcelBorder::GetClass() const noexcept {
  static const ClassDef* def = [] {
    using B = ExcelBorder;
    auto* d = new ClassDef("Border", &AutomationClass(), false);
    d->AddMethod("LineStyle", [](Object& o, Args) { return static_cast<B&>(o).Get(false); })
        .AddMethod("_LineStyle",
                   [](Object& o, Args a) { return static_cast<B&>(o).Set(Arg(a, 0), false); })
        .AddMethod("Weight", [](Object& o, Args) { return static_cast<B&>(o).Get(true); })
        .AddMethod("_Weight",
                   [](Object& o, Args a) { return static_cast<B&>(o).Set(Arg(a, 0), true); });
    return d;
  }();
  return *def;
}

Value ExcelRange::GetValue() {
  if (!Alive("Value")) return {};
  // Only the used part is read: a whole column on a sheet whose last row is 10 gives 10 rows, not
  // kMaxRows. The inner max keeps a range that lies wholly beyond the used part from becoming
  // empty: rows 20 to 30 with last row 10 come down to row 20.
  const int last_r = std::min(r2, std::max(r1, model().last_row()));
  const int last_c = std::min(c2, std::max(c1, model().last_column()));
  // One cell answers with a plain value, not an array. The test follows the clipping, so a larger
  // range of which only the first cell lies in the used part also gives a plain value.
  if (r1 == last_r && c1 == last_c) return ValueOf(model(), r1, c1);
  // The result is an array of rows, each an array of that row's values, with nil where there is no
  // cell.
  std::vector<Value> rows;
  for (int r = r1; r <= last_r; ++r) {
    std::vector<Value> row;
    for (int c = c1; c <= last_c; ++c) row.push_back(ValueOf(model(), r, c));
    rows.emplace_back(std::move(row));
  }
  return Value(std::move(rows));
}

Value ExcelRange::SetValue(const Value& v) {
  if (!Alive("Value")) return {};
  // Whole rows and columns are refused because the loop below would fill every cell across the
  // sheet.
  if (kind != RangeKind::kCells)
    return AutomationError("Value",
                           "Invalid argument: a value goes into cells, not whole rows "
                           "or columns");
  // Whether PutValue fails depends on the value alone, so a refusal comes at the first cell,
  // before anything is written.
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c)
      if (!PutValue(model(), r, c, v, "Value")) return {};
  Changed();
  return v;
}

Value ExcelRange::SetFormula(const Value& v) {
  if (!Alive("Formula")) return {};
  if (kind != RangeKind::kCells)
    return AutomationError("Formula", "Invalid argument: a formula goes into cells");
  // Whatever is not text starting with "=" is stored as a plain value, under the rules of
  // SetValue.
  if (!v.IsString() || v.AsStringView().empty() || v.AsStringView().front() != '=')
    return SetValue(v);
  std::string error;
  // Translated once, from the language of the application to the file's form, before any cell
  // changes: a formula with an error leaves the sheet as it was.
  const std::optional<std::string> file = FormulaToFile(v.AsStringView(), sheet->Forms(), &error);
  if (!file) return AutomationError("Formula", "The formula contains an error: " + error);
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) {
      // A formula that cannot be computed is still stored, with 0 as its result, and raises no
      // error.
      const std::optional<double> value = ComputeFormula(*file, model(), &error);
      model().SetFormula(model().At(r, c), *file, value.value_or(0));
    }
  Changed();
  return v;
}

Value ExcelRange::GetFormula() {
  if (!Alive("Formula")) return {};
  // Only the first cell is asked, however large the range is.
  const Cell* c = model().Find(r1, c1);
  // The stored formula text has no equals sign, so it is put back in front.
  if (c && c->kind == CellKind::kFormula) return Value("=" + std::string(model().FormulaText(*c)));
  const Value v = ValueOf(model(), r1, c1);
  if (v.IsNil()) return "";
  // STR pads its result with blanks, so they are trimmed: 5 answers "5". An empty cell answers
  // empty text, while text, logical values and dates come back in their own type.
  if (v.IsNumeric()) return Value(std::string(AllTrimView(STR(v).AsStringView())));
  return v;
}

Value ExcelRange::Address(const Value& row_absolute, const Value& column_absolute) {
  if (!Alive("Address")) return {};
  // Both default to absolute, as the application's do.
  const std::string rd = row_absolute.IsNil() || row_absolute.AsBool() ? "$" : "";
  const std::string cd = column_absolute.IsNil() || column_absolute.AsBool() ? "$" : "";
  // B3 gives "$B$3"; with the row relative it gives "$B3", with the column relative "B$3".
  auto cell = [&](int r, int c) { return cd + ColumnName(c) + rd + std::to_string(r); };
  // Whole rows and columns show only the coordinate that limits them: row 3 is "$3:$3" and column
  // B is "$B:$B", doubled even when there is just one.
  if (kind == RangeKind::kRows)
    return Value(rd + std::to_string(r1) + ":" + rd + std::to_string(r2));
  if (kind == RangeKind::kColumns) return Value(cd + ColumnName(c1) + ":" + cd + ColumnName(c2));
  if (r1 == r2 && c1 == c2) return Value(cell(r1, c1));
  return Value(cell(r1, c1) + ":" + cell(r2, c2));
}

Value ExcelRange::SetColumnWidth(const Value& v) {
  double width = 0;
  if (!Alive("ColumnWidth") || !WantNumber(v, "ColumnWidth", &width)) return {};
  if (width < 0 || width > 255)
    return AutomationError("ColumnWidth",
                           "Unable to set the ColumnWidth property: a width lies from 0 to 255");
  // Every column the range touches is set, whatever its rows. This goes around Style, so Changed
  // has to be called below.
  for (int c = c1; c <= c2; ++c) model().SetColumnWidth(c, width);
  Changed();
  return v;
}

Value ExcelRange::SetNumberFormat(const Value& v) {
  std::string local;
  if (!Alive("NumberFormat") || !WantText(v, "NumberFormat", &local)) return {};
  if (local.size() > 255)
    return AutomationError("NumberFormat",
                           "Unable to set the NumberFormat property: a number "
                           "format holds at most 255 characters");
  // The script writes the format with the user's separators and the language's own letters; the
  // model keeps the file's form.
  std::string file =
      NumberFormatToFile(local, sheet->Forms(), UserDecimalSeparator(), UserThousandsSeparator());
  // General is kept as empty text, and the NumberFormat getter turns empty back into "General".
  if (file == "General") file.clear();
  // The type needs its office:: prefix because inside this class the plain name means the method.
  // Style also marks the workbook as changed.
  Style([&file](office::Style& s) { s.number_format = file; });
  return v;
}

Value ExcelRange::SetHorizontalAlignment(const Value& v) {
  std::int64_t n = 0;
  if (!Alive("HorizontalAlignment") || !WantInt(v, "HorizontalAlignment", -5000, 5000, &n))
    return {};
  // Set on every path that reaches the call below, since any other number returns from the switch.
  HAlign a;
  switch (n) {
    case xlGeneral:
      a = HAlign::kGeneral;
      break;
    case xlLeft:
      a = HAlign::kLeft;
      break;
    case xlCenter:
      a = HAlign::kCenter;
      break;
    case xlRight:
      a = HAlign::kRight;
      break;
    default:
      return AutomationError("HorizontalAlignment",
                             "Invalid argument: the alignments answered are xlGeneral (1), "
                             "xlLeft (-4131), xlCenter (-4108) and xlRight (-4152)");
  }
  Style([a](office::Style& s) { s.halign = static_cast<std::int8_t>(a); });
  return v;
}

const ClassDef& ExcelRange::GetClass() const noexcept {
  static const ClassDef* def = [] {
    using R = ExcelRange;
    auto* d = new ClassDef("Range", &AutomationClass(), false);
    d->AddMethod("Value", [](Object& o, Args) { return static_cast<R&>(o).GetValue(); })
        .AddMethod("_Value",
                   [](Object& o, Args a) { return static_cast<R&>(o).SetValue(Arg(a, 0)); })
        .AddMethod("Formula", [](Object& o, Args) { return static_cast<R&>(o).GetFormula(); })
        .AddMethod("_Formula",
                   [](Object& o, Args a) { return static_cast<R&>(o).SetFormula(Arg(a, 0)); })
        .AddMethod(
            "Address",
            [](Object& o, Args a) { return static_cast<R&>(o).Address(Arg(a, 0), Arg(a, 1)); })
        .AddMethod("Select",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<R&>(o);
                     if (!self.Alive("Select")) return {};
                     // Selecting records just the corners on the sheet, without the kind, and
                     // leaves the workbook's saved state alone. Paste starts from the first
                     // corner, and Selection rebuilds a range from all four.
                     self.sheet->sel_r1 = self.r1;
                     self.sheet->sel_c1 = self.c1;
                     self.sheet->sel_r2 = self.r2;
                     self.sheet->sel_c2 = self.c2;
                     return true;
                   })
        .AddMethod("Row",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<R&>(o);
                     if (!self.Alive("Row")) return {};
                     return self.r1;
                   })
        .AddMethod("Column",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<R&>(o);
                     if (!self.Alive("Column")) return {};
                     return self.c1;
                   })
        .AddMethod("ColumnWidth",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<R&>(o);
                     if (!self.Alive("ColumnWidth")) return {};
                     // A negative width means that the column has none set.
                     const double w = self.model().ColumnWidth(self.c1);
                     return w < 0 ? 8.43 : w;  // the default width of a new sheet
                   })
        .AddMethod("_ColumnWidth",
                   [](Object& o, Args a) { return static_cast<R&>(o).SetColumnWidth(Arg(a, 0)); })
        .AddMethod("NumberFormat",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<R&>(o);
                     if (!self.Alive("NumberFormat")) return {};
                     const std::string& f = self.FirstStyle().number_format;
                     return Value(f.empty() ? std::string("General") : f);
                   })
        .AddMethod("_NumberFormat",
                   [](Object& o, Args a) { return static_cast<R&>(o).SetNumberFormat(Arg(a, 0)); })
        .AddMethod("HorizontalAlignment",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<R&>(o);
                     if (!self.Alive("HorizontalAlignment")) return {};
                     // A value that is none of the three, such as an alignment that was never set,
                     // reads as general.
                     switch (static_cast<HAlign>(self.FirstStyle().halign)) {
                       case HAlign::kLeft:
                         return xlLeft;
                       case HAlign::kCenter:
                         return xlCenter;
                       case HAlign::kRight:
                         return xlRight;
                       default:
                         return xlGeneral;
                     }
                   })
        .AddMethod(
            "_HorizontalAlignment",
            [](Object& o, Args a) { return static_cast<R&>(o).SetHorizontalAlignment(Arg(a, 0)); })
        .AddMethod("WrapText",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<R&>(o);
                     if (!self.Alive("WrapText")) return {};
                     return self.FirstStyle().wrap == 1;
                   })
        .AddMethod("_WrapText",
                   [](Object& o, Args a) -> Value {
                     auto& self = static_cast<R&>(o);
                     bool v = false;
                     if (!self.Alive("WrapText") || !WantLogical(Arg(a, 0), "WrapText", &v))
                       return {};
                     self.Style([v](office::Style& s) { s.wrap = v ? 1 : 0; });
                     return v;
                   })
        .AddMethod("Font",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<R&>(o);
                     if (!self.Alive("Font")) return {};
                     return Value(MakeRef<ExcelFont>(Ref<R>(&self)));
                   })
        .AddMethod("Borders", [](Object& o, Args a) -> Value {
          auto& self = static_cast<R&>(o);
          std::int64_t n = 0;
          // WantInt lets through only 7 to 10, so the last branch below can be taken as the right
          // edge without a test.
          if (!self.Alive("Borders") || !WantInt(Arg(a, 0), "Borders", xlEdgeLeft, xlEdgeRight, &n))
            return {};
          const int edge = n == xlEdgeLeft     ? kEdgeLeft
                           : n == xlEdgeTop    ? kEdgeTop
                           : n == xlEdgeBottom ? kEdgeBottom
                                               : kEdgeRight;
          return Value(MakeRef<ExcelBorder>(Ref<R>(&self), edge));
        });
    return d;
  }();
  return *def;
}

// A cell argument: a number within the sheet.
bool WantCell(const Value& row, const Value& column, std::string_view op, int* r, int* c) {
  std::int64_t a = 0, b = 0;
  // The outputs are written only once both numbers have passed.
  if (!WantInt(row, op, 1, kMaxRows, &a) || !WantInt(column, op, 1, kMaxColumns, &b)) return false;
  *r = static_cast<int>(a);
  *c = static_cast<int>(b);
  return true;
}

// The corners of a Range(...) argument: a cell or range object of the same sheet, or an
// address text ("A1", "B2:C9").
bool Corner(const Value& v, const ExcelSheet& sheet, int* r1, int* c1, int* r2, int* c2) {
  // A cell is itself a range, so this one branch serves both Range(Cells(1, 1), Cells(5, 3)) and a
  // range passed whole.
  if (auto* range = dynamic_cast<ExcelRange*>(v.object())) {
    // Compared by identity: the corners would be valid numbers on any sheet but would name other
    // cells.
    if (range->sheet.get() != &sheet) {
      AutomationError("Range", "Invalid argument: the cell belongs to another sheet");
      return false;
    }
    *r1 = range->r1, *c1 = range->c1, *r2 = range->r2, *c2 = range->c2;
    return true;
  }
  if (v.IsString()) {
    const std::string_view t = v.AsStringView();
    std::size_t pos = 0;
    // ParseCellName moves pos past the name it reads, and the text must be used up in the end. For
    // "B2:C9" pos stops at 2 on the colon, the second name starts at 3, and pos ends at 5, the
    // size. "A1x" stops early and is refused.
    if (ParseCellName(t, &pos, r1, c1)) {
      *r2 = *r1, *c2 = *c1;
      if (pos == t.size()) return true;
      if (t[pos] == ':' && ParseCellName(t, &(++pos), r2, c2) && pos == t.size()) return true;
    }
  }
  // The outputs may be partly filled by now, so a caller must not use them after false.
  AutomationError("Range", "Invalid argument: a range is given by cells or by an address");
  return false;
}

}  // namespace

const LanguageForms& ExcelSheet::Forms() const {
  // A sheet that hangs on no workbook, or whose workbook has no application, uses language 1033.
  return FormsOf(workbook_ && workbook_->app_ ? workbook_->app_->language_id : 1033);
}

Value ExcelSheet::Paste() {
  if (!Alive("Paste")) return {};
  const std::optional<std::string> clip = ClipboardText();
  if (!clip || clip->empty())
    return AutomationError("Paste",
                           "Paste method of Worksheet class failed: the clipboard "
                           "holds no text");
  // A view into clip, which must therefore stay alive and unchanged to the end of the method.
  const std::string_view text = *clip;
  const LanguageForms& forms = Forms();
  // Rows end only at CR LF: a lone CR or LF inside a value stays in its cell.
  std::size_t rows = 0, widest = 0;
  // This first pass only measures and checks, so that a text that is refused leaves the sheet
  // untouched. The second pass must split rows and fields in exactly the same way. With "a", tab,
  // "b", CR LF, "c", tab, CR LF it finds 2 rows and a widest of 2: the last CR LF starts no
  // further row.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    // Tabs that end a line are dropped, so they neither widen the block nor empty the cells to the
    // right of the last value.
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && line.back() == '\t') line.remove_suffix(1);
    // A line with n tabs has n + 1 fields, so an empty line still counts as one empty field.
    std::size_t fields = 1, longest = 0;
    for (std::size_t f = 0;;) {
      const std::size_t tab = line.find('\t', f);
      const std::size_t stop = tab == std::string_view::npos ? line.size() : tab;
      longest = std::max(longest, Utf16Units(line.substr(f, stop - f)));
      if (tab == std::string_view::npos) break;
      ++fields;
      f = tab + 1;
    }
    if (longest > kMaxCellText)
      return AutomationError("Paste",
                             "Paste method of Worksheet class failed: a cell holds at "
                             "most 32767 characters");
    widest = std::max(widest, fields);
    ++rows;
    // Without a final CR LF this lands 2 past the end of the text, which ends the loop just as
    // well.
    at = end + 2;
  }
  // The selected cell is part of the block, hence the - 1: 2 rows from row 3 end at row 4. The
  // text is not empty here, so rows and widest are at least 1 and nothing wraps below zero. The
  // size of the selection sets no limit; only its first corner counts.
  if (static_cast<std::size_t>(sel_r1) + rows - 1 > static_cast<std::size_t>(kMaxRows) ||
      static_cast<std::size_t>(sel_c1) + widest - 1 > static_cast<std::size_t>(kMaxColumns))
    return AutomationError("Paste",
                           "Paste method of Worksheet class failed: the text does not "
                           "fit below and right of the selected cell (" +
                               std::to_string(rows) + " rows from row " + std::to_string(sel_r1) +
                               ")");
  int row = sel_r1;
  for (std::size_t at = 0; at < text.size(); ++row) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && line.back() == '\t') line.remove_suffix(1);
    // The last column comes from the widest line, so it is the same for each row: 3 fields from
    // column 2 reach column 4.
    model.ReserveRow(row, sel_c1 + static_cast<int>(widest) - 1);
    int column = sel_c1;
    for (std::size_t f = 0;; ++column) {
      const std::size_t tab = line.find('\t', f);
      const std::string_view field =
          line.substr(f, (tab == std::string_view::npos ? line.size() : tab) - f);
      // The order of the tests decides the type: number, logical word, date, and text for the
      // rest. "2024" is a number, while "2024-05-01" stops PastedNumber at its first hyphen and
      // becomes a date. "=A1" matches none and stays text. The variable holds either the number or
      // the date's serial.
      double number = 0;
      if (field.empty()) {
        // An empty field between tabs empties the cell it falls on, so old contents do not show
        // through the pasted block.
        if (model.Find(row, column)) model.Clear(model.At(row, column));
      } else if (PastedNumber(field, &number)) {
        model.SetNumber(model.At(row, column), number);
      } else if (EqualsNoCase(field, forms.true_word) || EqualsNoCase(field, forms.false_word)) {
        // The words are those of the application's language and case does not matter; one of the
        // two has matched, so a second comparison gives the value.
        model.SetBool(model.At(row, column), EqualsNoCase(field, forms.true_word));
      } else if (PastedDate(field, &number)) {
        model.SetDate(model.At(row, column), number);
      } else {
        model.SetText(model.At(row, column), field);
      }
      if (tab == std::string_view::npos) break;
      f = tab + 1;
    }
    at = end + 2;
  }
  // The cells were written through the model directly, so the workbook is marked here. The
  // selection stays where it was.
  if (workbook_) workbook_->saved = false;
  return {};
}

const ClassDef& ExcelSheet::GetClass() const noexcept {
  static const ClassDef* def = [] {
    using S = ExcelSheet;
    auto* d = new ClassDef("Worksheet", &AutomationClass(), false);
    d->AddMethod("Cells",
                 [](Object& o, Args a) -> Value {
                   auto& self = static_cast<S&>(o);
                   int r = 0, c = 0;
                   if (!self.Alive("Cells") || !WantCell(Arg(a, 0), Arg(a, 1), "Cells", &r, &c))
                     return {};
                   // A cell is a range whose two corners coincide, so it shares every property and
                   // method with larger ranges.
                   return Value(MakeRef<ExcelRange>(Ref<S>(&self), RangeKind::kCells, r, c, r, c));
                 })
        .AddMethod(
            "Columns",
            [](Object& o, Args a) -> Value {
              auto& self = static_cast<S&>(o);
              std::int64_t c = 0;
              if (!self.Alive("Columns") || !WantInt(Arg(a, 0), "Columns", 1, kMaxColumns, &c))
                return {};
              // The range spans rows 1 to kMaxRows, and that full height is what lets Selection
              // know it again as a column.
              const int n = static_cast<int>(c);
              return Value(
                  MakeRef<ExcelRange>(Ref<S>(&self), RangeKind::kColumns, 1, n, kMaxRows, n));
            })
        .AddMethod("Rows",
                   [](Object& o, Args a) -> Value {
                     auto& self = static_cast<S&>(o);
                     std::int64_t r = 0;
                     if (!self.Alive("Rows") || !WantInt(Arg(a, 0), "Rows", 1, kMaxRows, &r))
                       return {};
                     const int n = static_cast<int>(r);
                     return Value(MakeRef<ExcelRange>(Ref<S>(&self), RangeKind::kRows, n, 1, n,
                                                      kMaxColumns));
                   })
        .AddMethod(
            "Range",
            [](Object& o, Args a) -> Value {
              auto& self = static_cast<S&>(o);
              if (!self.Alive("Range")) return {};
              // Left unset on purpose of Corner, which fills them: each group of four is read only
              // after its call has returned true.
              int r1, c1, r2, c2, s1, t1, s2, t2;
              if (!Corner(Arg(a, 0), self, &r1, &c1, &r2, &c2)) return {};
              // With a second argument the result is the smallest rectangle around both, in
              // whatever order they come: "C5" and "A9" give A5:C9.
              if (a.size() > 1 && !Arg(a, 1).IsNil()) {
                if (!Corner(Arg(a, 1), self, &s1, &t1, &s2, &t2)) return {};
                r1 = std::min(r1, s1), c1 = std::min(c1, t1);
                r2 = std::max(r2, s2), c2 = std::max(c2, t2);
              }
              return Value(MakeRef<ExcelRange>(Ref<S>(&self), RangeKind::kCells, r1, c1, r2, c2));
            })
        .AddMethod("Selection",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<S&>(o);
                     if (!self.Alive("Selection")) return {};
                     // Select keeps no kind, so it is worked out from the extent: full height
                     // means columns, full width means rows. Height is tested first, so a
                     // selection of the entire sheet counts as columns.
                     const RangeKind k =
                         self.sel_r2 - self.sel_r1 + 1 == kMaxRows      ? RangeKind::kColumns
                         : self.sel_c2 - self.sel_c1 + 1 == kMaxColumns ? RangeKind::kRows
                                                                        : RangeKind::kCells;
                     return Value(MakeRef<ExcelRange>(Ref<S>(&self), k, self.sel_r1, self.sel_c1,
                                                      self.sel_r2, self.sel_c2));
                   })
        .AddMethod("Name",
                   [](Object& o, Args) -> Value {
                     auto& self = static_cast<S&>(o);
                     if (!self.Alive("Name")) return {};
                     return Value(self.name);
                   })
        .AddMethod("Paste", [](Object& o, Args) { return static_cast<S&>(o).Paste(); });
    return d;
  }();
  return *def;
}

}  // namespace rt::office
