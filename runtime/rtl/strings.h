// The runtime's string functions (PADR, ALLTRIM, SUBSTR, AT, STRTRAN, HB_ATOKENS, LEN, EMPTY...),
// and the C++ text helpers the library uses on hot paths (UTF-8 widths, ASCII case).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "../core/value.h"
#include "../core/visibility.h"

TALVERN_PUBLIC_BEGIN

namespace rt {

// ---- runtime functions ----------------------------------------------------------------------
//
// Text is bytes, as in the runtime: lengths and positions count bytes, and UPPER, LOWER and the
// IS... tests know ASCII letters only (UTF-8 and Latin-1 bytes pass unchanged). Positions are
// 1-based; numeric arguments are truncated toward zero. A missing argument is NIL.
//
// Bad arguments raise the runtime's error BASE/<subcode> "Argument error" with the function's
// name as operation and the arguments as given (trailing NILs left out, so that a C++ call
// reports what a runtime call without them would), and the function returns what the error
// block returned. The subcode is noted where a function can fail this way; the others never
// raise.

// Pads `value` to `len` bytes with the first byte of `fill` (a blank when fill is not a
// non-empty string): PADR on the right, PADL on the left, PADC on both sides (the odd byte on
// the right). A longer text is cut to its first `len` bytes by all three. Numbers are padded as
// their STR text without leading blanks, dates as their DTOC text; other values, and a `len`
// that is not a positive number, give "".
Value PADR(const Value& value, const Value& len = {}, const Value& fill = {});
Value PADL(const Value& value, const Value& len = {}, const Value& fill = {});
Value PADC(const Value& value, const Value& len = {}, const Value& fill = {});

// ALLTRIM drops leading blanks, TAB, CR and LF, and trailing blanks (2022). LTRIM drops leading
// blanks, TAB, CR and LF (1101). RTRIM and its alias TRIM drop trailing blanks only (1100).
Value ALLTRIM(const Value& text);
Value LTRIM(const Value& text);
Value RTRIM(const Value& text);
Value TRIM(const Value& text);

// ASCII letters only (UPPER 1102, LOWER 1103).
Value UPPER(const Value& text);
Value LOWER(const Value& text);

// `count` bytes (all when NIL) from `start`: 0 acts as 1, a negative start counts from the end,
// a start past the end or a count <= 0 gives "" (1110, also for a NIL start).
Value SUBSTR(const Value& text, const Value& start = {}, const Value& count = {});
// The first / last `count` bytes; count <= 0 gives "". LEFT raises 1124; RIGHT of bad
// arguments gives "" without an error, as in the runtime.
Value LEFT(const Value& text, const Value& count = {});
Value RIGHT(const Value& text, const Value& count = {});

// Position of `needle` in `haystack`, 0 when absent or when needle is "". AT raises 1108; RAT
// of non-strings gives 0.
Value AT(const Value& needle, const Value& haystack);
Value RAT(const Value& needle, const Value& haystack);
// AT / RAT within bytes `start`..`end` of haystack (inclusive; start below 1 acts as 1, NIL end
// is the last byte). The match must lie wholly inside. HB_AT raises 1108; HB_RAT gives 0.
Value HB_AT(const Value& needle, const Value& haystack, const Value& start = {},
            const Value& end = {});
Value HB_RAT(const Value& needle, const Value& haystack, const Value& start = {},
             const Value& end = {});

// Replaces `count` bytes at `start` with `insert`. Start 0 inserts in front, a start past the
// end (or negative) appends; a count past the end (or negative) takes the rest. Any argument of
// the wrong type gives "".
Value STUFF(const Value& text, const Value& start, const Value& count, const Value& insert);

// Replaces occurrences of `search` (matched left to right, without overlap) by `replace`; a
// non-string replace deletes. `start` is the first occurrence replaced (default 1) and `count`
// how many (default all). An empty search, or one longer than the text, leaves the text; a
// start or count below 1 gives "" (the runtime's oddity for start 0). 1126.
Value STRTRAN(const Value& text, const Value& search, const Value& replace = {},
              const Value& start = {}, const Value& count = {});

// `text` repeated `times` times; times <= 0 gives "". 1106; a result too large for memory
// raises BASE/1234 "String overflow".
Value REPLICATE(const Value& text, const Value& times);
// `count` blanks; count <= 0 gives "". 1105.
Value SPACE(const Value& count);

// Splits `text` into an array of strings (1123 when text is not a string).
//  - `delim` a non-empty string: exact split on it, empty tokens kept ("a;b;" -> {a, b, ""});
//  - `delim` .T.: split at line ends, each of CR, LF, CR LF and LF CR counting once;
//  - otherwise (NIL, "", other types): split at blanks with leading and trailing blanks dropped
//    and runs collapsed; TAB is not a separator. "" and all-blank text give {""}.
// With `skip_strings` .T. delimiters between a pair of double or single quotes (double only
// when `double_quote_only` is .T.) do not split; the quotes stay in the token, and an
// unclosed quote runs to the end of the text.
Value HB_ATOKENS(const Value& text, const Value& delim = {}, const Value& skip_strings = {},
                 const Value& double_quote_only = {});

// Bytes of a string, items of an array, entries of a hash, data members of an object (1111).
Value LEN(const Value& value);

// Code of the first byte, 0 for "" (1107). CHR(n) is the byte n modulo 256 (1104).
Value ASC(const Value& text);
Value CHR(const Value& code);
// Tests of the first byte (ASCII classes); .F. for "" and for non-strings.
Value ISALPHA(const Value& text);
Value ISUPPER(const Value& text);
Value ISLOWER(const Value& text);
Value ISDIGIT(const Value& text);

// .T. for NIL, "" and text of only blanks, TAB, CR and LF, zero, .F., the blank date, an empty
// array or hash; .F. for everything else (blocks and objects included).
Value EMPTY(const Value& value);
// The type letter: U C N D L A H O B.
Value VALTYPE(const Value& value);

// Registers the functions above under their runtime names.
void RegisterStringFunctions();

// ---- C++ helpers ----------------------------------------------------------------------------
//
// These never raise runtime errors.

// Characters in UTF-8 text. A byte that does not begin a well-formed sequence counts as one
// character, so Latin-1 or damaged text is never counted shorter than it shows.
std::size_t Utf8LengthOfMultibyte(std::string_view text) noexcept;
// Text of ASCII alone, as most is, is its bytes: told in line a word at a time (a last word
// overlapping the ones before), every other text counted by Utf8LengthOfMultibyte.
inline std::size_t Utf8Length(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::uint64_t high = 0;
  if (size >= 8) {
    std::uint64_t w;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::memcpy(&w, p + i, 8);
      high |= w;
    }
    std::memcpy(&w, p + size - 8, 8);
    high |= w;
  } else if (size >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + size - 4, 4);
    high = a | b;
  } else {
    for (std::size_t i = 0; i < size; ++i) high |= p[i];
  }
  return (high & 0x8080808080808080ULL) == 0 ? size : Utf8LengthOfMultibyte(text);
}
// Bytes taken by the first `chars` characters of text (the whole text when it has fewer),
// counted as Utf8Length counts them; never ends inside a character.
std::size_t Utf8Prefix(std::string_view text, std::size_t chars) noexcept;
// Bytes of the longest prefix of text of at most max_bytes that does not end inside a
// character (the whole text when it fits). A byte that begins no well-formed sequence is a
// character of its own, as Utf8Length counts it, so damaged text is never cut shorter than a
// character needs.
std::size_t Utf8Cut(std::string_view text, std::size_t max_bytes) noexcept;
// `text` padded with blanks or cut to exactly `chars` characters, never cutting a character.
// Values other than strings are first converted as PADR converts them (those it pads to ""
// give ""). Returns `text` itself (sharing its bytes) when it already has that width.
Value PadRChars(const Value& text, std::size_t chars);

// ALLTRIM's, LTRIM's and RTRIM's rules on a view. The result views the same bytes.
std::string_view AllTrimView(std::string_view text) noexcept;
std::string_view LTrimView(std::string_view text) noexcept;
std::string_view RTrimView(std::string_view text) noexcept;

// Comparison ignoring the case of ASCII letters; other bytes compare as unsigned values.
// CompareNoCase returns <0, 0 or >0 as memcmp does, a shorter prefix first.
int CompareNoCase(std::string_view a, std::string_view b) noexcept;
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept;
// Copies with ASCII letters changed; other bytes as they are.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

}  // namespace rt

TALVERN_PUBLIC_END
