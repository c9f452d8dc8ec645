// CellOrder: how the in-result searches compare one column's cells with a key, by the rule the
// server orders that column by, so that a halving search over rows the server sorted never
// misses a row that exists.
#pragma once

#include <string>
#include <string_view>

struct st_mysql_res;
struct charset_info_st;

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
  };

  // The order of column `column` (0-based, < the result's field count) of `res`.
  static CellOrder Of(st_mysql_res* res, unsigned column);

  Kind kind() const noexcept { return kind_; }
  // -1, 0 or 1: the cell sorts before, equal to, or after the key. An empty cell (SQL NULL
  // arrives as one) sorts first; on a number or time column a key that is no number or time
  // (such as the bare text "NULL" of an empty value) equals the empty cells only.
  int Compare(std::string_view cell, std::string_view key);
  // The two as texts whatever the column's type: under the column's collation for a text
  // column, else as kBytes does (the soft search's comparison of leading characters).
  int CompareAsText(std::string_view cell, std::string_view key);
  // The same through the collation alone, for tests of the shortcut above.
  int TEST_CompareByCollation(std::string_view cell, std::string_view key);

 private:
  CellOrder(Kind kind, const charset_info_st* collation) noexcept
      : kind_(kind), collation_(collation) {}
  int CompareBytes(std::string_view a, std::string_view b);

  Kind kind_;
  const charset_info_st* collation_;  // kText: the server's collation, never freed
  bool byte_order_ = true;            // kBytes: the locale collates as bytes
  bool ascii_general_ci_ = false;     // kText: ASCII texts compare without the collation
  // kText in a build over Connector/C, which has no collations (cell_order.cpp).
  bool fold_case_ = false;
  bool pad_space_ = true;
  std::string a_, b_;                 // kBytes: terminated copies for strcoll, reused
};

}  // namespace talvern::internal
