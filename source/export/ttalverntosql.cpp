// TTalvernToSql: the SQL script worker (drop, create, one INSERT per row). Entry point: Export.
#include <string>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/rtl/files.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/stored_result.h"
#include "source/common/errors.h"
#include "source/common/sql_text.h"
#include "source/export/internal/export_query.h"
#include "source/export/ttalvernexport.h"
#include "source/query/ttalvernqry.h"

namespace talvern {

namespace {

// The table a query names, split into database and table without quotes: "db.t", "`my db`.`t`"
// or "t". False when the text is more than one name (an alias, a join).
bool SplitTableName(std::string_view text, std::string* database, std::string* table) {
  auto trim = [](std::string_view& t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  };
  trim(text);
  auto name = [&text](std::string* out) {
    out->clear();
    if (!text.empty() && text.front() == '`') {
      std::size_t i = 1;
      for (; i < text.size(); ++i) {
        if (text[i] != '`') {
          *out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '`') {
          *out += '`';
          ++i;
        } else {
          break;
        }
      }
      if (i >= text.size()) return false;
      text.remove_prefix(i + 1);
    } else {
      std::size_t i = 0;
      while (i < text.size() && text[i] != '.' && text[i] != ' ' && text[i] != '`') ++i;
      out->assign(text.substr(0, i));
      text.remove_prefix(i);
    }
    return !out->empty();
  };
  database->clear();
  if (!name(table)) return false;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    *database = std::move(*table);
    if (!name(table)) return false;
  }
  return text.empty();
}

}  // namespace

rt::Ref<TTalvernToSql> TTalvernToSql::Create() { return rt::MakeRef<TTalvernToSql>(); }

rt::Ref<TTalvernToSql> TTalvernToSql::New(const rt::Value& main_export) {
  rt::Ref<TTalvernToSql> self(this);
  const TTalvernExport* main =
      main_export.IsObject() ? dynamic_cast<TTalvernExport*>(main_export.object()) : nullptr;
  const rt::Value query = main ? main->oQuery : rt::Value();
  const rt::Value tables =
      query.IsObject() ? internal::ExportQuery(query).Member("aTables") : rt::Value();
  // A script is one table's: more than one table, and also none (no name to write), is 9033.
  if (tables.items().size() != 1) {
    RaiseInternal(query, kErrSqlExportTables);
    return self;
  }
  oMain = main_export;
  lDropTable = true;
  return self;
}

rt::Value TTalvernToSql::Export() {
  rt::Ref<TTalvernToSql> keep(this);
  // Without an export object (after 9033) this is the runtime's error for a message to NIL.
  const rt::Value query_value = rt::Send(oMain, "oQuery");
  TTalvernExport* main = Main();
  if (!main || !query_value.IsObject()) return {};
  internal::ExportQuery query(query_value);
  const rt::Value tables = query.Member("aTables");
  const std::string named = tables.at(1).AsString();
  const rt::Value columns = ColumnList(*main);
  const rt::Value file_name = main->cFileName;
  const rt::Value me(keep);
  const rt::Value server = query.Server();

  // Every statement names the table alone, never its database: a replay into another database
  // must touch that database only (a DROP of "db.t" would drop the source table).
  std::string database, table;
  const bool plain_name = SplitTableName(named, &database, &table);
  std::string quoted_table;
  sql::AppendName(quoted_table, plain_name ? table : named);
  std::string create;
  if (lDropTable.AsBool()) {
    // The creation statement as the server states it, quotes kept (CreateInfo drops them, which
    // breaks reserved or spaced names). A refused statement has been reported by the load; the
    // export stops before writing anything.
    std::string source;
    if (plain_name) {
      sql::AppendTableName(source, table, database);
    } else {
      source = named;
    }
    const rt::Ref<TTalvernQry> show = TTalvernQry::Create();
    show->New(rt::Value("SHOW CREATE TABLE " + source), server);
    if (show->LastRec() >= 1 && show->FCount() >= 2)
      create = rt::STRTRAN(rt::ALLTRIM(show->FieldGet(2)), "\n", "").AsString();
    show->End();
    if (create.empty()) return {};
  }

  // The earlier file is replaced only when the script is whole (Close), never erased first.
  if (!OpenOutput(file_name, false)) return {};
  if (main->bOnStart.IsBlock()) rt::EVAL(main->bOnStart, me);

  // What the literals assume, said where a reader of the script sees it first.
  Write("-- Talvern SQL script of table " + quoted_table + ": one INSERT per row.");
  Write(
      "-- Character set utf8mb4 (SET NAMES below). Text is quoted with quotes doubled and no "
      "backslash escapes; values with a backslash, control characters or bytes that are not "
      "UTF-8 are hex literals. So a default client replays it exactly on a server in any "
      "sql_mode, NO_BACKSLASH_ESCAPES included.");
  Write("SET NAMES utf8mb4;");
  if (lDropTable.AsBool()) {
    Write(rt::Value("DROP TABLE IF EXISTS " + quoted_table + ";"));
    Write(rt::Value(create + ";"));
  }

  // Each exported column: its cell position in the result (0-based), whether it is text, and
  // whether its cells are raw bytes (BIT). A name the query lacks has been reported by FieldPos
  // (9012) and is left out.
  struct Cell {
    unsigned index;
    sql::CellKind kind;
  };
  const rt::Value structure = query.Structure();
  // Read back by a default client after the script's SET NAMES, in whatever mode.
  const sql::Dialect script = sql::Dialect::Script();
  std::vector<Cell> cells;
  std::string head = "INSERT INTO " + quoted_table + " (";
  bool first = true;
  for (const rt::Value& name : columns.items()) {
    const std::int64_t pos = query.FieldPos(name);
    if (pos <= 0 || static_cast<std::size_t>(pos) > structure.items().size()) continue;
    const rt::Value& d = structure.at(pos);
    const std::string_view letter = d.at(9).AsStringView();
    const sql::CellKind kind = d.at(4).AsInt() == kTypeBit         ? sql::CellKind::kBit
                               : !(letter == "N" || letter == "L") ? sql::CellKind::kText
                                                                   : sql::CellKind::kNumber;
    cells.push_back({static_cast<unsigned>(pos - 1), kind});
    if (!first) head += ",";
    first = false;
    sql::AppendName(head, name.AsStringView());
  }
  head += ") VALUES (";

  const rt::Value result_handle = query.Member("hResult");
  const std::int64_t rows = query.Member("nRecCount").AsInt();
  StoredResult* result = FindStoredResult(result_handle);
  const bool on_row = main->bOnRow.IsBlock();
  for (std::int64_t r = 0; result && r < rows && !OutputFailed(); ++r) {
    if (!result->FetchAt(static_cast<std::uint64_t>(r))) break;
    std::string& line = Pending();
    line += head;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line += ',';
      const Cell& c = cells[i];
      if (c.index >= result->FieldCount() || result->IsNull(c.index)) {
        line += "NULL";
        continue;
      }
      // An empty text is a value, not a NULL: writing NULL would lose it (and break a NOT NULL
      // column on the way back in).
      sql::AppendCell(line, result->Text(c.index), c.kind, script);
    }
    line += ");\r\n";
    FlushOutput();
    if (on_row) rt::EVAL(main->bOnRow, r + 1);
  }
  // The walk moved the result's cursor under the query; its first row is read again, so the
  // query stands on it (and the stored result with it) as an export leaves it.
  query.GoTop();

  FlushOutput(true);
  if (!OutputFailed() && main->bOnEnd.IsBlock()) rt::EVAL(main->bOnEnd);
  Close();
  return {};
}

const rt::ClassDef& TTalvernToSql::GetClass() const noexcept {
  static const rt::ClassDef* def = [] {
    using W = TTalvernToSql;
    auto* d = new rt::ClassDef("TTalvernToSql", &ExportClass(), true);
    d->AddMember("lDropTable", rt::SlotOf<&W::lDropTable>);
    d->AddMethod("New", rt::MethodOf<&W::New>).AddMethod("Export", rt::MethodOf<&W::Export>);
    return d;
  }();
  return *def;
}

}  // namespace talvern
