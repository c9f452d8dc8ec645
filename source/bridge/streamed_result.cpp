// StreamedResult: opening, reading and closing a result read row by row.
#include "source/bridge/streamed_result.h"

#include <errmsg.h>
#include <mysql.h>

#include "source/bridge/internal/handles.h"

namespace talvern {

namespace client = internal::client;

namespace {

// The protocol marks numeric and temporal columns with the binary character set as well: only
// strings and blobs are binary by it.
StreamedResult::Kind KindOfField(const MYSQL_FIELD& field) {
  switch (field.type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_YEAR:
      return StreamedResult::Kind::kNumber;
    case MYSQL_TYPE_BIT:
      return StreamedResult::Kind::kBit;
    case MYSQL_TYPE_GEOMETRY:
      return StreamedResult::Kind::kBinary;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return field.charsetnr == 63 ? StreamedResult::Kind::kBinary : StreamedResult::Kind::kText;
    default:
      return StreamedResult::Kind::kText;
  }
}

}  // namespace

std::unique_ptr<StreamedResult> StreamedResult::Open(const rt::Value& hMysql,
                                                     std::string_view sql) {
  internal::Connection* c = internal::ConnectionOf(hMysql);
  if (!c) return nullptr;
  if (client::RealQuery(*c, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
    return nullptr;
  st_mysql_res* res = client::UseResult(*c);
  if (!res) return nullptr;
  return std::unique_ptr<StreamedResult>(
      new StreamedResult(internal::HandleArg(hMysql), c, res));
}

StreamedResult::StreamedResult(std::int64_t handle, internal::Connection* c, st_mysql_res* res)
    : handle_(handle), connection_(c), res_(res) {
  const unsigned n = mysql_num_fields(res);
  const MYSQL_FIELD* fields = mysql_fetch_fields(res);
  kinds_.reserve(n);
  names_.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    kinds_.push_back(KindOfField(fields[i]));
    names_.emplace_back(fields[i].name, fields[i].name_length);
  }
}

StreamedResult::~StreamedResult() {
  // The handle may have been closed meanwhile (a reconnect after a lost connection): the
  // result must not reach into the freed connection.
  if (Live() == nullptr)
    client::FreeOrphanedResult(res_);
  else
    client::FreeResult(res_);  // reads what is left of the rows
}

internal::Connection* StreamedResult::Live() const noexcept {
  internal::Connection* c = internal::Handles().FindConnection(handle_);
  return c == connection_ ? c : nullptr;
}

bool StreamedResult::Fetch() noexcept {
  internal::Connection* c = Live();
  row_ = c ? client::FetchStreamedRow(*c, res_) : nullptr;
  if (!row_) {
    error_ = c ? client::Errno(*c) : CR_SERVER_LOST;
    return false;
  }
  lengths_ = mysql_fetch_lengths(res_);
  return true;
}

}  // namespace talvern
