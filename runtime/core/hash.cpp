// HashData: ordered entries with a lookup index for hashes past a few entries.
#include "runtime/core/hash.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "runtime/core/check.h"

namespace rt {

namespace {
// Small hashes (a row of a few columns) are scanned; the index pays off beyond this.
constexpr std::size_t kIndexFrom = 8;

// Only A to Z change ('A' 65 becomes 97); other bytes, including those of multibyte characters,
// pass through whatever the locale.
char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Used for the linear scan of small hashes. Keys of different types never match, so "1" and 1 are
// separate entries, while integer 1 and double 1.0 meet through the double comparison.
bool KeysMatch(const Value& a, const Value& b, bool case_match) noexcept {
  if (a.IsString() && b.IsString()) {
    auto x = a.AsStringView(), y = b.AsStringView();
    if (x.size() != y.size()) return false;
    if (case_match) return x == y;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (AsciiLower(x[i]) != AsciiLower(y[i])) return false;
    return true;
  }
  if (a.IsNumeric() && b.IsNumeric()) {
    if (a.num_kind() == NumKind::kInt && b.num_kind() == NumKind::kInt)
      return a.AsInt() == b.AsInt();
    return a.AsDouble() == b.AsDouble();
  }
  if (a.IsDate() && b.IsDate()) return a.AsDate() == b.AsDate();
  return false;
}
}  // namespace

bool HashData::IsValidKey(const Value& key) noexcept {
  return key.IsString() || key.IsNumeric() || key.IsDate();
}

// Builds the index key as a type letter followed by the raw value. The letter keeps a string from
// colliding with a number or date of the same bytes. With case matching off, "Ab" gives "Cab", so
// the index depends on case_match_.
std::string HashData::KeyOf(const Value& key) const {
  std::string k;
  if (key.IsString()) {
    k.reserve(key.StringLength() + 1);
    k.push_back('C');
    for (char c : key.AsStringView()) k.push_back(case_match_ ? c : AsciiLower(c));
  } else if (key.IsNumeric()) {
    double d = key.AsDouble();
    if (key.num_kind() == NumKind::kInt && static_cast<double>(key.AsInt()) != d) {
      std::int64_t i = key.AsInt();
      k.push_back('I');
      k.append(reinterpret_cast<const char*>(&i), sizeof i);
    } else {
      if (d == 0) d = 0;  // -0.0 and 0.0 are one key
      k.push_back('N');
      k.append(reinterpret_cast<const char*>(&d), sizeof d);
    }
  } else if (key.IsDate()) {
    std::int32_t j = key.AsDate().julian;
    k.push_back('D');
    k.append(reinterpret_cast<const char*>(&j), sizeof j);
  }
  return k;
}

// One counter serves all hashes, so a stamp is never shared by two layouts, even of different
// hashes. Relaxed order is enough because only uniqueness matters.
std::uint64_t HashData::NextStamp() noexcept {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void HashData::Reindex() {
  index_.clear();
  // An empty index is what tells Position to scan, so it must stay empty below 8 entries.
  if (entries_.size() < kIndexFrom) return;
  index_.reserve(entries_.size() * 2);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(KeyOf(entries_[i].first), i);
}

std::size_t HashData::Position(const Value& key) const noexcept {
  if (!IsValidKey(key)) return npos;
  if (!index_.empty()) {
    auto it = index_.find(KeyOf(key));
    return it == index_.end() ? npos : it->second;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (KeysMatch(entries_[i].first, key, case_match_)) return i;
  return npos;
}

// The pointer goes into the entries vector: adding, removing or sorting entries can invalidate it
// or leave it on another entry.
Value* HashData::FindEntry(const Value& key) noexcept {
  std::size_t pos = Position(key);
  return pos == npos ? nullptr : &entries_[pos].second;
}

// Takes the stamp and size from before a change, so that a different entry count with an unchanged
// stamp is caught.
void HashData::CheckLayout(std::uint64_t stamp, std::size_t size) const noexcept {
#if TALVERN_CHECKS_ON
  TALVERN_DCHECK(entries_.size() == size || stamp_ != stamp,
                 "callers that remembered positions by the stamp must see a shape change");
  TALVERN_DCHECK(index_.empty() || index_.size() == entries_.size(),
                 "the index holds every key once");
  for (const auto& [key, pos] : index_)
    TALVERN_DCHECK(pos < entries_.size() && KeyOf(entries_[pos].first) == key,
                   "the index points at the entry of its key");
#else
  (void)stamp;
  (void)size;
#endif
}

void HashData::Set(const Value& key, Value value) {
  Fill();
  if (Value* slot = FindEntry(key)) {
    *slot = std::move(value);
    // Overwriting a value moves no entry, so the stamp and the index stay as they are.
    return;
  }
  const std::uint64_t stamp = stamp_;
  const std::size_t size = entries_.size();
  entries_.emplace_back(key, std::move(value));
  stamp_ = NextStamp();
  // The eighth entry builds the whole index; from the ninth on, each append adds just its own
  // position, such as 8 for the ninth.
  if (!index_.empty()) {
    index_.emplace(KeyOf(key), entries_.size() - 1);
  } else if (entries_.size() == kIndexFrom) {
    Reindex();
  }
  // The append put the entry last, so an unordered hash is sorted again, which renews the stamp
  // and rebuilds the index.
  if (!keep_order_) set_keep_order(false);
  CheckLayout(stamp, size);
}

bool HashData::Remove(const Value& key) {
  Fill();
  std::size_t pos = Position(key);
  if (pos == npos) return false;
  const std::uint64_t stamp = stamp_;
  const std::size_t size = entries_.size();
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
  stamp_ = NextStamp();
  // Every entry after the removed one moved down by one, so the stored positions are rebuilt.
  // Going from 8 entries to 7 drops the index.
  Reindex();
  CheckLayout(stamp, size);
  return true;
}

void HashData::Clear() noexcept {
  Fill();
  entries_.clear();
  stamp_ = NextStamp();
  index_.clear();
}

void HashData::set_case_match(bool on) {
  Fill();
  // Must be set before Reindex, because KeyOf folds letters according to this flag.
  case_match_ = on;
  stamp_ = NextStamp();
  Reindex();
}

// Turning order keeping on affects later additions only; entries that were already sorted do not
// return to their insertion order.
void HashData::set_keep_order(bool on) {
  keep_order_ = on;
  if (!on) Sort();
}

void HashData::Sort() {
  Fill();
  stamp_ = NextStamp();
  // Numbers before dates before strings; strings by bytes.
  auto rank = [](const Value& v) { return v.IsNumeric() ? 0 : v.IsDate() ? 1 : 2; };
  // Comparing ranks first means values are compared only within one type. Strings ignore the case
  // setting here: "B" (66) sorts before "a" (97).
  std::stable_sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
    int ra = rank(a.first), rb = rank(b.first);
    if (ra != rb) return ra < rb;
    if (ra == 0) return a.first.AsDouble() < b.first.AsDouble();
    if (ra == 1) return a.first.AsDate() < b.first.AsDate();
    return a.first.AsStringView() < b.first.AsStringView();
  });
  Reindex();
}

Value NewHash() { return Value(MakeRef<HashData>()); }

}  // namespace rt
