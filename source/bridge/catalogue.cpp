// Native functions listing databases, tables and columns.
#include "source/bridge/catalogue.h"

#include <memory>
#include <vector>

#include "source/bridge/internal/args.h"
#include "source/bridge/internal/handles.h"

namespace talvern {

using internal::TextArg;
namespace client = internal::client;

namespace {

// The first column of every row of a listing, which is freed here.
rt::Value Names(st_mysql_res* res) {
  std::vector<rt::Value> names;
  // A failed listing arrives here as null and gives the same empty array as a listing without
  // matches; only the connection's error tells them apart.
  if (!res) return rt::Value(std::move(names));
  // Takes over res, so the rows are freed on return, after their texts have been put into names.
  StoredResult list(res, 1);
  names.reserve(list.RowCount());
  while (list.Fetch()) names.emplace_back(list.Text(0));
  return rt::Value(std::move(names));
}

}  // namespace

rt::Value MYSQLLISTDBS(const rt::Value& hMysql, const rt::Value& cWild) {
  internal::Connection* c = internal::ConnectionOf(hMysql);
  if (!c) return rt::Value(std::vector<rt::Value>());
  // A named local, because ListDbs reads the pattern through the pointer while it builds its SHOW
  // statement.
  const TextArg wild(cWild);
  return Names(client::ListDbs(*c, wild.c_str()));
}

rt::Value MYSQLLISTTBLS(const rt::Value& hMysql, const rt::Value& cWild) {
  internal::Connection* c = internal::ConnectionOf(hMysql);
  if (!c) return rt::Value(std::vector<rt::Value>());
  const TextArg wild(cWild);
  return Names(client::ListTables(*c, wild.c_str()));
}

rt::Value MYSQLLISTFIELDS(const rt::Value& hMysql, const rt::Value& cTable,
                          const rt::Value& cWild) {
  internal::Connection* c = internal::ConnectionOf(hMysql);
  const TextArg table(cTable), wild(cWild);
  // Only the table name is required: a missing cWild does not stop the call.
  if (!c || !table.present()) return 0;
  st_mysql_res* res = client::ListFields(*c, table.c_str(), wild.c_str());
  if (!res) return 0;
  // The handle table now owns the result, so it outlives this call. The character width is read
  // from the connection here, for example 4 under utf8mb4.
  return internal::Handles().Add(std::make_unique<StoredResult>(res, client::MaxBytesPerChar(*c)));
}

}  // namespace talvern
