// TTalvernToSql: the SQL script worker (drop, create, one INSERT per row). Entry point: Export.
#include <string>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/rtl/files.h"
#include "source/bridge/escape.h"
#include "source/bridge/stored_result.h"
#include "source/common/errors.h"
#include "source/common/internal/server_link.h"
#include "source/export/internal/export_query.h"
#include "source/export/ttalvernexport.h"

namespace talvern {

namespace {

// Whether a cell's text is a plain number that SQL reads as the same number. A numeric or
// logical column's text normally is; a BIT column's cells are raw bytes, which are not, and go
// quoted and escaped like any text rather than into the statement as they are.
bool IsPlainNumber(std::string_view t) {
  std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  bool digits = false, point = false, exponent = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point && !exponent) {
      point = true;
    } else if ((c == 'e' || c == 'E') && digits && !exponent && i + 1 < t.size()) {
      exponent = true;
      if (t[i + 1] == '-' || t[i + 1] == '+') ++i;
    } else {
      return false;
    }
  }
  return digits;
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
  const std::string table = tables.at(1).AsString();
  const rt::Value columns = ColumnList(*main);
  const rt::Value file_name = main->cFileName;
  const rt::Value me(keep);

  if (rt::FILE(file_name).AsBool() && rt::FERASE(file_name).AsInt() != 0) {
    RaiseInternal(query_value, kErrSqlExportErase);
    return {};
  }
  hFile = rt::FCREATE(file_name);
  if (main->bOnStart.IsBlock()) rt::EVAL(main->bOnStart, me);

  const rt::Value server = query.Server();
  if (lDropTable.AsBool()) {
    Write(rt::Value("DROP TABLE IF EXISTS " + table + ";"));
    const rt::Value create = internal::ServerLink(server).CreateInfo(rt::Value(table));
    Write(rt::Value(create.AsString() + ";"));
  }

  // Each exported column: its cell position in the result (0-based) and whether it is text.
  // A name the query lacks has been reported by FieldPos (9012) and is left out.
  struct Cell {
    unsigned index;
    bool quoted;
  };
  const rt::Value structure = query.Structure();
  std::vector<Cell> cells;
  std::string head = "INSERT INTO " + table + " (";
  bool first = true;
  for (const rt::Value& name : columns.items()) {
    const std::int64_t pos = query.FieldPos(name);
    if (pos <= 0 || static_cast<std::size_t>(pos) > structure.items().size()) continue;
    const std::string_view letter = structure.at(pos).at(9).AsStringView();
    cells.push_back({static_cast<unsigned>(pos - 1), !(letter == "N" || letter == "L")});
    if (!first) head += ",";
    first = false;
    head += name.AsString();
  }
  head += ") VALUES ";

  const rt::Value connection = internal::ServerLink(server).Connection();
  const rt::Value result_handle = query.Member("hResult");
  const std::int64_t rows = query.Member("nRecCount").AsInt();
  StoredResult* result = FindStoredResult(result_handle);
  std::string line;
  for (std::int64_t r = 0; result && r < rows; ++r) {
    if (!result->FetchAt(static_cast<std::uint64_t>(r))) break;
    line = head;
    line += '(';
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line += ',';
      const Cell& c = cells[i];
      if (c.index >= result->FieldCount() || result->IsNull(c.index)) {
        line += "NULL";
        continue;
      }
      const std::string_view text = result->Text(c.index);
      // An empty text is a value, not a NULL: writing NULL would lose it (and break a NOT NULL
      // column on the way back in).
      if (c.quoted || !IsPlainNumber(text)) {
        line += '\'';
        line += MYSQLESCAPE(rt::Value(text), connection).AsStringView();
        line += '\'';
      } else {
        line += text;
      }
    }
    line += ");\r\n";
    Write(rt::Value(line), true);
    if (main->bOnRow.IsBlock()) rt::EVAL(main->bOnRow, r + 1);
  }
  // The walk moved the result's cursor under the query; its first row is read again, so the
  // query stands on it (and the stored result with it) as an export leaves it.
  query.GoTop();

  if (main->bOnEnd.IsBlock()) rt::EVAL(main->bOnEnd);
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
