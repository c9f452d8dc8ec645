// Hashes: insertion-ordered maps of runtime values, optionally matching keys without case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "value.h"
#include "visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

class HashData;

// Supplies the values of hashes whose values it left out of date (a query's row hashes after a
// row move: the row's cells are converted when somebody first looks at them). A hash calls it
// before any read or change of its values; it fills every hash it deferred and undefers them.
class HashFiller {
 public:
  virtual void FillHashes() = 0;

 protected:
  ~HashFiller() = default;
};

// A runtime hash. Keys are numbers (1 and 1.0 are one key), strings or dates. Entries keep
// their insertion order; a deleted and re-added key moves to the end.
class HashData final : public Counted {
 public:
  using Entry = std::pair<Value, Value>;

  // Whether a value may be a key (numbers, strings, dates).
  static bool IsValidKey(const Value& key) noexcept;

  // The value under key, or nullptr. The pointer is valid until the hash changes shape.
  // Values that wait for their filler are filled first, which may throw std::bad_alloc (as may
  // entries() and ValueAt()).
  Value* Find(const Value& key) {
    Fill();
    return FindEntry(key);
  }
  const Value* Find(const Value& key) const { return const_cast<HashData*>(this)->Find(key); }
  // Position (0-based) of key, or npos.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t Position(const Value& key) const noexcept;
  // Sets or adds. With case-insensitive matching the first spelling stays the key.
  // REQUIRES: IsValidKey(key).
  void Set(const Value& key, Value value);
  bool Remove(const Value& key);
  void Clear() noexcept;

  std::size_t size() const noexcept { return entries_.size(); }
  const std::vector<Entry>& entries() const {
    Fill();
    return entries_;
  }
  // Values in place; keys must not be changed through this.
  Value& ValueAt(std::size_t pos) {
    Fill();
    return entries_[pos].second;
  }

  // Leaves the values out of date until `filler` fills them, which happens before anything
  // reads or changes them through this class. The keys and the layout stay as they are.
  void Defer(HashFiller* filler) noexcept { filler_ = filler; }
  // Called by the filler when it has filled (or given up) the values.
  void Undefer() noexcept { filler_ = nullptr; }
  // The filler the values wait for, or nullptr when they are up to date.
  const HashFiller* deferred_to() const noexcept { return filler_; }
  // The entry values without filling them: for the filler itself.
  Value& RawValueAt(std::size_t pos) noexcept { return entries_[pos].second; }

  // A stamp that changes whenever entries are added, removed or reordered or key matching
  // changes. Stamps are never reused, by this hash or any other, so a caller that remembered
  // where its keys are knows by one comparison that they are still there.
  std::uint64_t layout_stamp() const noexcept { return stamp_; }

  bool case_match() const noexcept { return case_match_; }
  // Switching rebuilds the lookup; existing keys stay as spelled.
  void set_case_match(bool on);
  bool keep_order() const noexcept { return keep_order_; }
  // Off sorts the keys (numbers before strings), as the runtime does.
  void set_keep_order(bool on);
  // Sorts the entries by key once, in that order (numbers, dates, then strings by bytes); the
  // keep-order setting stays as it is.
  void Sort();
  // Remembered for hb_HBinary; strings always sort by bytes here.
  bool binary() const noexcept { return binary_; }
  void set_binary(bool on) noexcept { binary_ = on; }
  int auto_add() const noexcept { return auto_add_; }
  void set_auto_add(int mode) noexcept { auto_add_ = mode; }
  // Value given for missing keys when auto-add is on with a default (hb_HDefault).
  const Value& default_value() const noexcept { return default_; }
  void set_default_value(Value v) { default_ = std::move(v); }

 private:
  void Fill() const {
    if (filler_ != nullptr) [[unlikely]]
      filler_->FillHashes();
  }
  Value* FindEntry(const Value& key) noexcept;
  std::string KeyOf(const Value& key) const;
  // The index finds every entry where it is, and a changed shape has a new stamp (debug and
  // sanitizer builds only). `stamp`, `size`: the stamp and size before the change.
  void CheckLayout(std::uint64_t stamp, std::size_t size) const noexcept;
  void Reindex();
  static std::uint64_t NextStamp() noexcept;

  std::vector<Entry> entries_;
  // Built once a hash grows past a few entries; small ones are scanned.
  std::unordered_map<std::string, std::size_t> index_;
  std::uint64_t stamp_ = NextStamp();
  bool case_match_ = true;
  bool keep_order_ = true;
  bool binary_ = true;
  int auto_add_ = 2;
  Value default_;
  HashFiller* filler_ = nullptr;  // the values wait for it (see Defer)
};

// A fresh empty hash with the runtime's defaults (case-sensitive, ordered, auto-add).
Value NewHash();

}  // namespace rt

TALVERN_PUBLIC_END
