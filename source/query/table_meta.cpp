// TableMeta: a table's key, engine and columns from the server's catalogue (information_schema
// and SHOW KEYS, which also answers a user with column privileges only), and a view's base
// table from the definition the server keeps in its own normal form.
#include "source/query/internal/table_meta.h"

#include <algorithm>
#include <functional>

#include "source/bridge/connection.h"
#include "source/bridge/result.h"
#include "source/bridge/stored_result.h"
#include "source/bridge/escape.h"
#include "source/common/sql_text.h"

namespace talvern::internal {

namespace {

// Views over views are followed this deep; a definition cycle cannot be made, but a chain of
// views may be long.
constexpr int kViewDepth = 8;

std::string TextLiteral(std::string_view text, const rt::Value& hMysql) {
  return sql::Text(text, DialectOf(hMysql));
}

// Runs a statement of the library's own and hands each row's cells (nullopt for NULL) to
// `row`. False when the server refused it or gave no rows to read.
bool ReadRows(const rt::Value& hMysql, const std::string& sql,
              const std::function<void(const StoredResult&)>& row) {
  if (MYSQLQUERY(hMysql, sql, static_cast<long long>(sql.size())).AsInt() != 0) return false;
  const rt::Value result = MYSQLSTORERESULT(hMysql);
  StoredResult* r = FindStoredResult(result);
  if (r == nullptr) return false;
  r->Seek(0);
  while (r->Fetch()) row(*r);
  MYSQLFREERESULT(result);
  return true;
}

std::string Cell(const StoredResult& r, unsigned i) {
  return i < r.FieldCount() ? std::string(r.Text(i)) : std::string();
}

// A name between backticks at `s`, doubled backticks read as one.
bool ReadName(std::string_view s, std::size_t& at, std::string* name) {
  if (at >= s.size() || s[at] != '`') return false;
  name->clear();
  for (std::size_t i = at + 1; i < s.size(); ++i) {
    if (s[i] != '`') {
      *name += s[i];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '`') {
      *name += '`';
      ++i;
      continue;
    }
    at = i + 1;
    return true;
  }
  return false;
}

bool ReadWord(std::string_view s, std::size_t& at, std::string_view word) {
  if (s.substr(at, word.size()) != word) return false;
  at += word.size();
  return true;
}

// A view as the server writes it: "select `db`.`t`.`c` AS `a`,... from `db`.`t`" and
// optionally " where ...". Anything else (an expression, a join, DISTINCT, GROUP BY) has no
// base table whose key would identify its rows.
struct ViewBase {
  std::string database, table;
  std::vector<std::pair<std::string, std::string>> columns;  // view column, base column
};

std::optional<ViewBase> ParseView(std::string_view s) {
  ViewBase base;
  std::size_t at = 0;
  if (!ReadWord(s, at, "select ")) return std::nullopt;
  std::string db, table, column, alias;
  for (;;) {
    if (!ReadName(s, at, &db) || !ReadWord(s, at, ".") || !ReadName(s, at, &table) ||
        !ReadWord(s, at, ".") || !ReadName(s, at, &column) || !ReadWord(s, at, " AS ") ||
        !ReadName(s, at, &alias))
      return std::nullopt;
    if (base.columns.empty()) {
      base.database = db;
      base.table = table;
    } else if (db != base.database || table != base.table) {
      return std::nullopt;
    }
    base.columns.emplace_back(alias, column);
    if (ReadWord(s, at, ",")) continue;
    if (ReadWord(s, at, " from ")) break;
    return std::nullopt;
  }
  if (!ReadName(s, at, &db) || !ReadWord(s, at, ".") || !ReadName(s, at, &table) ||
      db != base.database || table != base.table)
    return std::nullopt;
  if (at != s.size() && s.substr(at, 7) != " where ") return std::nullopt;
  return base;
}

std::shared_ptr<TableMeta> Read(const rt::Value& hMysql, std::string_view database,
                                std::string_view table, int depth) {
  auto meta = std::make_shared<TableMeta>();
  const std::string where = " WHERE TABLE_SCHEMA = " + TextLiteral(database, hMysql) +
                            " AND TABLE_NAME = " + TextLiteral(table, hMysql);
  const std::string named = std::string(database) + "." + std::string(table);
  std::optional<std::string> type;
  bool transactional = false;
  const bool read = ReadRows(
      hMysql,
      "SELECT TABLE_TYPE, (SELECT TRANSACTIONS FROM information_schema.ENGINES e WHERE "
      "e.ENGINE = t.ENGINE) FROM information_schema.TABLES t" + where,
      [&](const StoredResult& r) {
        type = Cell(r, 0);
        transactional = Cell(r, 1) == "YES";
      });
  if (!read) {
    meta->refusal = "the definition of " + named + " cannot be read";
    return meta;
  }
  // A temporary table is in no catalogue table; its engine is not known, and a write of it
  // takes the way that needs no rollback.
  meta->transactional = transactional;
  meta->is_view = type && *type == "VIEW";
  // SHOW FULL COLUMNS answers for temporary tables and views too.
  ReadRows(hMysql, "SHOW FULL COLUMNS FROM " + sql::TableName(table, database),
           [&](const StoredResult& r) {
             meta->columns.push_back({Cell(r, 0), Cell(r, 2), Cell(r, 1)});
           });

  if (!meta->is_view) {
    // A user who may read only some of the columns sees neither the key (SHOW KEYS and
    // information_schema.STATISTICS list nothing) nor the other columns: what identifies a
    // row cannot be known.
    const std::string probe = "SELECT * FROM " + sql::TableName(table, database) + " LIMIT 0";
    if (!ReadRows(hMysql, probe, [](const StoredResult&) {})) {
      meta->refusal = "the definition of " + named + " cannot be read with this connection's "
                      "rights: " + MYSQLERROR(hMysql).AsString();
      // The refusal is the library's report; the connection's error would overrule it.
      (void)MYSQLQUERY(hMysql, "DO 0", 4);
      return meta;
    }
    // SHOW KEYS lists the key to a user who may read only some columns, where
    // information_schema.STATISTICS lists nothing. Its rows come index by index, in key order.
    struct Index {
      std::string name;
      std::vector<std::string> columns;
      bool usable = true;
    };
    std::vector<Index> indexes;
    const bool keys = ReadRows(
        hMysql, "SHOW KEYS FROM " + sql::TableName(table, database),
        [&](const StoredResult& r) {
          const std::string name = Cell(r, 2);
          if (indexes.empty() || indexes.back().name != name) indexes.push_back({name, {}, true});
          Index& index = indexes.back();
          index.columns.push_back(Cell(r, 4));
          // Non_unique 1, or a column that may be NULL (UNIQUE lets NULLs repeat).
          if (Cell(r, 1) != "0" || Cell(r, 9) == "YES") index.usable = false;
        });
    if (!keys) {
      meta->refusal = "the keys of " + named + " cannot be read";
      return meta;
    }
    const Index* chosen = nullptr;
    for (const Index& index : indexes)
      if (index.name == "PRIMARY") chosen = &index;
    for (const Index& index : indexes)
      if (chosen == nullptr && index.usable) chosen = &index;
    if (chosen != nullptr) meta->key = chosen->columns;
    return meta;
  }

  std::string definition;
  ReadRows(hMysql, "SELECT VIEW_DEFINITION FROM information_schema.VIEWS" + where,
           [&](const StoredResult& r) { definition = Cell(r, 0); });
  const std::optional<ViewBase> base = ParseView(definition);
  if (!base || depth >= kViewDepth) {
    meta->refusal = "the base table of view " + named + " cannot be determined";
    return meta;
  }
  const std::shared_ptr<TableMeta> under = Read(hMysql, base->database, base->table, depth + 1);
  if (!under->refusal.empty()) {
    meta->refusal = under->refusal;
    return meta;
  }
  meta->transactional = under->transactional;
  // The base key through the view's names; a key column the view leaves out is hidden.
  std::vector<std::string> base_key = under->key;
  base_key.insert(base_key.end(), under->key_hidden.begin(), under->key_hidden.end());
  for (const std::string& k : base_key) {
    const std::string* shown = nullptr;
    for (const auto& [view_column, base_column] : base->columns)
      if (base_column == k && shown == nullptr) shown = &view_column;
    if (shown != nullptr && std::find(under->key_hidden.begin(), under->key_hidden.end(), k) ==
                                under->key_hidden.end())
      meta->key.push_back(*shown);
    else
      meta->key_hidden.push_back(k);
  }
  if (base_key.empty()) meta->refusal = "view " + named + " is over " + base->database + "." +
                                        base->table + ", which has no key";
  return meta;
}

}  // namespace

const TableMeta::Column* TableMeta::Find(std::string_view name) const noexcept {
  for (const Column& c : columns)
    if (c.name == name) return &c;
  return nullptr;
}

std::shared_ptr<const TableMeta> ReadTableMeta(const rt::Value& hMysql, std::string_view database,
                                               std::string_view table) {
  return Read(hMysql, database, table, 0);
}

std::vector<std::string> EnumValues(std::string_view type) {
  std::vector<std::string> values;
  std::size_t at = type.find('(');
  if (at == std::string_view::npos) return values;
  ++at;
  while (at < type.size() && type[at] == '\'') {
    std::string value;
    std::size_t i = at + 1;
    for (; i < type.size(); ++i) {
      if (type[i] == '\'' && i + 1 < type.size() && type[i + 1] == '\'') {
        value += '\'';
        ++i;
      } else if (type[i] == '\'') {
        break;
      } else if (type[i] == '\\' && i + 1 < type.size()) {
        value += type[++i];
      } else {
        value += type[i];
      }
    }
    values.push_back(std::move(value));
    at = i + 1;
    if (at < type.size() && type[at] == ',') ++at;
  }
  return values;
}

}  // namespace talvern::internal
