// TTalvernToExcel: the spreadsheet worker (export type 2), which fills a new workbook of a
// running or new "Excel.Application" instance and saves it under the export object's file
// name; and CLP2XLNUMPIC, the number format of a numeric column's picture.
#pragma once

#include "ttalvernexport.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

class TTalvernToExcel : public TTalvernExport {
 public:
  static rt::Ref<TTalvernToExcel> Create();
  const rt::ClassDef& GetClass() const noexcept override;

  // Keeps oMain, attaches to the running instance (lOpened .T.) or starts one; when neither
  // can be had raises 9028 with OLE2TXTERROR's text and keeps no application. Then reads the
  // interface language (SetExcelLanguage).
  rt::Ref<TTalvernToExcel> New(const rt::Value& main = {});
  // The value as it goes into the clipboard text: a number as STR with the width and decimals
  // of the query's descriptor at nPos, a logical as cxlTrue or cxlFalse, a date as
  // "YYYY-MM-DD" (the blank date as ""), anything else unchanged.
  rt::Value ConvertToExcel(const rt::Value& value = {}, const rt::Value& nPos = {});
  // The rows from the query's current one to its end. Any runtime error on the way closes the
  // workbook unsaved, ends an instance the worker started, and raises 9029 with OLE2TXTERROR's
  // text. NIL.
  rt::Value Export();
  // The interface language's words (cxlSum, cxlTrue, cxlFalse; left as they are for a language
  // outside the table) and date codes (cxyearformat, cxmonthformat, cxdayformat). NIL.
  rt::Value SetExcelLanguage();

  rt::Value lOpened;
  rt::Value cxlSum;
  rt::Value cxlTrue;
  rt::Value cxlFalse;
  rt::Value cxyearformat;
  rt::Value cxmonthformat;
  rt::Value cxdayformat;
  rt::Value lMakeTotals;
  rt::Value oExcel;
  rt::Value nRow;
  rt::Value nCol;
};

TALVERN_INTERNAL_BEGIN
namespace internal {
// The spreadsheet number format of a numeric column's picture, in the user's separators: NIL
// gives "0"; a picture holding the thousands separator starts "#,##", one holding the decimal
// separator ends "0.00" (with "," and "."), one holding neither gives "".
rt::Value CLP2XLNUMPIC(const rt::Value& picture = {});
}  // namespace internal
TALVERN_INTERNAL_END

}  // namespace talvern

TALVERN_PUBLIC_END
