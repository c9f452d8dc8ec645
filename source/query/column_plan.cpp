// ColumnPlan: the column kinds chosen from the descriptors, the row hashes' slots, and the
// conversion of cells into the values the row hashes hold.
#include "source/query/internal/column_plan.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "runtime/core/hash.h"
#include "runtime/rtl/strings.h"
#include "source/bridge/result_structure.h"
#include "source/bridge/stored_result.h"
#include "source/common/client_codes.h"
#include "source/query/internal/cell_text.h"

namespace talvern::internal {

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

// Points `slot` at the entry under `key`, adding the entry (NIL) when the hash has none.
void BindSlot(rt::HashData& h, const rt::Value& key, std::size_t& slot) {
  if (SlotHolds(h, slot, key.AsStringView())) return;
  if (h.Position(key) == rt::HashData::npos) h.Set(key, rt::Value());
  slot = h.Position(key);
}

bool IsBlankText(std::string_view text) noexcept { return rt::LTrimView(text).empty(); }

// The number a BIT cell's bytes spell, most significant byte first (BIT(64) at most).
std::uint64_t BitsOf(std::string_view bytes) noexcept {
  std::uint64_t n = 0;
  for (unsigned char b : bytes) n = n << 8 | b;
  return n;
}

// The conversion of a column, from its type letter (element 9) and type number (element 4).
CellKind KindOf(const rt::Value& d) {
  const std::string_view letter = d.at(kColLetter).AsStringView();
  const std::int64_t type = d.at(kColType).AsInt();
  switch (letter.size() == 1 ? letter[0] : '\0') {
    case 'L':
      return type == kTypeBit ? CellKind::kBitLogical : CellKind::kLogical;
    case 'N':
      return type == kTypeFloat || type == kTypeDouble ? CellKind::kDouble
             : type == kTypeBit                        ? CellKind::kBitNumber
                                                       : CellKind::kNumber;
    case 'D':
      return CellKind::kDate;
    case 'M':
      return CellKind::kMemo;
    case 'C':
    case 'T':
      return CellKind::kText;
    default:
      return CellKind::kNone;
  }
}

std::size_t WidthOf(const rt::Value& d) {
  const std::int64_t width = std::max(d.at(kColLength).AsInt(), d.at(kColMaxLength).AsInt());
  return static_cast<std::size_t>(std::clamp<std::int64_t>(width, 0, kMaxPaddedWidth));
}

}  // namespace

// ---- the plan ---------------------------------------------------------------------------------

// Each column's conversion is chosen here, once per load, so a row move converts each cell
// through one switch.
void ColumnPlan::Build(const rt::Value& structure) {
  Settle();  // what waits belongs to the columns being replaced
  columns_.clear();
  source_ = structure;
  source_items_ = &source_.items();
  row_stamp_ = old_stamp_ = 0;
  next_named_ = 0;
  duplicate_names_ = false;
  columns_.reserve(structure.items().size());
  for (const rt::Value& d : structure.items()) {
    PlanColumn c;
    c.kind = KindOf(d);
    c.width = WidthOf(d);
    c.key = "_" + d.at(kColName).AsString();
    c.default_text = d.at(kColDefault).IsString() ? d.at(kColDefault) : rt::Value("");
    c.row_slot = c.old_slot = kNoSlot;
    const std::string_view name = c.key.AsStringView().substr(1);
    c.name_size = name.size();
    bool taken = false;
    for (const PlanColumn& before : columns_)
      taken = taken || before.key.AsStringView().substr(1, before.name_size) == name;
    // A name a column before took (SELECT a AS x, b AS x): this column's cells get an entry
    // of their own, so that each column keeps its value; by name, the first column answers.
    if (taken) c.key = c.key.AsString() + "#" + std::to_string(columns_.size() + 1);
    duplicate_names_ = duplicate_names_ || taken;
    columns_.push_back(std::move(c));
  }
  count_ = columns_.size();
  for (PlanColumn& c : columns_) c.lower_name = c.key.AsStringView().substr(1, c.name_size);
  assert(CheckInvariants());
}

PlanColumn* ColumnPlan::Named(std::string_view name) noexcept {
  const std::size_t n = columns_.size();
  // Reads in column order find the column after the last one found, and a repeated read (a
  // search by one column) the same one again. With a name taken twice the first column must
  // win, so then the search starts at the first.
  if (!duplicate_names_) {
    if (next_named_ < n && IsLoweredName(name, columns_[next_named_].name()))
      return &columns_[next_named_++];
    if (next_named_ >= 1 && next_named_ <= n &&
        IsLoweredName(name, columns_[next_named_ - 1].name()))
      return &columns_[next_named_ - 1];
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (IsLoweredName(name, columns_[i].name())) {
      next_named_ = i + 1;
      return &columns_[i];
    }
  }
  return nullptr;
}

bool ColumnPlan::CheckInvariants() const {
  const std::vector<rt::Value>& structure = source_.items();
  // One column per descriptor: positions 1..n of aStructure are columns 1..n of the plan.
  if (columns_.size() != structure.size() || count_ != columns_.size()) return false;
  bool duplicates = false;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const PlanColumn& c = columns_[i];
    const rt::Value& d = structure[i];
    // The key is that of FieldName(i) (a name taken before gets "#" and its position): row
    // moves and FieldGet by number meet on it.
    const std::string plain = "_" + d.at(kColName).AsString();
    bool taken = false;
    for (std::size_t j = 0; j < i; ++j) taken = taken || columns_[j].name() == plain.substr(1);
    if (c.key.AsStringView() != (taken ? plain + "#" + std::to_string(i + 1) : plain)) return false;
    // Named() compares with a view of the key's own bytes, valid while the plan stands.
    if (c.lower_name.data() != c.key.AsStringView().data() + 1 ||
        c.lower_name.size() + 1 != plain.size())
      return false;
    // The conversion is the one the descriptor's letter and type number choose.
    if (c.kind != KindOf(d)) return false;
    // Padding never passes the cap, so a wide column cannot blow a row up.
    if (c.width != WidthOf(d)) return false;
    // Named() may start anywhere only while every name is taken once.
    duplicates = duplicates || taken;
  }
  return duplicates == duplicate_names_;
}

bool ColumnPlan::CheckSlots(const rt::HashData& row, const rt::HashData& old) const {
  for (const PlanColumn& c : columns_) {
    // A bound slot is the entry under the column's key in each hash, and the entry pointers
    // point at it: row moves write through the pointers without looking the keys up.
    if (!SlotHolds(row, c.row_slot, c.key.AsStringView())) return false;
    if (!SlotHolds(old, c.old_slot, c.key.AsStringView())) return false;
    if (c.row_entry != &row.entries()[c.row_slot].second) return false;
    if (c.old_entry != &old.entries()[c.old_slot].second) return false;
  }
  return true;
}

// ---- conversion -------------------------------------------------------------------------------

rt::Value ColumnPlan::Convert(const PlanColumn& c, std::string_view text, bool pad) {
  switch (c.kind) {
    case CellKind::kLogical:
      return !LeadingNumberIsZero(text);
    case CellKind::kBitLogical:
      return BitsOf(text) != 0;
    case CellKind::kBitNumber:
      return rt::Value(static_cast<unsigned long long>(BitsOf(text)));
    case CellKind::kNumber:
      return ReadNumber(text, NumberForm::kExact);
    case CellKind::kDouble:
      return ReadNumber(text, NumberForm::kDouble);
    case CellKind::kDate:
      return ReadSqlDate(IsBlankText(text) ? c.default_text.AsStringView() : text);
    case CellKind::kMemo:
      return rt::Value(text);
    case CellKind::kText:
      return PadToChars(text, pad ? c.width : 0, pad_scratch_);
    case CellKind::kNone:
      break;
  }
  return rt::Value();
}

// A value of another type than the column's converts as the text "" would (the runtime's VAL
// would raise instead).
rt::Value ColumnPlan::Verify(const PlanColumn& c, const rt::Value& v, bool pad) {
  const std::size_t width = pad ? c.width : 0;
  switch (c.kind) {
    case CellKind::kLogical:
      if (v.IsNil()) return c.default_text.AsStringView() == "1";
      if (v.IsLogical()) return v;
      if (v.IsNumeric()) return v.AsDouble() != 0;
      return !LeadingNumberIsZero(v.AsStringView());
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
      if (v.IsNil()) return ReadNumber(c.default_text.AsStringView(), NumberForm::kExact);
      return Convert(c, v.AsStringView(), pad);
    case CellKind::kDate:
      if (v.IsDate() && !v.AsDate().IsBlank()) return v;
      if (v.IsNil() || v.IsDate() || IsBlankText(v.AsStringView()))
        return ReadSqlDate(c.default_text.AsStringView());
      return ReadSqlDate(v.AsStringView());
    case CellKind::kMemo:
      return v.IsNil() ? rt::Value("") : v;
    case CellKind::kText:
      if (v.IsNil()) return PadToChars(c.default_text.AsStringView(), width, pad_scratch_);
      if (v.IsString() && NeedsPadding(v.AsStringView(), width))
        return PadToChars(v.AsStringView(), width, pad_scratch_);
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
void ColumnPlan::BindRowSlots(rt::HashData& row, rt::HashData& old) {
  if (Bound(row, old)) return;
  for (;;) {
    const std::uint64_t row_before = row.layout_stamp(), old_before = old.layout_stamp();
    for (PlanColumn& c : columns_) {
      BindSlot(row, c.key, c.row_slot);
      BindSlot(old, c.key, c.old_slot);
    }
    // An entry added to a hash that keeps its keys sorted can move the ones bound before it:
    // bind again until a pass adds nothing.
    if (row.layout_stamp() == row_before && old.layout_stamp() == old_before) break;
  }
  for (PlanColumn& c : columns_) {
    c.row_entry = &row.ValueAt(c.row_slot);
    c.old_entry = &old.ValueAt(c.old_slot);
  }
  row_stamp_ = row.layout_stamp();
  old_stamp_ = old.layout_stamp();
  assert(CheckSlots(row, old));
}

void ColumnPlan::StoreCell(PlanColumn& c, rt::HashData& row, rt::HashData& old,
                           rt::Value value) {
  BindSlot(row, c.key, c.row_slot);
  BindSlot(old, c.key, c.old_slot);
  // The two hashes share the value, long text included (one buffer, counted).
  row.ValueAt(c.row_slot) = value;
  old.ValueAt(c.old_slot) = std::move(value);
}

const rt::Value* ColumnPlan::RowEntry(PlanColumn& c, const rt::HashData& row) {
  if (!Bound(row) && !SlotHolds(row, c.row_slot, c.key.AsStringView())) {
    const std::size_t pos = row.Position(c.key);
    if (pos == rt::HashData::npos) return nullptr;
    c.row_slot = pos;
  }
  return &row.entries()[c.row_slot].second;
}

// One fetched cell into `out`. A text overwrites the buffer `out` holds in place when its only
// holders are the `holders` values the caller is about to give the new text (so a value the
// application kept never changes).
[[gnu::always_inline]] inline void ColumnPlan::ConvertCell(PlanColumn& c, std::string_view text,
                                                         bool pad, rt::Value& out, int holders) {
  switch (c.kind) {
    case CellKind::kText:
    case CellKind::kMemo: {
      const bool padding = c.kind == CellKind::kText && pad;
      std::size_t blanks = 0;
      if (padding && c.width > 0) {
        const std::size_t have = rt::Utf8Length(text);
        if (have < c.width) blanks = c.width - have;
      }
      char* bytes = out.PrepareSharedText(text.size() + blanks, holders);
      if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
      if (blanks > 0) std::memset(bytes + text.size(), ' ', blanks);
      if (padding) {
        if (!c.padded.SharesWith(out)) c.padded = out;
      } else if (!c.padded.IsNil()) {
        c.padded = rt::Value();
      }
      return;
    }
    case CellKind::kNumber:
      if (!ReadPlainNumber(text, &out)) out = ReadOtherNumber(text, NumberForm::kExact);
      return;
    case CellKind::kLogical:
      // What TINYINT(1) sends: one digit.
      out = text.size() == 1 && text[0] >= '0' && text[0] <= '9' ? text[0] != '0'
                                                                  : !LeadingNumberIsZero(text);
      return;
    case CellKind::kDate:
      if (rt::Date d; ReadIsoDate(text, &d)) {
        out = d;
        return;
      }
      break;
    default:
      break;
  }
  out = Convert(c, text, pad);
}

// The entries' text is overwritten in place only while hRow's entry, hOldRow's, the padded
// share and the cache are its only holders. hOldRow's entry gets the value too unless
// `row_only` (a walk's, whose hOldRow waits for a copy of the row).
[[gnu::always_inline]] inline void ColumnPlan::LoadCell(PlanColumn& c, std::string_view text,
                                                      bool pad, bool row_only) {
  rt::Value& now = *c.row_entry;
  rt::Value& was = *c.old_entry;
  int holders = 1;
  if (c.kind == CellKind::kText || c.kind == CellKind::kMemo)
    holders += (&was != &now && was.SharesWith(now) ? 1 : 0) + (c.padded.SharesWith(now) ? 1 : 0) +
               (c.cache.SharesWith(now) ? 1 : 0);
  ConvertCell(c, text, pad, now, holders);
  if (!row_only) CopyToOld(c);
}

void ColumnPlan::CopyToOld(PlanColumn& c) {
  rt::Value& was = *c.old_entry;
  if (&was != c.row_entry && !was.SharesWith(*c.row_entry)) was = *c.row_entry;
}

// ---- row moves, deferred --------------------------------------------------------------------

ColumnPlan::~ColumnPlan() {
  SettleOrDrop();
  if (watched_ != nullptr && watched_->watcher() == this) watched_->Watch(nullptr);
}

void ColumnPlan::FillHashes() { Settle(); }

void ColumnPlan::ResultEnding() {
  SettleOrDrop();
  watched_ = nullptr;
}

// In the destructors (the plan's, and the result's as it goes): a waiting row that cannot be
// converted for want of memory is dropped, its values NIL, rather than end the process.
void ColumnPlan::SettleOrDrop() noexcept {
  try {
    Settle();
  } catch (const std::bad_alloc&) {
    if (waiting_row_ != nullptr && waiting_old_ != nullptr) DropRow(*waiting_row_, *waiting_old_);
  }
}

void ColumnPlan::DropRow(rt::HashData& row, rt::HashData& old) noexcept {
  for (rt::HashData* h : {waiting_row_, waiting_old_, &row, &old})
    if (h != nullptr && h->deferred_to() == this) h->Undefer();
  deferred_ = old_waits_ = false;
  ++generation_;  // no cell converted before counts as the current row's
  if (!Bound(row, old)) return;  // the entries are not where the slots point
  for (PlanColumn& c : columns_) {
    if (c.row_entry != nullptr) *c.row_entry = rt::Value();
    if (c.old_entry != nullptr) *c.old_entry = rt::Value();
  }
}

void ColumnPlan::LoadRow(const StoredResult& result, bool fetched, bool pad, bool defer,
                         rt::Value& hRow, const rt::Value& hOldRow, rt::HashData& row,
                         rt::HashData& old) {
  // Whatever waits gets its row first when the hashes are other ones than these, or when a row
  // converted now would overwrite entries the waiting row shares. A hOldRow waiting for its
  // copy of the row need not get it when these same hashes get the next row: nobody saw it.
  if (deferred_ || old_waits_) {
    const bool same = waiting_row_ == &row && waiting_old_ == &old;
    if (!same || (deferred_ && !defer) || !fetched) Settle();
  }
  if (!Bound(row, old)) BindRowSlots(row, old);
  if (!hRow.SharesWith(last_row_)) {
    last_row_ = hRow;
    last_row_hash_ = &row;
  }
  const std::size_t n = std::min<std::size_t>(columns_.size(), result.FieldCount());
  if (!fetched) {
    for (std::size_t i = 0; i < n; ++i) {
      PlanColumn& c = columns_[i];
      *c.row_entry = Verify(c, rt::Value(), pad);
      *c.old_entry = *c.row_entry;
    }
    return;
  }
  cell_count_ = n;
  if (!hRow.SharesWith(deferred_row_)) deferred_row_ = hRow;
  if (!hOldRow.SharesWith(deferred_old_)) deferred_old_ = hOldRow;
  waiting_row_ = &row;
  waiting_old_ = &old;
  row.Defer(this);
  old.Defer(this);
  if (!defer) {
    // hRow gets the row now; hOldRow waits for a copy of it (a walk that only reads through
    // FieldGet never makes one). hRow waits too, so that the application's first look at or
    // change of it through the hash gives hOldRow its copy before anything changes.
    for (std::size_t i = 0; i < n; ++i)
      LoadCell(columns_[i], result.Text(static_cast<unsigned>(i)), pad, true);
    old_waits_ = true;
    return;
  }
  old_waits_ = false;  // the waiting row's cells fill both hashes
  // The cells are converted when first read: the row's views stay valid while the result
  // lives, and the result tells the plan before it goes.
  if (watched_ != &result) {
    if (watched_ != nullptr && watched_->watcher() == this) watched_->Watch(nullptr);
    watched_ = const_cast<StoredResult*>(&result);
  }
  if (result.watcher() != this) watched_->Watch(this);
  cells_ = result.Cells();
  cell_lengths_.assign(result.Lengths(), result.Lengths() + n);
  deferred_pad_ = pad;
  ++generation_;
  deferred_ = true;
}

void ColumnPlan::Settle() {
  if (!deferred_ && !old_waits_) return;
  rt::HashData& row = *waiting_row_;
  rt::HashData& old = *waiting_old_;
  row.Undefer();
  old.Undefer();
  // Nothing changed the layouts meanwhile: every change of one fills the values first.
  assert(Bound(row, old));
  if (old_waits_) {
    old_waits_ = false;
    for (std::size_t i = 0; i < cell_count_; ++i) CopyToOld(columns_[i]);
    return;
  }
  deferred_ = false;
  for (std::size_t i = 0; i < cell_count_; ++i) {
    PlanColumn& c = columns_[i];
    if (c.cache_generation != generation_) {
      LoadCell(c, CellText(i), deferred_pad_, false);
      continue;
    }
    if (!c.row_entry->SharesWith(c.cache)) *c.row_entry = c.cache;
    if (!c.old_entry->SharesWith(c.cache)) *c.old_entry = c.cache;
  }
}

void ColumnPlan::ConvertWaiting(PlanColumn& c, std::size_t i) {
  assert(last_row_hash_->deferred_to() == this);
  c.cache_generation = generation_;
  const std::string_view text = CellText(i);
  switch (c.kind) {
    case CellKind::kText:
    case CellKind::kMemo: {
      // The waiting entries and the plan may hold the cache's text; nobody else may.
      const rt::Value& now = *c.row_entry;
      const int holders = 1 + (now.SharesWith(c.cache) ? 1 : 0) +
                          (c.old_entry != &now && c.old_entry->SharesWith(c.cache) ? 1 : 0) +
                          (c.padded.SharesWith(c.cache) ? 1 : 0);
      ConvertCell(c, text, deferred_pad_, c.cache, holders);
      return;
    }
    default:
      ConvertCell(c, text, deferred_pad_, c.cache, 1);
      return;
  }
}

}  // namespace talvern::internal
