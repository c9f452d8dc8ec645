// PreparedStatement: preparing, binding, running and reading a statement over the binary
// protocol (mysql_stmt_*).
#include "source/bridge/statement.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "source/bridge/internal/handles.h"

namespace talvern {

namespace internal {

struct StatementState {
  std::int64_t handle = 0;
  Connection* connection = nullptr;
  MYSQL_STMT* stmt = nullptr;
  std::vector<MYSQL_BIND> result_binds;
  std::vector<MYSQL_TIME> times;  // receiving buffers of the temporal columns, by column
  std::vector<unsigned> temporal;  // the temporal columns, whose cells each fetch copies
  // The connection, or nullptr once its handle was closed (a reconnect, End).
  Connection* Live() const noexcept {
    Connection* c = Handles().FindConnection(handle);
    return c == connection ? c : nullptr;
  }
};

}  // namespace internal

namespace client = internal::client;

namespace {

// Text columns start with this much room; a longer value grows its buffer once, to its size.
constexpr unsigned long kInitialBytes = 64;

ColumnKind KindOfField(const MYSQL_FIELD& field) {
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
      return ColumnKind::kInteger;
    case MYSQL_TYPE_YEAR:
      return ColumnKind::kYear;
    case MYSQL_TYPE_BIT:
      return ColumnKind::kBit;
    case MYSQL_TYPE_FLOAT:
      return ColumnKind::kFloat;
    case MYSQL_TYPE_DOUBLE:
      return ColumnKind::kDouble;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return ColumnKind::kDecimal;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return ColumnKind::kDate;
    case MYSQL_TYPE_TIME:
      return ColumnKind::kTime;
    case MYSQL_TYPE_DATETIME:
      return ColumnKind::kDateTime;
    case MYSQL_TYPE_TIMESTAMP:
      return ColumnKind::kTimestamp;
    case MYSQL_TYPE_GEOMETRY:
      return ColumnKind::kBinary;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      // Character set 63 is binary: bytes, not text.
      return field.charsetnr == 63 ? ColumnKind::kBinary : ColumnKind::kText;
    default:
      return ColumnKind::kText;  // ENUM, SET, JSON arrive as strings
  }
}

void ToMysqlTime(const CivilTime& t, enum_mysql_timestamp_type type, MYSQL_TIME* out) {
  *out = MYSQL_TIME{};
  out->year = t.year;
  out->month = t.month;
  out->day = t.day;
  out->hour = t.hour;
  out->minute = t.minute;
  out->second = t.second;
  out->second_part = t.microsecond;
  out->neg = t.negative;
  out->time_type = type;
}

}  // namespace

std::string TemporalText(const BoundValue& p) {
  char buffer[64];
  const CivilTime& t = p.time;
  if (p.type == BoundValue::Type::kDate)
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", t.year, t.month, t.day);
  else if (p.type == BoundValue::Type::kDateTime)
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%06lu", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.microsecond);
  else
    std::snprintf(buffer, sizeof buffer, "%s%u:%02u:%02u.%06lu", t.negative ? "-" : "", t.hour,
                  t.minute, t.second, t.microsecond);
  return buffer;
}

namespace {

// The statement's error as the connection's own, so that MYSQLGETERRNO and MYSQLERROR (and so
// CheckError) report it until the connection's next call.
void ReportOnConnection(internal::Connection* c, MYSQL_STMT* stmt) {
  if (!c) return;
  unsigned number = mysql_stmt_errno(stmt);
  const char* text = mysql_stmt_error(stmt);
  if (number == 0) {  // failed without saying why: the connection may know
    number = mysql_errno(c->mysql);
    text = mysql_error(c->mysql);
  }
  if (number == 0) number = CR_UNKNOWN_ERROR;
  c->injected = internal::ClientError{number, text ? text : ""};
}

}  // namespace

std::unique_ptr<PreparedStatement> PreparedStatement::Prepare(const rt::Value& hMysql,
                                                              std::string_view sql) {
  internal::Connection* c = internal::ConnectionOf(hMysql);
  if (!c) return nullptr;
  c->injected = internal::ClientError{};
  auto state = std::make_unique<internal::StatementState>();
  state->handle = internal::HandleArg(hMysql);
  state->connection = c;
  state->stmt = mysql_stmt_init(c->mysql);
  if (!state->stmt) {
    c->injected = internal::ClientError{CR_OUT_OF_MEMORY, "MySQL client ran out of memory"};
    return nullptr;
  }
  if (client::StmtPrepare(*c, state->stmt, sql.data(), static_cast<unsigned long>(sql.size()))) {
    if (!c->injected.IsSet()) ReportOnConnection(c, state->stmt);
    mysql_stmt_close(state->stmt);
    return nullptr;
  }
  return std::unique_ptr<PreparedStatement>(new PreparedStatement(std::move(state)));
}

void PreparedStatement::ForgetRefusal(const rt::Value& hMysql) noexcept {
  if (internal::Connection* c = internal::ConnectionOf(hMysql)) c->injected = internal::ClientError{};
}

PreparedStatement::PreparedStatement(std::unique_ptr<internal::StatementState> state)
    : state_(std::move(state)) {}

PreparedStatement::~PreparedStatement() {
  // mysql_stmt_close drops unread rows; after mysql_close the library has detached the
  // statement from its connection, and closing it only frees it.
  if (state_ && state_->stmt) mysql_stmt_close(state_->stmt);
}

unsigned PreparedStatement::ParamCount() const noexcept {
  return static_cast<unsigned>(mysql_stmt_param_count(state_->stmt));
}

bool PreparedStatement::InjectedFailure(const internal::Connection& c) {
  error_ = c.injected.number;
  return false;
}

bool PreparedStatement::Fail() {
  internal::Connection* c = state_->Live();
  error_ = mysql_stmt_errno(state_->stmt);
  if (error_ == 0) error_ = c ? mysql_errno(c->mysql) : CR_SERVER_LOST;
  if (c) {
    ReportOnConnection(c, state_->stmt);
  }
  return false;
}

bool PreparedStatement::Execute(std::span<const BoundValue> params) {
  internal::Connection* c = state_->Live();
  if (!c) {
    error_ = CR_SERVER_LOST;
    return false;
  }
  c->injected = internal::ClientError{};
  std::vector<MYSQL_BIND> binds(params.size());
  std::vector<MYSQL_TIME> times(params.size());
  // The embedded server (libmariadbd 10.11) reads every MYSQL_TIME parameter as a zero date:
  // there, dates and times go as their text, which it converts exactly.
  std::vector<std::string> texts(c->embedded ? params.size() : 0);
  // MYSQL_BIND points at non-const buffers it only reads for parameters.
  static char is_null_true = 1;
  for (std::size_t k = 0; k < params.size(); ++k) {
    const BoundValue& p = params[k];
    MYSQL_BIND& b = binds[k];
    if (c->embedded && (p.type == BoundValue::Type::kDate || p.type == BoundValue::Type::kDateTime ||
                        p.type == BoundValue::Type::kTime)) {
      texts[k] = TemporalText(p);
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = texts[k].data();
      b.buffer_length = static_cast<unsigned long>(texts[k].size());
      continue;
    }
    switch (p.type) {
      case BoundValue::Type::kNull:
        b.buffer_type = MYSQL_TYPE_NULL;
        b.is_null = &is_null_true;
        break;
      case BoundValue::Type::kInt:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = const_cast<std::int64_t*>(&p.i);
        break;
      case BoundValue::Type::kUInt:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = const_cast<std::uint64_t*>(&p.u);
        b.is_unsigned = 1;
        break;
      case BoundValue::Type::kDouble:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = const_cast<double*>(&p.d);
        break;
      case BoundValue::Type::kFloat:
        b.buffer_type = MYSQL_TYPE_FLOAT;
        b.buffer = const_cast<float*>(&p.f);
        break;
      case BoundValue::Type::kText:
      case BoundValue::Type::kBytes:
        b.buffer_type = p.type == BoundValue::Type::kText ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
        b.buffer = const_cast<char*>(p.text.data());
        b.buffer_length = static_cast<unsigned long>(p.text.size());
        // length left null: buffer_length is the value's length
        break;
      case BoundValue::Type::kDate:
        ToMysqlTime(p.time, MYSQL_TIMESTAMP_DATE, &times[k]);
        b.buffer_type = MYSQL_TYPE_DATE;
        b.buffer = &times[k];
        b.buffer_length = sizeof(MYSQL_TIME);  // the embedded server reads this many bytes
        break;
      case BoundValue::Type::kDateTime:
        ToMysqlTime(p.time, MYSQL_TIMESTAMP_DATETIME, &times[k]);
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &times[k];
        b.buffer_length = sizeof(MYSQL_TIME);
        break;
      case BoundValue::Type::kTime:
        ToMysqlTime(p.time, MYSQL_TIMESTAMP_TIME, &times[k]);
        b.buffer_type = MYSQL_TYPE_TIME;
        b.buffer = &times[k];
        b.buffer_length = sizeof(MYSQL_TIME);
        break;
    }
  }
  if (!binds.empty() && mysql_stmt_bind_param(state_->stmt, binds.data())) return Fail();
  if (client::StmtExecute(*c, state_->stmt)) return c->injected.IsSet() ? InjectedFailure(*c) : Fail();
  return BindResult();
}

bool PreparedStatement::BindResult() {
  cells_.clear();
  MYSQL_RES* meta = mysql_stmt_result_metadata(state_->stmt);
  if (!meta) {
    if (mysql_stmt_errno(state_->stmt) != 0) return Fail();
    // No rows; a CALL's status may still follow.
    SkipFurtherResults(*state_->connection);
    return error_ == 0;
  }
  const unsigned n = mysql_num_fields(meta);
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  cells_.resize(n);
  state_->result_binds.assign(n, MYSQL_BIND{});
  state_->times.assign(n, MYSQL_TIME{});
  state_->temporal.clear();
  for (unsigned k = 0; k < n; ++k) {
    Cell& cell = cells_[k];
    const MYSQL_FIELD& f = fields[k];
    cell.name.assign(f.name, f.name_length);
    cell.kind = KindOfField(f);
    cell.is_unsigned = (f.flags & UNSIGNED_FLAG) != 0;
    cell.decimals = f.decimals;
    MYSQL_BIND& b = state_->result_binds[k];
    b.is_null = &cell.is_null;
    b.error = &cell.error;
    b.length = &cell.length;
    switch (cell.kind) {
      case ColumnKind::kInteger:
      case ColumnKind::kYear:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &cell.number.i;
        b.is_unsigned = cell.is_unsigned;
        break;
      case ColumnKind::kFloat:
        b.buffer_type = MYSQL_TYPE_FLOAT;
        b.buffer = &cell.number.f;
        break;
      case ColumnKind::kDouble:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &cell.number.d;
        break;
      case ColumnKind::kDate:
      case ColumnKind::kTime:
      case ColumnKind::kDateTime:
      case ColumnKind::kTimestamp:
        b.buffer_type = f.type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : f.type;
        b.buffer = &state_->times[k];
        state_->temporal.push_back(k);
        break;
      default:
        cell.bytes.resize(kInitialBytes);
        b.buffer_type = MYSQL_TYPE_BLOB;  // the bytes as they are, whatever the column
        b.buffer = cell.bytes.data();
        b.buffer_length = static_cast<unsigned long>(cell.bytes.size());
        break;
    }
  }
  mysql_free_result(meta);
  if (mysql_stmt_bind_result(state_->stmt, state_->result_binds.data())) return Fail();
  return true;
}

bool PreparedStatement::Fetch() {
  if (cells_.empty()) return false;
  internal::Connection* c = state_->Live();
  if (!c) {
    error_ = CR_SERVER_LOST;
    return false;
  }
  if (c->injected.IsSet()) c->injected = internal::ClientError{};
  const int rc = mysql_stmt_fetch(state_->stmt);
  if (rc == MYSQL_NO_DATA) {
    error_ = 0;
    return SkipFurtherResults(*c);
  }
  if (rc == 1) return Fail();
  if (rc == MYSQL_DATA_TRUNCATED) {
    // A value longer than its buffer: grow the buffer to the value and read the column again.
    bool rebind = false;
    for (unsigned k = 0; k < cells_.size(); ++k) {
      Cell& cell = cells_[k];
      if (!cell.error || cell.length <= cell.bytes.size()) continue;
      cell.bytes.resize(std::max<std::size_t>(cell.length, 2 * cell.bytes.size()));
      MYSQL_BIND& b = state_->result_binds[k];
      b.buffer = cell.bytes.data();
      b.buffer_length = static_cast<unsigned long>(cell.bytes.size());
      if (mysql_stmt_fetch_column(state_->stmt, &b, k, 0) != 0) return Fail();
      rebind = true;
    }
    // The library keeps the binds it was given; the grown buffers take the next rows.
    if (rebind && mysql_stmt_bind_result(state_->stmt, state_->result_binds.data()))
      return Fail();
  }
  for (unsigned k : state_->temporal) {
    Cell& cell = cells_[k];
    if (cell.is_null) continue;
    const MYSQL_TIME& t = state_->times[k];
    cell.time = CivilTime{t.year, t.month, t.day, t.hour, t.minute, t.second, t.second_part,
                          t.neg != 0};
  }
  return true;
}

bool PreparedStatement::SkipFurtherResults(internal::Connection& c) {
  // A CALL answers with its result sets and then its status: each is read and dropped, so
  // that the connection is ready for the next statement.
  while (mysql_more_results(c.mysql)) {
    const int rc = mysql_stmt_next_result(state_->stmt);
    if (rc > 0) return Fail();
    if (rc < 0) break;
    if (mysql_stmt_field_count(state_->stmt) > 0) {
      if (mysql_stmt_store_result(state_->stmt) != 0) return Fail();
      mysql_stmt_free_result(state_->stmt);
    }
  }
  return false;
}

std::uint64_t PreparedStatement::AffectedRows() const noexcept {
  return mysql_stmt_affected_rows(state_->stmt);
}

std::uint64_t PreparedStatement::InsertId() const noexcept {
  return mysql_stmt_insert_id(state_->stmt);
}

}  // namespace talvern
