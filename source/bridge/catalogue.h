// Native functions listing databases, tables and a table's columns.
#pragma once

#include "runtime/core/value.h"

namespace talvern {

// Names of the databases / of the tables of the current database that match cWild (SQL LIKE
// wildcards; all names when cWild is not a string). An empty array for no connection or when
// the library gives no list.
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
