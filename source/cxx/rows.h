// talvern::Rows and talvern::Row: the rows of a query read one at a time, each cell read into a
// C++ type by Row::get<T>.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "../bridge/statement.h"
#include "../server/ttalvernsrv.h"
#include "params.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern {

class Rows;

/// The current row of a `Rows`, borrowed from it: valid while the `Rows` lives, and showing
/// whichever row the `Rows` stands on (so keep values, not rows, past an iteration).
///
/// Columns are named (`row.get<int>("id")`, matched without regard to letter case, as the
/// server matches them) or numbered from 0 (`row.get<int>(0)`), as C++ containers count.
///
/// `get<T>` reads a cell without loss or throws `talvern::Error`:
/// - integers (and `bool`): integer, YEAR and BIT columns, and DECIMAL or text holding an
///   integer; a value outside T's range throws;
/// - `float`, `double`: floating, integer and DECIMAL columns (a DECIMAL is rounded to the
///   nearest double: read it as `std::string` to keep every digit);
/// - `std::string`, `std::string_view`: any column; text and bytes as stored, other types as
///   `text()` gives them. A `string_view` stays valid until the next row;
/// - `std::chrono::year_month_day`, `std::chrono::sys_days`: DATE (a zero or partial date
///   such as "0000-00-00" is no `sys_days` and throws; `year_month_day` keeps its fields);
/// - `std::chrono::sys_time<D>` (`sys_seconds`, `sys_time<microseconds>`, ...): DATETIME,
///   TIMESTAMP (as the server gives it, in the session's time zone) and DATE; a fraction of a
///   second D cannot hold throws;
/// - `std::chrono::duration` (`seconds`, `microseconds`, ...): TIME, up to +-838 hours;
/// - `std::optional<T>` of any of these: empty for NULL. A NULL read into a T that is not an
///   optional throws, naming the column.
class Row {
 public:
  /// The number of columns.
  std::size_t size() const noexcept;
  /// The name of column `index` (from 0) as the server gives it. Throws for no such column.
  const std::string& name(std::size_t index) const;
  /// Whether the cell is NULL. Throws for no such column.
  bool is_null(std::size_t index) const;
  /// Whether the cell of the column named `column` is NULL. Throws for no such column.
  bool is_null(std::string_view column) const;

  /// The cell of column `index` (from 0) read as T (see the class comment).
  template <class T>
  T get(std::size_t index) const;
  /// The cell of the column named `column` read as T.
  template <class T>
  T get(std::string_view column) const;

  /// The cell as the server writes it in text: digits of numbers and DECIMALs exactly,
  /// dates "YYYY-MM-DD", times "HH:MM:SS" with the column's fraction digits, text and bytes as
  /// stored. NULL throws; read `get<std::optional<std::string>>` for a NULL-able text.
  /// Valid until the next row.
  std::string_view text(std::size_t index) const;
  /// The text of the cell of the column named `column` (see text(std::size_t)).
  std::string_view text(std::string_view column) const;

 private:
  friend class Rows;
  explicit Row(const Rows* rows) noexcept : rows_(rows) {}

  unsigned Column(std::size_t index) const;
  unsigned Column(std::string_view name) const;
  template <class T>
  T At(unsigned k) const;  // T may be an optional
  template <class T>
  T Read(unsigned k) const;  // REQUIRES: the cell is not NULL
  [[noreturn]] void NullError(unsigned k) const;
  [[noreturn]] void TypeError(unsigned k, const char* type) const;
  std::int64_t ReadInt64(unsigned k) const;
  std::uint64_t ReadUInt64(unsigned k) const;
  double ReadDouble(unsigned k) const;
  std::chrono::year_month_day ReadYmd(unsigned k) const;
  std::chrono::sys_time<std::chrono::microseconds> ReadTimePoint(unsigned k) const;
  std::chrono::microseconds ReadDuration(unsigned k) const;
  std::string_view Text(unsigned k) const;

  const Rows* rows_;
};

/// The rows of one query, read from the server one at a time over a streamed result: memory
/// stays flat whatever the row count. An input range: walk it once, with range-for,
///
///     for (const talvern::Row& row : db.query("SELECT id, name FROM people WHERE town = ?", town))
///       use(row.get<int>("id"), row.get<std::optional<std::string>>("name"));
///
/// Move-only. Until it is destroyed (or read to its end) its connection runs no other
/// statement: the server refuses one with "Commands out of sync" (2014), reported as usual.
/// Destroying it early drops the rows not read.
class Rows {
 public:
  /// The position of a walk: `*it` is the current row; `++it` reads the next.
  class iterator {
   public:
    using value_type = Row;                  ///< what the walk shows
    using difference_type = std::ptrdiff_t;  ///< as input iterators have
    using reference = const Row&;            ///< the current row, borrowed
    /// No walk.
    iterator() = default;
    /// The current row.
    const Row& operator*() const noexcept { return rows_->row_; }
    /// The current row.
    const Row* operator->() const noexcept { return &rows_->row_; }
    /// Reads the next row; a failed read (a lost connection) throws `talvern::Error`.
    iterator& operator++() {
      rows_->Next();
      return *this;
    }
    /// As ++it (an input iterator has no copy of the row before).
    void operator++(int) { ++*this; }
    /// Whether the walk has passed the last row.
    bool operator==(std::default_sentinel_t) const noexcept { return rows_->done_; }

   private:
    friend class Rows;
    explicit iterator(Rows* rows) noexcept : rows_(rows) {}
    Rows* rows_ = nullptr;
  };

  /// Takes the other's rows, which is left empty.
  Rows(Rows&& other) noexcept;
  /// Drops this one's unread rows first, then takes the other's.
  Rows& operator=(Rows&& other) noexcept;
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  /// Drops the rows not read, so the connection can take the next statement.
  ~Rows();

  /// Reads the first row (once; a second begin() goes on from where the walk stands).
  iterator begin();
  /// The end of the walk: reached when no row is left.
  std::default_sentinel_t end() const noexcept { return {}; }

  /// The number of columns, and the name of each (from 0).
  std::size_t columns() const noexcept;
  /// The name of column `index`. Throws for no such column.
  const std::string& column_name(std::size_t index) const;

 private:
  friend class Row;
  friend class Connection;
  Rows(rt::Ref<TTalvernSrv> server, std::unique_ptr<PreparedStatement> statement);
  void Next();

  rt::Ref<TTalvernSrv> server_;  // for the error road; keeps the connection's owner alive
  std::unique_ptr<PreparedStatement> statement_;
  mutable std::vector<std::string> text_;  // per column: the text of a non-text cell
  Row row_{this};
  bool started_ = false;
  bool done_ = true;
};

// ---- inline part: the typed reads, chosen at compile time ------------------------------------

namespace cxx_detail {
template <class T>
inline constexpr bool kIsSysTime = IsSysTime<T>::value;
template <class T>
inline constexpr bool kIsDuration = IsDuration<T>::value;
}  // namespace cxx_detail

template <class T>
T Row::get(std::size_t index) const {
  return At<T>(Column(index));
}

template <class T>
T Row::get(std::string_view column) const {
  return At<T>(Column(column));
}

template <class T>
T Row::At(unsigned k) const {
  if constexpr (cxx_detail::IsOptional<T>::value) {
    if (rows_->statement_->IsNull(k)) return std::nullopt;
    return Read<typename T::value_type>(k);
  } else {
    if (rows_->statement_->IsNull(k)) NullError(k);
    return Read<T>(k);
  }
}

template <class T>
T Row::Read(unsigned k) const {
  const PreparedStatement& s = *rows_->statement_;
  if constexpr (std::is_same_v<T, bool>) {
    return ReadInt64(k) != 0;
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) {
      // The common case in line: a signed integer column into a type that holds it.
      const std::int64_t v = s.KindOf(k) == ColumnKind::kInteger && !s.Unsigned(k)
                                 ? s.Int(k)
                                 : ReadInt64(k);
      if (!std::in_range<T>(v)) TypeError(k, "an integer of that size");
      return static_cast<T>(v);
    } else {
      const std::uint64_t v = ReadUInt64(k);
      if (!std::in_range<T>(v)) TypeError(k, "an integer of that size");
      return static_cast<T>(v);
    }
  } else if constexpr (std::is_same_v<T, float>) {
    if (s.KindOf(k) == ColumnKind::kFloat) return s.Float(k);
    const double d = ReadDouble(k);
    const float f = static_cast<float>(d);
    if (static_cast<double>(f) != d) TypeError(k, "float");
    return f;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (s.KindOf(k) == ColumnKind::kDouble) return static_cast<T>(s.Double(k));
    return static_cast<T>(ReadDouble(k));
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return Text(k);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return std::string(Text(k));
  } else if constexpr (std::is_same_v<T, std::chrono::year_month_day>) {
    return ReadYmd(k);
  } else if constexpr (std::is_same_v<T, std::chrono::sys_days>) {
    const std::chrono::year_month_day d = ReadYmd(k);
    if (!d.ok()) TypeError(k, "std::chrono::sys_days");
    return std::chrono::sys_days(d);
  } else if constexpr (cxx_detail::kIsSysTime<T>) {
    const auto t = ReadTimePoint(k);
    const auto cut = std::chrono::floor<typename T::duration>(t);
    if (std::chrono::sys_time<std::chrono::microseconds>(cut) != t)
      TypeError(k, "a time point of that precision");
    return T(cut);
  } else if constexpr (cxx_detail::kIsDuration<T>) {
    const std::chrono::microseconds d = ReadDuration(k);
    const auto cut = std::chrono::duration_cast<T>(d);
    if (std::chrono::duration_cast<std::chrono::microseconds>(cut) != d)
      TypeError(k, "a duration of that precision");
    return cut;
  } else {
    static_assert(sizeof(T) == 0, "talvern: Row::get has no reading for this type");
  }
}

}  // namespace talvern

TALVERN_PUBLIC_END
