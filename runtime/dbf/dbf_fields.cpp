// Field values of the current record: how each type is read from its bytes and written into
// them, and the memo texts of the DBT file.
#include <algorithm>
#include <cerrno>
#include <charconv>  // from_chars / to_chars: nearest and shortest exact doubles
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "runtime/dbf/internal/dbf_format.h"
#include "runtime/dbf/internal/dbf_table.h"
#include "runtime/rtl/numbers.h"  // StrInto: numbers are stored as the runtime shows them
#include "runtime/rtl/strings.h"  // Utf8Cut: texts are cut at a character

namespace rt::dbf {

namespace {

constexpr int kMaxExactDigits = 38;  // what an exact decimal value holds

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Whether an exponent text that from_chars finds out of range is too large (a finite number
// cannot be that) rather than too small (the nearest double, zero). The two are hundreds of
// orders of magnitude apart, so the power of ten of the first significant digit tells.
bool Overflows(std::string_view text) {
  long power = 0;  // of the first significant digit, plus one
  bool point = false, seen = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      point = true;
    } else if (!seen && text[i] == '0') {
      if (point) --power;
    } else {
      seen = true;
      if (!point) ++power;
    }
  }
  long exponent = 0;
  if (i < text.size()) {
    std::string_view e = text.substr(i + 1);
    const bool minus = !e.empty() && e[0] == '-';
    if (!e.empty() && (e[0] == '-' || e[0] == '+')) e.remove_prefix(1);
    for (char c : e) {
      if (c < '0' || c > '9') break;
      exponent = std::min(exponent * 10 + (c - '0'), 100000L);
    }
    if (minus) exponent = -exponent;
  }
  return seen && power + exponent > 0;
}

// The nearest double of a number text (after its sign), or nullopt when the text names no
// finite number: from_chars reads "inf", "infinity" and "nan", and "1e999" is out of range.
std::optional<double> NearestDouble(std::string_view digits, bool negative) {
  double d = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), d, std::chars_format::general);
  if (ec == std::errc() && !std::isfinite(d)) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    if (Overflows(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()))))
      return std::nullopt;
    d = 0;  // below the smallest double: its nearest is zero
  }
  return negative ? -d : d;
}

// A numeric field's text as the number it holds: exactly while it has at most 38 significant
// digits and decimals, otherwise (and in exponent form, which other writers use) the nearest
// double. Never wraps. Decimals beyond the field's own are kept, not dropped. nullopt for a
// text that is not a finite number ("inf", "nan", "1e999"): no value stands for it, and other
// readers refuse it too, so the table is damaged.
std::optional<Value> ReadNumber(std::string_view raw, const FieldDesc& f) {
  std::string_view text = Trim(raw);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const int width = f.decimals > 0 ? std::max(f.length - f.decimals - 1, 1) : f.length;
  if (f.type == 'F') {
    const std::optional<double> d = NearestDouble(text, negative);
    if (!d) return std::nullopt;
    return Value(*d);
  }

  Int128 mantissa = 0;
  int significant = 0;
  int scale = 0;
  bool point = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (point) ++scale;
    if (significant == 0 && c == '0') continue;
    if (++significant <= kMaxExactDigits) mantissa = mantissa * 10 + (c - '0');
  }
  const bool exponent = i < text.size() && (text[i] == 'e' || text[i] == 'E');
  if (i == 0 && !NearestDouble(text, negative)) return std::nullopt;
  if (exponent || significant > kMaxExactDigits || scale > kMaxExactDigits) {
    const std::optional<double> d = NearestDouble(text, negative);
    if (!d) return std::nullopt;
    return Value::Double(*d, width, f.decimals);
  }
  // Shown with the field's decimals when the mantissa has room for them.
  int decimals = scale;
  if (f.decimals > scale && f.decimals <= kMaxExactDigits &&
      significant + (f.decimals - scale) <= kMaxExactDigits) {
    for (int s = scale; s < f.decimals; ++s) mantissa *= 10;
    decimals = f.decimals;
  }
  if (negative) mantissa = -mantissa;
  if (decimals == 0) {
    if (mantissa >= INT64_MIN && mantissa <= INT64_MAX)
      return Value::Int(static_cast<std::int64_t>(mantissa), f.length, 0);
    return Value::Decimal(mantissa, 0, f.length);
  }
  return Value::Decimal(mantissa, decimals, width);
}

// Writes the text of a number right-aligned into the field's bytes; false when it does not
// fit. A numeric (N) field holds the number as STR shows it with the field's decimals, rounding
// the rest away, as the runtime does. A floating (F) field holds a double exactly: its shortest
// text that reads back as the same double, in exponent form when that is shorter.
bool PutNumber(const FieldDesc& f, const Value& value, TextBuffer& buf, char* out) {
  const std::size_t length = static_cast<std::size_t>(f.length);
  if (f.type == 'F') {
    const double d = value.AsDouble();
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, d);
    const std::size_t n = static_cast<std::size_t>(end - text);
    if (ec != std::errc() || n > length || !(d == d) || d - d != 0) return false;
    std::memset(out, ' ', length - n);
    std::memcpy(out + length - n, text, n);
    return true;
  }
  const std::string_view shown = StrInto(value, f.length, f.decimals, buf);
  if (shown.size() != length || shown.find('*') != std::string_view::npos) return false;
  std::memcpy(out, shown.data(), length);
  return true;
}

}  // namespace

Status DbfTable::ReadMemo(std::string_view block_field, std::string* text) {
  text->clear();
  block_field = Trim(block_field);
  std::uint64_t block = 0;
  for (char c : block_field) {
    if (c < '0' || c > '9') return {Fault::kCorrupt, 0};
    block = block * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (block == 0) return {};  // no memo
  if (!memo_.is_open() || block >= memo_next_) return {Fault::kCorrupt, 0, true};
  if (block >= memo_disk_blocks_) {
    const std::string_view gathered =
        std::string_view(memo_tail_).substr((block - memo_disk_blocks_) * kMemoBlock);
    text->assign(gathered.substr(0, std::min(gathered.find(kEndOfFile), gathered.size())));
    return {};
  }
  char chunk[8 * kMemoBlock];
  for (std::uint64_t at = block * kMemoBlock;; at += sizeof chunk) {
    std::size_t got = 0;
    if (const int e = memo_.ReadAt(at, chunk, sizeof chunk, &got)) return {Fault::kRead, e, true};
    const char* end = static_cast<const char*>(std::memchr(chunk, kEndOfFile, got));
    text->append(chunk, end ? static_cast<std::size_t>(end - chunk) : got);
    // A memo without its end mark ends with the file.
    if (end || got < sizeof chunk) break;
  }
  return {};
}

int DbfTable::WriteMemo(std::string_view text, std::uint32_t* block) {
  const std::size_t bytes = text.size() + 2;
  const std::size_t blocks = (bytes + kMemoBlock - 1) / kMemoBlock;
  if (memo_next_ + static_cast<std::uint64_t>(blocks) > 0xFFFFFFFFu) return EFBIG;
  *block = memo_next_;
  const std::size_t at = memo_tail_.size();
  memo_tail_.resize(at + blocks * kMemoBlock, '\0');
  std::memcpy(memo_tail_.data() + at, text.data(), text.size());
  memo_tail_[at + text.size()] = memo_tail_[at + text.size() + 1] = kEndOfFile;
  memo_next_ += static_cast<std::uint32_t>(blocks);
  // The blocks alone may go early: past the header's next block they are free to every reader.
  if (memo_tail_.size() >= kFlushBytes) {
    if (Status s = FlushMemo(false); !s) return s.os_error != 0 ? s.os_error : EIO;
  }
  return 0;
}

Status DbfTable::Get(std::size_t index, Value* out) {
  const FieldDesc& f = fields_[index];
  const std::string_view raw(record_.data() + f.offset, static_cast<std::size_t>(f.length));
  switch (f.type) {
    case 'N':
    case 'F':
      if (std::optional<Value> v = ReadNumber(raw, f)) {
        *out = std::move(*v);
        return {};
      }
      *out = Value();
      return {Fault::kCorrupt, 0};
    case 'D': {
      int ymd[3] = {0, 0, 0};
      const int widths[3] = {4, 2, 2};
      std::size_t at = 0;
      for (int part = 0; part < 3; ++part)
        for (int i = 0; i < widths[part]; ++i, ++at) {
          if (raw[at] < '0' || raw[at] > '9') {
            *out = Value(Date{});
            return {};
          }
          ymd[part] = ymd[part] * 10 + (raw[at] - '0');
        }
      *out = Value(Date::FromYmd(ymd[0], ymd[1], ymd[2]));
      return {};
    }
    case 'L':
      *out = Value(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
      return {};
    case 'M': {
      std::string text;
      const Status s = ReadMemo(raw, &text);
      *out = s ? Value(text) : Value();
      return s;
    }
    default:
      *out = Value(raw);
      return {};
  }
}

PutResult DbfTable::Put(std::size_t index, const Value& value) {
  if (read_only_) return PutResult::kReadOnly;
  if (eof_) return PutResult::kDone;  // the phantom record takes no values
  const FieldDesc& f = fields_[index];
  char* out = record_.data() + f.offset;
  const std::size_t length = static_cast<std::size_t>(f.length);
  // Each branch writes the field's bytes in place (an export puts millions of them).
  // NIL leaves the field blank, whatever its type.
  if (value.IsNil()) {
    std::memset(out, ' ', length);
    dirty_ = true;
    return PutResult::kDone;
  }
  PutResult result = PutResult::kDone;
  switch (f.type) {
    case 'C': {
      if (!value.IsString()) return PutResult::kTypeMismatch;
      const std::string_view text = value.AsStringView();
      const std::size_t n = rt::Utf8Cut(text, length);
      std::memcpy(out, text.data(), n);
      std::memset(out + n, ' ', length - n);
      break;
    }
    case 'M': {
      if (!value.IsString()) return PutResult::kTypeMismatch;
      std::memset(out, ' ', length);
      if (value.StringLength() == 0) break;
      std::uint32_t block = 0;
      if (const int e = WriteMemo(value.AsStringView(), &block)) {
        put_error_ = e;
        return PutResult::kWriteFailed;
      }
      char digits[16];
      const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, block);
      const std::size_t n = std::min(static_cast<std::size_t>(end - digits), length);
      std::memcpy(out + length - n, digits, n);
      break;
    }
    case 'N':
    case 'F':
      if (!value.IsNumeric()) return PutResult::kTypeMismatch;
      if (!PutNumber(f, value, number_text_, out)) {
        std::memset(out, '*', length);
        result = PutResult::kWidth;
      }
      break;
    case 'D': {
      if (!value.IsDate()) return PutResult::kTypeMismatch;
      int y = 0, m = 0, d = 0;
      value.AsDate().ToYmd(&y, &m, &d);
      // Eight digits hold the years 1 to 9999; a day number outside (date arithmetic makes
      // them) was stored as the last four digits of its year, or as a blank date.
      if (!value.AsDate().IsBlank() && (y < 1 || y > 9999)) return PutResult::kWidth;
      std::memset(out, ' ', length);
      if (value.AsDate().IsBlank()) break;
      const int parts[3] = {y, m, d};
      const int widths[3] = {4, 2, 2};
      char* at = out;
      for (int k = 0; k < 3; ++k) {
        int v = parts[k] < 0 ? 0 : parts[k];
        for (int w = widths[k] - 1; w >= 0; --w, v /= 10) at[w] = static_cast<char>('0' + v % 10);
        at += widths[k];
      }
      break;
    }
    case 'L':
      if (!value.IsLogical()) return PutResult::kTypeMismatch;
      out[0] = value.AsBool() ? 'T' : 'F';
      break;
    default:
      return PutResult::kTypeMismatch;
  }
  dirty_ = true;
  return result;
}

}  // namespace rt::dbf
