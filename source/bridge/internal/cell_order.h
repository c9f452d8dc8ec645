// CellOrder: how the in-result searches compare one column's cells with a key, by the rule the
// server orders that column by, so that a halving search over rows the server sorted never
// misses a row that exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql_res;
struct charset_info_st;

namespace talvern {
class StoredResult;
}

namespace talvern::internal {

class CellOrder {
 public:
  enum class Kind : unsigned char {
    kNumber,  // integer, decimal, floating and YEAR columns: by value ("2" equals "2.00")
    kTime,    // DATE, TIME, DATETIME, TIMESTAMP: by their fields (TIME "9:00:00" before "10:…")
    kText,    // text under the column's collation (case-blind for a _ci one, trailing blanks
              // ignored for a PAD SPACE one)
    kBytes,   // binary cells: the C runtime's collation of the current locale (strcoll; byte
              // order in the "C" locale)
    kEnum,    // ENUM: by the position of the value in the column's list, as ORDER BY sorts it
  };

  // The order of column `column` (0-based, < the result's field count) of `r`: by the
  // column's own collation and ENUM values where the result has them (StoredResult's column
  // rules), else by its field record, whose collation is the connection's.
  static CellOrder Of(const StoredResult& r, unsigned column);

  Kind kind() const noexcept { return kind_; }
  // -1, 0 or 1: the cell sorts before, equal to, or after the key. A SQL NULL cell (a view
  // whose data is null) sorts first and equals no key; on a number or time column a key that
  // is no number or time equals the empty cells only.
  int Compare(std::string_view cell, std::string_view key) {
    if (cell.data() == nullptr) [[unlikely]]
      return -1;
    // The searches' usual column, text under a general_ci collation, in line.
    if (ascii_general_ci_) {
      const int c = CompareAsciiGeneralCi(cell, key);
      if (c != 2) return c;
    }
    return CompareOther(cell, key);
  }
  // The two as texts whatever the column's type: under the column's collation for a text
  // column, else as kBytes does (the soft search's comparison of leading characters).
  int CompareAsText(std::string_view cell, std::string_view key);
  // The same through the collation alone, for tests of the shortcut above.
  int TEST_CompareByCollation(std::string_view cell, std::string_view key);

 private:
  CellOrder(Kind kind, const charset_info_st* collation) noexcept
      : kind_(kind), collation_(collation) {}
  int CompareOther(std::string_view cell, std::string_view key);
  int CompareEnum(std::string_view cell, std::string_view key);
  // The two texts under the collation, converted from utf8mb4 into its character set first
  // when that is another (latin1, ascii).
  int CompareCollated(std::string_view a, std::string_view b);
  std::string_view Converted(std::string_view text, std::string* buffer);
  int CompareBytes(std::string_view a, std::string_view b);

  static unsigned char AsciiWeight(unsigned char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
  }
  // utf8mb4_general_ci's and utf8mb3_general_ci's order of two ASCII texts (cell_order.cpp
  // says why it is theirs): -1, 0 or 1, or 2 when a byte is not ASCII.
  static int CompareAsciiGeneralCi(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    std::size_t i = 0;
    // Sorted keys share long prefixes: equal ASCII runs go eight bytes at a time, and the
    // equal ASCII bytes of the word that differs are passed over too.
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    for (std::uint64_t x, y; i + 8 <= n; i += 8) {
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) {
        const unsigned equal_bits = static_cast<unsigned>(__builtin_ctzll(x ^ y)) & ~7u;
        if (equal_bits != 0 && (x & kHigh & ((1ULL << equal_bits) - 1)) == 0)
          i += equal_bits / 8;
        break;
      }
      if ((x & kHigh) != 0) break;
    }
    for (; i < n; ++i) {
      const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if ((x | y) & 0x80) return 2;
      if (x != y) {
        const unsigned char wx = AsciiWeight(x), wy = AsciiWeight(y);
        // One weight a character: the first that differs decides, whatever follows.
        if (wx != wy) return wx < wy ? -1 : 1;
      }
    }
    const std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
    const int longer = a.size() > n ? 1 : -1;
    int c = 0;
    for (char ch : rest) {
      const auto x = static_cast<unsigned char>(ch);
      if (x & 0x80) return 2;
      if (c == 0 && x != ' ') c = AsciiWeight(x) < ' ' ? -longer : longer;
    }
    return c;
  }

  Kind kind_;
  const charset_info_st* collation_;  // kText: the server's collation, never freed
  bool byte_order_ = true;            // kBytes: the locale collates as bytes
  bool ascii_general_ci_ = false;     // kText: ASCII texts compare without the collation
  // kText in a build over Connector/C, which has no collations (cell_order.cpp).
  bool fold_case_ = false;
  bool pad_space_ = true;
  std::string a_, b_;                 // kBytes: terminated copies for strcoll, reused
  // kText of a column whose character set is not the connection's utf8mb4: cells and keys
  // arrive in utf8mb4 and are compared in the column's own set.
  const charset_info_st* from_ = nullptr;
  const char* text_key_seen_ = nullptr;  // the key last converted (a search keeps one key)
  std::size_t text_key_size_ = 0;
  std::string key_converted_;
  // kEnum: the values, and the last key's position (0 for '', -1 for no value).
  std::vector<std::string> enum_values_;
  const char* key_seen_ = nullptr;
  std::size_t key_seen_size_ = 0;
  long enum_key_at_ = -2;  // not read yet
};

}  // namespace talvern::internal
