// TTalvernQry's reading side: the column plan, row movement, cell conversion and the row
// hashes, field access and description, and the three searches over the stored rows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/core/hash.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/result_structure.h"
#include "source/bridge/search.h"
#include "source/bridge/stored_result.h"
#include "source/common/client_codes.h"
#include "source/common/conversion.h"
#include "source/common/errors.h"
#include "source/common/settings.h"
#include "source/query/internal/cell_text.h"
#include "source/query/internal/column_number.h"
#include "source/query/ttalvernqry.h"

namespace talvern {

namespace {

// Character values are padded to at most this many characters.
constexpr std::int64_t kMaxPaddedWidth = 65535;

constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

// Whether entry `slot` of the hash is the one under `key`: the slots a plan remembers are
// checked before each use, so a row hash the application changed is still written correctly.
// The key is almost always spelled as the plan spells it, so bytes are compared first.
bool SlotHolds(const rt::HashData& h, std::size_t slot, std::string_view key) noexcept {
  if (slot >= h.size()) return false;
  const std::string_view have = h.entries()[slot].first.AsStringView();
  if (have == key) return true;
  return !h.case_match() && rt::EqualsNoCase(have, key);
}

// The row hash held in `hash`, made anew (case-insensitive) when the application replaced it
// with something else.
rt::HashData& RowHash(rt::Value& hash) {
  if (!hash.IsHash()) {
    hash = rt::NewHash();
    hash.hash()->set_case_match(false);
  }
  return *hash.hash();
}

// Points `slot` at the entry under `key`, adding the entry (NIL) when the hash has none.
void BindSlot(rt::HashData& h, const rt::Value& key, std::size_t& slot) {
  if (SlotHolds(h, slot, key.AsStringView())) return;
  if (h.Position(key) == rt::HashData::npos) h.Set(key, rt::Value());
  slot = h.Position(key);
}

bool IsBlankText(std::string_view text) noexcept { return rt::LTrimView(text).empty(); }

bool IsTrue(const rt::Value& flag) noexcept { return flag.IsNil() || flag.AsBool(); }

// The number a BIT cell's bytes spell, most significant byte first (BIT(64) at most).
std::uint64_t BitsOf(std::string_view bytes) noexcept {
  std::uint64_t n = 0;
  for (unsigned char b : bytes) n = n << 8 | b;
  return n;
}

}  // namespace

// ---- the column plan --------------------------------------------------------------------------

// Each column's conversion is chosen here, once per load, from its type letter (element 9),
// so a row move converts each cell through one switch.
void TTalvernQry::BuildPlan() {
  plan_.clear();
  plan_source_ = &aStructure.items();
  row_stamp_ = old_stamp_ = 0;
  plan_.reserve(aStructure.items().size());
  for (const rt::Value& d : aStructure.items()) {
    Column c;
    const std::string_view letter = d.at(kColLetter).AsStringView();
    switch (letter.size() == 1 ? letter[0] : '\0') {
      case 'L':
        c.kind = d.at(kColType).AsInt() == kTypeBit ? CellKind::kBitLogical : CellKind::kLogical;
        break;
      case 'N': {
        const std::int64_t type = d.at(kColType).AsInt();
        c.kind = type == kTypeFloat || type == kTypeDouble ? CellKind::kDouble
                 : type == kTypeBit                        ? CellKind::kBitNumber
                                                           : CellKind::kNumber;
        break;
      }
      case 'D':
        c.kind = CellKind::kDate;
        break;
      case 'M':
        c.kind = CellKind::kMemo;
        break;
      case 'C':
      case 'T':
        c.kind = CellKind::kText;
        break;
      default:
        c.kind = CellKind::kNone;
        break;
    }
    const std::int64_t width = std::max(d.at(kColLength).AsInt(), d.at(kColMaxLength).AsInt());
    c.width = static_cast<std::size_t>(std::clamp<std::int64_t>(width, 0, kMaxPaddedWidth));
    c.key = "_" + d.at(kColName).AsString();
    c.default_text = d.at(kColDefault).IsString() ? d.at(kColDefault) : rt::Value("");
    c.row_slot = c.old_slot = kNoSlot;
    plan_.push_back(std::move(c));
  }
}

void TTalvernQry::SyncPlan() {
  // The items of an array identify it (a value that is no array gives the one empty list).
  const std::vector<rt::Value>& items = aStructure.items();
  if (&items != plan_source_ || plan_.size() != items.size()) BuildPlan();
}

TTalvernQry::Column* TTalvernQry::ColumnAt(const rt::Value& position) {
  SyncPlan();
  const std::int64_t n = internal::ColumnNumber(position);
  if (n < 1 || n > static_cast<std::int64_t>(plan_.size())) return nullptr;
  return &plan_[static_cast<std::size_t>(n - 1)];
}

// ---- conversion -------------------------------------------------------------------------------

// A cell text as fetched (a SQL NULL arrives as ""): the rule of VerifyValue for a text.
rt::Value TTalvernQry::Convert(const Column& c, std::string_view text, bool pad) {
  switch (c.kind) {
    case CellKind::kLogical:
      return !internal::LeadingNumberIsZero(text);
    case CellKind::kBitLogical:
      return BitsOf(text) != 0;
    case CellKind::kBitNumber:
      return rt::Value(static_cast<unsigned long long>(BitsOf(text)));
    case CellKind::kNumber:
      return internal::ReadNumber(text, internal::NumberForm::kExact);
    case CellKind::kDouble:
      return internal::ReadNumber(text, internal::NumberForm::kDouble);
    case CellKind::kDate:
      return internal::ReadSqlDate(IsBlankText(text) ? c.default_text.AsStringView() : text);
    case CellKind::kMemo:
      return rt::Value(text);
    case CellKind::kText:
      return internal::PadToChars(text, pad ? c.width : 0, pad_scratch_);
    case CellKind::kNone:
      break;
  }
  return rt::Value();
}

// A text or memo cell written into `out` (padded as Convert pads it). The buffer `out` holds
// is overwritten in place when its only holders are `out` and `holders - 1` other values the
// caller is about to give the new text.
void TTalvernQry::WriteText(const Column& c, std::string_view text, bool pad, rt::Value& out,
                            int holders) {
  std::size_t blanks = 0;
  if (c.kind == CellKind::kText && pad && c.width > 0) {
    const std::size_t have = rt::Utf8Length(text);
    if (have < c.width) blanks = c.width - have;
  }
  char* bytes = out.PrepareSharedText(text.size() + blanks, holders);
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  if (blanks > 0) std::memset(bytes + text.size(), ' ', blanks);
}

// Whether Verify would hand `v` back unchanged, for the values a row move stores: numbers in
// number columns, logicals, non-blank dates, memo text, and the very text a padding move made.
inline bool TTalvernQry::InColumnForm(const Column& c, const rt::Value& v) noexcept {
  switch (c.kind) {
    case CellKind::kNumber:
    case CellKind::kDouble:
    case CellKind::kBitNumber:
      return v.IsNumeric();
    case CellKind::kLogical:
    case CellKind::kBitLogical:
      return v.IsLogical();
    case CellKind::kDate:
      return v.IsDate() && !v.AsDate().IsBlank();
    case CellKind::kMemo:
      return v.IsString();
    case CellKind::kText:
      return v.IsString() && v.SharesWith(c.padded);
    case CellKind::kNone:
      break;
  }
  return false;
}

// VerifyValue's table: NIL takes the column's default text, a value already of the column's
// type passes unchanged, and a text converts as a fetched cell does. A value of another type
// converts as the text "" would (the runtime's VAL would raise instead).
rt::Value TTalvernQry::Verify(const Column& c, const rt::Value& v, bool pad) {
  const std::size_t width = pad ? c.width : 0;
  switch (c.kind) {
    case CellKind::kLogical:
      if (v.IsNil()) return c.default_text.AsStringView() == "1";
      if (v.IsLogical()) return v;
      if (v.IsNumeric()) return v.AsDouble() != 0;
      return !internal::LeadingNumberIsZero(v.AsStringView());
    case CellKind::kBitLogical:
      if (v.IsNil()) return c.default_text.AsStringView() == "1";
      if (v.IsLogical()) return v;
      if (v.IsNumeric()) return v.AsDouble() != 0;
      return Convert(c, v.AsStringView(), pad);
    case CellKind::kNumber:
    case CellKind::kDouble:
      if (v.IsNumeric()) return v;
      return Convert(c, v.IsNil() ? c.default_text.AsStringView() : v.AsStringView(), pad);
    case CellKind::kBitNumber:
      if (v.IsNumeric()) return v;
      if (v.IsNil()) return internal::ReadNumber(c.default_text.AsStringView(),
                                                 internal::NumberForm::kExact);
      return Convert(c, v.AsStringView(), pad);
    case CellKind::kDate:
      if (v.IsDate() && !v.AsDate().IsBlank()) return v;
      if (v.IsNil() || v.IsDate() || IsBlankText(v.AsStringView()))
        return internal::ReadSqlDate(c.default_text.AsStringView());
      return internal::ReadSqlDate(v.AsStringView());
    case CellKind::kMemo:
      return v.IsNil() ? rt::Value("") : v;
    case CellKind::kText:
      if (v.IsNil()) return internal::PadToChars(c.default_text.AsStringView(), width, pad_scratch_);
      if (v.IsString() && internal::NeedsPadding(v.AsStringView(), width))
        return internal::PadToChars(v.AsStringView(), width, pad_scratch_);
      return v;
    case CellKind::kNone:
      break;
  }
  return rt::Value();
}

// ---- the row hashes ---------------------------------------------------------------------------

// The slots are checked against the keys only when a hash's layout changed since they were
// last bound (the application may have replaced, emptied or re-sorted a row hash); a row move
// on unchanged hashes writes straight into the entries.
void TTalvernQry::BindRowSlots(rt::HashData& row, rt::HashData& old) {
  if (row.layout_stamp() == row_stamp_ && old.layout_stamp() == old_stamp_) return;
  for (;;) {
    const std::uint64_t row_before = row.layout_stamp(), old_before = old.layout_stamp();
    for (Column& c : plan_) {
      BindSlot(row, c.key, c.row_slot);
      BindSlot(old, c.key, c.old_slot);
    }
    // An entry added to a hash that keeps its keys sorted can move the ones bound before it:
    // bind again until a pass adds nothing.
    if (row.layout_stamp() == row_before && old.layout_stamp() == old_before) break;
  }
  for (Column& c : plan_) {
    c.row_entry = &row.ValueAt(c.row_slot);
    c.old_entry = &old.ValueAt(c.old_slot);
  }
  row_stamp_ = row.layout_stamp();
  old_stamp_ = old.layout_stamp();
}

void TTalvernQry::StoreCell(Column& c, rt::Value value) {
  rt::HashData& row = RowHash(hRow);
  rt::HashData& old = RowHash(hOldRow);
  BindSlot(row, c.key, c.row_slot);
  BindSlot(old, c.key, c.old_slot);
  // The two hashes share the value, long text included (one buffer, counted).
  row.ValueAt(c.row_slot) = value;
  old.ValueAt(c.old_slot) = std::move(value);
}

const rt::Value* TTalvernQry::RowEntry(Column& c) {
  if (!hRow.IsHash()) return nullptr;
  const rt::HashData& h = *hRow.hash();
  if (h.layout_stamp() != row_stamp_ && !SlotHolds(h, c.row_slot, c.key.AsStringView())) {
    const std::size_t pos = h.Position(c.key);
    if (pos == rt::HashData::npos) return nullptr;
    c.row_slot = pos;
  }
  return &h.entries()[c.row_slot].second;
}

void TTalvernQry::SetData(const rt::Value& uField, const rt::Value& uValue) {
  const rt::Value position = FieldToNum(uField);
  if (Column* c = ColumnAt(position)) StoreCell(*c, uValue);
}

// ---- movement ---------------------------------------------------------------------------------

StoredResult* TTalvernQry::Result() const noexcept {
  return hResult.IsNumeric() && hResult.AsInt() != 0 ? FindStoredResult(hResult) : nullptr;
}

// Where a movement ends (nRecNo never leaves 1..max(1, nRecCount), unlike an xBase table):
//   no rows:            row 1,        lBof .T., lEof .T.
//   1 <= target <= n:   the target,   lBof .F., lEof .F.
//   target > n:         row n,        lBof .F., lEof .T.
//   target < 1:         row 1,        lBof .T., lEof .F.
// A move is one seek through the result's row index, one fetch and one conversion per cell,
// written over the row hashes' entries in place.
std::int64_t TTalvernQry::GetRow(const rt::Value& nRow) {
  return MoveTo(nRow.IsNil() ? nRecNo.AsInt() : nRow.AsInt());
}

std::int64_t TTalvernQry::MoveTo(std::int64_t target) {
  StoredResult* result = Result();
  if (result == nullptr) {
    nRecNo = 0;
    RaiseInternal(kErrNoResult);
    return 0;
  }
  const std::int64_t count = nRecCount.AsInt();
  std::int64_t row = target;
  bool bof = false, eof = false;
  if (count < 1) {
    row = 1;
    bof = eof = true;
  } else if (target > count) {
    row = count;
    eof = true;
  } else if (target < 1) {
    row = 1;
    bof = true;
  }
  nRecNo = static_cast<long long>(row);
  // Written only when they change: a walk leaves them alone for every row but the last.
  if (!lBof.IsLogical() || lBof.AsBool() != bof) lBof = bof;
  if (!lEof.IsLogical() || lEof.AsBool() != eof) lEof = eof;
  row_source_ = RowSource::kStored;  // row conditions read this row's cells as stored

  const bool fetched = result->FetchAt(static_cast<std::uint64_t>(row - 1));
  if (count > 0) {
    SyncPlan();
    const bool pad = PadRight();
    const std::size_t n = std::min<std::size_t>(plan_.size(), result->FieldCount());
    rt::HashData& row_hash = RowHash(hRow);
    rt::HashData& old_hash = RowHash(hOldRow);
    BindRowSlots(row_hash, old_hash);
    for (std::size_t i = 0; i < n; ++i) {
      Column& c = plan_[i];
      rt::Value& now = *c.row_entry;
      rt::Value& was = *c.old_entry;
      if (!fetched) {
        now = Verify(c, rt::Value(), pad);
      } else if (c.kind == CellKind::kText || c.kind == CellKind::kMemo) {
        // The previous text is held by hRow, hOldRow and the plan; when nobody else holds it
        // (the application kept no copy), the new text overwrites it in place for all three.
        const bool was_shares = &was != &now && was.SharesWith(now);
        const int holders = 1 + (was_shares ? 1 : 0) + (c.padded.SharesWith(now) ? 1 : 0);
        WriteText(c, result->Text(static_cast<unsigned>(i)), pad, now, holders);
        if (&was != &now && !was.SharesWith(now)) was = now;
        if (c.kind == CellKind::kText && pad) {
          if (!c.padded.SharesWith(now)) c.padded = now;
        } else if (!c.padded.IsNil()) {
          c.padded = rt::Value();
        }
        continue;
      } else if (c.kind == CellKind::kNumber) {
        now = internal::ReadNumber(result->Text(static_cast<unsigned>(i)),
                                   internal::NumberForm::kExact);
      } else {
        now = Convert(c, result->Text(static_cast<unsigned>(i)), pad);
      }
      was = now;
    }
  }
  return row;
}

std::int64_t TTalvernQry::Skip(const rt::Value& nRows) {
  const std::int64_t before = nRecNo.AsInt();
  const std::int64_t n = nRows.IsNil() ? 1 : nRows.AsInt();
  // Any target past either end lands on it, so a distance that overflows is clamped.
  std::int64_t target = 0;
  if (__builtin_add_overflow(before, n, &target)) {
    target = n > 0 ? std::numeric_limits<std::int64_t>::max()
                   : std::numeric_limits<std::int64_t>::min();
  }
  if (MoveTo(target) > 0 && n != 0) {
    const rt::Value self(rt::Ref<TTalvernQry>(this));
    if (Eof() && !bEof.IsNil()) rt::EVAL(bEof, self);
    if (Bof() && !bBof.IsNil()) rt::EVAL(bBof, self);
  }
  return nRecNo.AsInt() - before;
}

rt::Value TTalvernQry::FillArray(const rt::Value& bBlock, const rt::Value& aNames) {
  const rt::Value block = bBlock.IsNil() ? bOnFillArray : bBlock;
  std::vector<rt::Value> names;
  if (aNames.IsArray() && !aNames.items().empty()) {
    names = aNames.items();
  } else {
    for (const rt::Value& d : aStructure.items()) names.push_back(d.at(kColName));
  }
  std::vector<rt::Value> keys;
  keys.reserve(names.size());
  for (const rt::Value& name : names) {
    FieldPos(name);  // an unknown name raises 9012 before any row is read
    keys.push_back(name.IsString() ? rt::Value("_" + name.AsString()) : rt::Value());
  }

  rt::Value rows = rt::NewArray();
  std::int64_t count = 0;
  if (nRecCount.AsInt() > 0) {
    while (!Eof()) {
      std::vector<rt::Value> row;
      row.reserve(keys.size());
      const rt::HashData* h = hRow.IsHash() ? hRow.hash() : nullptr;
      for (const rt::Value& key : keys) {
        const rt::Value* v = h && key.IsString() ? h->Find(key) : nullptr;
        row.push_back(v ? *v : rt::Value());
      }
      rt::Value row_array(std::move(row));
      ++count;
      if (!block.IsNil()) rt::EVAL(block, row_array, static_cast<long long>(count));
      rows.items().push_back(row_array);
      Skip(1);
    }
  }
  return rows;
}

// ---- fields -----------------------------------------------------------------------------------

rt::Value TTalvernQry::VerifyValue(const rt::Value& nPos, const rt::Value& uValue) {
  const Column* c = ColumnAt(nPos);
  return c ? Verify(*c, uValue, PadRight()) : rt::Value();
}

rt::Value TTalvernQry::FieldGet(const rt::Value& uField) {
  // The walk's path, checked in line: a column by number, on the plan of the current
  // aStructure, whose entry sits where the plan bound it and holds what a row move stored.
  if (uField.IsNumeric() && uField.num_kind() == rt::NumKind::kInt && hRow.IsHash()) {
    const std::int64_t n = uField.AsInt();
    const std::vector<rt::Value>& structure = aStructure.items();
    const rt::HashData& h = *hRow.hash();
    if (n >= 1 && n <= nFCount.AsInt() && &structure == plan_source_ &&
        plan_.size() == structure.size() && static_cast<std::size_t>(n) <= plan_.size() &&
        h.layout_stamp() == row_stamp_) {
      const Column& c = plan_[static_cast<std::size_t>(n - 1)];
      if (InColumnForm(c, *c.row_entry)) return *c.row_entry;
    }
  }
  return FieldGetChecked(uField);
}

// Every other FieldGet, out of line so that the walk's path stays small.
[[gnu::noinline]] rt::Value TTalvernQry::FieldGetChecked(const rt::Value& uField) {
  if (uField.IsNumeric()) {
    // A column by number, whose key (that of FieldName(n)) the plan holds.
    const std::int64_t n = internal::ColumnNumber(uField);
    if (n >= 1 && n <= nFCount.AsInt()) {
      SyncPlan();
      if (n <= static_cast<std::int64_t>(plan_.size())) {
        Column& c = plan_[static_cast<std::size_t>(n - 1)];
        if (const rt::Value* entry = RowEntry(c)) {
          if (InColumnForm(c, *entry)) return *entry;
          return Verify(c, *entry, PadRight());
        }
        RaiseInternal(kErrFieldNotInRow);
        return rt::Value();
      }
    }
    const rt::Value key = "_" + FieldName(uField).AsString();  // raises 9011
    const rt::Value* entry = hRow.IsHash() ? hRow.hash()->Find(key) : nullptr;
    const Column* c = ColumnAt(uField);
    if (entry == nullptr || c == nullptr) {
      RaiseInternal(kErrFieldNotInRow);
      return rt::Value();
    }
    return Verify(*c, *entry, PadRight());
  }
  const bool pad = PadRight();
  const rt::Value position = FieldToNum(uField);  // raises 9012 for an unknown name
  const rt::Value key =
      uField.IsString() ? rt::Value("_" + T_LOWERCASE(uField).AsString()) : rt::Value("_");
  const rt::Value* entry = hRow.IsHash() ? hRow.hash()->Find(key) : nullptr;
  const Column* c = ColumnAt(position);
  if (entry == nullptr || c == nullptr) {
    RaiseInternal(kErrFieldNotInRow);
    return rt::Value();
  }
  return Verify(*c, *entry, pad);
}

rt::Value TTalvernQry::FieldName(const rt::Value& nField) {
  const std::int64_t n = internal::ColumnNumber(nField);
  if (n > 0 && n <= nFCount.AsInt()) return aStructure.at(static_cast<std::size_t>(n)).at(kColName);
  RaiseInternal(kErrFieldNumber);
  return "";
}

std::int64_t TTalvernQry::FieldPos(const rt::Value& cField) {
  if (cField.IsString() && !cField.AsStringView().empty()) {
    const std::string name = rt::AsciiLower(cField.AsStringView());
    std::int64_t position = 0;
    for (const rt::Value& d : aStructure.items()) {
      ++position;
      if (d.at(kColName).AsStringView() == name) return position;
    }
  }
  // The description names the column asked for.
  RaiseInternal(kErrFieldName, cField.IsString() ? cField : rt::Value());
  return 0;
}

rt::Value TTalvernQry::FieldToNum(const rt::Value& uField) {
  if (uField.IsString()) return static_cast<long long>(FieldPos(uField));
  return uField;
}

rt::Value TTalvernQry::FieldLen(const rt::Value& uField) {
  const std::int64_t n = internal::ColumnNumber(FieldToNum(uField));
  if (n < 1 || n > static_cast<std::int64_t>(aStructure.items().size())) return 0;
  return aStructure.at(static_cast<std::size_t>(n)).at(kColLength);
}

rt::Value TTalvernQry::FieldDec(const rt::Value& uField) {
  const std::int64_t n = internal::ColumnNumber(FieldToNum(uField));
  if (n < 1 || n > static_cast<std::int64_t>(aStructure.items().size())) return 0;
  return aStructure.at(static_cast<std::size_t>(n)).at(kColDecimals);
}

rt::Value TTalvernQry::FieldType(const rt::Value& uField) {
  const std::int64_t n = internal::ColumnNumber(FieldToNum(uField));
  if (n < 1 || n > nFCount.AsInt()) return "U";
  return aStructure.at(static_cast<std::size_t>(n)).at(kColLetter);
}

rt::Value TTalvernQry::FieldMySqlType(const rt::Value& uField) {
  const std::int64_t n = internal::ColumnNumber(FieldToNum(uField));
  if (n < 1 || n > nFCount.AsInt()) return "U";
  return aStructure.at(static_cast<std::size_t>(n)).at(kColType);
}

// ---- searches ---------------------------------------------------------------------------------

// Find and Locate: the caller's arrays become positions and the bare SQL texts of the values
// (CLIPVALUE2SQL without quotes), the form the native search compares with the raw cells.
std::int64_t TTalvernQry::Search(bool halving, const rt::Value& aValues, const rt::Value& aFields,
                                 const rt::Value& nStart, const rt::Value& nEnd,
                                 const rt::Value& lRefresh) {
  if (nRecCount.AsInt() == 0 || !aFields.IsArray() || !aValues.IsArray()) return 0;
  // Indexes, not iterators: an error block run by FieldPos may change the caller's arrays.
  for (std::size_t i = 0; i < aFields.items().size(); ++i) {
    rt::Value position = FieldToNum(aFields.items()[i]);
    if (i < aFields.items().size()) aFields.items()[i] = std::move(position);
  }
  for (const rt::Value& f : aFields.items())
    if (ColumnAt(f) == nullptr) return 0;
  const std::size_t n = std::min(aFields.items().size(), aValues.items().size());
  for (std::size_t i = 0; i < n; ++i) {
    rt::Value& value = aValues.items()[i];
    value = CLIPVALUE2SQL(value, FieldType(aFields.items()[i]), false);
  }
  const std::int64_t found = (halving ? MYLOCATE(hResult, aFields, aValues, nStart, nEnd)
                                      : MYFIND(hResult, aFields, aValues, nStart, nEnd))
                                 .AsInt();
  if (found > 0 && IsTrue(lRefresh)) GetRow(static_cast<long long>(found));
  return found;
}

std::int64_t TTalvernQry::Find(const rt::Value& aValues, const rt::Value& aFields,
                               const rt::Value& nStart, const rt::Value& nEnd,
                               const rt::Value& lRefresh) {
  return Search(false, aValues, aFields, nStart, nEnd, lRefresh);
}

std::int64_t TTalvernQry::Locate(const rt::Value& aValues, const rt::Value& aFields,
                                 const rt::Value& nStart, const rt::Value& nEnd,
                                 const rt::Value& lRefresh) {
  return Search(true, aValues, aFields, nStart, nEnd, lRefresh);
}

std::int64_t TTalvernQry::Seek(const rt::Value& uValue, const rt::Value& uField,
                               const rt::Value& nStart, const rt::Value& nEnd,
                               const rt::Value& lSoft, const rt::Value& lRefresh) {
  if (nRecCount.AsInt() == 0) return 0;
  const rt::Value position = FieldToNum(uField);
  if (ColumnAt(position) == nullptr) return 0;
  const rt::Value letter = FieldType(position);
  rt::Value value = uValue;
  // A numeric column takes the number of a text (read without loss, so "12.50" stays 12.50).
  if (letter.AsStringView() == "N" && value.IsString())
    value = internal::ReadNumber(value.AsStringView(), internal::NumberForm::kExact);
  if (letter.AsStringView() == "D") return 0;  // dates cannot be sought
  const std::int64_t found =
      MYSEEK2(hResult, position, CLIPVALUE2SQL(value, letter, false), nStart, nEnd, lSoft)
          .AsInt();
  if (found > 0 && IsTrue(lRefresh)) GetRow(static_cast<long long>(found));
  return found;
}

}  // namespace talvern
