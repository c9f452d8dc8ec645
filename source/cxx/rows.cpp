// talvern::Rows and talvern::Row: walking a streamed result, and the reads that are not in line
// (conversions between kinds, the server's text of binary-protocol values, the errors).
#include "source/cxx/rows.h"

#include <strings.h>  // strncasecmp

#include <charconv>
#include <cstdio>
#include <cstring>

#include "source/common/errors.h"
#include "source/cxx/error.h"
#include "source/cxx/internal/report.h"

namespace talvern {

namespace {

using std::chrono::days;
using std::chrono::microseconds;

// YEAR is left out on purpose of this test's use: Text writes it through the integer branch, not
// from CivilTime fields.
bool IsTemporal(ColumnKind k) {
  return k == ColumnKind::kDate || k == ColumnKind::kTime || k == ColumnKind::kDateTime ||
         k == ColumnKind::kTimestamp;
}

// An integer written in text (a DECIMAL's digits, a text column): the whole text, an optional
// sign and digits, with a fraction of zeros allowed ("12.000"). False otherwise.
template <class I>
bool ParseInteger(std::string_view text, I* out) {
  // For "12.000" `whole` becomes "12" and the zeros after the point are checked apart; "12.500" is
  // refused at the 5, so a value is never rounded.
  std::string_view whole = text;
  if (const std::size_t point = text.find('.'); point != std::string_view::npos) {
    whole = text.substr(0, point);
    for (char c : text.substr(point + 1))
      if (c != '0') return false;
  }
  // std::from_chars takes no leading plus sign, so it is removed by hand.
  if (!whole.empty() && whole.front() == '+') whole.remove_prefix(1);
  if (whole.empty()) return false;
  const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), *out);
  return ec == std::errc() && end == whole.data() + whole.size();
}

// The bytes of a BIT value as the number they spell (most significant byte first).
bool BitValue(std::string_view bytes, std::uint64_t* out) {
  // More than 8 bytes would shift the leading ones out of the 64-bit result.
  if (bytes.size() > 8) return false;
  std::uint64_t v = 0;
  // The bytes 0x01 0x02 give (1 << 8) | 2 = 258. Reading them as unsigned char keeps a byte of
  // 0x80 or more from being sign-extended over the higher bits.
  for (unsigned char c : bytes) v = (v << 8) | c;
  *out = v;
  return true;
}

// Appends the fraction of seconds as the server writes it for `decimals` digits.
void AppendFraction(std::string& out, unsigned long micro, unsigned decimals) {
  // With no digits to show, or a count beyond microseconds, not even the point is written.
  if (decimals == 0 || decimals > 6) return;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06lu", micro);
  out += '.';
  // The fraction is padded to six digits and then cut, not rounded: 5000 microseconds with 3
  // decimals go from "005000" to ".005".
  out.append(digits, decimals);
}

}  // namespace

// ---- Rows ---------------------------------------------------------------------------------------

Rows::Rows(rt::Ref<TTalvernSrv> server, std::unique_ptr<PreparedStatement> statement)
    : server_(std::move(server)), statement_(std::move(statement)) {
  // One text slot per column lets Text return views for several columns of a row without one
  // overwriting another. The count comes from the member statement_, since the parameter has been
  // moved from by now.
  text_.resize(statement_->FieldCount());
  done_ = false;
}

// started_ travels with the statement, so begin() on the new object returns the row already
// fetched instead of skipping to the next. The source is marked done, which keeps its Next() from
// touching the statement it gave away.
Rows::Rows(Rows&& other) noexcept
    : server_(std::move(other.server_)),
      statement_(std::move(other.statement_)),
      text_(std::move(other.text_)),
      started_(other.started_),
      done_(std::exchange(other.done_, true)) {}

Rows& Rows::operator=(Rows&& other) noexcept {
  if (this != &other) {
    statement_ = std::move(other.statement_);  // the rows this held are dropped first
    // Replaced after statement_, so the old server object is still held while the old statement is
    // destroyed.
    server_ = std::move(other.server_);
    text_ = std::move(other.text_);
    started_ = other.started_;
    done_ = std::exchange(other.done_, true);
  }
  return *this;
}

Rows::~Rows() = default;

Rows::iterator Rows::begin() {
  // The first row is fetched once. A second begin() does not rewind the stream: it gives an
  // iterator at the current row.
  if (!started_) {
    started_ = true;
    if (!done_) Next();
  }
  return iterator(this);
}

// Fetches the next row into the statement, replacing the current one. Once done_ is set, further
// calls do nothing.
void Rows::Next() {
  if (done_) return;
  if (statement_->Fetch()) return;
  // Set before the error check, because the failure path drops the statement and throws; a later
  // Next() must then return before it reaches Fetch().
  done_ = true;
  // Read to the end: the connection is free for the next statement.
  if (statement_->Error() != 0) {
    statement_.reset();
    internal::ReportAndThrow(*server_, 0);
  }
}

// Gives 0 once the statement is gone, after a move or a failed fetch.
std::size_t Rows::columns() const noexcept { return statement_ ? statement_->FieldCount() : 0; }

// Goes through the row's name(), so an index out of range is reported and thrown there.
const std::string& Rows::column_name(std::size_t index) const { return row_.name(index); }

// ---- Row: columns -------------------------------------------------------------------------------

std::size_t Row::size() const noexcept { return rows_->columns(); }

// Checks an index for the other methods. With 3 columns, 0 to 2 pass and 3 throws "column 3 of 3".
// The comparison is made on the full size_t, before the cast to unsigned could cut a large index
// down to a valid one.
unsigned Row::Column(std::size_t index) const {
  if (!rows_->statement_ || index >= rows_->statement_->FieldCount())
    internal::ReportAndThrow(*rows_->server_, kErrFieldNumber,
                             "column " + std::to_string(index) + " of " +
                                 std::to_string(rows_->columns()));
  return static_cast<unsigned>(index);
}

// Searches from the first column on each call, so when two columns share a name the first one
// wins. Without a statement the loop has nothing to visit and the name is reported as not found.
unsigned Row::Column(std::string_view name) const {
  const PreparedStatement* s = rows_->statement_.get();
  const unsigned n = s ? s->FieldCount() : 0;
  // Column names match without regard to letter case, as the server matches them.
  for (unsigned k = 0; k < n; ++k) {
    const std::string& candidate = s->Name(k);
    // The lengths must agree first: strncasecmp over the 2 characters of "id" would also accept a
    // column named "identity".
    if (candidate.size() == name.size() &&
        strncasecmp(candidate.data(), name.data(), name.size()) == 0)
      return k;
  }
  internal::ReportAndThrow(*rows_->server_, kErrFieldName, "no column " + std::string(name));
}

const std::string& Row::name(std::size_t index) const {
  // Column() throws for a bad index or an absent statement before Name() is called.
  return rows_->statement_->Name(Column(index));
}

bool Row::is_null(std::size_t index) const { return rows_->statement_->IsNull(Column(index)); }
bool Row::is_null(std::string_view column) const {
  return rows_->statement_->IsNull(Column(column));
}

void Row::NullError(unsigned k) const {
  internal::ReportAndThrow(*rows_->server_, kErrNullRead,
                           "column " + rows_->statement_->Name(k) +
                               " is NULL: read it as a std::optional");
}

// Puts the cell's own text in the message, such as "column age (abc) does not read as an integer".
// `k` must already be a checked index.
void Row::TypeError(unsigned k, const char* type) const {
  internal::ReportAndThrow(*rows_->server_, kErrCellType,
                           "column " + rows_->statement_->Name(k) + " (" +
                               std::string(Text(k)) + ") does not read as " + type);
}

// ---- Row: reads across kinds --------------------------------------------------------------------

std::int64_t Row::ReadInt64(unsigned k) const {
  const PreparedStatement& s = *rows_->statement_;
  switch (s.KindOf(k)) {
    case ColumnKind::kInteger:
      if (!s.Unsigned(k)) return s.Int(k);
      // An unsigned value above 9223372036854775807 is refused; a bare cast would turn it
      // negative.
      if (std::in_range<std::int64_t>(s.UInt(k))) return static_cast<std::int64_t>(s.UInt(k));
      break;
    case ColumnKind::kYear:
      return s.Int(k);
    case ColumnKind::kBit: {
      std::uint64_t v = 0;
      if (BitValue(s.Bytes(k), &v) && std::in_range<std::int64_t>(v))
        return static_cast<std::int64_t>(v);
      break;
    }
    case ColumnKind::kDecimal:
    case ColumnKind::kText: {
      std::int64_t v = 0;
      if (ParseInteger(s.Bytes(k), &v)) return v;
      break;
    }
    default:
      break;
  }
  TypeError(k, "an integer");
}

std::uint64_t Row::ReadUInt64(unsigned k) const {
  const PreparedStatement& s = *rows_->statement_;
  switch (s.KindOf(k)) {
    case ColumnKind::kInteger:
      if (s.Unsigned(k)) return s.UInt(k);
      // A signed column is accepted as long as the value is not negative; -1 goes to TypeError
      // instead of becoming 18446744073709551615.
      if (s.Int(k) >= 0) return static_cast<std::uint64_t>(s.Int(k));
      break;
    case ColumnKind::kYear:
      return static_cast<std::uint64_t>(s.Int(k));
    case ColumnKind::kBit: {
      std::uint64_t v = 0;
      if (BitValue(s.Bytes(k), &v)) return v;
      break;
    }
    case ColumnKind::kDecimal:
    case ColumnKind::kText: {
      std::uint64_t v = 0;
      if (ParseInteger(s.Bytes(k), &v)) return v;
      break;
    }
    default:
      break;
  }
  TypeError(k, "an unsigned integer");
}

double Row::ReadDouble(unsigned k) const {
  const PreparedStatement& s = *rows_->statement_;
  switch (s.KindOf(k)) {
    case ColumnKind::kDouble:
      return s.Double(k);
    case ColumnKind::kFloat:
      return s.Float(k);
    case ColumnKind::kInteger:
    case ColumnKind::kYear:
      // A double holds integers exactly up to 2^53; larger ones are rounded to a nearby value
      // without an error.
      return s.Unsigned(k) ? static_cast<double>(s.UInt(k)) : static_cast<double>(s.Int(k));
    case ColumnKind::kDecimal:
    case ColumnKind::kText: {
      const std::string_view t = s.Bytes(k);
      double d = 0;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
      // The whole text must be a number in range: "1.5" reads, "1.5kg" is refused.
      if (ec == std::errc() && end == t.data() + t.size()) return d;
      break;
    }
    default:
      break;
  }
  TypeError(k, "a floating-point number");
}

// Takes DATE columns only; a DATETIME is not cut down to its day. The date is not validated, so a
// zero date comes back as a year_month_day whose ok() is false.
std::chrono::year_month_day Row::ReadYmd(unsigned k) const {
  const PreparedStatement& s = *rows_->statement_;
  if (s.KindOf(k) != ColumnKind::kDate) TypeError(k, "a date");
  const CivilTime& t = s.Time(k);
  return std::chrono::year_month_day(std::chrono::year(static_cast<int>(t.year)),
                                     std::chrono::month(t.month), std::chrono::day(t.day));
}

std::chrono::sys_time<std::chrono::microseconds> Row::ReadTimePoint(unsigned k) const {
  const PreparedStatement& s = *rows_->statement_;
  const ColumnKind kind = s.KindOf(k);
  if (kind != ColumnKind::kDate && kind != ColumnKind::kDateTime &&
      kind != ColumnKind::kTimestamp)
    TypeError(k, "a time point");
  const CivilTime& t = s.Time(k);
  const std::chrono::year_month_day d(std::chrono::year(static_cast<int>(t.year)),
                                      std::chrono::month(t.month), std::chrono::day(t.day));
  if (!d.ok()) TypeError(k, "a time point");  // a zero or partial date is no point in time
  // The fields are counted from the epoch as they stand, with no time zone applied: 1970-01-02
  // 01:00:00 gives 86400 + 3600 = 90000 seconds.
  return std::chrono::sys_days(d) + std::chrono::hours(t.hour) +
         std::chrono::minutes(t.minute) + std::chrono::seconds(t.second) +
         microseconds(t.microsecond);
}

std::chrono::microseconds Row::ReadDuration(unsigned k) const {
  const PreparedStatement& s = *rows_->statement_;
  if (s.KindOf(k) != ColumnKind::kTime) TypeError(k, "a duration");
  const CivilTime& t = s.Time(k);
  // A TIME's hours run past 23 (up to 838); the binary protocol may carry whole days apart.
  const microseconds d = days(t.day) + std::chrono::hours(t.hour) +
                         std::chrono::minutes(t.minute) + std::chrono::seconds(t.second) +
                         microseconds(t.microsecond);
  // The fields hold magnitudes and the sign is separate, so it is applied once to the sum:
  // -01:30:00 is 5400 seconds, then negated.
  return t.negative ? -d : d;
}

// ---- Row: the server's text ---------------------------------------------------------------------

std::string_view Row::text(std::size_t index) const {
  const unsigned k = Column(index);
  // NULL has to be caught here, since Text returns an empty view for a NULL number or date, which
  // would look like an empty string.
  if (rows_->statement_->IsNull(k)) NullError(k);
  return Text(k);
}

std::string_view Row::text(std::string_view column) const {
  const unsigned k = Column(column);
  if (rows_->statement_->IsNull(k)) NullError(k);
  return Text(k);
}

// Byte-like kinds are returned straight from the statement; the others are formatted into this
// column's slot in text_. A view into that slot holds until Text runs again for the same column,
// on this row or a later one.
std::string_view Row::Text(unsigned k) const {
  const PreparedStatement& s = *rows_->statement_;
  const ColumnKind kind = s.KindOf(k);
  switch (kind) {
    case ColumnKind::kBit:
    case ColumnKind::kDecimal:
    case ColumnKind::kText:
    case ColumnKind::kBinary:
      return s.Bytes(k);
    default:
      break;
  }
  if (s.IsNull(k)) return {};
  std::string& out = rows_->text_[k];
  // Emptied first, so a kind that no branch below handles gives empty text and not what an earlier
  // row left.
  out.clear();
  char buffer[64];
  if (kind == ColumnKind::kInteger || kind == ColumnKind::kYear) {
    const auto r = s.Unsigned(k) ? std::to_chars(buffer, buffer + sizeof buffer, s.UInt(k))
                                 : std::to_chars(buffer, buffer + sizeof buffer, s.Int(k));
    out.assign(buffer, r.ptr);
    // Years are padded to four digits: 0 becomes "0000".
    if (kind == ColumnKind::kYear && out.size() < 4) out.insert(0, 4 - out.size(), '0');
  } else if (kind == ColumnKind::kFloat || kind == ColumnKind::kDouble) {
    const double d = kind == ColumnKind::kFloat ? s.Float(k) : s.Double(k);
    const unsigned decimals = s.Decimals(k);
    if (decimals < 31) {
      // FLOAT(m,d), DOUBLE(m,d): the server writes exactly d digits after the point.
      std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(decimals), d);
      out = buffer;
    } else {
      // The server writes the shortest text of the value at the type's precision: 6
      // significant digits for FLOAT, 17 for DOUBLE, as %g does without trailing zeros.
      std::snprintf(buffer, sizeof buffer, "%.*g", kind == ColumnKind::kFloat ? 6 : 17, d);
      out = buffer;
      if (kind == ColumnKind::kDouble) {
        // The shortest of the texts that read back as the same double.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
        std::string shortest(buffer, r.ptr);
        // For 0.1 the 17-digit text is "0.10000000000000001" and the other is "0.1", which
        // replaces it. On equal length the %g text stays.
        if (shortest.size() < out.size()) out = shortest;
      }
    }
  } else if (IsTemporal(kind)) {
    const CivilTime& t = s.Time(k);
    if (kind == ColumnKind::kDate) {
      // A zero date is written as "0000-00-00"; unlike ReadTimePoint, nothing here requires a real
      // calendar date.
      std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", t.year, t.month, t.day);
      out = buffer;
    } else if (kind == ColumnKind::kTime) {
      // Days are folded into the hours: 2 days and 3 hours print as "51". %02u is a minimum width,
      // so three-digit hours are written in full.
      std::snprintf(buffer, sizeof buffer, "%s%02u:%02u:%02u", t.negative ? "-" : "",
                    t.day * 24 + t.hour, t.minute, t.second);
      out = buffer;
      AppendFraction(out, t.microsecond, s.Decimals(k));
    } else {
      std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month,
                    t.day, t.hour, t.minute, t.second);
      out = buffer;
      // Serves DATETIME and TIMESTAMP alike; a column declared with no decimals ends at the
      // seconds.
      AppendFraction(out, t.microsecond, s.Decimals(k));
    }
  }
  return out;
}

}  // namespace talvern
