// The client library's calls that walk a stored result's rows, part of the seam of client.h:
// in line, as a walk and every probe of a search make several of them a row. They never fail
// on their own.
#pragma once

#include <mysql.h>

#include <cstdint>

namespace talvern::internal::client {

inline char** FetchRow(st_mysql_res* res) noexcept { return mysql_fetch_row(res); }
inline unsigned long* FetchLengths(st_mysql_res* res) noexcept { return mysql_fetch_lengths(res); }
inline st_mysql_rows* RowTell(st_mysql_res* res) noexcept { return mysql_row_tell(res); }
inline void RowSeek(st_mysql_res* res, st_mysql_rows* offset) noexcept {
  mysql_row_seek(res, offset);
}
inline void DataSeek(st_mysql_res* res, std::uint64_t offset) noexcept {
  mysql_data_seek(res, offset);
}

}  // namespace talvern::internal::client
