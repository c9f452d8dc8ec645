// The cell rule of every export (internal/export_cell.h).
#include "source/export/internal/export_cell.h"

#include <charconv>  // to_chars: the shortest text that reads back as the same double
#include <cstdio>

#include "source/bridge/result_structure.h"
#include "source/common/client_codes.h"

namespace talvern::internal {

namespace {

constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

bool IsNumberType(std::int64_t t) {
  switch (t) {
    case kTypeDecimal:
    case kTypeNewDecimal:
    case kTypeTiny:
    case kTypeShort:
    case kTypeLong:
    case kTypeFloat:
    case kTypeDouble:
    case kTypeLongLong:
    case kTypeInt24:
    case kTypeYear:
    case kTypeBit:
      return true;
    default:
      return false;
  }
}

bool IsDateTimeType(std::int64_t t) {
  return t == kTypeDateTime || t == kTypeDateTime2 || t == kTypeTimestamp ||
         t == kTypeTimestamp2;
}

void AppendIsoDate(std::string& out, const rt::Date& date) {
  int y = 0, m = 0, d = 0;
  date.ToYmd(&y, &m, &d);
  char iso[16];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
  out += iso;
}

// A number's exact text: an integer's digits, a decimal with all its digits, a double in the
// shortest form that reads back as the same double.
void AppendNumber(std::string& out, const rt::Value& v) {
  char buf[64];
  std::to_chars_result r{};
  switch (v.num_kind()) {
    case rt::NumKind::kInt:
      r = std::to_chars(buf, buf + sizeof buf, v.AsInt());
      break;
    case rt::NumKind::kDecimal: {
      rt::Int128 m = v.DecimalMantissa();
      const bool negative = m < 0;
      unsigned __int128 u = negative ? static_cast<unsigned __int128>(-(m + 1)) + 1
                                     : static_cast<unsigned __int128>(m);
      std::string digits;
      do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
      } while (u != 0);
      const auto scale = static_cast<std::size_t>(v.decimals());
      if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
      if (scale) digits.insert(digits.size() - scale, 1, '.');
      if (negative) out += '-';
      out += digits;
      return;
    }
    default:
      r = std::to_chars(buf, buf + sizeof buf, v.AsDouble());
      break;
  }
  out.append(buf, r.ptr);
}

}  // namespace

ExportCells::ExportCells(ExportQuery& query, const rt::Value& structure,
                         const std::vector<rt::Value>& keys)
    : query_(query) {
  columns_.resize(keys.size());
  const std::size_t described = structure.IsArray() ? structure.items().size() : 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    Column& c = columns_[i];
    c.key = keys[i];
    c.position = kNoColumn;
    if (!keys[i].IsNumeric()) continue;
    const std::int64_t n = keys[i].AsInt();
    if (n < 1 || static_cast<std::size_t>(n) > described) continue;
    c.position = static_cast<std::size_t>(n - 1);
    c.descriptor = structure.items()[c.position];
    c.type = c.descriptor.at(kColType).AsInt();
    const std::string_view letter = c.descriptor.at(kColLetter).AsStringView();
    c.letter = letter.empty() ? ' ' : letter[0];
    // Only a one-wide TINYINT(1) or BIT(1) is a logical; wider ones read as logicals by the
    // query's setting keep their numbers.
    if (c.letter == 'L' && c.descriptor.at(kColLength).AsInt() != 1) c.letter = 'N';
    c.decimals = static_cast<int>(c.descriptor.at(kColDecimals).AsInt());
  }
}

const rt::Value& ExportCells::Descriptor(std::size_t i, std::size_t n) const {
  return columns_[i].descriptor.IsArray() ? columns_[i].descriptor.at(n) : rt::Nil();
}

Cell ExportCells::Read(std::size_t i) {
  Column& c = columns_[i];
  if (c.position != kNoColumn) {
    if (const auto cell = query_.LoadedCell(c.position)) {
      if (cell->null) return {CellKind::kNull, {}};
      return FromServer(c, cell->text);
    }
  }
  // Read as FieldGet reads it, so a name the query lacks reports as it does.
  return FromValue(c, query_.FieldGet(c.key));
}

Cell ExportCells::FromServer(Column& c, std::string_view text) {
  if (c.type == kTypeBit) {
    // The server sends a BIT value as its bytes, most significant first.
    unsigned long long n = 0;
    for (const char b : text) n = (n << 8) | static_cast<unsigned char>(b);
    if (c.letter == 'L' && n <= 1) return {CellKind::kLogical, n ? ".T." : ".F."};
    c.own = std::to_string(n);
    return {CellKind::kNumber, c.own};
  }
  if (IsNumberType(c.type)) {
    // A logical column holds other numbers too (TINYINT(1) takes -128..127): only 0 and 1
    // are its logicals.
    if (c.letter == 'L' && (text == "0" || text == "1"))
      return {CellKind::kLogical, text == "1" ? ".T." : ".F."};
    return {CellKind::kNumber, text};
  }
  if (c.type == kTypeDate || c.type == kTypeNewDate) return {CellKind::kDate, text};
  if (IsDateTimeType(c.type)) return {CellKind::kDateTime, text};
  return {CellKind::kText, text};
}

Cell ExportCells::FromValue(Column& c, const rt::Value& value) {
  c.own.clear();
  switch (value.type()) {
    case rt::Type::kNil:
      return {CellKind::kNull, {}};
    case rt::Type::kLogical:
      return {CellKind::kLogical, value.AsBool() ? ".T." : ".F."};
    case rt::Type::kNumeric:
      AppendNumber(c.own, value);
      return {CellKind::kNumber, c.own};
    case rt::Type::kDate:
      if (value.AsDate().IsBlank()) return {CellKind::kNull, {}};
      AppendIsoDate(c.own, value.AsDate());
      return {CellKind::kDate, c.own};
    case rt::Type::kCharacter:
      c.own = value.AsString();
      return {IsDateTimeType(c.type) ? CellKind::kDateTime : CellKind::kText, c.own};
    default:
      return {CellKind::kText, {}};
  }
}

}  // namespace talvern::internal
