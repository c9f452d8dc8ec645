// The client library's numbers that reach the classes through the runtime: column types and
// flags in MYSQLRESULTSTRUCTURE's descriptors, and client error numbers. Only the bridge sees
// mysql.h; source/bridge/client_codes.cpp checks every value here against it at compile time.
#pragma once

#include <cstdint>
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

enum ClientCode : std::int64_t {
  // Column types (descriptor element 2, enum_field_types as MYSQL_TYPE_...).
  kTypeDecimal = 0,
  kTypeTiny = 1,
  kTypeShort = 2,
  kTypeLong = 3,
  kTypeFloat = 4,
  kTypeDouble = 5,
  kTypeTimestamp = 7,
  kTypeLongLong = 8,
  kTypeInt24 = 9,
  kTypeDate = 10,
  kTypeTime = 11,
  kTypeDateTime = 12,
  kTypeYear = 13,
  kTypeNewDate = 14,
  kTypeBit = 16,
  kTypeTimestamp2 = 17,
  kTypeDateTime2 = 18,
  kTypeTime2 = 19,
  kTypeNewDecimal = 246,
  // Column flags (descriptor element 7).
  kFlagNotNull = 1,          // NOT_NULL_FLAG
  kFlagPrimaryKey = 2,       // PRI_KEY_FLAG
  kFlagUniqueKey = 4,        // UNIQUE_KEY_FLAG
  kFlagMultipleKey = 8,      // MULTIPLE_KEY_FLAG
  kFlagBinary = 128,         // BINARY_FLAG
  kFlagAutoIncrement = 512,  // AUTO_INCREMENT_FLAG
  // Client error numbers.
  kClientServerGoneAway = 2006,  // CR_SERVER_GONE_ERROR
  kClientOutOfMemory = 2008,     // CR_OUT_OF_MEMORY
  kClientServerLost = 2013,      // CR_SERVER_LOST
};

}  // namespace talvern

TALVERN_PUBLIC_END
