// Test-only hooks of the bridge's seam over the client library: every MariaDB call goes through
// one thin function, and these make chosen calls fail (or record what they were given).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

// The client library calls that a test can make fail.
enum class ClientCall : int {
  kServerInit,  // the embedded server's start
  kInit,        // mysql_init: no connection object
  kRealConnect,
  kSelectDb,
  kRealQuery,
  kStoreResult,  // no result stored
  kPing,
  kCommit,
  kRollback,
  kListDbs,
  kListTables,
  kListFields,
  kNextResult,  // the next result of a multi-statement text or a CALL
  kUseResult,   // a result opened for reading row by row
  kStreamFetch,  // the next row of such a result (a connection lost mid-read)
  kStmtPrepare,  // mysql_stmt_prepare: a statement prepared for bound parameters
  kStmtExecute,  // mysql_stmt_execute
  kCount
};

// The next `times` calls of `call` fail without reaching the client library. A call made on a
// connection then reports `error` and `text` through MYSQLGETERRNO and MYSQLERROR until the next
// call on that connection reaches the library; an empty text reads "Injected client error <n>".
// A call without a connection (start, mysql_init) reports them for handle 0.
void TEST_FailClientCall(ClientCall call, unsigned error, std::string_view text = {},
                         int times = 1);
// As TEST_FailClientCall, after `skip` calls of `call` have reached the library (a read that
// breaks off after that many rows).
void TEST_FailClientCallAfter(ClientCall call, int skip, unsigned error,
                              std::string_view text = {});
// Disarms every armed failure.
void TEST_ClearClientFaults() noexcept;

// The arguments of the last mysql_real_connect, absent texts as std::nullopt.
struct ConnectArgs {
  std::optional<std::string> host, user, password, db, socket;
  unsigned port = 0;
  unsigned long flags = 0;
  bool embedded = false;  // the connection object was set to the in-process server
};
std::optional<ConnectArgs> TEST_LastConnectArgs();

// Rows read by the three searches since the process started: a halving search over n rows reads
// about log2(n) of them, plus the rows of its step down. Counted only in a build of the tests
// (TALVERN_BUILD_TESTS); always 0 elsewhere.
std::uint64_t TEST_SearchRowReads() noexcept;

}  // namespace talvern

TALVERN_PUBLIC_END
