// TTalvernQry: the result of one statement held whole in client memory, split into its parts
// (columns, tables, WHERE, GROUP BY, HAVING, ORDER BY, LIMIT), walked row by row like the
// records of an xBase table, with the current row in two hashes (hRow, hOldRow).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>  // in_range, pair
#include <vector>

#include "../../runtime/core/object.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {
class HashData;
}

namespace talvern {

class StoredResult;
class TTalvernRow;

TALVERN_INTERNAL_BEGIN
namespace internal {
class ColumnPlan;
struct PlanColumn;
struct TableMeta;
enum class TextMatch : unsigned char;
enum class CellKind : unsigned char;
}  // namespace internal
TALVERN_INTERNAL_END

// A query object. Create() makes one with every member NIL; New() registers it on a server and
// loads its statement. Failures go the server's error road (TTalvernSrv::CheckError): with the
// default error block that throws rt::Failure, and with a block that returns, the message goes
// on and returns its failure value as documented below.
//
// Ownership: the server's aQueries holds the query and the query's oServer holds the server;
// End() on either side breaks that cycle, so a query that is neither ended nor on an ended
// server stays alive with its server, as in the runtime.
class TTalvernQry : public rt::Object {
 public:
  // A fresh query object, unregistered, all members NIL (the class function TTALVERNQRY).
  static rt::Ref<TTalvernQry> Create();
  TTalvernQry();
  ~TTalvernQry() override;
  const rt::ClassDef& GetClass() const noexcept override;

  // ---- creation, parts, loading ----

  // Takes the server (a TTalvernSrv, a host name, or NIL for the default server), registers
  // the query on it under a new id and, when cQuery is not NIL, loads it (whether or not the
  // load succeeds). No server: internal error 9035 raised without a server, and a null result.
  rt::Ref<TTalvernQry> New(const rt::Value& cQuery = {}, const rt::Value& oServer = {});
  // Frees the result through the server's CloseQuery and leaves the registry; oRow becomes NIL.
  // hResult is NIL afterwards: movements raise 9014, a new load still works.
  void End();
  // Splits a statement (NIL: cQuery) into aColumns, aTables and the five part texts. Parts that
  // are already set keep their text (see ttalvernqry_parts.cpp for the rules). Any run of
  // blanks, tabs and line ends separates words; words inside quoted literals, backquoted names,
  // comments and parentheses (subqueries, OVER (...)) are no keywords, and line comments are
  // left out of the parts. A locking clause (FOR UPDATE, LOCK IN SHARE MODE) is kept apart and
  // stays at the end of every statement rebuilt from the parts.
  void BuildDatas(const rt::Value& cQuery = {});
  // Stores the seven parts (NIL arrays as empty arrays, NIL texts as "") and returns the
  // SELECT statement built from them; cQuery is not changed and nothing is loaded.
  rt::Value BuildQuery(const rt::Value& aColumns = {}, const rt::Value& aTables = {},
                       const rt::Value& cWhere = {}, const rt::Value& cGroup = {},
                       const rt::Value& cHaving = {}, const rt::Value& cOrder = {},
                       const rt::Value& cLimit = {}, const rt::Value& lRollup = {});
  // Runs cQuery and stores its result; lParse (default .T.) splits it first. A rejected
  // statement keeps the previous result, rows and position. A statement without a result set
  // leaves hResult 0 and the previous description.
  void LoadQuery(const rt::Value& lParse = {});
  // Rebuilds cQuery from the parts and loads it (lParse default .F.); returns the new cQuery.
  // A statement that has neither columns nor tables among its parts (SHOW TABLES; a load
  // refused before it was split) is loaded as it stands.
  rt::Value Refresh(const rt::Value& lParse = {});
  // Replaces part nPart (1 WHERE, 2 GROUP BY, 3 HAVING, 4 ORDER BY, 5 LIMIT), rebuilds cQuery
  // and, unless lRefresh is .F., loads it. Returns the part's previous text (NIL for another
  // part number). LIMIT takes a text or a number; any other value leaves it unchanged.
  rt::Value SetNewFilter(const rt::Value& nPart = {}, const rt::Value& uValue = {},
                         const rt::Value& lRefresh = {});
  rt::Value SetWhere(const rt::Value& uValue = {}, const rt::Value& lRefresh = {});
  rt::Value SetGroup(const rt::Value& uValue = {}, const rt::Value& lRefresh = {});
  rt::Value SetHaving(const rt::Value& uValue = {}, const rt::Value& lRefresh = {});
  rt::Value SetOrder(const rt::Value& uValue = {}, const rt::Value& lRefresh = {});
  rt::Value SetLimit(const rt::Value& uValue = {}, const rt::Value& lRefresh = {});
  // aTables has exactly one element.
  bool IsSingleTable();
  // One table and no column list ("DELETE FROM t"), or columns and no table ("SELECT NOW()").
  bool IsCommand();
  // Sends the server CheckError with nError.
  void CheckError(const rt::Value& nError = {});
  // A new export object (TTalvernExport) of this query: New with nType, the query, cFileName,
  // aColumns and aPictures. The caller sets its options and hooks and sends it Start.
  rt::Value Export(const rt::Value& nType = {}, const rt::Value& cFileName = {},
                   const rt::Value& aColumns = {}, const rt::Value& aPictures = {});

  // ---- position ----
  // (Messages of the class table are plain member functions: the table's adaptor takes neither
  // const nor noexcept ones.)

  // Makes row nRow (default nRecNo) current, clamped to the rows held (see the table in
  // ttalvernqry_nav.cpp), and returns the new nRecNo. Every call replaces both row hashes.
  // No result set held (hResult NIL or 0): nRecNo 0, error 9014, result 0.
  std::int64_t GetRow(const rt::Value& nRow = {});
  std::int64_t GoTo(const rt::Value& nRow = {}) { return GetRow(nRow); }
  std::int64_t GoTop() { return GetRow(1); }
  std::int64_t GoBottom() { return GetRow(nRecCount); }
  // Moves nRows (default 1, negative backwards) and returns the rows actually moved. Ending
  // past the last row evaluates bEof with the query, before the first row bBof.
  std::int64_t Skip(const rt::Value& nRows = {});
  std::int64_t RecNo() { return nRecNo.AsInt(); }
  std::int64_t LastRec() { return nRecCount.AsInt(); }
  std::int64_t RecCount() { return LastRec(); }
  std::int64_t FCount() { return nFCount.AsInt(); }
  bool Bof() { return lBof.AsBool(); }
  bool Eof() { return lEof.AsBool(); }
  // The rows from the current one to the last as arrays of the named columns (all columns
  // when aNames is NIL or empty), each handed to bBlock (default bOnFillArray) with its count
  // before it is kept. Leaves the query on the last row with Eof .T. Unknown names raise 9012
  // first; their elements are NIL.
  rt::Value FillArray(const rt::Value& bBlock = {}, const rt::Value& aNames = {});

  // ---- fields ----

  // The runtime value of a cell text, or of a value already of the column's type (which comes
  // back unchanged), for column nPos; NIL for a position that is no column.
  rt::Value VerifyValue(const rt::Value& nPos = {}, const rt::Value& uValue = {});
  // The current value of a column given by position or name (any letter case); NIL after
  // 9011 (position out of range) or 9012 (no such name), then 9013.
  rt::Value FieldGet(const rt::Value& uField = {});
  // FieldGet(rt::Value(n)) of a column number given as a C++ integer, without making the value.
  template <std::integral N>
    requires(!std::same_as<N, bool>)
  rt::Value FieldGet(N n) {
    if (!std::in_range<std::int64_t>(n)) return FieldGet(rt::Value(n));
    return FieldGetNumber(static_cast<std::int64_t>(n));
  }
  // Whether the current row's value of a column (by position or name, as FieldGet) is SQL NULL,
  // which FieldGet reads as '', 0, the blank date or .F. (ttalvernqry_null.cpp):
  //   a row the server sent (a row move, a row object's copy back): .T. where its cell was
  //     NULL, as long as the column holds the value loaded; .F. once the application changed
  //     it (hRow no longer equals hOldRow there: a FieldPut of another value). A FieldPut of
  //     the very value loaded changes nothing, and Save leaves the NULL in the table;
  //   a row the server never sent (GetBlankRow, an empty result): .F. for every column;
  //   NIL after 9011 (position outside 1..nFCount), 9012 (no such name, as FieldGet) or 9013
  //     (no row hash holding the column, as FieldGet).
  rt::Value FieldIsNull(const rt::Value& uField = {});
  // The server's own text of the current row's cell in column `column` (0-based), found as
  // FieldIsNull finds its answer: nullopt when the column holds a value the application put
  // there, or the row is one the server never sent (the value is then the one to write).
  struct ServerCell {
    std::string_view text;
    bool null = false;
  };
  std::optional<ServerCell> LoadedCell(std::size_t column);
  // Column name of position nField (lower case), "" after 9011.
  rt::Value FieldName(const rt::Value& nField = {});
  // Position of the first column named cField changed to lower case (not trimmed); 0 after 9012.
  std::int64_t FieldPos(const rt::Value& cField = {});
  // Hidden in the runtime (not in the class table): a name becomes its position through
  // FieldPos, any other value is returned unchanged.
  rt::Value FieldToNum(const rt::Value& uField = {});
  // Column width / decimals; 0 for a column that is not there.
  rt::Value FieldLen(const rt::Value& uField = {});
  rt::Value FieldDec(const rt::Value& uField = {});
  // Type letter / the server's type number; "U" for a column that is not there.
  rt::Value FieldType(const rt::Value& uField = {});
  rt::Value FieldMySqlType(const rt::Value& uField = {});
  // Hidden in the runtime: stores uValue under the column's key in both hRow and hOldRow
  // (the column given by position or name; an unknown name raises 9012 and stores nothing).
  void SetData(const rt::Value& uField = {}, const rt::Value& uValue = {});

  // ---- editing, saving, the row object (ttalvernqry_edit.cpp) ----

  // Changes a column of the current row in hRow only. A character value is stored trimmed, as
  // given otherwise: the application, its hooks, row objects and exports see the value itself,
  // and Save escapes it where it writes SQL. Returns the value stored; NIL for a position outside
  // 1..nFCount (nothing raised), after 9012 for an unknown name, and after 9026 for a value of
  // another type than the one hRow holds (a column holding NIL takes any value).
  rt::Value FieldPut(const rt::Value& uField = {}, const rt::Value& uValue = {});
  // hRow and hOldRow hold exactly equal values under the column's key (values of different
  // types are not equal).
  bool IsEqual(const rt::Value& cField = {});
  // Restores the loaded value of one column, or of every column when uField is NIL or names no
  // column (after 9012). Works on the row object's hashes while the query holds one in oRow.
  void Undo(const rt::Value& uField = {});
  // Blanks both row hashes for an append (lAppend .T.) and, unless lRowObj is .F., returns a
  // row object of the blank row (also kept in oRow). nRecNo is unchanged. Not one table: 9015,
  // null, lAppend unchanged.
  rt::Ref<TTalvernRow> GetBlankRow(const rt::Value& lRowObj = {});
  // A row object of row nRow (moved to first when given and not nRecNo) or of the current row;
  // kept in oRow, replacing the previous one.
  rt::Ref<TTalvernRow> GetRowObj(const rt::Value& nRow = {});
  // "code = 'A1' AND year = 2010": the row's key columns (PRI_KEY_FLAG or MULTIPLE_KEY_FLAG,
  // when at least one column has PRI_KEY_FLAG) as loaded; "" when there are none, and when a
  // row the server never sent (a blank row) holds no value for one of them.
  rt::Value MakePrimaryKeyWhere();
  // The condition over every column that matches the loaded row exactly: "name IS NULL" for a
  // SQL NULL, "name = literal" otherwise (see row_condition.cpp). "" with no columns, with no
  // row loaded, and for a blank row that holds no value for a column.
  rt::Value BuildDataWhere();
  // Writes the row: INSERT of every set column while lAppend, else UPDATE of the changed
  // columns WHERE the key condition (or the all-columns condition, LIMIT 1). The table is named
  // as the loaded statement named it. A row object in oRow is copied back first and dropped.
  // Success reloads the query. lAppend ends whatever happens. .T. when the statement ran; .F.
  // when nothing differed, when the server refused the statement (reported by SqlQuery), and
  // when no condition finds the loaded row (see Delete); NIL after 9016 (not one table).
  rt::Value Save();
  // DELETE of the current row (its key condition, or the all-columns condition with LIMIT 1),
  // or with lAll of every row of the table, whatever the query selects. Success reloads the
  // query and gives .T.; .F. after 9022 (not one table) or a statement the server rejected,
  // and .F. with nothing sent when no condition finds the loaded row: no row loaded, a blank
  // row holding no value for a column (a condition without it would match other rows too), or
  // a table whose key is not among the loaded columns (9041, naming them). While lAppend, a
  // Delete of the row cancels the append (.T., nothing sent, the current row read again); any
  // Delete ends lAppend.
  bool Delete(const rt::Value& lAll = {});
  bool Zap() { return Delete(true); }
  // The class's handler for messages it does not know: a column's name reads the column, its
  // assignment form ("_name" with a non-NIL value) FieldPuts it. Anything else raises BASE
  // 1004 (1005 for an assignment) "Message not found", operation "TTALVYRNQRY: " and the
  // lower-case name, and gives NIL.
  rt::Value OnError(std::string_view message, rt::Args args);

  // ---- searches over the stored rows (no conversion of rows) ----

  // The first row of nStart..nEnd whose columns aFields hold aValues, or 0. The caller's arrays
  // are converted in place: aFields to positions, aValues to the bare SQL texts compared.
  // The row found becomes current unless lRefresh is .F.
  std::int64_t Find(const rt::Value& aValues = {}, const rt::Value& aFields = {},
                    const rt::Value& nStart = {}, const rt::Value& nEnd = {},
                    const rt::Value& lRefresh = {});
  // As Find, by halving the row range: the rows must be ascending in the listed columns.
  std::int64_t Locate(const rt::Value& aValues = {}, const rt::Value& aFields = {},
                      const rt::Value& nStart = {}, const rt::Value& nEnd = {},
                      const rt::Value& lRefresh = {});
  // Halving search over one column in ascending order; lSoft matches a leading part, letter
  // case ignored. A numeric column takes the number of a text; a date column gives 0.
  std::int64_t Seek(const rt::Value& uValue = {}, const rt::Value& uField = {},
                    const rt::Value& nStart = {}, const rt::Value& nEnd = {},
                    const rt::Value& lSoft = {}, const rt::Value& lRefresh = {});

  // ---- paging (ttalvernqry_paging.cpp) ----
  // A page is the window cLimit «offset,count» over the whole selection, which every page move
  // counts again on the server (GetRowsFromQry) before it reloads the query.

  // Turns paging on with nRows rows per page (default 100; a value that is no positive number
  // counts as missing), counts the selection and sets cLimit to the first page without
  // loading it: the next load reads it.
  void SetPages(const rt::Value& nRows = {});
  // Moves nPages pages (default 1) forward or back and, unless lRefresh is .F., loads the
  // page and gives bOnChangePage .F. (forward) or .T. (back). A move that reaches past the end
  // shows the last nPageStep rows; one before the start the first page. Nothing happens
  // before SetPages.
  void NextPage(const rt::Value& nPages = {}, const rt::Value& lRefresh = {});
  void PrevPage(const rt::Value& nPages = {}, const rt::Value& lRefresh = {});
  // Move to the first page, the last page (of the selection as the move counts it), or page
  // nPage (a page past the last gives the last, one below 1 the first). Before SetPages, or
  // for an nPage that is no number, they do nothing.
  void FirstPage();
  void LastPage();
  void GoToPage(const rt::Value& nPage = {});

  // Data members, in declared order.
  rt::Value aColumns;
  rt::Value aTables;
  rt::Value aRow;
  rt::Value aStructure;
  rt::Value aOldRow;
  rt::Value bBof;
  rt::Value bEof;
  rt::Value bOnFillArray;
  rt::Value bOnChangePage;
  rt::Value bOnLoadQuery;
  rt::Value cQuery;
  rt::Value cWhere;
  rt::Value cGroup;
  rt::Value cHaving;
  rt::Value cOrder;
  rt::Value cLimit;
  rt::Value Cargo;
  // The current row, as loaded (hOldRow) and as edited (hRow). After a move other than Skip
  // the hashes convert the row's cells when first read through rt::HashData; after Skip,
  // hOldRow copies hRow's when either is first read or changed through it (a view of
  // entries() kept from before the move does not see the new row: ask again).
  rt::Value hOldRow;
  rt::Value hResult;
  rt::Value hRow;
  rt::Value lBof;
  rt::Value lEof;
  rt::Value lAppend;
  rt::Value lPagination;
  rt::Value nFCount;
  rt::Value nRecCount;
  rt::Value nRecNo;
  rt::Value nQryId;
  rt::Value nCurrentPage;
  rt::Value nTotalRows;
  rt::Value nPageStep;
  rt::Value nMaxPages;
  rt::Value nCurrentLimit;
  rt::Value oServer;
  rt::Value oRow;
  // Beyond the documented members: .T. makes Save compare the changed columns' loaded values
  // too, so that a column another connection changed meanwhile is reported (9060) instead of
  // overwritten. NIL or .F. (the default): the last writer wins.
  rt::Value lCheckChanged;

 private:
  // The column plan's types, by the names the editing side uses.
  using Column = internal::PlanColumn;
  using CellKind = internal::CellKind;

  rt::Value FieldGetChecked(const rt::Value& uField);
  rt::Value FieldGetNumber(std::int64_t n);
  const rt::Value* WaitingValue(const rt::Value& uField);
  // GetRow of a row number. A walk (Skip) converts the row it lands on, as walks read their
  // rows; any other move leaves each cell to be converted when it is first read.
  std::int64_t MoveTo(std::int64_t target, bool walk = false);
  // The column of a position on the plan of the current aStructure (rebuilt when aStructure
  // is another array); nullptr for a position that is not a column.
  Column* ColumnAt(const rt::Value& position);
  TALVERN_HIDDEN rt::Value Verify(const Column& c, const rt::Value& value, bool pad);
  // Stores `value` under the column's key in both row hashes (made anew when not hashes).
  TALVERN_HIDDEN void StoreCell(Column& c, rt::Value value);
  // The current value of a column by name, read through the plan's bound slots when it is
  // there in the form a row move stored (the fast path of FieldGet and the column messages);
  // nullptr otherwise.
  const rt::Value* CurrentValueNamed(std::string_view name);
  StoredResult* Result() const noexcept;
  std::int64_t Search(bool halving, const rt::Value& aValues, const rt::Value& aFields,
                      const rt::Value& nStart, const rt::Value& nEnd, const rt::Value& lRefresh);
  void ResetRowHashes();

  // The server's side of the road, typed when oServer is a TTalvernSrv, by name otherwise.
  // The caller's location reaches bDebug as the routine that ran the statement.
  bool ServerSqlQuery(const rt::Value& statement,
                      std::source_location caller = std::source_location::current());
  void RaiseInternal(int code, const rt::Value& cExtra = {});
  rt::Value ServerConnection();
  // LoadQuery after the statement ran: stores its rows, describes them, moves to the first.
  void StoreAndDescribe(const rt::Value& connection);
  void ReportOutOfMemory(const char* operation);
  void MoveFailed();
  rt::Value FieldGetSlow(const rt::Value& uField);
  // The row hashes' key of column n (1-based, within aStructure): "_" and its name, or, for a
  // second column of a name, the entry of its own the plan gave it.
  rt::Value KeyOf(std::int64_t n);
  // A statement rebuilt from the parts, with the locking clause the split kept apart.
  rt::Value Rebuilt(const rt::Value& statement) const;
  // The server's GetRowsFromQry of this query into nTotalRows, and nMaxPages from it.
  void CountPages();

  // Where a row condition finds the cells of the row in hOldRow: the stored result at nRecNo
  // (every row move sets this), the cells a row object carried back, or, for a row the server
  // never sent (a blank row), the hash's values.
  enum class RowSource : unsigned char { kStored, kCells, kValues };
  // A loaded row detached from the stored result. Empty `cells`: no row the server sent.
  struct RowCells {
    std::vector<std::string> names;  // the columns the cells belong to, in order
    std::vector<rt::Value> cells;    // the texts as sent, NIL for SQL NULL
  };
  RowCells CurrentRowCells();
  // The stored result with the loaded row at nRecNo current, when the row's cells are read
  // from it (every row move); nullptr for a row object's cells, a blank row, or no such row.
  StoredResult* StoredLoadedRow();
  void AdoptRowCells(RowCells cells);
  // The key condition (keys_only; "" when there are no key columns) or the all-columns
  // condition of the row in hOldRow, from the result's flags (MakePrimaryKeyWhere and
  // BuildDataWhere). nullopt when the row cannot be told: a row the server never sent with a
  // column the hashes hold no value for.
  std::optional<std::string> RowCondition(bool keys_only);
  struct ConditionTerm {
    std::size_t column;  // 0-based
    internal::TextMatch match;
  };
  // The terms of `terms` joined by AND; `names` (by column, "" for none) replaces the
  // result's names; `by_letter` writes a value's literal by the column's letter.
  std::optional<std::string> ConditionOver(const std::vector<ConditionTerm>& terms,
                                           bool by_letter, const std::vector<std::string>& names);
  // How a write of the loaded row is made to change that row alone:
  enum class WriteMode : unsigned char {
    kKey,      // the table's key identifies it: the matched count must be 1
    kAlike,    // no key, every column compared: rows it matches are alike, LIMIT 1
    kGuarded,  // the condition may match more rows (a FLOAT key, columns left out): run where
               // it can be undone (or counted first), and refuse unless exactly one matches
  };
  struct RowTarget {
    std::string where;               // " WHERE ..."
    WriteMode mode = WriteMode::kKey;
    std::vector<std::string> names;  // by column: the table's name of it ("" for none)
    const internal::TableMeta* meta = nullptr;  // the table's definition
  };
  // The condition that finds the loaded row in its table, from the table's own definition
  // (the key of the base table the result's columns come from), with `changed` (0-based
  // columns) compared too when lCheckChanged is .T.; nullopt after 9041 (the row cannot be
  // told: a view without its base key, key columns not loaded, no table) or when the row holds
  // no value to compare.
  std::optional<RowTarget> LoadedRowTarget(const std::vector<std::size_t>& changed);
  // Runs head + the target's condition so that it changes exactly one row or nothing: 9060 when
  // it found none, 9041 when it would have changed more. `update`: head is an UPDATE (its
  // "Rows matched" counts), else a DELETE.
  bool WriteLoadedRow(const std::string& head, const std::string& table, const RowTarget& target,
                      bool update);
  // The definition of a table, read once per query and table; nullptr after the connection
  // was lost while reading it (reported).
  const internal::TableMeta* MetaOf(const std::string& database, const std::string& table);
  // Gives the stored result its columns' own collations and ENUM values for the searches,
  // once per result.
  void PrepareSearch();
  friend class TTalvernRow;

  RowSource row_source_ = RowSource::kStored;
  RowCells row_cells_;  // kCells
  std::unique_ptr<internal::ColumnPlan> plan_;  // never null
  std::string pad_scratch_;  // reused by the blank row's padded cells
  std::string tail_;         // the statement's locking clause, after the rebuilt parts
  // The definitions of the tables this query's rows came from, by database, NUL, table.
  std::vector<std::pair<std::string, std::shared_ptr<const internal::TableMeta>>> metas_;
};

// The module function VERIFYVALUE: oQuery's VerifyValue of nPos and uValue (NIL for anything
// that is not a query object).
rt::Value VERIFYVALUE(const rt::Value& oQuery, const rt::Value& nPos, const rt::Value& uValue);

// The query of a value, or nullptr for anything that is not a TTalvernQry.
TTalvernQry* AsQuery(const rt::Value& v) noexcept;

// Registers TTALVERNQRY, TTALVERNROW and VERIFYVALUE in the runtime's function registry.
// Idempotent.
void RegisterQueryFunctions();

}  // namespace talvern

TALVERN_PUBLIC_END
