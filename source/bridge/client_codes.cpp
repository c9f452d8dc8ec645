// Ties the client library's numbers that the classes use (source/common/client_codes.h) to the
// header they come from: a client library that renumbers one fails to build here.
#include "source/common/client_codes.h"

#include <errmsg.h>
#include <mysql.h>

namespace talvern {

namespace {
// The header's codes are plain enums and macros of other types; compared as numbers.
constexpr bool Same(ClientCode ours, long long theirs) {
  return static_cast<long long>(ours) == theirs;
}
}  // namespace

static_assert(Same(kTypeDecimal, MYSQL_TYPE_DECIMAL));
static_assert(Same(kTypeTiny, MYSQL_TYPE_TINY));
static_assert(Same(kTypeShort, MYSQL_TYPE_SHORT));
static_assert(Same(kTypeLong, MYSQL_TYPE_LONG));
static_assert(Same(kTypeFloat, MYSQL_TYPE_FLOAT));
static_assert(Same(kTypeDouble, MYSQL_TYPE_DOUBLE));
static_assert(Same(kTypeTimestamp, MYSQL_TYPE_TIMESTAMP));
static_assert(Same(kTypeLongLong, MYSQL_TYPE_LONGLONG));
static_assert(Same(kTypeInt24, MYSQL_TYPE_INT24));
static_assert(Same(kTypeDate, MYSQL_TYPE_DATE));
static_assert(Same(kTypeTime, MYSQL_TYPE_TIME));
static_assert(Same(kTypeDateTime, MYSQL_TYPE_DATETIME));
static_assert(Same(kTypeYear, MYSQL_TYPE_YEAR));
static_assert(Same(kTypeNewDate, MYSQL_TYPE_NEWDATE));
static_assert(Same(kTypeBit, MYSQL_TYPE_BIT));
static_assert(Same(kTypeTimestamp2, MYSQL_TYPE_TIMESTAMP2));
static_assert(Same(kTypeDateTime2, MYSQL_TYPE_DATETIME2));
static_assert(Same(kTypeTime2, MYSQL_TYPE_TIME2));
static_assert(Same(kTypeNewDecimal, MYSQL_TYPE_NEWDECIMAL));
static_assert(Same(kFlagNotNull, NOT_NULL_FLAG));
static_assert(Same(kFlagPrimaryKey, PRI_KEY_FLAG));
static_assert(Same(kFlagUniqueKey, UNIQUE_KEY_FLAG));
static_assert(Same(kFlagMultipleKey, MULTIPLE_KEY_FLAG));
static_assert(Same(kFlagBinary, BINARY_FLAG));
static_assert(Same(kFlagAutoIncrement, AUTO_INCREMENT_FLAG));
static_assert(Same(kClientServerGoneAway, CR_SERVER_GONE_ERROR));
static_assert(Same(kClientOutOfMemory, CR_OUT_OF_MEMORY));
static_assert(Same(kClientServerLost, CR_SERVER_LOST));

}  // namespace talvern
