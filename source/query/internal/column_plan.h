// ColumnPlan: how a query turns the cells of its result into values, chosen once per load from
// the column descriptors (aStructure), and where each column's value sits in the row hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>  // to_address
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/hash.h"
#include "runtime/core/value.h"
#include "source/bridge/stored_result.h"

namespace talvern::internal {

// How one column's cells become values. A BIT column's cells are its bits as bytes (most
// significant first), not digits: kBitLogical and kBitNumber read them as a number.
enum class CellKind : unsigned char {
  kLogical, kNumber, kDouble, kDate, kMemo, kText, kBitLogical, kBitNumber, kNone
};

struct PlanColumn {
  CellKind kind = CellKind::kNone;
  std::size_t width = 0;     // padded width with the pad-right setting on (characters)
  rt::Value key;             // "_" and the column name: the row hashes' key
  rt::Value default_text;    // descriptor element 3
  std::size_t row_slot = 0;  // the key's entry in hRow / hOldRow, checked before each use
  std::size_t old_slot = 0;
  // Those entries, valid while the hashes keep the layouts the plan bound them in.
  rt::Value* row_entry = nullptr;
  rt::Value* old_entry = nullptr;
  // The padded text the last conversion made (a share of it), so that FieldGet knows it
  // without counting its characters again; NIL when that conversion did not pad.
  rt::Value padded;
  // The cell of the waiting row, converted by the first read (valid for cache_generation).
  rt::Value cache;
  std::uint64_t cache_generation = 0;

  // The column's name (its key without the "_"), a view into `key` set once the plan is
  // built, when the columns no longer move.
  std::string_view lower_name;
  std::size_t name_size = 0;  // of lower_name, known while the plan is built

  std::string_view name() const noexcept { return lower_name; }
};

// A move that is not a walk's converts no cell: the row hashes wait (rt::HashData::Defer)
// until somebody reads or changes them, and FieldGet converts the one cell it reads. A walk's
// move converts the row into hRow, and hOldRow waits for its copy of it. The plan fills the
// hashes before the result or its own columns go, and before other hashes get a row.
class ColumnPlan final : public rt::HashFiller, public ResultWatcher {
 public:
  ColumnPlan() = default;
  ColumnPlan(const ColumnPlan&) = delete;
  ColumnPlan& operator=(const ColumnPlan&) = delete;
  ~ColumnPlan();

  // Makes the plan describe `structure`, rebuilding it when that is another array than the
  // one it was made from, or one whose length changed. The plan holds that array, so the
  // identity cannot pass to an array made later at the same address.
  void Sync(const rt::Value& structure) {
    if (!Describes(structure)) Build(structure);
  }
  // Whether the plan describes `structure` as it stands (the hot paths' check, no rebuild).
  bool Describes(const rt::Value& structure) const noexcept {
    if (structure.SharesWith(source_)) return source_items_->size() == columns_.size();
    return !structure.IsArray() && !source_.IsArray() && columns_.empty();
  }

  std::size_t size() const noexcept { return columns_.size(); }
  PlanColumn* begin() noexcept { return columns_.data(); }
  PlanColumn* end() noexcept { return columns_.data() + columns_.size(); }
  // Column n (1-based), nullptr outside 1..size().
  PlanColumn* At(std::int64_t n) noexcept {
    return n >= 1 && n <= static_cast<std::int64_t>(columns_.size())
               ? &columns_[static_cast<std::size_t>(n - 1)]
               : nullptr;
  }
  // The first column whose name is `name` with A-Z lowered, as FieldPos finds it; nullptr
  // when none is. Reads in column order take one comparison each.
  PlanColumn* Named(std::string_view name) noexcept;

  // ---- conversion ----

  // A cell text as fetched (a SQL NULL arrives as ""): VerifyValue's rule for a text.
  rt::Value Convert(const PlanColumn& c, std::string_view text, bool pad);
  // VerifyValue's table: NIL takes the column's default text, a value already of the column's
  // type passes unchanged, and a text converts as a fetched cell does.
  rt::Value Verify(const PlanColumn& c, const rt::Value& value, bool pad);
  // Whether Verify would hand `v` back unchanged, for the values a row move stores: numbers in
  // number columns, logicals, non-blank dates, memo text, and the very text a padding move
  // made.
  static bool InColumnForm(const PlanColumn& c, const rt::Value& v) noexcept {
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

  // ---- the row hashes ----

  // Whether `row` and `old` keep the layouts the slots were bound in: then every column's
  // row_entry and old_entry is the entry under its key.
  bool Bound(const rt::HashData& row) const noexcept { return Stamp(row) == row_stamp_; }
  bool Bound(const rt::HashData& row, const rt::HashData& old) const noexcept {
    return Stamp(row) == row_stamp_ && Stamp(old) == old_stamp_;
  }
  // Whether a read may take the walk's path: the plan describes `structure`, and hRow is the
  // hash the last row move wrote, still in the layout its slots were bound in.
  bool OnWalk(const rt::Value& structure, const rt::Value& hRow) const noexcept {
    return hRow.SharesWith(last_row_) && Stamp(*last_row_hash_) == row_stamp_ &&
           structure.SharesWith(source_) &&
           source_items_->data() + count_ == std::to_address(source_items_->end());
  }
  // Column n's entry in hRow when OnWalk holds and the entry is what a row move stores (in the
  // column's form, so FieldGet hands it back as it stands); nullptr otherwise.
  // While the row waits, the value is the cell converted now, as the move would have stored it.
  const rt::Value* Stored(std::int64_t n, const rt::Value& structure,
                          const rt::Value& hRow) {
    const std::uint64_t k = static_cast<std::uint64_t>(n) - 1;
    if (k >= count_ || !OnWalk(structure, hRow)) return nullptr;
    return InForm(columns_[k]);
  }
  // Stored without converting anything: the value when column n's cell is converted already,
  // else nullptr (Stored would convert it). Calls nothing, so that FieldGet's read of a
  // converted cell stays short.
  const rt::Value* Ready(std::int64_t n, const rt::Value& structure,
                         const rt::Value& hRow) const noexcept {
    const std::uint64_t k = static_cast<std::uint64_t>(n) - 1;
    if (k >= count_ || !OnWalk(structure, hRow)) return nullptr;
    return ReadyIn(columns_[k]);
  }
  // Ready of the column named `name` when it is the one after the last found by name (a read
  // in column order) and no name is taken twice; nullptr otherwise (StoredNamed then).
  const rt::Value* ReadyNamed(std::string_view name, const rt::Value& structure,
                              const rt::Value& hRow) noexcept {
    if (duplicate_names_ || next_named_ >= count_ || !IsBareName(name) ||
        !OnWalk(structure, hRow) || last_row_hash_->case_match())
      return nullptr;
    PlanColumn& c = columns_[next_named_];
    if (!IsLoweredName(name, c.name())) return nullptr;
    const rt::Value* v = ReadyIn(c);
    if (v != nullptr) ++next_named_;
    return v;
  }
  // A name FieldGet reads as FieldPos finds it and as T_LOWERCASE keys it: nothing to trim.
  static bool IsBareName(std::string_view name) noexcept {
    return !name.empty() && static_cast<unsigned char>(name.front()) > ' ' &&
           static_cast<unsigned char>(name.back()) > ' ';
  }
  // `name` with A-Z lowered equals `lower` (a descriptor's name, lower-cased already). Names
  // are mostly spelled as the descriptors spell them, so a letter is folded only where bytes
  // differ.
  static bool IsLoweredName(std::string_view name, std::string_view lower) noexcept {
    const std::size_t n = name.size();
    if (n != lower.size()) return false;
    if (n >= 4 && n <= 8) {  // most names: their first and last four bytes say it
      std::uint32_t a, b, x, y;
      std::memcpy(&a, name.data(), 4);
      std::memcpy(&b, name.data() + n - 4, 4);
      std::memcpy(&x, lower.data(), 4);
      std::memcpy(&y, lower.data() + n - 4, 4);
      if (a == x && b == y) return true;
    }
    for (std::size_t i = 0; i < n; ++i) {
      char c = name[i];
      if (c == lower[i]) continue;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      if (c != lower[i]) return false;
    }
    return true;
  }
  // The same for the column Named(name) finds, in a case-blind hRow.
  const rt::Value* StoredNamed(std::string_view name, const rt::Value& structure,
                               const rt::Value& hRow) {
    if (!OnWalk(structure, hRow) || last_row_hash_->case_match()) return nullptr;
    PlanColumn* c = Named(name);
    return c != nullptr ? InForm(*c) : nullptr;
  }
  // Binds every column's slots in the two row hashes, adding missing entries.
  void BindRowSlots(rt::HashData& row, rt::HashData& old);
  // Stores `value` under the column's key in both row hashes (shared, long text included).
  void StoreCell(PlanColumn& c, rt::HashData& row, rt::HashData& old, rt::Value value);
  // The row hash's value under the column's key, or nullptr.
  const rt::Value* RowEntry(PlanColumn& c, const rt::HashData& row);
  // Makes the current row of `result` the row both hashes hold: with `defer` they wait for its
  // cells, else every cell is converted now (no row fetched: every column's empty value,
  // stored now). Values the application kept never change: a text is overwritten in place
  // only while nothing but the plan and the hashes holds it.
  void LoadRow(const StoredResult& result, bool fetched, bool pad, bool defer, rt::Value& hRow,
               const rt::Value& hOldRow, rt::HashData& row, rt::HashData& old);
  // Fills the waiting hashes now.
  void Settle();
  void SettleOrDrop() noexcept;
  // After a row move that ran out of memory: nothing waits any more, and where the slots
  // point into these hashes every entry is NIL, so that no half-made row can be read or saved.
  void DropRow(rt::HashData& row, rt::HashData& old) noexcept;
  void FillHashes() override;
  void ResultEnding() override;

 private:
  void Build(const rt::Value& structure);
  void ConvertCell(PlanColumn& c, std::string_view text, bool pad, rt::Value& out, int holders);
  // A fetched cell converted into the column's hRow entry, and hOldRow's unless `row_only`.
  void LoadCell(PlanColumn& c, std::string_view text, bool pad, bool row_only);
  // hOldRow's entry made the value of hRow's.
  void CopyToOld(PlanColumn& c);
  std::string_view CellText(std::size_t i) const noexcept {
    return cells_[i] ? std::string_view(cells_[i], cell_lengths_[i]) : std::string_view();
  }
  // REQUIRES: OnWalk, so that hRow is the hash waiting while deferred_ is set.
  const rt::Value* InForm(PlanColumn& c) {
    const rt::Value* v = c.row_entry;
    if (deferred_) {
      // A column past the result's own (never in a plan that describes the result) keeps its
      // entry, as a move leaves it.
      const std::size_t i = static_cast<std::size_t>(&c - columns_.data());
      if (i < cell_count_) {
        if (c.cache_generation != generation_) ConvertWaiting(c, i);
        v = &c.cache;
      }
    }
    return InColumnForm(c, *v) ? v : nullptr;
  }
  // InForm's value when it needs no conversion; nullptr otherwise.
  const rt::Value* ReadyIn(const PlanColumn& c) const noexcept {
    const rt::Value* v = c.row_entry;
    if (deferred_ && static_cast<std::size_t>(&c - columns_.data()) < cell_count_) {
      if (c.cache_generation != generation_) return nullptr;
      v = &c.cache;
    }
    return InColumnForm(c, *v) ? v : nullptr;
  }
  // Converts the waiting row's cell i into c.cache.
  void ConvertWaiting(PlanColumn& c, std::size_t i);
  // The plan's invariants, each clause with its reason (checked in debug builds).
  bool CheckInvariants() const;
  bool CheckSlots(const rt::HashData& row, const rt::HashData& old) const;

  std::vector<PlanColumn> columns_;
  std::size_t count_ = 0;           // columns_.size(), for the checks of every read
  rt::Value source_;                // the aStructure array the plan describes, held
  const std::vector<rt::Value>* source_items_ = nullptr;  // its elements
  bool duplicate_names_ = false;    // some name is taken by two columns
  std::size_t next_named_ = 0;      // where Named starts looking
  // The layouts of hRow and hOldRow the slots were bound to (0: none).
  std::uint64_t row_stamp_ = 0;
  std::uint64_t old_stamp_ = 0;
  std::string pad_scratch_;         // reused by every padded cell
  rt::Value last_row_;              // the hRow hash the last row move wrote, held
  const rt::HashData* last_row_hash_ = nullptr;  // its hash
  // The row the hashes wait for: its cells (in the result's memory) and lengths.
  bool deferred_ = false;
  // After a walk's move: hRow holds the row, and hOldRow waits for a copy of it (both hashes
  // wait, so that any look at either through the hash makes the copy first).
  bool old_waits_ = false;
  rt::Value deferred_row_, deferred_old_;  // the waiting hashes, held
  rt::HashData* waiting_row_ = nullptr;    // and their hashes
  rt::HashData* waiting_old_ = nullptr;
  StoredResult* watched_ = nullptr;        // the result whose cells they are
  char* const* cells_ = nullptr;
  std::vector<unsigned long> cell_lengths_;
  std::size_t cell_count_ = 0;
  bool deferred_pad_ = false;
  std::uint64_t generation_ = 0;           // one per row move

  static std::uint64_t Stamp(const rt::HashData& h) noexcept { return h.layout_stamp(); }
};

}  // namespace talvern::internal
