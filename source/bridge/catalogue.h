// Native functions listing databases, tables and a table's columns.
#pragma once

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// Names of the databases / of the tables of the current database that match cWild (SQL LIKE
// wildcards; all names when cWild is not a string or empty). An empty array for no connection
// or when the listing fails. The pattern is a literal escaped as the connection's SQL mode reads
// it (SHOW ... LIKE), so no name runs as SQL, whatever the mode or the client flags.
rt::Value MYSQLLISTDBS(const rt::Value& hMysql = rt::Value(), const rt::Value& cWild = rt::Value());
rt::Value MYSQLLISTTBLS(const rt::Value& hMysql = rt::Value(),
                        const rt::Value& cWild = rt::Value());
// A result handle describing the columns of cTable whose names match cWild (all when not a
// string), with no rows: read it with MYSQLRESULTSTRUCTURE, free it with MYSQLFREERESULT.
// 0 on failure, for no connection, or when cTable is not a string.
rt::Value MYSQLLISTFIELDS(const rt::Value& hMysql = rt::Value(),
                          const rt::Value& cTable = rt::Value(),
                          const rt::Value& cWild = rt::Value());

}  // namespace talvern

TALVERN_PUBLIC_END
