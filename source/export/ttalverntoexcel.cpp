// TTalvernToExcel: the spreadsheet worker. Entry point: Export. Cell values reach the sheet in
// blocks of tab-separated text pasted from the clipboard; headers, column formats and totals
// are set cell by cell or column by column.
#include "source/export/ttalverntoexcel.h"

#include <string>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/numbers.h"
#include "runtime/rtl/set.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/clipboard.h"
#include "source/bridge/locale_separators.h"
#include "source/common/errors.h"
#include "source/server/internal/server_link.h"
#include "source/common/client_codes.h"
#include "source/export/internal/export_cell.h"
#include "source/export/internal/export_query.h"
#include "source/export/internal/export_text.h"
#include "source/export/internal/office_instance.h"

namespace talvern {

namespace {

// The language table of SetExcelLanguage: the first group holding the identifier wins.
struct LanguageGroup {
  // Compared one by one with the number the application gives for LanguageID; an identifier
  // missing here leaves the three words as they were.
  std::vector<int> ids;
  // Ends with its opening parenthesis: Export adds only the range and ")", so a new entry must
  // keep it.
  const char* sum;
  const char* true_word;
  const char* false_word;
};

const std::vector<LanguageGroup>& LanguageTable() {
  // Built at the first call and deliberately never freed, so the returned reference stays valid
  // until the program ends.
  static const auto* table = new std::vector<LanguageGroup>{
      {{1033, 2057, 10249, 4105, 9225, 14345, 6153, 8201, 5129, 13321, 7177, 11273, 12297},
       "SUM(",
       "TRUE",
       "FALSE"},
      {{3082,  1034,  11274, 16394, 13322, 9226,  5130,  7178,  12298, 17418, 4106,
        18442, 58378, 2058,  19466, 6154,  15370, 10250, 20490, 21514, 14346, 8202},
       "SUMA(",
       "VERDADERO",
       "FALSO"},
      {{1040, 2064}, "SOMMA(", "VERO", "FALSO"},
      {{1031, 3079, 5127, 4103, 2055}, "SUMME(", "WAHR", "FALSCH"},
      {{1036, 2060, 11276, 3084, 9228, 12300, 15372, 5132, 13324, 6156, 14348, 58380, 8204, 10252,
        4108, 7180},
       "SOMME(",
       "VRAI",
       "FAUX"},
      {{2070, 1046}, "SOMA(", "VERDADEIRO", "FALSO"},
  };
  return *table;
}

// A threshold, not a limit: Export tests it after a complete row, so a block exceeds it by up to
// one row's text.
constexpr std::size_t kBlockChars = 16000;
constexpr int xlRight = -4152;
constexpr int xlEdgeBottom = 9;
constexpr int xlContinuous = 1;
constexpr int xlMedium = -4138;

// The runtime's error for text joined with a value that is not text (BASE/1081, "+").
void NotText(const rt::Value& v) {
  rt::RuntimeError({rt::EG_ARG, 1081, "Argument error", "+", true}, {rt::Value(""), v});
}

// Pastes the block with its top left cell at first_row, column 1, and empties the buffer for the
// next one. The caller must pass the row at which the block's first line belongs and then move
// that number on itself.
void HandBlockOver(const rt::Value& sheet, std::string& buffer, int first_row) {
  __OPENCLIPBOARD();
  __EMPTYCLIPBOARD();
  __SETCLIPBOARDDATA(rt::Value(buffer));
  __CLOSECLIPBOARD();
  // Paste without a destination goes to the current selection, so the target cell is selected
  // first.
  rt::Send(rt::Send(sheet, "Cells", first_row, 1), "Select");
  rt::Send(sheet, "Paste");
  // The clipboard is left empty: the rows must not stay on it for the next program.
  __OPENCLIPBOARD();
  __EMPTYCLIPBOARD();
  __CLOSECLIPBOARD();
  buffer.clear();
}

void BottomBorder(const rt::Value& app, const rt::Value& sheet, int row, int last_column) {
  rt::Send(rt::Send(sheet, "Range", rt::Send(sheet, "Cells", row, 1),
                    rt::Send(sheet, "Cells", row, last_column)),
           "Select");
  const rt::Value border = rt::Send(rt::Send(app, "Selection"), "Borders", xlEdgeBottom);
  // A leading underscore in a message name assigns the property; the same name without it reads
  // the property.
  rt::Send(border, "_LineStyle", xlContinuous);
  rt::Send(border, "_Weight", xlMedium);
}

// A text cell as pasted: a tab would end the cell and CR LF the row, so they become blanks; a
// text holding a NUL byte (a BLOB's bytes) goes as hex, since a NUL ends the clipboard's text.
void AppendPastedText(std::string& buffer, std::string_view text) {
  // The whole text goes as hex, not just the NUL: the two bytes "A" and NUL become 0x4100.
  if (text.find('\0') != std::string_view::npos) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    buffer += "0x";
    for (const char c : text) {
      // The cast matters where char is signed: a byte above 127 would otherwise give a negative
      // index into kHex.
      buffer += kHex[static_cast<unsigned char>(c) >> 4];
      buffer += kHex[static_cast<unsigned char>(c) & 15];
    }
    return;
  }
  for (char c : text) {
    if (c == '\t') {
      buffer += ' ';
    } else if (c == '\n' && !buffer.empty() && buffer.back() == '\r') {
      // The CR is already in the buffer when its LF arrives, so it is overwritten there: "a", CR
      // LF, "b" becomes "a ; b". Export puts a tab after each cell, so the CR found here is this
      // cell's own and not the previous one's.
      buffer.back() = ' ';
      buffer += "; ";
    } else {
      buffer += c;
    }
  }
}

// The number format of a numeric column without a picture: its decimals ("0.00" for two);
// a FLOAT or DOUBLE (31 decimals, "not fixed") shows what it holds.
rt::Value DecimalsFormat(const rt::Value& decimals) {
  // The separator is the user's, so two decimals give "0,00" where the decimal separator is a
  // comma.
  const std::int64_t n = decimals.AsInt();
  if (n <= 0) return "0";
  if (n >= 31) return "General";
  return rt::Value("0" + GETDECIMALSEP().AsString() + std::string(static_cast<std::size_t>(n), '0'));
}

}  // namespace

namespace internal {

// Only the presence of a separator counts, not the digits around it. With "," and "." the picture
// "99,999.99" first gives "#,##", then gains "0.00", which makes "#,##0.00".
rt::Value CLP2XLNUMPIC(const rt::Value& picture) {
  const std::string decimal = GETDECIMALSEP().AsString();
  const std::string thousands = GETTHOUSANDSEP().AsString();
  if (picture.IsNil()) return "0";
  const std::string_view p = picture.AsStringView();
  std::string format;
  // The empty test is needed because a search for an empty string succeeds at position 0, and each
  // picture would then seem to hold the separator.
  if (!thousands.empty() && p.find(thousands) != std::string_view::npos)
    format = "#" + thousands + "##";
  if (!decimal.empty() && p.find(decimal) != std::string_view::npos) format += "0" + decimal + "00";
  return rt::Value(format);
}

}  // namespace internal

// Gives a bare object: New must run before Export, since it sets the export object, the flags and
// the application.
rt::Ref<TTalvernToExcel> TTalvernToExcel::Create() { return rt::MakeRef<TTalvernToExcel>(); }

rt::Ref<TTalvernToExcel> TTalvernToExcel::New(const rt::Value& main) {
  rt::Ref<TTalvernToExcel> self(this);
  oMain = main;
  lAddHeader = true;
  lOpened = false;
  lMakeTotals = false;
  bool opened = false;
  // Whether the instance was already running decides the ending of Export: such an instance keeps
  // running, one started here is told to quit.
  oExcel = internal::AttachOrStart("Excel.Application", &opened);
  lOpened = opened;
  if (!oExcel.IsObject()) {
    TTalvernExport* m = Main();
    internal::RaiseInternal(
        m && m->oQuery.IsObject() ? internal::ExportQuery(m->oQuery).Server() : rt::Value(),
        kErrSpreadsheetApp, internal::AutomationErrorText());
  } else {
    SetExcelLanguage();
  }
  return self;
}

rt::Value TTalvernToExcel::SetExcelLanguage() {
  const rt::Value id = rt::Send(rt::Send(oExcel, "LanguageSettings"), "LanguageID", 2);
  // The date codes are read before the language is looked up, so they are set even when the
  // identifier is not numeric or not in the table. They are lowercased because Export puts them
  // into a lowercase format.
  cxyearformat = rt::LOWER(rt::Send(oExcel, "International", 19));
  cxmonthformat = rt::LOWER(rt::Send(oExcel, "International", 20));
  cxdayformat = rt::LOWER(rt::Send(oExcel, "International", 21));
  if (!id.IsNumeric()) return {};
  for (const LanguageGroup& g : LanguageTable()) {
    for (int n : g.ids) {
      if (n == id.AsDouble()) {
        cxlSum = g.sum;
        cxlTrue = g.true_word;
        cxlFalse = g.false_word;
        return {};
      }
    }
  }
  return {};
}

// pos is the column's 1-based place in the query's structure and matters for numbers only, where
// elements 5 and 8 of the descriptor give STR its width and decimals.
rt::Value TTalvernToExcel::ConvertToExcel(const rt::Value& value, const rt::Value& pos) {
  switch (value.type()) {
    case rt::Type::kNumeric: {
      TTalvernExport* m = Main();
      rt::Value d;
      if (m && m->oQuery.IsObject())
        d = internal::ExportQuery(m->oQuery).Structure().at(static_cast<std::size_t>(pos.AsInt()));
      return rt::STR(value, d.at(5), d.at(8));
    }
    case rt::Type::kLogical:
      return value.AsBool() ? cxlTrue : cxlFalse;
    case rt::Type::kDate: {
      // A date with no value is an empty cell, not the blanks and dashes DTOC gives it.
      if (value.AsDate().IsBlank()) return "";
      // DTOC follows the date format in force; this object lives until the return, so the text is
      // year first whatever SET DATE says.
      rt::ScopedDateFormat iso("YYYY-MM-DD");
      return rt::DTOC(value);
    }
    default:
      return value;
  }
}

rt::Value TTalvernToExcel::Export() {
  // Holds the object for the whole run, even if a code block drops the last outside reference to
  // it.
  rt::Ref<TTalvernToExcel> keep(this);
  TTalvernExport* main = Main();
  if (!main) return {};
  const rt::Value me(keep);
  const rt::Value query_value = main ? main->oQuery : rt::Value();
  internal::ExportQuery query(query_value);
  const rt::Value structure = query_value.IsObject() ? query.Structure() : rt::Value();
  // nRow and nCol tell the code blocks where the export stands; column 0 means that no column of
  // the row has been entered.
  nRow = 1;
  nCol = 0;
  std::string buffer;
  // Declared outside the sequence so that the clean-up after a failure can still reach the
  // workbook.
  rt::Value book, sheet;

  rt::Value broken;
  // A runtime error in any step, code blocks and the save included, ends the sequence and makes
  // done false; the clean-up below then runs instead of the normal ending.
  const bool done = rt::Sequence(
      [&] {
        // Read before bOnStart runs, so that block can't switch the header on or off any more.
        // lMakeTotals is read only after the last row, so a block can still change it.
        const bool header = lAddHeader.AsBool();
        // With alerts on, SaveAs over an existing file would stop at a question to the user.
        rt::Send(oExcel, "_DisplayAlerts", false);
        rt::Send(oExcel, "_ScreenUpdating", false);
        book = rt::Send(rt::Send(oExcel, "Workbooks"), "Add");
        sheet = rt::Send(oExcel, "ActiveSheet");
        // Runs with the new workbook in place but before the column and picture lists are read, so
        // what the block changes in them still counts.
        if (main->bOnStart.IsBlock()) rt::EVAL(main->bOnStart, me);
        const rt::Value columns = ColumnList(*main);
        const rt::Value pictures = PictureList(*main, columns.items().size());
        const std::size_t count = columns.items().size();

        int row = 1, col = 0;
        std::vector<char> types;
        for (std::size_t i = 0; i < count; ++i) {
          const rt::Value& name = columns.at(i + 1);
          nCol = ++col;
          if (header) rt::Send(rt::Send(sheet, "Cells", row, col), "_Value", name);
          const rt::Value column = rt::Send(sheet, "Columns", col);
          const rt::Value len = internal::DescriptorOf(structure, name.AsStringView(), 5);
          const rt::Value letter = internal::DescriptorOf(structure, name.AsStringView(), 9);
          // A column without a type letter gets a blank, which matches none of the letters tested
          // below.
          const char type = letter.StringLength() > 0 ? letter.AsStringView()[0] : ' ';
          // The wider of the title and the data plus two: a title of 4 characters over a length of
          // 10 gives 12. The title is counted in characters, not in UTF-8 bytes.
          if (len.IsNumeric() && len.AsDouble() < 255)
            rt::Send(column, "_ColumnWidth",
                     std::max<double>(static_cast<double>(rt::Utf8Length(name.AsStringView())),
                                      len.AsDouble() + 2));
          const rt::Value& picture = pictures.at(i + 1);
          const std::int64_t server_type =
              internal::DescriptorOf(structure, name.AsStringView(), 4).AsInt();
          // Tested by server type because the type letter alone does not pick these columns out;
          // they need a time part in their format.
          const bool date_time = server_type == kTypeDateTime || server_type == kTypeDateTime2 ||
                                 server_type == kTypeTimestamp || server_type == kTypeTimestamp2;
          if (type == 'N') {
            rt::Send(column, "_NumberFormat",
                     picture.IsNil()
                         ? DecimalsFormat(internal::DescriptorOf(structure, name.AsStringView(), 8))
                         : internal::CLP2XLNUMPIC(picture));
            rt::Send(column, "_HorizontalAlignment", xlRight);
          } else if (type == 'D' || date_time) {
            // The column's own picture comes first, then the ISO form for a date with time, then
            // SET DATE. Lowercase is needed by the replacements below: "DD/MM/YY" becomes
            // "dd/mm/yy", and then "dd/mm/yyyy".
            rt::Value f = rt::LOWER(picture.IsString() ? picture
                                    : date_time       ? rt::Value("yyyy-mm-dd")
                                                      : rt::SET(rt::kSetDateFormat));
            // Without a picture the year has its four digits: 2050 and 1950 are not both 50.
            if (picture.IsNil() && f.AsStringView().find("yyyy") == std::string_view::npos)
              f = rt::STRTRAN(f, "yy", "yyyy");
            // The application expects the letters of its own language: with the codes "j", "m" and
            // "t", "yyyy-mm-dd" becomes "jjjj-mm-tt".
            f = rt::STRTRAN(f, "y", cxyearformat);
            f = rt::STRTRAN(f, "m", cxmonthformat);
            f = rt::STRTRAN(f, "d", cxdayformat);
            // Added after the replacements, so the "mm" of the minutes is not taken for the month.
            if (date_time) f = rt::Value(f.AsString() + " hh:mm:ss");
            rt::Send(column, "_NumberFormat", f);
            rt::Send(column, "_HorizontalAlignment", xlRight);
          } else if (type == 'M' || (len.IsNumeric() && len.AsDouble() > 254)) {
            rt::Send(column, "_ColumnWidth", 254);
            rt::Send(column, "_WrapText", true);
          }
          // Kept for the totals row, which sums the columns of type N only.
          types.push_back(type);
        }
        if (header) {
          rt::Send(rt::Send(rt::Send(sheet, "Rows", row), "Font"), "_Bold", true);
          // Drawn while row is still the header's; the increment after it moves on to the first
          // data row.
          BottomBorder(oExcel, sheet, row, col);
          nRow = ++row;
        }
        // 2 below a header, 1 without one. The totals use it as the start of their range and to
        // tell that no row was written.
        const int first_data_row = row;

        nCol = col = 0;
        __OPENCLIPBOARD(rt::Send(oExcel, "hWnd"));
        int block_row = row;
        const std::vector<rt::Value> column_keys = internal::ColumnKeys(structure, columns);
        internal::ExportCells cells(query, structure, column_keys);
        // Room for a full block and one more row of ordinary size, so the buffer seldom has to
        // grow; a longer row still fits, as the string grows by itself.
        buffer.reserve(kBlockChars + 4096);
        while (!query.Eof()) {
          for (std::size_t i = 0; i < count; ++i) {
            const internal::Cell cell = cells.Read(i);
            switch (cell.kind) {
              case internal::CellKind::kNull:
                // Nothing is added, but the tab after the switch still is, so the cells to the
                // right keep their columns.
                break;  // an empty cell
              case internal::CellKind::kLogical: {
                const rt::Value& word = cell.text == ".T." ? cxlTrue : cxlFalse;
                // The words can be unset when the interface language is not in the table; the
                // error raised here ends the export as any other does.
                if (!word.IsString()) NotText(word);
                buffer.append(word.AsStringView());
                break;
              }
              case internal::CellKind::kText:
                AppendPastedText(buffer, cell.text);
                break;
              default:
                // A number past the sheet's 15 digits, or a date before 1900, is pasted as
                // the text it is rather than rounded.
                buffer.append(cell.text);
                break;
            }
            buffer += '\t';
          }
          buffer += "\r\n";
          // From here on row is the next free row, not the one just built.
          nRow = ++row;
          // Tested between rows, so a block holds whole rows. If the first block starts at row 2
          // and takes 100 rows, row is 102 by now, and the next block starts there.
          if (buffer.size() > kBlockChars) {
            HandBlockOver(sheet, buffer, block_row);
            block_row = row;
          }
          // The block sees nRow already moved on to the next row, and the row just read may still
          // wait in the buffer, not yet in the sheet.
          if (main->bOnRow.IsBlock()) rt::EVAL(main->bOnRow, query.RecNo(), me);
          nCol = col = 0;
          query.Skip();
        }
        // The last rows seldom fill a block; they must be in the sheet before the totals refer to
        // them.
        if (!buffer.empty()) HandBlockOver(sheet, buffer, block_row);

        if (lMakeTotals.AsBool()) {
          nCol = col = 0;
          rt::Send(rt::Send(rt::Send(sheet, "Rows", row), "Font"), "_Bold", true);
          // The last data row's border; with no data row and no header there is none to draw.
          if (row - 1 >= 1) BottomBorder(oExcel, sheet, row - 1, static_cast<int>(count));
          for (std::size_t i = 0; i < count; ++i) {
            nCol = ++col;
            // nCol has moved on before this test, so it ends at the last column even when that one
            // has no total.
            if (types[i] != 'N') continue;
            if (!cxlSum.IsString()) NotText(cxlSum);
            const rt::Value cell = rt::Send(sheet, "Cells", row, col);
            if (row == first_data_row) {
              // No data row: the total of nothing.
              rt::Send(cell, "_Value", 0);
              continue;
            }
            // Exactly the data rows written, whether or not a header stands above them.
            const rt::Value address =
                rt::Send(rt::Send(sheet, "Range", rt::Send(sheet, "Cells", first_data_row, col),
                                  rt::Send(sheet, "Cells", row - 1, col)),
                         "Address", false, false);
            // The two false arguments made the address relative: ten rows below a header in column
            // 2 give B2:B11, and with "SUM(" the formula is "=SUM(B2:B11)".
            rt::Send(cell, "_Formula",
                     rt::Value("=" + cxlSum.AsString() + address.AsString() + ")"));
          }
        }
        rt::Send(rt::Send(sheet, "Cells", 1, 1), "Select");
        // Runs before the save, so what the block changes in the workbook is in the file. Without
        // totals nRow is the first free row; with them it is the totals row.
        if (main->bOnEnd.IsBlock()) rt::EVAL(main->bOnEnd, oExcel, nRow, nCol);
        rt::Send(oExcel, "_ScreenUpdating", true);
        rt::Send(book, "SaveAs", main->cFileName);
      },
      &broken);

  if (done) {
    // Quit would also close the user's own workbooks in an instance that was already running, so
    // there only this workbook is closed.
    if (!lOpened.AsBool())
      rt::Send(oExcel, "Quit");
    else
      rt::Send(book, "Close");
    return {};
  }
  // Whatever the clipboard held of an unfinished block goes, as after a paste.
  __OPENCLIPBOARD();
  __EMPTYCLIPBOARD();
  __CLOSECLIPBOARD();
  // An instance that was running before keeps running: its screen must update again.
  if (oExcel.IsObject()) internal::SendQuietly(oExcel, "_ScreenUpdating", true, true);
  // The first argument tells Close to drop the changes, so the half-filled workbook is not saved.
  // It must come before Quit, which ends the instance that holds it.
  if (book.IsObject()) internal::SendQuietly(book, "Close", false, true);
  if (!lOpened.AsBool() && oExcel.IsObject()) internal::SendQuietly(oExcel, "Quit");
  // Raised last, so the clean-up is complete whatever the error handling does next.
  internal::RaiseInternal(query_value.IsObject() ? query.Server() : rt::Value(),
                          kErrSpreadsheetExport, internal::AutomationErrorText());
  return {};
}

const rt::ClassDef& TTalvernToExcel::GetClass() const noexcept {
  static const rt::ClassDef* def = [] {
    using W = TTalvernToExcel;
    auto* d = new rt::ClassDef("TTalvernToExcel", &ExportClass(), true);
    // The runtime finds fields and methods by these names; a new one must be added here to be
    // reachable by name.
    d->AddMember("lOpened", rt::SlotOf<&W::lOpened>)
        .AddMember("cxlSum", rt::SlotOf<&W::cxlSum>)
        .AddMember("cxlTrue", rt::SlotOf<&W::cxlTrue>)
        .AddMember("cxlFalse", rt::SlotOf<&W::cxlFalse>)
        .AddMember("cxyearformat", rt::SlotOf<&W::cxyearformat>)
        .AddMember("cxmonthformat", rt::SlotOf<&W::cxmonthformat>)
        .AddMember("cxdayformat", rt::SlotOf<&W::cxdayformat>)
        .AddMember("lMakeTotals", rt::SlotOf<&W::lMakeTotals>)
        .AddMember("oExcel", rt::SlotOf<&W::oExcel>)
        .AddMember("nRow", rt::SlotOf<&W::nRow>)
        .AddMember("nCol", rt::SlotOf<&W::nCol>);
    d->AddMethod("New", rt::MethodOf<&W::New>)
        .AddMethod("ConvertToExcel", rt::MethodOf<&W::ConvertToExcel>)
        .AddMethod("Export", rt::MethodOf<&W::Export>)
        .AddMethod("SetExcelLanguage", rt::MethodOf<&W::SetExcelLanguage>);
    return d;
  }();
  return *def;
}

}  // namespace talvern
