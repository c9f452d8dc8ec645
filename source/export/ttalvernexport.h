// TTalvernExport: one export of a query's rows, handed by type number to a worker class, and the
// four file workers (delimited text, SQL script, HTML page, DBF table) that derive from it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "../../runtime/core/object.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {
class SafeFile;
}

namespace talvern {

// The export object and the base of every worker. An application makes one with New (or with
// a query's Export), sets options and hooks on it or on its worker (oExport), and sends Start.
// Messages the class does not define are forwarded to oExport with their first argument.
//
// Ownership: the export object holds its worker in oExport. The worker it makes reaches it
// through oMain only while the export object runs it (New, Start, forwarded messages): a back
// link held for good would make the pair keep itself, its query and the query's rows alive
// forever, since the runtime's objects are counted. A worker made by the application keeps the
// oMain it is given.
class TTalvernExport : public rt::Object {
 public:
  // A fresh export object with every member NIL (the class function TTALVERNEXPORT).
  static rt::Ref<TTalvernExport> Create();
  TTalvernExport();
  ~TTalvernExport() override;
  const rt::ClassDef& GetClass() const noexcept override;

  // Stores the members and makes the worker of nType (NIL means 1; 1 text, 2 spreadsheet,
  // 3 DBF, 4 HTML, 5 word processor, 6 SQL). Every other number leaves oExport NIL, so Start
  // fails with the runtime's error for a message sent to NIL. An empty file name (NIL, "" or blanks)
  // raises 9027 and creation goes on.
  rt::Ref<TTalvernExport> New(const rt::Value& nType = {}, const rt::Value& oQuery = {},
                              const rt::Value& cFileName = {}, const rt::Value& aColumns = {},
                              const rt::Value& aPictures = {});
  // Sends Export to the worker; NIL. An export that leaves by an exception (a hook's) leaves no
  // file of its own: the earlier file stays as it was.
  rt::Value Start();
  // Writes cText to hFile, with CR LF unless lNoLineEnd is .T. A handle that is not open makes
  // the write have no effect. Writes are gathered and reach the file in large pieces (and at
  // Close); a piece the file does not take (a full disk) raises 9046 with the file name and the
  // system's reason, and later writes of the export have no effect.
  virtual void Write(const rt::Value& cText = {}, const rt::Value& lNoLineEnd = {});
  // Writes what is gathered and closes hFile. A file the worker opened is put in place only now,
  // replacing the earlier one, and only when nothing failed; a failure raises 9046 as Write does
  // and leaves the earlier file as it was.
  virtual void Close();
  // Any other message: sent to oExport with the first argument when that is not NIL.
  rt::Value OnError(std::string_view message, rt::Args args);

  // Data members, in declared order.
  rt::Value oQuery;
  rt::Value aColumns;
  rt::Value aPictures;
  rt::Value cFileName;
  rt::Value hFile;
  rt::Value lAddHeader;
  rt::Value nType;
  rt::Value bOnRow;
  rt::Value bOnStart;
  rt::Value bOnEnd;
  rt::Value oExport;
  rt::Value oMain;

  // The class table of TTalvernExport, the parent of the workers' tables.
  static const rt::ClassDef& ExportClass();

 protected:
  // Sends a message to the worker with oMain lent to it for the call.
  template <class... A>
  rt::Value SendToWorker(std::string_view message, const A&... args);

  // The export object of a worker (oMain), or nullptr when it has none (see TTalvernToSql).
  TTalvernExport* Main() const noexcept;
  // Internal error `code` on the server of `query` (with no query server, without a server).
  static void RaiseInternal(const rt::Value& query, int code, const rt::Value& extra = {});
  // Column list and picture list of the export object `main` (the picture list is main's own
  // array, resized in place, when it is one).
  static rt::Value ColumnList(const TTalvernExport& main);
  static rt::Value PictureList(TTalvernExport& main, std::size_t columns);
  // Opens cFileName of the export object for the text, HTML and SQL workers into hFile: a new
  // file through the safe file writer (runtime/rtl/safe_file.h) that replaces the target at
  // Close; with `append` it starts as a copy of the former content. A target that cannot be
  // written (not a regular file, a folder that refuses it) raises 9046 with its name and the
  // system's reason, leaves hFile -1 and answers false: the export stops there.
  [[nodiscard]] bool OpenOutput(const rt::Value& file_name, bool append);
  // Whether a write or the open of this export has failed (and been reported).
  bool OutputFailed() const noexcept { return output_failed_; }
  // Gathered text of Write that has not reached the file yet; for workers that build their
  // lines in place.
  std::string& Pending() noexcept { return pending_; }
  // Writes the gathered text once it is large enough (`force`: whatever there is).
  void FlushOutput(bool force = false);

 private:
  void ReportOutputFailure(const std::string& text);
  void DiscardOutput() noexcept;

  std::string pending_;
  bool output_failed_ = false;
  rt::Value output_name_;  // the file hFile belongs to, for the reports
  std::unique_ptr<rt::SafeFile> output_;  // the file OpenOutput made, until Close
  // The worker took this object as its oMain in New, so Start and forwarded messages lend it.
  bool lends_main_ = false;
};

// Delimited text (nType 1).
class TTalvernToText : public TTalvernExport {
 public:
  static rt::Ref<TTalvernToText> Create();
  const rt::ClassDef& GetClass() const noexcept override;
  // Keeps oMain and sets the defaults (CR LF, "", ";", .F., .F., no header).
  rt::Ref<TTalvernToText> New(const rt::Value& oMain = {});
  // The rows from the query's current one to its end, one line each; NIL. The header pads each
  // name to its column's width (or cuts it), except a memo column's (TEXT, BLOB), whose
  // declared width its values never line up to (4 GB for a LONGTEXT): that name is written
  // as it is. A file that cannot be opened or written raises 9046 and the export stops.
  rt::Value Export();

  rt::Value cRowDelimiter;
  rt::Value cTextQualifer;
  rt::Value cFieldDelimiter;
  rt::Value lAppend;
  // Beyond the documented members: .T. writes CSV after RFC 4180 instead (commas, CR LF, fields
  // in double quotes only when they need them, quotes doubled, no padding, dates as
  // YYYY-MM-DD, exactly one header line whatever lAddHeader says); cRowDelimiter,
  // cTextQualifer and cFieldDelimiter are not used then. Default .F.: the documented format.
  rt::Value lCsv;
};

// SQL script (nType 6): the table's drop and create statements and one INSERT per row.
class TTalvernToSql : public TTalvernExport {
 public:
  static rt::Ref<TTalvernToSql> Create();
  const rt::ClassDef& GetClass() const noexcept override;
  // A query that does not name exactly one table raises 9033 and the worker keeps no oMain.
  rt::Ref<TTalvernToSql> New(const rt::Value& oMain = {});
  // Every row of the result, whatever the query's position; leaves the query on its first row.
  // The script opens with two comment lines and SET NAMES utf8mb4, names the table without its
  // database in every statement, quotes names with backticks, and writes literals that the
  // stock client reads back exactly under any sql_mode (see the README). A creation statement
  // the server refuses stops the export before anything is written.
  rt::Value Export();

  rt::Value lDropTable;
};

// HTML page (nType 4).
class TTalvernToHtml : public TTalvernExport {
 public:
  static rt::Ref<TTalvernToHtml> Create();
  const rt::ClassDef& GetClass() const noexcept override;
  // A file name whose extension does not occur within "htm;html" raises 9030; the worker is
  // made either way.
  rt::Ref<TTalvernToHtml> New(const rt::Value& oMain = {});
  rt::Value Export();

  rt::Value cHeader;
  rt::Value cFooter;
};

// DBF table (nType 3), left open in the selected work area under cAlias.
class TTalvernToDbf : public TTalvernExport {
 public:
  static rt::Ref<TTalvernToDbf> Create();
  const rt::ClassDef& GetClass() const noexcept override;
  // Keeps oMain, picks an alias TEMP0100..TEMP0999 and appends ".dbf" to the export object's
  // file name when it holds no ".dbf" (any case).
  rt::Ref<TTalvernToDbf> New(const rt::Value& oMain = {});
  // Fields are made to hold every value of their column (see FieldOf in ttalverntodbf.cpp and
  // the README); names alike in their first ten bytes are made unique. Table driver errors are
  // the runtime's, reported by the driver and not caught; when a report returns, the export
  // stops there (no bOnEnd). The table is committed before bOnEnd.
  rt::Value Export();
  // The table is written by the driver: these do nothing.
  void Write(const rt::Value& cText = {}, const rt::Value& lNoLineEnd = {}) override;
  void Close() override;

  rt::Value cDriver;
  rt::Value cAlias;
};

// Registers TTALVERNEXPORT, TTALVERNTOTEXT, TTALVERNTOSQL, TTALVERNTOHTML, TTALVERNTODBF,
// TTALVERNTOEXCEL and TTALVERNTOWORD in the runtime's function registry. Idempotent.
void RegisterExportFunctions();

}  // namespace talvern

TALVERN_PUBLIC_END
