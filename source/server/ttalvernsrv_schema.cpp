// TTalvernSrv: schema and catalogue operations (tables from structure arrays, indexes,
// databases, engines, listings, the current database, auto-increment information) and the
// module functions _SELECTTABLE, VERIFYSTRUCTURE and FNOTNULL.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/core/array.h"
#include "runtime/rtl/numbers.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/catalogue.h"
#include "source/bridge/connection.h"
#include "source/bridge/escape.h"
#include "source/bridge/result.h"
#include "source/bridge/result_structure.h"
#include "source/common/client_codes.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/common/settings.h"
#include "source/common/sql_text.h"
#include "source/query/ttalvernqry.h"
#include "source/server/internal/query_scope.h"
#include "source/server/internal/schema.h"
#include "source/server/ttalvernsrv.h"

namespace talvern {

namespace {

constexpr int kStructureElements = 6;

// A key, column or extra text of CreateTable: normalised, or "" when empty.
std::string NormalisedOrEmpty(const rt::Value& v) {
  if (rt::EMPTY(v).AsBool()) return std::string();
  return T_LOWERCASE(v).AsString();
}

// The runtime's ALLTRIM(STR(n)): a length or decimals as written into a type.
std::string NumberText(const rt::Value& n) { return rt::ALLTRIM(rt::STR(n)).AsString(); }

bool FlagOr(const rt::Value& flag, bool fallback) {
  return flag.IsLogical() ? flag.AsBool() : fallback;
}

// Whether `names` holds `name`, letter case aside. A listing's pattern treats _ and % as
// wildcards, so what it returns may hold other names as well; the case is left to the server,
// which matched it as its table names compare.
bool HoldsName(const rt::Value& names, std::string_view name) {
  for (const rt::Value& listed : names.items())
    if (rt::EqualsNoCase(listed.AsStringView(), name)) return true;
  return false;
}

// The default clause of a structure row: "" for NIL, else " DEFAULT " and the value's literal by
// its own type letter, its text escaped for the connection.
std::string DefaultClause(const rt::Value& value, const sql::Dialect& dialect) {
  if (value.IsNil()) return std::string();
  return " DEFAULT " + sql::Value(value, rt::Value(), {}, dialect);
}

// A list of names as CreateTable's keys take it ("code, name"): each name quoted.
std::string NameList(std::string_view names) {
  std::string out;
  const rt::Value tokens = rt::HB_ATOKENS(rt::Value(names), ",");
  for (const rt::Value& name : tokens.items()) {
    if (!out.empty()) out += ',';
    sql::AppendName(out, rt::AllTrimView(name.AsStringView()));
  }
  return out;
}

// One column definition of CreateTable. `primary` and `autoinc` are normalised ("" for none).
//
//   letter  condition                                     type part           after N
//   C                                                     " char(n)"          D
//   M                                                     " text"             -
//   N       dec 0, len <= 18, the auto-increment column   " int(n)"           " auto_increment"
//   N       dec 0, len <= 4                               " smallint(n)"      D
//   N       dec 0, len 5..6                               " mediumint(n)"     D
//   N       dec 0, len 7..9                               " int(n)"           D
//   N       dec 0, len 10..18                             " bigint(n)"        D
//   N       dec not 0, or len > 18                        " decimal(n,d)"     D
//   D                                                     " date "            D
//   L                                                     " tinyint (1)"      D
//   B                                                     " mediumblob "      D
//   I                                                     " mediumint "       D
//   T                                                     " timestamp(n)"     D
//   other                                                 " char(n)"          D
//
// N is FNOTNULL's clause and D the default clause; n and d are the length and the decimals.
std::string ColumnDefinition(const rt::Value& row, const std::string& primary,
                             const std::string& autoinc, const sql::Dialect& dialect) {
  const rt::Value& name = row.at(1);
  const std::string letter = row.at(2).AsString();
  const rt::Value& length = row.at(3);
  const rt::Value& decimals = row.at(4);
  const std::string not_null = FNOTNULL(row, primary, autoinc).AsString();
  std::string def = sql::Name(name.AsStringView());
  auto with_default = [&](const std::string& type) {
    def += type + not_null + DefaultClause(row.at(6), dialect);
  };
  if (letter == "M") {
    def += " text" + not_null;
  } else if (letter == "N") {
    const std::int64_t len = length.AsInt(), dec = decimals.AsInt();
    const bool is_autoinc = !autoinc.empty() && T_LOWERCASE(name).AsStringView() == autoinc;
    const std::string n = NumberText(length);
    if (dec == 0 && len <= 18 && is_autoinc)
      def += " int(" + n + ")" + not_null + " auto_increment";
    else if (dec == 0 && len <= 4)
      with_default(" smallint(" + n + ")");
    else if (dec == 0 && len <= 6)
      with_default(" mediumint(" + n + ")");
    else if (dec == 0 && len <= 9)
      with_default(" int(" + n + ")");
    else if (dec == 0 && len <= 18)
      with_default(" bigint(" + n + ")");
    else
      // No decimals (NIL) are none, as for the integer bands.
      with_default(" decimal(" + n + "," + (decimals.IsNumeric() ? NumberText(decimals) : "0") +
                   ")");
  } else if (letter == "D") {
    with_default(" date ");
  } else if (letter == "L") {
    with_default(" tinyint (1)");
  } else if (letter == "B") {
    with_default(" mediumblob ");
  } else if (letter == "I") {
    with_default(" mediumint ");
  } else if (letter == "T") {
    with_default(" timestamp(" + NumberText(length) + ")");
  } else {
    with_default(" char(" + NumberText(length) + ")");  // "C" and any other letter
  }
  return def;
}

// Whether a structure row's normalised column name is `name`.
bool StructureHasColumn(const rt::Value& aStruct, const std::string& name) {
  for (const rt::Value& row : aStruct.items())
    if (T_LOWERCASE(row.at(1)).AsStringView() == name) return true;
  return false;
}

// The keyword of a number of CreateIndex's tables, or nullptr for a number outside the table
// (or no number). NIL counts as `nil_is`.
const char* Keyword(const rt::Value& n, std::initializer_list<const char*> table, int nil_is) {
  std::int64_t i = nil_is;
  if (!n.IsNil()) {
    if (!n.IsNumeric() || static_cast<double>(n.AsInt()) != n.AsDouble()) return nullptr;
    i = n.AsInt();
  }
  if (i < 0 || i >= static_cast<std::int64_t>(table.size())) return nullptr;
  return table.begin()[i];
}

// The index's column list, "(a DESC,b" without its closing parenthesis, or "" when an entry is
// refused (`refused` then names it).
std::string IndexColumns(const rt::Value& aColumns, std::string& refused) {
  std::string text = " (";
  std::size_t position = 0;
  for (const rt::Value& entry : aColumns.items()) {
    ++position;
    if (entry.IsString()) {
      text += sql::Name(entry.AsStringView()) + ",";
      continue;
    }
    const char* order = entry.IsArray() && entry.at(1).IsString()
                            ? Keyword(entry.at(2), {"", "ASC", "DESC"}, -1)
                            : nullptr;
    if (order == nullptr || *order == '\0') {
      refused = "column entry " + std::to_string(position);
      return std::string();
    }
    text += sql::Name(entry.at(1).AsStringView()) + " " + order + ",";
  }
  return text;
}

}  // namespace

// ---- module-internal helpers of CreateTable -------------------------------------------------

std::string CreationOnOneLine(std::string_view statement) {
  std::string out;
  out.reserve(statement.size());
  const rt::Value trimmed = rt::ALLTRIM(rt::Value(statement));
  for (char c : trimmed.AsStringView())
    if (c != '\n') out += c;
  return out;
}

// Whether the row's column type is written with its length and the length is no number: the
// statement could not be built (the runtime's STR refuses it outside the error road).
static bool LengthMissing(const rt::Value& row) {
  const rt::Value& letter = row.at(2);
  const std::string_view l = letter.IsString() ? letter.AsStringView() : std::string_view();
  const bool sized = l != "M" && l != "D" && l != "L" && l != "B" && l != "I";
  return sized && !row.at(3).IsNumeric();
}

rt::Value VERIFYSTRUCTURE(const rt::Value& aStruct) {
  for (const rt::Value& row : aStruct.items()) {
    if (row.items().size() < kStructureElements || LengthMissing(row)) return kErrStructureRow;
    const rt::Value& not_null = row.at(5);
    if (!not_null.IsNil() && !not_null.IsLogical()) return kErrNotNullFlag;
  }
  return rt::Value();
}

rt::Value FNOTNULL(const rt::Value& aRow, const rt::Value& cPrimaryKey,
                   const rt::Value& cAutoIncrement) {
  static const rt::Value kNotNull(" NOT NULL ");
  if (aRow.at(5).AsBool()) return kNotNull;
  const rt::Value name = T_LOWERCASE(aRow.at(1));
  if (name.AsStringView() == cPrimaryKey.AsStringView() ||
      name.AsStringView() == cAutoIncrement.AsStringView())
    return kNotNull;
  return "";
}

// ---- tables, indexes, databases ---------------------------------------------------------------

bool TTalvernSrv::CreateTable(const rt::Value& cTable, const rt::Value& aStruct,
                              const rt::Value& cPrimaryKey, const rt::Value& cUniqueKey,
                              const rt::Value& cAutoIncrement, const rt::Value& cExtra,
                              const rt::Value& lIfNotExist, const rt::Value& lVerify) {
  const bool verify = FlagOr(lVerify, true), if_not_exists = FlagOr(lIfNotExist, true);
  const std::size_t rows = aStruct.items().size();
  const std::string primary = NormalisedOrEmpty(cPrimaryKey);
  const std::string autoinc = NormalisedOrEmpty(cAutoIncrement);
  const std::string unique = NormalisedOrEmpty(cUniqueKey);
  const std::string extra = NormalisedOrEmpty(cExtra);

  if (verify && rows > 0) {
    // 9001 and 9002 go to CheckError as error numbers, as the database's would.
    if (const rt::Value fault = VERIFYSTRUCTURE(aStruct); !fault.IsNil()) {
      CheckError(fault);
      return false;
    }
    if (!primary.empty() && !StructureHasColumn(aStruct, primary)) {
      RaiseInternal(kErrPrimaryKeyField);
      return false;
    }
    if (!unique.empty() && !StructureHasColumn(aStruct, unique)) {
      RaiseInternal(kErrUniqueKeyField);
      return false;
    }
    if (!autoinc.empty() && !StructureHasColumn(aStruct, autoinc)) {
      RaiseInternal(kErrAutoIncField);
      return false;
    }
  }

  // Unverified rows are still refused where no statement could be built from them.
  if (!verify) {
    for (const rt::Value& row : aStruct.items()) {
      if (row.IsArray() && !LengthMissing(row)) continue;
      CheckError(kErrStructureRow);
      return false;
    }
  }

  // Two blanks between TABLE and IF: the head as the library always wrote it.
  std::string sql = "CREATE TABLE ";
  if (if_not_exists) sql += " IF NOT EXISTS ";
  sql += sql::Name(T_LOWERCASE(cTable).AsStringView());
  if (rows == 0) {
    sql += " " + extra + ";";
    return SqlQuery(sql);
  }
  sql += " (";
  const sql::Dialect dialect = DialectOf(hMysql);
  for (const rt::Value& row : aStruct.items())
    sql += ColumnDefinition(row, primary, autoinc, dialect) + ",";
  if (!primary.empty()) sql += " PRIMARY KEY (" + NameList(primary) + "),";
  if (!unique.empty()) sql += " UNIQUE " + NameList(unique) + " (" + NameList(unique) + "),";
  sql.pop_back();
  sql += ")" + extra + ";";
  return SqlQuery(sql);
}

bool TTalvernSrv::CreateIndex(const rt::Value& cIndex, const rt::Value& cTable,
                              const rt::Value& aColumns, const rt::Value& nKind,
                              const rt::Value& nAlgorithm) {
  const char* kind =
      Keyword(nKind, {"INDEX ", "UNIQUE ", "FULLTEXT ", "SPATIAL ", "PRIMARY KEY "}, 0);
  // The server takes the algorithm as an index option after the column list ("USING BTREE"):
  // the bare keyword there is a syntax error.
  const char* algorithm = Keyword(nAlgorithm, {"", "USING BTREE", "USING HASH", "USING RTREE"}, 0);
  std::string refused;
  if (kind == nullptr) {
    refused = "index kind";
  } else if (algorithm == nullptr) {
    refused = "index algorithm";
  } else {
    // An R-tree is what a SPATIAL index is, and the server takes it only in that form: without
    // a USING clause ("USING RTREE" is a syntax error there and 1210 on a plain index). No
    // other kind of index is an R-tree, and a SPATIAL index is nothing else.
    const bool spatial = std::string_view(kind) == "SPATIAL ";
    const bool rtree = std::string_view(algorithm) == "USING RTREE";
    if (rtree && (spatial || std::string_view(kind) == "INDEX ")) {
      kind = "SPATIAL ";
      algorithm = "";
    } else if (rtree || (spatial && *algorithm != '\0')) {
      refused = "index algorithm for this kind";
    }
  }
  std::string columns = refused.empty() ? IndexColumns(aColumns, refused) : std::string();
  if (!refused.empty()) {
    RaiseInternal(kErrIndexArgument, refused);
    return false;
  }
  columns.pop_back();
  const std::string sql = "ALTER TABLE " + sql::Name(T_LOWERCASE(cTable).AsStringView()) +
                          " ADD " + kind + sql::Name(T_LOWERCASE(cIndex).AsStringView()) +
                          columns + ") " + algorithm;
  return SqlQuery(sql);
}

bool TTalvernSrv::DeleteIndex(const rt::Value& cIndex, const rt::Value& cTable,
                              const rt::Value& lPrimary) {
  // The primary key is the index the server names PRIMARY, a reserved word that it takes only
  // quoted; a table has one, so the index name given beside the flag plays no part.
  const std::string index = sql::Name(lPrimary.AsBool() ? "PRIMARY" : cIndex.AsStringView());
  return SqlQuery("DROP INDEX " + index + " ON " + sql::Name(T_LOWERCASE(cTable).AsStringView()));
}

bool TTalvernSrv::DBCreate(const rt::Value& db_name, const rt::Value& lIfNotExist,
                           const rt::Value& cCharSet, const rt::Value& cCollation) {
  std::string sql = "CREATE DATABASE";
  if (FlagOr(lIfNotExist, true)) sql += " IF NOT EXISTS";
  sql += " " + sql::Name(T_LOWERCASE(db_name).AsStringView());
  if (!rt::EMPTY(cCharSet).AsBool())
    sql += " CHARACTER SET " + sql::Name(rt::AllTrimView(cCharSet.AsStringView()));
  if (!rt::EMPTY(cCollation).AsBool())
    sql += " COLLATE  " + sql::Name(rt::AllTrimView(cCollation.AsStringView()));
  return SqlQuery(sql);
}

bool TTalvernSrv::DeleteDB(const rt::Value& db_name, const rt::Value& lIfExists) {
  std::string sql = "DROP DATABASE ";
  if (lIfExists.AsBool()) sql += " IF EXISTS ";
  return SqlQuery(sql + sql::Name(T_LOWERCASE(db_name).AsStringView()));
}

bool TTalvernSrv::DeleteTables(const rt::Value& uTables, const rt::Value& lIfExists) {
  std::string sql = "DROP TABLE ";
  if (lIfExists.AsBool()) sql += " IF EXISTS ";
  const rt::Value tables = uTables.IsArray() ? uTables : rt::ArrayOf(uTables);
  bool first = true;
  for (const rt::Value& table : tables.items()) {
    if (!first) sql += ", ";
    first = false;
    sql::AppendName(sql, T_LOWERCASE(table).AsStringView());
  }
  return SqlQuery(sql);
}

// ---- engines and optimising -------------------------------------------------------------------

bool TTalvernSrv::ChangeEngine(const rt::Value& cTable, const rt::Value& cEngine) {
  return SqlQuery("ALTER TABLE " + sql::Name(T_LOWERCASE(cTable).AsStringView()) +
                  " ENGINE = " + sql::Name(T_LOWERCASE(cEngine).AsStringView()));
}

rt::Value TTalvernSrv::ChangeEngineAll(const rt::Value& cEngine) {
  // The names come from the server: any text a user could give a table, quoted whole.
  const std::string engine = sql::Name(T_LOWERCASE(cEngine).AsStringView());
  const rt::Value tables = ListTables();
  for (const rt::Value& table : tables.items())
    SqlQuery("ALTER TABLE " + sql::Name(table.AsStringView()) + " ENGINE = " + engine);
  return rt::Value();
}

rt::Value TTalvernSrv::Compact(const rt::Value& cTable) {
  // Lowered whatever the case-sensitivity setting, and not trimmed: the name as the library
  // always passed it.
  const rt::Value name = rt::LOWER(cTable.IsNil() ? rt::Value("") : cTable);
  const rt::Value tables = rt::EMPTY(name).AsBool() ? ListTables() : rt::ArrayOf(name);
  // OPTIMIZE TABLE answers with rows; Execute reads and drops them before the next statement.
  for (const rt::Value& table : tables.items())
    Execute("OPTIMIZE TABLE " + sql::Name(table.AsStringView()));
  return rt::Value();
}

// ---- reading a table's definition -------------------------------------------------------------

rt::Value TTalvernSrv::CreateInfo(const rt::Value& cTable) {
  const rt::Ref<TTalvernQry> query = TTalvernQry::Create();
  const internal::EndOnExit end(*query);
  query->New("SHOW CREATE TABLE " + sql::Name(T_LOWERCASE(cTable).AsStringView()),
             rt::Value(rt::Ref<TTalvernSrv>(this)));
  // A refused statement (reported by the load) leaves no row whose column could be read.
  if (query->LastRec() < 1 || query->FCount() < 2) return "";
  const rt::Value text = query->FieldGet(2);
  return CreationOnOneLine(text.IsString() ? text.AsStringView() : std::string_view());
}

rt::Value TTalvernSrv::TableStructure(const rt::Value& cTable) {
  const rt::Value result = MYSQLLISTFIELDS(hMysql, cTable);
  if (result.AsInt() == 0) {
    CheckError();
    return rt::NewArray();
  }
  rt::Value structure = MYSQLRESULTSTRUCTURE(result, CaseSensitive(), LogicalValue());
  MYSQLFREERESULT(result);
  if (structure.items().empty()) CheckError();
  return structure;
}

bool TTalvernSrv::IsAutoIncrement(const rt::Value& cColumn, const rt::Value& cTable) {
  const rt::Value column = T_LOWERCASE(cColumn);
  const rt::Value result = MYSQLLISTFIELDS(hMysql, T_LOWERCASE(cTable), column);
  if (result.AsInt() == 0) {
    CheckError();
    return false;
  }
  const rt::Value structure = MYSQLRESULTSTRUCTURE(result, CaseSensitive(), LogicalValue());
  MYSQLFREERESULT(result);
  // The column name is a LIKE pattern for the listing, so "a_b" also lists "axb": the
  // descriptor read is the one of that very name (names compare without case on the server).
  for (const rt::Value& descriptor : structure.items())
    if (rt::EqualsNoCase(descriptor.at(kColName).AsStringView(), column.AsStringView()))
      return (descriptor.at(kColFlags).AsInt() & kFlagAutoIncrement) != 0;
  return false;
}

// ---- catalogue --------------------------------------------------------------------------------

bool TTalvernSrv::TableExist(const rt::Value& cTable) {
  if (rt::EMPTY(cTable).AsBool()) return false;
  const rt::Value name = T_LOWERCASE(cTable);
  return HoldsName(ListTables(name), name.AsStringView());
}

bool TTalvernSrv::DBExist(const rt::Value& db_name) {
  if (rt::EMPTY(db_name).AsBool()) return false;
  const rt::Value name = T_LOWERCASE(db_name);
  return HoldsName(ListDBs(name), name.AsStringView());
}

rt::Value TTalvernSrv::ListDBs(const rt::Value& cWild) {
  rt::Value names = MYSQLLISTDBS(hMysql, cWild);
  CheckError();
  return names;
}

rt::Value TTalvernSrv::ListTables(const rt::Value& cWild) {
  rt::Value names = MYSQLLISTTBLS(hMysql, cWild);
  CheckError();
  return names;
}

bool TTalvernSrv::SelectDB(const rt::Value& db_name) {
  lError = false;
  // A name that is no text cannot be selected, and the connection would hold no error to
  // report for it: it counts as empty.
  if (!db_name.IsString() || rt::EMPTY(db_name).AsBool()) {
    RaiseInternal(kErrNoDatabaseName);
    return false;
  }
  if (MYSQLSELECTDB(hMysql, db_name).AsInt() != 0) {
    cDBName = "";
    lError = true;
    CheckError();
    return false;
  }
  cDBName = db_name;
  lError = false;
  return true;
}

rt::Ref<TTalvernQry> TTalvernSrv::SelectTable(const rt::Value& aColumns, const rt::Value& aTables,
                                              const rt::Value& cWhere, const rt::Value& cGroup,
                                              const rt::Value& cHaving, const rt::Value& cOrder,
                                              const rt::Value& cLimit, const rt::Value& lRollup) {
  return Query(BUILDQUERY(aColumns, aTables, cWhere, cGroup, cHaving, cOrder, cLimit, lRollup));
}

// ---- auto-increment ---------------------------------------------------------------------------

rt::Value TTalvernSrv::GetAutoIncrement(const rt::Value& cTable) {
  if (rt::EMPTY(cTable).AsBool()) return 0;
  if (rt::EMPTY(cDBName).AsBool()) {
    RaiseInternal(kErrNoDatabase);
    return 0;
  }
  const rt::Value database = cDBName;
  // The remembered database is selected again on every path, an error report that throws
  // from the query included.
  struct Reselect {
    TTalvernSrv& srv;
    const rt::Value& db;
    ~Reselect() {
      try {
        srv.SelectDB(db);
      } catch (...) {
        // Its refusal was reported; a destructor must not throw on top of another error.
      }
    }
  };
  // Ended after the database is selected again, as the guards unwind.
  const rt::Ref<TTalvernQry> query = TTalvernQry::Create();
  const internal::EndOnExit end(*query);
  SelectDB("information_schema");
  const Reselect reselect{*this, database};
  // Names as literals for the connection; the table name is not normalised.
  const sql::Dialect dialect = DialectOf(hMysql);
  const std::string sql = "SELECT auto_increment FROM tables WHERE table_schema = " +
                          sql::Text(database.AsStringView(), dialect) + " AND table_name = " +
                          sql::Text(cTable.AsStringView(), dialect);
  query->New(sql, rt::Value(rt::Ref<TTalvernSrv>(this)));
  if (query->LastRec() < 1) return 0;
  // NULL for a table without an auto-increment column: the documented 0 of "cannot be read".
  rt::Value next = query->FieldGet(1);
  return next.IsNumeric() ? next : rt::Value(0);
}

rt::Value TTalvernSrv::LastInsertID() {
  const rt::Ref<TTalvernQry> query = TTalvernQry::Create();
  const internal::EndOnExit end(*query);
  query->New("SELECT LAST_INSERT_ID() AS last", rt::Value(rt::Ref<TTalvernSrv>(this)));
  return rt::Send(rt::Value(query), "last");
}

// ---- module functions -------------------------------------------------------------------------

rt::Value _SELECTTABLE(const rt::Value& oServer, const rt::Value& aColumns,
                       const rt::Value& aTables, const rt::Value& cWhere, const rt::Value& cGroup,
                       const rt::Value& cHaving, const rt::Value& cOrder, const rt::Value& cLimit,
                       const rt::Value& lRollup) {
  const rt::Value srv = oServer.IsNil() ? GETSERVERDEFAULT() : oServer;
  return rt::Send(srv, "SelectTable", CHECKARRAY(aColumns), CHECKARRAY(aTables), cWhere, cGroup,
                  cHaving, cOrder, cLimit, lRollup);
}

}  // namespace talvern
