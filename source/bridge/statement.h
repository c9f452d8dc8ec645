// PreparedStatement: one statement prepared on a connection and run with bound parameters over
// the binary protocol, its rows read from the connection one at a time (unbuffered), so a pass
// over any number of rows holds one row. The reader under talvern::Connection.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

/// A date, a time of day, a date and time, or a duration (TIME), field by field as the binary
/// protocol carries them. A zero date ("0000-00-00") has every field 0.
struct CivilTime {
  unsigned year = 0;    ///< 0 to 9999
  unsigned month = 0;   ///< 1 to 12, 0 in a zero date
  unsigned day = 0;     ///< 1 to 31, 0 in a zero date
  unsigned hour = 0;    ///< 0 to 23; a TIME's whole hours (up to 838)
  unsigned minute = 0;  ///< 0 to 59
  unsigned second = 0;  ///< 0 to 59
  unsigned long microsecond = 0;  ///< 0 to 999999
  bool negative = false;          ///< a negative TIME
};

/// One parameter value. Text and bytes are borrowed: they must stay valid until Execute returns.
struct BoundValue {
  /// Which field holds the value.
  enum class Type : unsigned char {
    kNull,      ///< SQL NULL
    kInt,       ///< i
    kUInt,      ///< u
    kDouble,    ///< d
    kFloat,     ///< f
    kText,      ///< text, in the connection's character set (utf8mb4); any bytes, NUL included
    kBytes,     ///< text, as a binary string
    kDate,      ///< time: year, month, day
    kDateTime,  ///< time: all fields but negative
    kTime,      ///< time: a duration, hours may pass 23 (the server takes up to 838)
  };
  Type type = Type::kNull;  ///< the parameter's type
  std::int64_t i = 0;       ///< kInt
  std::uint64_t u = 0;      ///< kUInt
  double d = 0;             ///< kDouble
  float f = 0;              ///< kFloat
  std::string_view text;    ///< kText, kBytes (borrowed)
  CivilTime time;           ///< kDate, kDateTime, kTime
};

/// The text of a kDate, kDateTime or kTime value ("2024-02-29", "2024-02-29 12:00:00.000000",
/// "-838:59:59.000000"), which the server reads into any temporal type exactly.
std::string TemporalText(const BoundValue& value);

/// What a result column holds, as a reader must take it.
enum class ColumnKind : unsigned char {
  kInteger,    ///< TINYINT to BIGINT, signed or unsigned (Unsigned())
  kYear,       ///< YEAR, as an integer
  kBit,        ///< BIT(n): its bytes, most significant first
  kFloat,      ///< FLOAT
  kDouble,     ///< DOUBLE
  kDecimal,    ///< DECIMAL: its exact digits as text
  kDate,       ///< DATE
  kTime,       ///< TIME (a duration)
  kDateTime,   ///< DATETIME
  kTimestamp,  ///< TIMESTAMP, in the session's time zone
  kText,       ///< character strings, TEXT, ENUM, SET, JSON
  kBinary,     ///< BINARY, VARBINARY, BLOB, GEOMETRY: bytes
};

TALVERN_INTERNAL_BEGIN
namespace internal {
struct StatementState;
struct Connection;
}  // namespace internal
TALVERN_INTERNAL_END

/// A statement prepared on one connection of the handle table, run with bound parameters, its
/// rows fetched into per-column buffers chosen once from the column types (no conversion per
/// cell beyond the client library's own). Not copyable; the connection must not be used for
/// another statement while rows are pending.
class PreparedStatement {
 public:
  /// Prepares `sql` on connection hMysql. nullptr when there is no such connection or the
  /// server refused the statement: the connection then reports the refusal (MYSQLGETERRNO,
  /// MYSQLERROR) until its next call, so the server's CheckError reads it as any other.
  /// REQUIRES while the statement lives: no other statement runs on that connection while its
  /// rows are being read (the client library refuses it with "Commands out of sync").
  static std::unique_ptr<PreparedStatement> Prepare(const rt::Value& hMysql, std::string_view sql);
  /// Forgets the refusal a failed Prepare left on the connection, for a caller that answers it
  /// itself (by running the statement as text).
  static void ForgetRefusal(const rt::Value& hMysql) noexcept;
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;
  /// Drops the rows not read and closes the statement; harmless after the connection closed.
  ~PreparedStatement();

  /// The number of ? placeholders.
  unsigned ParamCount() const noexcept;
  /// Binds `params` and runs the statement. REQUIRES: params.size() == ParamCount().
  /// False when it failed: the connection reports the error as after a refused Prepare. Rows it
  /// gives wait on the connection for Fetch.
  bool Execute(std::span<const BoundValue> params);
  /// The rows the last Execute changed (mysql_stmt_affected_rows).
  std::uint64_t AffectedRows() const noexcept;
  /// The AUTO_INCREMENT value the last Execute generated; 0 for none.
  std::uint64_t InsertId() const noexcept;

  /// The result's columns (0 for a statement without rows). REQUIRES: column < FieldCount().
  unsigned FieldCount() const noexcept { return static_cast<unsigned>(cells_.size()); }
  /// The column's name or alias as the server gives it.
  const std::string& Name(unsigned column) const noexcept { return cells_[column].name; }
  /// What the column holds.
  ColumnKind KindOf(unsigned column) const noexcept { return cells_[column].kind; }
  /// Whether an integer column is UNSIGNED (read it with UInt).
  bool Unsigned(unsigned column) const noexcept { return cells_[column].is_unsigned; }
  /// Digits after the point (DECIMAL), of the fraction of seconds (TIME, DATETIME, TIMESTAMP).
  unsigned Decimals(unsigned column) const noexcept { return cells_[column].decimals; }

  /// Reads the next row. False at the end of the rows or when reading failed: Error() tells
  /// which (0 at the end; a lost connection gives 2013), and the connection reports it.
  bool Fetch();
  /// The client library's error that ended the rows or the run; 0 at their end.
  unsigned Error() const noexcept { return error_; }

  /// Cells of the current row, by the column's kind. REQUIRES: the last Fetch gave a row.
  /// Whether the cell is NULL.
  bool IsNull(unsigned column) const noexcept { return cells_[column].is_null != 0; }
  /// The cell of a kInteger (signed) or kYear column.
  std::int64_t Int(unsigned column) const noexcept { return cells_[column].number.i; }
  /// The cell of an unsigned kInteger column.
  std::uint64_t UInt(unsigned column) const noexcept { return cells_[column].number.u; }
  /// The cell of a kDouble column.
  double Double(unsigned column) const noexcept { return cells_[column].number.d; }
  /// The cell of a kFloat column.
  float Float(unsigned column) const noexcept { return cells_[column].number.f; }
  /// The cell of a kDate, kTime, kDateTime or kTimestamp column.
  const CivilTime& Time(unsigned column) const noexcept { return cells_[column].time; }
  /// The bytes of a kBit, kDecimal, kText or kBinary cell. Valid until the next Fetch.
  std::string_view Bytes(unsigned column) const noexcept {
    const Cell& c = cells_[column];
    return std::string_view(c.bytes.data(), c.length);
  }

 private:
  // One column's receiving buffer; the client library writes into it on each fetch.
  struct Cell {
    std::string name;
    ColumnKind kind = ColumnKind::kText;
    bool is_unsigned = false;
    unsigned decimals = 0;
    union {
      std::int64_t i;
      std::uint64_t u;
      double d;
      float f;
    } number{};
    CivilTime time;
    std::vector<char> bytes;
    unsigned long length = 0;
    char is_null = 0;  // my_bool
    char error = 0;    // my_bool: set when the value did not fit `bytes`
  };

  TALVERN_HIDDEN explicit PreparedStatement(std::unique_ptr<internal::StatementState> state);
  TALVERN_HIDDEN bool BindResult();
  TALVERN_HIDDEN bool Fail();
  TALVERN_HIDDEN bool SkipFurtherResults(internal::Connection& c);
  TALVERN_HIDDEN bool InjectedFailure(const internal::Connection& c);

  std::unique_ptr<internal::StatementState> state_;
  std::vector<Cell> cells_;
  unsigned error_ = 0;
};

}  // namespace talvern

TALVERN_PUBLIC_END
