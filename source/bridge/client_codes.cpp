// Ties the client library's numbers that the classes use (source/common/client_codes.h) to the
// header they come from: a client library that renumbers one fails to build here.
#include "source/common/client_codes.h"

#include <errmsg.h>
#include <mysql.h>

namespace talvern {

static_assert(kTypeDecimal == MYSQL_TYPE_DECIMAL);
static_assert(kTypeTiny == MYSQL_TYPE_TINY);
static_assert(kTypeShort == MYSQL_TYPE_SHORT);
static_assert(kTypeLong == MYSQL_TYPE_LONG);
static_assert(kTypeFloat == MYSQL_TYPE_FLOAT);
static_assert(kTypeDouble == MYSQL_TYPE_DOUBLE);
static_assert(kTypeTimestamp == MYSQL_TYPE_TIMESTAMP);
static_assert(kTypeLongLong == MYSQL_TYPE_LONGLONG);
static_assert(kTypeInt24 == MYSQL_TYPE_INT24);
static_assert(kTypeDate == MYSQL_TYPE_DATE);
static_assert(kTypeTime == MYSQL_TYPE_TIME);
static_assert(kTypeDateTime == MYSQL_TYPE_DATETIME);
static_assert(kTypeYear == MYSQL_TYPE_YEAR);
static_assert(kTypeNewDate == MYSQL_TYPE_NEWDATE);
static_assert(kTypeBit == MYSQL_TYPE_BIT);
static_assert(kTypeTimestamp2 == MYSQL_TYPE_TIMESTAMP2);
static_assert(kTypeDateTime2 == MYSQL_TYPE_DATETIME2);
static_assert(kTypeTime2 == MYSQL_TYPE_TIME2);
static_assert(kTypeNewDecimal == MYSQL_TYPE_NEWDECIMAL);
static_assert(kFlagNotNull == NOT_NULL_FLAG);
static_assert(kFlagPrimaryKey == PRI_KEY_FLAG);
static_assert(kFlagUniqueKey == UNIQUE_KEY_FLAG);
static_assert(kFlagMultipleKey == MULTIPLE_KEY_FLAG);
static_assert(kFlagBinary == BINARY_FLAG);
static_assert(kFlagAutoIncrement == AUTO_INCREMENT_FLAG);
static_assert(kClientServerGoneAway == CR_SERVER_GONE_ERROR);
static_assert(kClientOutOfMemory == CR_OUT_OF_MEMORY);
static_assert(kClientServerLost == CR_SERVER_LOST);

}  // namespace talvern
