// TTalvernQry's writing side: changing, comparing and restoring columns of the current row,
// blank rows and row objects, the row conditions, Save, Delete and the column messages.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/arith.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/rtl/arrays.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/connection.h"
#include "source/bridge/result.h"
#include "source/bridge/result_structure.h"
#include "source/bridge/stored_result.h"
#include "source/common/client_codes.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/common/sql_text.h"
#include "source/common/settings.h"
#include "source/query/internal/cell_text.h"
#include "source/query/internal/column_number.h"
#include "source/query/internal/column_plan.h"
#include "source/query/internal/row_condition.h"
#include "source/query/internal/table_meta.h"
#include "source/query/ttalvernqry.h"
#include "source/query/ttalvernrow.h"

namespace talvern {

namespace {

// The runtime's exact comparison, but values of different types are simply not equal: a row
// object assigns without a type check, and Save must not fail with an argument error on it.
bool ExactlyEqual(const rt::Value& a, const rt::Value& b) {
  if (a.type() != b.type()) return false;
  return rt::ExactEqual(a, b).AsBool();
}

rt::Value EntryOf(const rt::Value& hash, const rt::Value& key) {
  const rt::Value* v = hash.IsHash() ? hash.hash()->Find(key) : nullptr;
  return v ? *v : rt::Value();
}

rt::Value CopyRow(const rt::Value& hash) {
  if (hash.IsHash()) return rt::DeepClone(hash);
  rt::Value empty = rt::NewHash();
  empty.hash()->set_case_match(false);
  return empty;
}

bool HasFlag(const rt::Value& descriptor, std::int64_t flag) {
  return (descriptor.at(kColFlags).AsInt() & flag) != 0;
}

// Whether carried cells belong to these columns: a row object may come back after a load of
// another statement.
bool SameColumns(const std::vector<std::string>& names, const std::vector<rt::Value>& columns) {
  if (names.size() != columns.size()) return false;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (columns[i].at(kColName).AsStringView() != names[i]) return false;
  return true;
}

}  // namespace

// ---- changing a column ------------------------------------------------------------------------

rt::Value TTalvernQry::KeyOf(std::int64_t n) {
  if (const Column* c = ColumnAt(rt::Value(static_cast<long long>(n)))) return c->key;
  return rt::Value("_" + aStructure.at(static_cast<std::size_t>(n)).at(kColName).AsString());
}

rt::Value TTalvernQry::FieldPut(const rt::Value& uField, const rt::Value& uValue) {
  const std::int64_t n = internal::ColumnNumber(FieldToNum(uField));  // an unknown name raises 9012
  const rt::Value structure = aStructure;
  if (n < 1 || n > nFCount.AsInt() || n > static_cast<std::int64_t>(structure.items().size()))
    return rt::Value();
  const rt::Value name =
      uField.IsString() ? rt::Value(rt::AsciiLower(uField.AsStringView()))
                        : structure.at(static_cast<std::size_t>(n)).at(kColName);
  // By position, the column's own entry (a second column of one name has one of its own).
  const rt::Value key = uField.IsString() ? rt::Value("_" + name.AsString()) : KeyOf(n);
  const rt::Value held = EntryOf(hRow, key);
  if (!held.IsNil() && held.ValType() != uValue.ValType()) {
    RaiseInternal(kErrFieldType, name);  // the description names the column
    return rt::Value();
  }
  // Held as given (trimmed): Save escapes it where it builds the statement.
  const rt::Value stored = uValue.IsString() ? rt::ALLTRIM(uValue) : uValue;
  if (!hRow.IsHash()) hRow = CopyRow(rt::Value());
  hRow.hash()->Set(key, stored);
  return stored;
}

bool TTalvernQry::IsEqual(const rt::Value& cField) {
  const rt::Value key("_" + cField.AsString());
  return ExactlyEqual(EntryOf(hRow, key), EntryOf(hOldRow, key));
}

void TTalvernQry::Undo(const rt::Value& uField) {
  rt::Ref<TTalvernQry> keep(this);
  // A name no column has raises 9012 and gives 0, which restores every column.
  const rt::Value position = uField.IsNil() ? rt::Value(0) : FieldToNum(uField);
  const bool on_row = !oRow.IsNil();
  TTalvernRow* row = AsRow(oRow);
  rt::Value current = !on_row ? hRow : row ? row->uRow : rt::Send(oRow, "uRow");
  const rt::Value loaded = !on_row ? hOldRow : row ? row->uOldRow : rt::Send(oRow, "uOldRow");

  const std::int64_t n = internal::ColumnNumber(position);
  if (position.IsNumeric() && position.AsDouble() == 0) {
    current = CopyRow(loaded);
  } else if (n >= 1 && n <= nFCount.AsInt() &&
             n <= static_cast<std::int64_t>(aStructure.items().size())) {
    const rt::Value key = KeyOf(n);
    if (!current.IsHash()) current = CopyRow(rt::Value());
    current.hash()->Set(key, EntryOf(loaded, key));
  } else {
    return;  // any other position changes nothing
  }
  if (!on_row)
    hRow = current;
  else if (row)
    row->uRow = current;
  else
    rt::Send(oRow, "_uRow", current);
}

// ---- blank rows and row objects ---------------------------------------------------------------

rt::Ref<TTalvernRow> TTalvernQry::GetBlankRow(const rt::Value& lRowObj) {
  rt::Ref<TTalvernQry> keep(this);
  if (!IsSingleTable()) {
    RaiseInternal(kErrBlankRowTables);
    return nullptr;
  }
  oRow = rt::Value();
  const bool make_row = lRowObj.IsNil() || lRowObj.AsBool();
  lAppend = true;

  const rt::Value structure = aStructure;
  const bool pad = PadRight();
  for (std::size_t i = 1; i <= structure.items().size(); ++i) {
    const rt::Value& d = structure.at(i);
    const Column* c = ColumnAt(static_cast<long long>(i));
    const std::string_view def = d.at(kColDefault).AsStringView();
    const std::string_view letter = d.at(kColLetter).AsStringView();
    rt::Value blank;  // "T", "U" and any other letter: NIL, which Save leaves to the server
    if (letter == "M") {
      blank = rt::Value(def);
    } else if (letter == "C") {
      blank = internal::PadToChars(def, pad && c ? c->width : 0, pad_scratch_);
    } else if (letter == "N" || letter == "I") {
      const bool is_double = c && c->kind == CellKind::kDouble;
      blank = internal::ReadNumber(
          def, is_double ? internal::NumberForm::kDouble : internal::NumberForm::kExact);
    } else if (letter == "L") {
      blank = def == "1";
    } else if (letter == "D") {
      blank = internal::ReadSqlDate(def);
    }
    SetData(static_cast<long long>(i), blank);  // by position: a column may have no name
  }
  // The server never sent this row: a condition can only come from the blank values.
  row_source_ = RowSource::kValues;
  row_cells_ = RowCells();

  if (!make_row) return nullptr;
  return GetRowObj();
}

rt::Ref<TTalvernRow> TTalvernQry::GetRowObj(const rt::Value& nRow) {
  rt::Ref<TTalvernQry> keep(this);
  if (!nRow.IsNil() && !(nRow.IsNumeric() && nRow.AsDouble() == nRecNo.AsDouble())) GoTo(nRow);
  oRow = rt::Value();
  rt::Ref<TTalvernRow> row = TTalvernRow::Create()->New(rt::Value(keep));
  oRow = rt::Value(row);
  return row;
}

// ---- row conditions ---------------------------------------------------------------------------

StoredResult* TTalvernQry::StoredLoadedRow() {
  if (row_source_ != RowSource::kStored) return nullptr;
  StoredResult* r = Result();
  const std::int64_t recno = nRecNo.AsInt();
  if (r == nullptr || r->FieldCount() != aStructure.items().size() || recno < 1 ||
      static_cast<std::uint64_t>(recno) > r->RowCount() ||
      !r->FetchAt(static_cast<std::uint64_t>(recno - 1)))
    return nullptr;
  return r;
}

TTalvernQry::RowCells TTalvernQry::CurrentRowCells() {
  if (row_source_ == RowSource::kCells) return row_cells_;
  RowCells out;
  StoredResult* r = StoredLoadedRow();
  if (r == nullptr) return out;
  const std::vector<rt::Value>& columns = aStructure.items();
  out.names.reserve(columns.size());
  out.cells.reserve(columns.size());
  for (unsigned i = 0; i < r->FieldCount(); ++i) {
    out.names.push_back(columns[i].at(kColName).AsString());
    out.cells.push_back(r->IsNull(i) ? rt::Value() : rt::Value(r->Text(i)));
  }
  return out;
}

void TTalvernQry::AdoptRowCells(RowCells cells) {
  row_source_ = cells.cells.empty() ? RowSource::kValues : RowSource::kCells;
  row_cells_ = std::move(cells);
}

// The loaded row's cells come from the stored result at nRecNo (a lookup and a fetch, no
// copy), from a row object's cells, or from hOldRow when the server never sent the row.
std::optional<std::string> TTalvernQry::RowCondition(bool keys_only) {
  const std::vector<rt::Value>& columns = aStructure.items();
  std::vector<ConditionTerm> chosen;
  const internal::TextMatch match =
      keys_only ? internal::TextMatch::kColumnCollation : internal::TextMatch::kBytes;
  if (keys_only) {
    bool primary = false;
    for (const rt::Value& d : columns) primary = primary || HasFlag(d, kFlagPrimaryKey);
    if (!primary) return std::string();
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (HasFlag(columns[i], kFlagPrimaryKey | kFlagMultipleKey)) chosen.push_back({i, match});
  } else {
    for (std::size_t i = 0; i < columns.size(); ++i) chosen.push_back({i, match});
  }
  return ConditionOver(chosen, keys_only, {});
}

std::optional<std::string> TTalvernQry::ConditionOver(const std::vector<ConditionTerm>& terms,
                                                      bool by_letter,
                                                      const std::vector<std::string>& names) {
  const rt::Value structure = aStructure;  // held: an error block may replace aStructure
  const std::vector<rt::Value>& columns = structure.items();
  const rt::Value connection = ServerConnection();

  StoredResult* stored = StoredLoadedRow();
  const bool carried = row_source_ == RowSource::kCells && SameColumns(row_cells_.names, columns);
  // Binary data is told by the character set, which only the stored result records; without
  // one the flag must do, though text under a binary collation carries it too.
  const StoredResult* meta = Result();
  if (meta != nullptr && meta->FieldCount() != columns.size()) meta = nullptr;
  auto binary_data = [&](std::size_t i) {
    return meta != nullptr ? IsBinaryData(*meta, static_cast<unsigned>(i))
                           : HasFlag(columns[i], kFlagBinary);
  };

  std::string out;
  for (const ConditionTerm& term : terms) {
    const std::size_t i = term.column;
    // The column under the table's own name where the caller knows it (an alias is no column
    // of the table).
    rt::Value d = columns[i];
    if (i < names.size() && !names[i].empty() && names[i] != d.at(kColName).AsStringView()) {
      d = rt::DeepClone(d);
      d.mutable_items()[kColName - 1] = rt::Value(names[i]);
    }
    if (!out.empty()) out += " AND ";
    if (stored != nullptr) {
      const auto column = static_cast<unsigned>(i);
      internal::AppendCellTerm(
          out, d, stored->IsNull(column) ? std::nullopt : std::optional(stored->Text(column)),
          term.match, binary_data(i), connection);
    } else if (carried) {
      const rt::Value& cell = row_cells_.cells[i];
      internal::AppendCellTerm(out, d,
                               cell.IsNil() ? std::nullopt : std::optional(cell.AsStringView()),
                               term.match, binary_data(i), connection);
    } else {
      const rt::Value value = EntryOf(hOldRow, KeyOf(static_cast<std::int64_t>(i + 1)));
      // The key condition writes a key's literal by the column's letter, the other by the
      // value's own type.
      const rt::Value letter = by_letter ? d.at(kColLetter) : rt::Value();
      // Without this column's value (a blank row's timestamp) the rest would stand for every
      // row that shares it.
      if (!internal::AppendValueTerm(out, d, value, letter, connection)) return std::nullopt;
    }
  }
  return out;
}

rt::Value TTalvernQry::MakePrimaryKeyWhere() { return RowCondition(true).value_or(""); }

rt::Value TTalvernQry::BuildDataWhere() { return RowCondition(false).value_or(""); }

const internal::TableMeta* TTalvernQry::MetaOf(const std::string& database,
                                               const std::string& table) {
  std::string key = database;
  key += '\0';
  key += table;
  for (const auto& [k, meta] : metas_)
    if (k == key) return meta.get();
  const rt::Value connection = ServerConnection();
  std::shared_ptr<const internal::TableMeta> meta =
      internal::ReadTableMeta(connection, database, table);
  const std::int64_t error = MYSQLGETERRNO(connection).AsInt();
  if (!meta->refusal.empty() && (error == kServerGoneAway || error == kServerLost)) {
    // The connection went while the library looked: that is the error to report (and answer
    // with a reconnect), and the next write looks again.
    CheckError();
    return nullptr;
  }
  metas_.emplace_back(std::move(key), std::move(meta));
  return metas_.back().second.get();
}

std::optional<TTalvernQry::RowTarget> TTalvernQry::LoadedRowTarget(
    const std::vector<std::size_t>& changed) {
  const std::vector<rt::Value>& columns = aStructure.items();
  const StoredResult* r = Result();
  if (r == nullptr || r->FieldCount() != columns.size()) {
    // No result of these columns to ask where they come from: only a condition of the values
    // could be made, and nothing says it identifies the row.
    RaiseInternal(kErrRowNotIdentified, "no loaded result describes the row");
    return std::nullopt;
  }
  // The table the row lives in, by the server's own names: an alias or a view's column names
  // tell nothing about the key.
  const std::vector<ColumnOrigin> origins = ResultColumnOrigins(*r);
  const ColumnOrigin* from = nullptr;
  for (const ColumnOrigin& o : origins) {
    if (o.table.empty()) continue;
    if (o.database.empty()) {
      // A column of a table the server made for the statement (a view that groups, a derived
      // table): no table of the database holds the row.
      RaiseInternal(kErrRowNotIdentified, "the table of column " + o.column +
                                              " cannot be determined");
      return std::nullopt;
    }
    if (from == nullptr) {
      from = &o;
    } else if (o.table != from->table || o.database != from->database) {
      RaiseInternal(kErrRowNotIdentified, "the columns come from " + from->table + " and " +
                                              o.table);
      return std::nullopt;
    }
  }
  if (from == nullptr) {
    RaiseInternal(kErrRowNotIdentified, "no column comes from a table");
    return std::nullopt;
  }
  const internal::TableMeta* found = MetaOf(from->database, from->table);
  if (found == nullptr) return std::nullopt;
  const internal::TableMeta& meta = *found;
  if (!meta.refusal.empty()) {
    RaiseInternal(kErrRowNotIdentified, meta.refusal);
    return std::nullopt;
  }
  RowTarget target;
  target.meta = &meta;
  target.names.resize(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (!origins[i].table.empty()) target.names[i] = origins[i].column;
  auto loaded = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (!origins[i].table.empty() && origins[i].column == name) return i;
    return std::nullopt;
  };

  std::vector<ConditionTerm> terms;
  if (!meta.key.empty() || !meta.key_hidden.empty()) {
    // A key column left out of the selection leaves the condition over the rest of the key
    // true for other rows of the table too: ord = 7 of an order's lines.
    std::string missing;
    for (const std::string& k : meta.key_hidden) missing += (missing.empty() ? "" : ", ") + k;
    target.mode = WriteMode::kKey;
    for (const std::string& k : meta.key) {
      const std::optional<std::size_t> at = loaded(k);
      if (!at) {
        missing += (missing.empty() ? "" : ", ") + k;
        continue;
      }
      terms.push_back({*at, internal::TextMatch::kColumnCollation});
      // A FLOAT or DOUBLE key is compared by its printed text, which two rows may share.
      const std::int64_t type = columns[*at].at(kColType).AsInt();
      if (type == kTypeFloat || type == kTypeDouble) target.mode = WriteMode::kGuarded;
    }
    if (!missing.empty()) {
      RaiseInternal(kErrRowNotIdentified, "key columns not loaded: " + missing);
      return std::nullopt;
    }
  } else {
    // No key: every column of the table the row has. Rows alike in all of the table's columns
    // are interchangeable, and one of them is changed; over fewer columns, the condition must
    // find exactly one row.
    bool every_column = !meta.columns.empty();
    for (const internal::TableMeta::Column& c : meta.columns)
      every_column = every_column && loaded(c.name).has_value();
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (!origins[i].table.empty() && loaded(origins[i].column) == i)
        terms.push_back({i, internal::TextMatch::kBytes});
    target.mode = every_column ? WriteMode::kAlike : WriteMode::kGuarded;
  }
  // Optimistic locking: the columns being written must still hold what was loaded.
  if (lCheckChanged.AsBool())
    for (std::size_t i : changed) {
      bool in = false;
      for (const ConditionTerm& t : terms) in = in || t.column == i;
      if (!in && !origins[i].table.empty()) terms.push_back({i, internal::TextMatch::kBytes});
    }
  const std::optional<std::string> condition = ConditionOver(terms, true, target.names);
  if (!condition || condition->empty()) return std::nullopt;
  target.where = " WHERE " + *condition;
  return target;
}

namespace {

// A statement the library runs for itself around the application's write (bDebug does not
// see it); its failure goes the error road.
bool RunOwn(TTalvernQry& q, const rt::Value& connection, const std::string& sql) {
  if (MYSQLQUERY(connection, sql, static_cast<long long>(sql.size())).AsInt() == 0) return true;
  q.CheckError();
  return false;
}

}  // namespace

bool TTalvernQry::WriteLoadedRow(const std::string& head, const std::string& table,
                                 const RowTarget& target, bool update) {
  const rt::Value connection = ServerConnection();
  auto matched = [&] { return update ? RowsMatched(connection) : RowsAffected(connection); };
  auto report = [&](std::uint64_t rows) {
    if (rows == 0)
      RaiseInternal(kErrRowChanged, "the row was changed or deleted by another connection");
    else
      RaiseInternal(kErrRowNotIdentified, "the condition matches " + std::to_string(rows) +
                                              " rows; nothing was written");
  };
  const std::string statement = head + target.where;
  if (target.mode != WriteMode::kGuarded) {
    // A key finds one row at most, and LIMIT 1 picks one of rows alike in every column.
    if (!ServerSqlQuery(target.mode == WriteMode::kAlike ? statement + " LIMIT 1" : statement))
      return false;
    const std::uint64_t rows = matched().value_or(1);
    if (rows == 1) return true;
    report(rows);
    return false;
  }
  if (target.meta != nullptr && target.meta->transactional) {
    // Run where it can be undone: inside the application's transaction a savepoint, else a
    // transaction of its own.
    const bool nested = InTransaction(connection);
    if (!RunOwn(*this, connection,
                nested ? "SAVEPOINT talvern_write" : "START TRANSACTION"))
      return false;
    const auto undo = [&] {
      if (nested) {
        (void)MYSQLQUERY(connection, "ROLLBACK TO SAVEPOINT talvern_write", 35);
        (void)MYSQLQUERY(connection, "RELEASE SAVEPOINT talvern_write", 31);
      } else {
        (void)MYSQLROLLBACK(connection);
      }
    };
    if (!ServerSqlQuery(statement)) {
      undo();
      return false;
    }
    const std::uint64_t rows = matched().value_or(0);
    if (rows != 1) {
      undo();
      report(rows);
      return false;
    }
    if (nested) return RunOwn(*this, connection, "RELEASE SAVEPOINT talvern_write");
    if (MYSQLCOMMIT(connection).AsInt() != 0) {
      CheckError();
      return false;
    }
    return true;
  }
  // An engine that cannot undo: the rows are counted first, and the statement changes one row
  // at most.
  const std::string count = "SELECT COUNT(*) FROM " + table + target.where;
  if (!RunOwn(*this, connection, count)) return false;
  std::uint64_t rows = 0;
  {
    const rt::Value result = MYSQLSTORERESULT(connection);
    StoredResult* r = FindStoredResult(result);
    if (r != nullptr && r->FetchAt(0)) rows = std::stoull(std::string(r->Text(0)));
    MYSQLFREERESULT(result);
  }
  if (rows != 1) {
    report(rows);
    return false;
  }
  if (!ServerSqlQuery(statement + " LIMIT 1")) return false;
  rows = matched().value_or(1);
  if (rows == 1) return true;
  report(rows);
  return false;
}

// ---- writing and deleting ---------------------------------------------------------------------

rt::Value TTalvernQry::Save() {
  rt::Ref<TTalvernQry> keep(this);
  if (!IsSingleTable()) {
    RaiseInternal(kErrSaveTables);
    return rt::Value();
  }
  // The append ends whatever happens, also when a report throws (a rejected INSERT with the
  // default error block): left on, it would make the next Save of a loaded row an INSERT.
  struct EndAppend {
    TTalvernQry& query;
    ~EndAppend() { query.lAppend = false; }
  } const end_append{*this};
  const rt::Value table = aTables.at(1);
  if (!oRow.IsNil()) {
    if (TTalvernRow* row = AsRow(oRow))
      row->SetData();
    else
      rt::Send(oRow, "SetData");
    oRow = rt::Value();
  }

  const bool append = lAppend.AsBool();
  const rt::Value structure = aStructure;
  const rt::Value connection = ServerConnection();
  std::vector<std::size_t> changed;
  for (std::size_t i = 1; i <= structure.items().size(); ++i) {
    const rt::Value key = KeyOf(static_cast<std::int64_t>(i));
    if (append) {
      // A blank row leaves NIL where it has no blank value (timestamps and columns the read
      // side does not convert): those get the server's default, as '' is no timestamp, ENUM
      // or SET value a strict server takes.
      if (EntryOf(hRow, key).IsNil()) continue;
    } else if (ExactlyEqual(FieldGet(static_cast<long long>(i)), EntryOf(hOldRow, key))) {
      continue;
    }
    changed.push_back(i - 1);
  }
  if (changed.empty()) return false;

  std::optional<RowTarget> target;
  if (!append) {
    target = LoadedRowTarget(changed);
    if (!target) return false;  // no row of the table is known to be the one in the hashes
  }
  std::string sql = append ? "INSERT INTO " : "UPDATE ";
  // The table as the loaded statement named it: the server found it under that name, and a
  // server that tells letter case apart (lower_case_table_names=0) finds no other.
  sql += rt::ALLTRIM(table).AsStringView();
  sql += " SET ";
  std::vector<std::string> set;
  for (std::size_t i : changed) {
    const rt::Value& d = structure.at(i + 1);
    const rt::Value name = d.at(kColName);
    const std::string column =
        target && !target->names[i].empty() ? target->names[i] : name.AsString();
    if (std::find(set.begin(), set.end(), column) != set.end()) {
      RaiseInternal(kErrColumnTwice, "column " + column + " is changed twice");
      return false;
    }
    set.push_back(column);
    sql::AppendName(sql, column);
    sql += '=';
    sql += internal::SetLiteral(FieldGet(static_cast<long long>(i + 1)), HasFlag(d, kFlagNotNull),
                                connection);
    sql += ',';
  }
  sql.pop_back();
  // A statement the server refused (reported by SqlQuery) wrote nothing: the Save failed.
  if (append ? !ServerSqlQuery(sql)
             : !WriteLoadedRow(sql, rt::ALLTRIM(table).AsString(), *target, true))
    return false;
  LoadQuery();
  return true;
}

bool TTalvernQry::Delete(const rt::Value& lAll) {
  rt::Ref<TTalvernQry> keep(this);
  const bool all = lAll.IsLogical() && lAll.AsBool();
  if (!IsSingleTable()) {
    RaiseInternal(kErrDeleteTables);
    return false;
  }
  // A row the server never sent is in no table: deleting it cancels the append, and the row
  // read before it is current again. Any Delete ends the append, so that no later Save
  // inserts the reloaded row a second time.
  const bool cancel_append = lAppend.AsBool() && !all;
  lAppend = false;
  if (cancel_append) {
    oRow = rt::Value();
    if (Result() != nullptr) GetRow();
    return true;
  }
  // The table as the statement named it.
  const std::string table = aTables.at(1).AsString();
  std::string sql = "DELETE FROM " + table;
  if (all) {
    if (!ServerSqlQuery(sql)) return false;
  } else {
    const std::optional<RowTarget> target = LoadedRowTarget({});
    if (!target) return false;  // no loaded row to delete
    if (!WriteLoadedRow(sql, table, *target, false)) return false;
  }
  LoadQuery();
  return true;
}

// ---- column messages --------------------------------------------------------------------------

rt::Value TTalvernQry::OnError(std::string_view message, rt::Args args) {
  rt::Ref<TTalvernQry> keep(this);
  const bool assign = !message.empty() && message[0] == '_';
  const rt::Value& value = rt::Arg(args, 0);
  // A column read, as FieldGet by name reads it, without making the name's texts.
  if (value.IsNil())
    if (const rt::Value* v = CurrentValueNamed(assign ? message.substr(1) : message)) return *v;
  const std::string name = rt::AsciiLower(assign ? message.substr(1) : message);
  const bool column = hRow.IsHash() && hRow.hash()->Find(rt::Value("_" + name)) != nullptr;
  if (column) {
    // Only a non-NIL value assigns: "_name" with NIL reads the column.
    if (value.IsNil()) return FieldGet(rt::Value(name));
    FieldPut(rt::Value(name), value);
    return value;
  }
  rt::Ref<rt::Error> e = rt::ERRORNEW();
  e->subSystem = "BASE";
  e->subCode = assign ? 1005 : 1004;
  e->genCode = assign ? rt::EG_NOVARMETHOD : rt::EG_NOMETHOD;
  e->severity = rt::ES_ERROR;
  e->description = "Message not found";
  e->operation = "TTALVYRNQRY: " + name;  // the class's own spelling, kept as applications see it
  rt::LaunchError(e);
  return rt::Value();
}

}  // namespace talvern
