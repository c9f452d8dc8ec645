// TTalvernToWord: the word-processor worker (export type 5), which builds a table in a new
// document of a running or new "Word.Application" instance and saves it under the export
// object's file name.
#pragma once

#include "ttalvernexport.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

class TTalvernToWord : public TTalvernExport {
 public:
  static rt::Ref<TTalvernToWord> Create();
  const rt::ClassDef& GetClass() const noexcept override;

  // Sets the export object's lAddHeader to .T. (this worker reads that one), then attaches to
  // the running instance (lOpened .T.) or starts one; when neither can be had raises 9031 with
  // OLE2TXTERROR's text and keeps no application.
  rt::Ref<TTalvernToWord> New(const rt::Value& main = {});
  // A table of LastRec + 1 rows: the header (or an empty row 1), then the rows from the
  // query's current one to its end. Any runtime error on the way closes the document unsaved,
  // ends an instance the worker started, and raises 9032 with OLE2TXTERROR's text. NIL.
  rt::Value Export();

  rt::Value lOpened;
  rt::Value oWord;
  rt::Value nRow;
};

}  // namespace talvern

TALVERN_PUBLIC_END
