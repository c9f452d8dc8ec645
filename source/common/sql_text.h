// sql_text: the one writer of SQL names and literals. Every statement the library builds writes
// its identifiers and values through here, for the reader it names: a live connection's
// character set and backslash mode, a script replayed in any mode, or no connection at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "../../runtime/core/value.h"
#include "../../runtime/core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace talvern::sql {

// How the reader of a statement reads a text literal. Three questions decide the form:
// whether a backslash escapes (the server's NO_BACKSLASH_ESCAPES), whether bytes of 0x80 and
// above can stand in the literal as they are (in gbk, sjis, big5, cp932 and gb18030 a
// character's second byte may be a backslash or a quote's neighbour, so they cannot), and the
// character set that a hex literal's introducer names. Where an answer is not known, the text
// is written in a form that reads the same whatever it is: quotes doubled, or a hex literal.
// ANSI_QUOTES changes nothing here: literals use apostrophes and names backticks, which read
// alike in every mode.
//
// Cheap to copy (no allocation); hold one per statement, not per cell. A live connection's
// comes from DialectOf (source/bridge/escape.h), which may ask the server once after a
// statement that could have changed its character set.
class Dialect {
 public:
  enum class Backslash : std::uint8_t {
    kEscapes,  // the server reads \' \\ \n ... (its default)
    kLiteral,  // NO_BACKSLASH_ESCAPES: a backslash is a backslash; only '' escapes a quote
    kUnknown,  // either: no backslash may appear, and a quote is doubled
  };
  enum class HighBytes : std::uint8_t {
    kAsIs,       // the connection's character set keeps ASCII out of its multi-byte characters
    kValidUtf8,  // the reader takes utf8mb4: valid UTF-8 stays, other bytes go as binary hex
    kHex,        // nothing is known, or the character set is one of the unsafe ones: hex
  };

  // No live connection. Printable ASCII stays readable with quotes doubled; anything else
  // (a backslash, a control byte, a byte of 0x80 and above) is a hex literal: _utf8mb4 X'..'
  // for valid UTF-8 (the library's texts are UTF-8), X'..' for other bytes. Safe under every
  // sql_mode and every client character set.
  static Dialect NoConnection() noexcept;
  // A script that says SET NAMES utf8mb4 at its top and may be replayed under any sql_mode
  // (the SQL export): as NoConnection, but valid UTF-8 stays readable.
  static Dialect Script() noexcept;
  // A live connection: its character set as the client library names it ("utf8mb4", "gbk")
  // and whether the server's last status said NO_BACKSLASH_ESCAPES. A name this module does
  // not know to be ASCII-safe (or that is not a plain lower-case name) writes every text with
  // a byte of 0x80 and above as a hex literal in that character set (_gbk X'..'), which the
  // server reads exactly as the connection would have read the bytes.
  static Dialect ForConnection(std::string_view charset, bool no_backslash_escapes) noexcept;

  Backslash backslash() const noexcept { return backslash_; }
  HighBytes high_bytes() const noexcept { return high_; }
  // The name a hex literal's introducer uses ("utf8mb4" where nothing else is known).
  std::string_view charset() const noexcept { return {charset_, charset_size_}; }
  bool live() const noexcept { return live_; }

 private:
  Dialect() noexcept = default;
  char charset_[24] = {};
  std::uint8_t charset_size_ = 0;
  Backslash backslash_ = Backslash::kUnknown;
  HighBytes high_ = HighBytes::kHex;
  bool live_ = false;
};

// ---- Identifiers. Backticks read as quotes of a name under every sql_mode (ANSI_QUOTES adds
// the double quote, it takes nothing away). Names are written exactly as given: no trimming,
// no letter case change (callers normalise with T_LOWERCASE where the documents say so).

// `name`, a backtick inside doubled: "my col" -> `my col`, "a`b" -> `a``b`.
void AppendName(std::string& out, std::string_view name);
std::string Name(std::string_view name);
// `database`.`table`, or `table` alone when `database` is empty. A dot inside either name is
// part of that name.
void AppendTableName(std::string& out, std::string_view table, std::string_view database = {});
std::string TableName(std::string_view table, std::string_view database = {});
// A database in GRANT and REVOKE, where `_` and `%` are wildcards even inside backticks:
// "aud_x" -> `aud\_x`, so the grant covers that database alone (a backslash is doubled too).
std::string GrantDatabase(std::string_view database);

// ---- Literals from text and bytes.

// A character literal of `text` for `dialect`: '...' escaped as the reader reads it, or a hex
// literal with an introducer (see Dialect). Never more than one line: a line break inside
// text is escaped or goes hex. Any bytes are accepted (NUL included). Text that needs no
// escape (the common case) costs one pass and one copy.
void AppendText(std::string& out, std::string_view text, const Dialect& dialect);
std::string Text(std::string_view text, const Dialect& dialect);
// A binary string literal X'..' of `bytes` (X'' when empty), the same in every mode.
void AppendBytes(std::string& out, std::string_view bytes);
// `text` as hex bytes with an introducer naming `charset`: _utf8mb4 X'E282AC'.
void AppendHexText(std::string& out, std::string_view text, std::string_view charset);
// The bytes of `text` escaped with backslashes, byte for byte and without quotes (what
// mysql_escape_string writes for an ASCII-safe character set). For the unquoted forms the
// documents ask of CLIPVALUE2SQL; never the inside of a literal for an unknown reader.
void AppendBackslashEscaped(std::string& out, std::string_view text);

// ---- Numbers.

// The one plain-number rule: an optional sign, digits with at most one point (at least one
// digit in all), then optionally e or E, an optional sign and digits. Such text reads as that
// number in SQL without quotes; anything else (blanks, "0x1", "1e", "--1", "") does not.
bool IsPlainNumber(std::string_view text) noexcept;
// REQUIRES: IsPlainNumber(text). Appends the number; one with more than 65 digits and no
// exponent gets "e0", so the server reads it as the DOUBLE it can hold instead of clamping a
// too-long DECIMAL literal to 1e65.
void AppendPlainNumber(std::string& out, std::string_view text);
// The shortest text that reads back as exactly `d` ("0.3333333333333333", "1e-10", "1e+100",
// "1.7976931348623157e+308"), "-0e0" for negative zero. False (nothing appended) for infinity
// and NaN, which no literal holds.
[[nodiscard]] bool AppendDouble(std::string& out, double d);
// The literal of a runtime number: STR's text without blanks whenever it reads back as the
// same value and has at most 65 digits (so 12.50 keeps its digits), otherwise the exact digits
// (decimals: all of them; doubles: AppendDouble). False for infinity and NaN.
[[nodiscard]] bool AppendNumber(std::string& out, const rt::Value& number);

// ---- Cells: the text the server sent for a column, written back as the same value.

enum class CellKind : std::uint8_t {
  kNumber,  // integers, DECIMAL, FLOAT, DOUBLE, YEAR: the digits unquoted when plain
  kText,    // character, temporal, ENUM, SET: a character literal
  kBinary,  // bytes of the character set binary: X'..' ('' when empty)
  kBit,     // BIT: the raw bytes as a number, 0x.. (0 when empty); X'..' would compare with
            // a BIT column as a string and match nothing
};
// REQUIRES: the cell is not NULL (callers write NULL themselves).
void AppendCell(std::string& out, std::string_view text, CellKind kind, const Dialect& dialect);

// ---- Runtime values by type letter (CLIPVALUE2SQL's table, in sql_text.cpp).

struct ValueOptions {
  bool quote = true;      // q is "'" (false: the bare text a search compares with raw cells)
  bool not_null = false;  // empty values give their empty literal instead of NULL
  // Whether character and memo text ("C", "M") is escaped for the dialect. False: written as
  // given, inside quotes, as CLIPVALUE2SQL documents (its caller has escaped it).
  bool escape_text = true;
};
// The literal of `value` by `letter` (NIL: the value's own VALTYPE; a text of other than one
// letter: the default rule, two apostrophes).
// Texts of "B" and "T" are always escaped for `dialect`; when unquoted they are backslash-
// escaped (AppendBackslashEscaped), which is what the bare search text compares with.
void AppendValue(std::string& out, const rt::Value& value, const rt::Value& letter,
                 const ValueOptions& options, const Dialect& dialect);
std::string Value(const rt::Value& value, const rt::Value& letter, const ValueOptions& options,
                  const Dialect& dialect);

}  // namespace talvern::sql

TALVERN_PUBLIC_END
