// The runtime's string functions over byte strings, and their registration
// (rt::RegisterStringFunctions). HB_ATOKENS is in strings_tokens.cpp.
#include "runtime/rtl/strings.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/core/limits.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/numbers.h"

namespace rt {

namespace {

// The runtime's error for bad arguments, with the call's arguments; trailing NILs are left out
// (they stand for arguments a C++ caller did not pass), the first one always stays.
template <class... A>
[[gnu::cold, gnu::noinline]] Value Fail(int sub_code, std::string_view operation,
                                        const A&... args) {
  const Value list[] = {args...};
  std::size_t n = sizeof...(A);
  while (n > 1 && list[n - 1].IsNil()) --n;
  return ArgumentError(sub_code, operation, Args(list, n));
}

// A numeric argument as the runtime reads one: truncated toward zero; anything else is 0.
std::int64_t IntArg(const Value& v) noexcept { return v.IsNumeric() ? v.AsInt() : 0; }

// The cast settles on one integer type, whichever one int64_t is on the platform.
Value Int(std::int64_t n) { return Value(static_cast<long long>(n)); }

// One shared empty text, built on the first call, serves the functions here that answer "".
const Value& EmptyText() {
  static const Value empty("");
  return empty;
}

// Results are built in place: on the stack when short, else in one heap buffer.
constexpr std::size_t kStackText = 512;

// fill must write all size bytes: the stack buffer starts uninitialised, and whatever is not
// written would end up in the text.
template <class Fill>
Value BuildText(std::size_t size, Fill&& fill) {
  if (size <= kStackText) {
    char buf[kStackText];
    fill(buf);
    return Value(std::string_view(buf, size));
  }
  std::string buf(size, '\0');
  fill(buf.data());
  return Value(std::string_view(buf));
}

// A text whose size comes from the caller's arguments: past MaxTextLength(), or when the
// allocator refuses, the runtime's "String overflow" for `operation` with those arguments.
template <class Fill, class... A>
Value BuildSizedText(std::size_t size, std::string_view operation, Fill&& fill,
                     const A&... args) {
  // Kept only for the error report; the text itself comes from what fill captured.
  const Value list[] = {args...};
  // Checked before anything is allocated, so an absurd size fails at once instead of first
  // claiming the memory.
  if (size > MaxTextLength()) return StringOverflow(operation, Args(list, sizeof...(A)));
  try {
    return BuildText(size, fill);
  } catch (const std::bad_alloc&) {
    return StringOverflow(operation, Args(list, sizeof...(A)));
  }
}

// ---- padding ----------------------------------------------------------------------------------

enum class Side { kRight, kLeft, kCenter };

// The text PADR pads: strings as they are, numbers as their STR text without leading blanks,
// dates as DTOC. False for everything else (the runtime pads those to "").
bool PadSource(const Value& value, std::string_view* text, std::string* storage) {
  // For numbers and dates, text is a view into storage, so the caller must keep storage alive and
  // unchanged while it uses text. For strings storage stays untouched and text views the value's
  // own bytes.
  switch (value.type()) {
    case Type::kCharacter:
      *text = value.AsStringView();
      return true;
    case Type::kNumeric:
      *storage = STR(value).AsString();
      *text = *storage;
      while (!text->empty() && text->front() == ' ') text->remove_prefix(1);
      return true;
    case Type::kDate:
      *storage = DTOC(value).AsString();
      *text = *storage;
      return true;
    default:
      return false;
  }
}

Value Pad(const Value& value, const Value& len, const Value& fill, Side side,
          std::string_view operation) {
  std::int64_t want = IntArg(len);
  // A length that is missing or not a number reads as 0 and so gives "" as well, without an error.
  if (want <= 0) return EmptyText();
  auto width = static_cast<std::size_t>(want);
  // A string that already fits is returned as it is, with no new text built.
  if (value.IsString() && value.StringLength() == width) return value;
  std::string storage;
  std::string_view text;
  if (!PadSource(value, &text, &storage)) return EmptyText();
  if (text.size() >= width) return Value(text.substr(0, width));  // all three keep the left part
  std::string_view f = fill.AsStringView();
  // Only the first byte of the fill is used, so a multi-byte character cannot serve as one.
  char pad = f.empty() ? ' ' : f[0];
  std::size_t extra = width - text.size();
  // An odd surplus goes to the right when centring: "abc" in 8 has 5 extra bytes, 2 on the left
  // and 3 on the right. Left, text and the rest always add up to width, so the whole buffer gets
  // written.
  std::size_t left = side == Side::kRight ? 0 : side == Side::kLeft ? extra : extra / 2;
  return BuildSizedText(
      width, operation,
      [&](char* out) {
        std::memset(out, pad, left);
        std::memcpy(out + left, text.data(), text.size());
        std::memset(out + left + text.size(), pad, extra - left);
      },
      value, len);
}

// ---- case -------------------------------------------------------------------------------------

template <char kFrom, char kTo>
Value ChangeCase(const Value& text) {
  std::string_view s = text.AsStringView();
  std::size_t first = 0;
  while (first < s.size() && !(s[first] >= kFrom && s[first] <= kTo)) ++first;
  if (first == s.size()) return text;  // nothing to change: share the bytes
  return BuildText(s.size(), [&](char* out) {
    std::memcpy(out, s.data(), s.size());
    // Bytes before first are already known to stay. Upper and lower case differ in the one bit
    // 0x20: 'a' is 0x61 and 'A' is 0x41. Bytes outside the ASCII range kFrom to kTo, such as those
    // of accented letters, pass through.
    for (std::size_t i = first; i < s.size(); ++i)
      if (out[i] >= kFrom && out[i] <= kTo) out[i] = static_cast<char>(out[i] ^ 0x20);
  });
}

// Part [pos, pos + n) of a string value; the value itself when that is all of it.
Value Part(const Value& text, std::size_t pos, std::size_t n) {
  // pos must not lie beyond the end, or substr throws; an n that is too large is merely cut.
  std::string_view s = text.AsStringView();
  if (pos == 0 && n >= s.size()) return text;
  return Value(s.substr(pos, n));
}

// ---- searching --------------------------------------------------------------------------------

// 0-based position of needle in hay, npos when absent (or needle empty).
std::size_t Find(std::string_view hay, std::string_view needle) noexcept {
  // The library finds an empty needle at position 0, which AT would report as a match at 1.
  if (needle.empty()) return std::string_view::npos;
  return hay.find(needle);
}

// Last start position of needle within hay[from, to] (to is the last possible start).
std::int64_t FindLast(std::string_view hay, std::string_view needle, std::int64_t from,
                      std::int64_t to) noexcept {
  // Returns a 1-based position, or 0 for none. Going down from the top makes the first hit the
  // last occurrence. The caller must keep from at 0 or above and to no further than the text size
  // less the needle's, otherwise compare could be handed a position outside the text.
  for (std::int64_t i = to; i >= from; --i)
    if (hay.compare(static_cast<std::size_t>(i), needle.size(), needle) == 0) return i + 1;
  return 0;
}

// The bytes EMPTY treats as blank. Others, a zero byte among them, count as content.
bool IsBlankForEmpty(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// ---- padding ------------------------------------------------------------------------------------

Value PADR(const Value& value, const Value& len, const Value& fill) {
  return Pad(value, len, fill, Side::kRight, "PADR");
}
Value PADL(const Value& value, const Value& len, const Value& fill) {
  return Pad(value, len, fill, Side::kLeft, "PADL");
}
Value PADC(const Value& value, const Value& len, const Value& fill) {
  return Pad(value, len, fill, Side::kCenter, "PADC");
}

// Pads or cuts by UTF-8 characters where PADR counts bytes. "né" takes 3 bytes but is 2
// characters, so padding to 4 adds 2 blanks and gives 5 bytes.
Value PadRChars(const Value& text, std::size_t chars) {
  std::string storage;
  std::string_view s;
  if (!PadSource(text, &s, &storage)) return EmptyText();
  std::size_t cut = Utf8Prefix(s, chars);
  // cut is a byte offset; falling short of the end means the text has more characters than wanted.
  if (cut < s.size()) return Value(s.substr(0, cut));
  std::size_t have = Utf8Length(s);
  if (have == chars && text.IsString()) return text;
  // Cannot wrap below zero as long as Utf8Prefix and Utf8Length count characters alike: a text
  // with more than chars of them has returned above.
  std::size_t blanks = chars - have;
  return BuildText(s.size() + blanks, [&](char* out) {
    std::memcpy(out, s.data(), s.size());
    std::memset(out + s.size(), ' ', blanks);
  });
}

// ---- trimming -----------------------------------------------------------------------------------

Value ALLTRIM(const Value& text) {
  if (!text.IsString()) return Fail(2022, "ALLTRIM", text);
  // Trimming only shortens the view, so an equal size means nothing was removed and the argument
  // itself can be returned. LTRIM and RTRIM use the same test.
  std::string_view s = text.AsStringView(), t = AllTrimView(s);
  return t.size() == s.size() ? text : Value(t);
}

Value LTRIM(const Value& text) {
  if (!text.IsString()) return Fail(1101, "LTRIM", text);
  std::string_view s = text.AsStringView(), t = LTrimView(s);
  return t.size() == s.size() ? text : Value(t);
}

Value RTRIM(const Value& text) {
  if (!text.IsString()) return Fail(1100, "RTRIM", text);
  std::string_view s = text.AsStringView(), t = RTrimView(s);
  return t.size() == s.size() ? text : Value(t);
}

Value TRIM(const Value& text) {
  // Checked here although RTRIM checks too, so that the error names TRIM.
  if (!text.IsString()) return Fail(1100, "TRIM", text);
  return RTRIM(text);
}

// ---- case ---------------------------------------------------------------------------------------

Value UPPER(const Value& text) {
  if (!text.IsString()) return Fail(1102, "UPPER", text);
  return ChangeCase<'a', 'z'>(text);
}

Value LOWER(const Value& text) {
  if (!text.IsString()) return Fail(1103, "LOWER", text);
  return ChangeCase<'A', 'Z'>(text);
}

// ---- parts --------------------------------------------------------------------------------------

Value SUBSTR(const Value& text, const Value& start, const Value& count) {
  // A missing count means the rest of the text, but a count of another type is an error.
  if (!text.IsString() || !start.IsNumeric() || !(count.IsNil() || count.IsNumeric()))
    return Fail(1110, "SUBSTR", text, start, count);
  auto size = static_cast<std::int64_t>(text.StringLength());
  std::int64_t pos = start.AsInt();
  if (pos < 0) {
    // In "hello", -3 gives offset 2, the third byte from the end; -9 goes past the front and is
    // set to 0.
    pos += size;  // counts from the end
    if (pos < 0) pos = 0;
  } else if (pos > 0) {
    --pos;  // start 0 acts as 1
  }
  // Also catches an empty text, whatever the start.
  if (pos >= size) return EmptyText();
  std::int64_t n = count.IsNil() ? size - pos : count.AsInt();
  if (n <= 0) return EmptyText();
  // Compared with what is left rather than adding pos and n, which could overflow for a huge
  // count. SUBSTR("hello", 4, 9) has pos 3, so n becomes 2 and the result is "lo".
  if (n > size - pos) n = size - pos;
  return Part(text, static_cast<std::size_t>(pos), static_cast<std::size_t>(n));
}

Value LEFT(const Value& text, const Value& count) {
  if (!text.IsString() || !count.IsNumeric()) return Fail(1124, "LEFT", text, count);
  std::int64_t n = count.AsInt();
  if (n <= 0) return EmptyText();
  // A count beyond the end needs no check here: Part then returns the whole text.
  return Part(text, 0, static_cast<std::size_t>(n));
}

Value RIGHT(const Value& text, const Value& count) {
  if (!text.IsString() || !count.IsNumeric()) return EmptyText();  // no error, as the runtime
  std::int64_t n = count.AsInt();
  if (n <= 0) return EmptyText();
  std::size_t size = text.StringLength();
  // Must come before the subtraction below, which would wrap for a count above the size.
  // RIGHT("hello", 2) takes 2 bytes from offset 3.
  if (static_cast<std::uint64_t>(n) >= size) return text;
  return Part(text, size - static_cast<std::size_t>(n), static_cast<std::size_t>(n));
}

// ---- searching ----------------------------------------------------------------------------------

Value AT(const Value& needle, const Value& haystack) {
  if (!needle.IsString() || !haystack.IsString()) return Fail(1108, "AT", needle, haystack);
  std::size_t pos = Find(haystack.AsStringView(), needle.AsStringView());
  // Positions are 1-based for the caller, which leaves 0 free to mean not found.
  return Int(pos == std::string_view::npos ? 0 : static_cast<std::int64_t>(pos) + 1);
}

// Searches the whole text. Unlike AT it has no type check, and HB_RAT raises no error either.
Value RAT(const Value& needle, const Value& haystack) {
  return HB_RAT(needle, haystack);
}

Value HB_AT(const Value& needle, const Value& haystack, const Value& start, const Value& end) {
  if (!needle.IsString() || !haystack.IsString())
    return Fail(1108, "HB_AT", needle, haystack, start, end);
  std::string_view hay = haystack.AsStringView();
  auto size = static_cast<std::int64_t>(hay.size());
  std::int64_t from = IntArg(start);
  // Turns the 1-based start into an offset; a missing, zero or negative start means the beginning.
  from = from <= 1 ? 0 : from - 1;
  if (from >= size) return Int(0);
  std::int64_t span = size - from;
  if (end.IsNumeric()) {
    std::int64_t last = end.AsInt();
    // end is 1-based and inclusive, which makes it equal to the 0-based offset just past the
    // window. At or below from, the window is empty.
    if (last <= from) return Int(0);
    if (last - from < span) span = last - from;
  }
  // Only the window is searched, so a match must lie inside it completely. HB_AT("l", "hello", 4,
  // 5) looks at "lo".
  std::size_t pos = Find(hay.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(span)),
                         needle.AsStringView());
  // pos counts from the window's start, so from is added back: 3 + 0 + 1 gives 4 in that example.
  return Int(pos == std::string_view::npos ? 0 : from + static_cast<std::int64_t>(pos) + 1);
}

Value HB_RAT(const Value& needle, const Value& haystack, const Value& start, const Value& end) {
  std::string_view sub = needle.AsStringView(), hay = haystack.AsStringView();
  if (sub.empty()) return Int(0);  // also every non-string needle
  auto len = static_cast<std::int64_t>(sub.size());
  std::int64_t to = static_cast<std::int64_t>(hay.size()) - len;  // last possible start
  // The needle is longer than the text.
  if (to < 0) return Int(0);
  std::int64_t from = IntArg(start);
  from = from <= 1 ? 0 : from - 1;
  if (end.IsNumeric()) {
    std::int64_t last = end.AsInt();  // the match must end at or before it
    if (last < len) return Int(0);
    // HB_RAT("l", "hello", 1, 3) starts with to at 4; the end lowers it to 2, and the match there
    // is reported as 3.
    if (last - len < to) to = last - len;
  }
  // The start lies behind the last place where a match could still begin.
  if (to < from) return Int(0);
  return Int(FindLast(hay, sub, from, to));
}

// ---- replacing ----------------------------------------------------------------------------------

Value STUFF(const Value& text, const Value& start, const Value& count, const Value& insert) {
  if (!text.IsString() || !start.IsNumeric() || !count.IsNumeric() || !insert.IsString())
    return EmptyText();
  std::string_view s = text.AsStringView(), ins = insert.AsStringView();
  // The runtime reads both numbers as unsigned sizes, so negatives act as huge values.
  auto pos = static_cast<std::uint64_t>(start.AsInt());
  auto del = static_cast<std::uint64_t>(count.AsInt());
  // Start 0 acts as 1, and a start beyond the text becomes its end, so the insert is appended.
  if (pos != 0) pos = pos > s.size() ? s.size() : pos - 1;
  // pos is at most the size by now, so the subtraction cannot wrap, and a huge count simply
  // deletes the rest.
  if (del > s.size() - pos) del = s.size() - pos;
  std::size_t size = s.size() - del + ins.size();
  if (size == 0) return EmptyText();
  // Copies the head, the insert and what follows the deleted part. STUFF("hello", 2, 3, "i") has
  // pos 1 and del 3, giving "h", "i" and "o".
  return BuildText(size, [&](char* out) {
    std::memcpy(out, s.data(), pos);
    std::memcpy(out + pos, ins.data(), ins.size());
    std::memcpy(out + pos + ins.size(), s.data() + pos + del, s.size() - pos - del);
  });
}

// Replaces matches from left to right without overlap. start is the number of the first match to
// replace, not a position, and count limits the replacements made, not the matches seen.
Value STRTRAN(const Value& text, const Value& search, const Value& replace, const Value& start,
              const Value& count) {
  if (!text.IsString() || !search.IsString())
    return Fail(1126, "STRTRAN", text, search, replace, start, count);
  std::string_view s = text.AsStringView(), seek = search.AsStringView();
  // The empty search must stop here: it would match without moving i, and the loop below would not
  // advance.
  if (seek.empty() || seek.size() > s.size()) return text;
  std::int64_t first = start.IsNumeric() ? start.AsInt() : 1;
  std::int64_t limit = count.IsNumeric() ? count.AsInt() : std::numeric_limits<std::int64_t>::max();
  if (first <= 0 || limit <= 0) return EmptyText();  // the runtime's answer to start 0
  std::string_view rep = replace.AsStringView();
  // Both ways to overflow, the length check and a refused allocation, report the same arguments,
  // with trailing NILs left out as in Fail.
  const auto overflow = [&] {
    const Value list[] = {text, search, replace, start, count};
    std::size_t n = 5;
    while (n > 1 && list[n - 1].IsNil()) --n;
    return StringOverflow("STRTRAN", Args(list, n));
  };
  if (rep.size() > seek.size()) {
    // Each replacement is longer than what it replaces, so the result can outgrow any text the
    // caller gave: its length is counted first and checked before anything is built.
    std::uint64_t grows = 0;
    // This count has to follow the same rules as the loop that builds: the same steps through the
    // text, the same first and the same limit. If one changes, so must the other.
    std::int64_t found = 0, done = 0;
    for (std::size_t at = s.find(seek); at != std::string_view::npos && done < limit;
         at = s.find(seek, at + seek.size()))
      if (++found >= first) ++done, ++grows;
    // Divides instead of multiplying, so the product cannot overflow. The divisor is at least 1
    // because rep is longer. Replacing 1 byte by 3 adds 2 per match, so the room left is halved
    // and compared with the number of matches.
    if (grows > (MaxTextLength() - s.size()) / (rep.size() - seek.size())) return overflow();
  }
  std::string out;
  std::int64_t found = 0, done = 0;
  // copied marks the end of the source already written, i the place where the next search begins.
  // They part when matches are skipped.
  std::size_t copied = 0, i = 0;
  try {
    while (done < limit) {
      std::size_t at = s.find(seek, i);
      if (at == std::string_view::npos) break;
      i = at + seek.size();
      // A skipped match moves i but not copied, so its bytes go out with the next append.
      // STRTRAN("a-b-c", "-", "+", 2) skips the first dash, then appends "a-b" and "+", and the
      // tail adds "c".
      if (++found < first) continue;
      // Waits for the first replacement, so a text that stays as it is costs no buffer.
      if (out.empty()) out.reserve(s.size());
      out.append(s.data() + copied, at - copied);
      out.append(rep);
      copied = i;
      ++done;
    }
    // No match, or fewer than first: the argument is returned unchanged.
    if (done == 0) return text;
    out.append(s.data() + copied, s.size() - copied);
    return Value(out);
  } catch (const std::bad_alloc&) {
    return overflow();
  }
}

Value REPLICATE(const Value& text, const Value& times) {
  if (!text.IsString() || !times.IsNumeric()) return Fail(1106, "REPLICATE", text, times);
  std::int64_t n = times.AsInt();
  std::string_view s = text.AsStringView();
  if (n <= 0 || s.empty()) return EmptyText();
  // Tested by division because the product below could wrap to a small size and pass the check in
  // BuildSizedText. s is not empty here, so the divisor is not zero.
  if (static_cast<std::uint64_t>(n) > MaxTextLength() / s.size()) {
    const Value list[] = {text, times};
    return StringOverflow("REPLICATE", list);
  }
  std::size_t size = s.size() * static_cast<std::size_t>(n);
  return BuildSizedText(
      size, "REPLICATE",
      [&](char* out) {
        if (s.size() == 1) {
          std::memset(out, s[0], size);
          return;
        }
        // size is a multiple of the text's length, so the last copy ends exactly at the buffer's
        // end.
        for (std::size_t i = 0; i < size; i += s.size()) std::memcpy(out + i, s.data(), s.size());
      },
      text, times);
}

Value SPACE(const Value& count) {
  if (!count.IsNumeric()) return Fail(1105, "SPACE", count);
  std::int64_t n = count.AsInt();
  if (n <= 0) return EmptyText();
  // No check of its own is needed as in REPLICATE: nothing is multiplied, and BuildSizedText tests
  // the size.
  const auto size = static_cast<std::uint64_t>(n);
  return BuildSizedText(
      size, "SPACE", [&](char* out) { std::memset(out, ' ', size); }, count);
}

// ---- bytes and types ----------------------------------------------------------------------------

Value LEN(const Value& value) {
  // Strings count bytes, so "é" in UTF-8 has length 2. Types without a case, NIL and numbers among
  // them, raise the error instead of giving 0.
  switch (value.type()) {
    case Type::kCharacter:
      return Int(static_cast<std::int64_t>(value.StringLength()));
    case Type::kArray:
      return Int(static_cast<std::int64_t>(value.items().size()));
    case Type::kHash:
      return Int(static_cast<std::int64_t>(value.hash()->size()));
    case Type::kObject:  // an object is its data members to the runtime
      return Int(static_cast<std::int64_t>(value.object()->GetClass().AllMemberNames().size()));
    default:
      return Fail(1111, "LEN", value);
  }
}

Value ASC(const Value& text) {
  if (!text.IsString()) return Fail(1107, "ASC", text);
  std::string_view s = text.AsStringView();
  // Through unsigned char, so byte 0xE9 gives 233 even where plain char is signed and would give
  // -23. An empty text gives 0, the same as a zero byte.
  return Int(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

Value CHR(const Value& code) {
  if (!code.IsNumeric()) return Fail(1104, "CHR", code);
  // Keeps the low 8 bits, so codes wrap instead of failing: 321 gives 65, an "A", and -1 gives
  // 255.
  auto c = static_cast<char>(static_cast<unsigned char>(code.AsInt() & 0xFF));
  // The length is passed explicitly, so CHR(0) is a text of one zero byte and not an empty one.
  return Value(std::string_view(&c, 1));
}

// Looks at the first byte only and knows just the ASCII letters, whatever the locale. The
// emptiness test has to come first, since s[0] does not exist in an empty text. ISUPPER, ISLOWER
// and ISDIGIT work the same way.
Value ISALPHA(const Value& text) {
  std::string_view s = text.AsStringView();
  return !s.empty() && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

Value ISUPPER(const Value& text) {
  std::string_view s = text.AsStringView();
  return !s.empty() && s[0] >= 'A' && s[0] <= 'Z';
}

Value ISLOWER(const Value& text) {
  std::string_view s = text.AsStringView();
  return !s.empty() && s[0] >= 'a' && s[0] <= 'z';
}

// Says nothing about the rest of the text: "1abc" passes.
Value ISDIGIT(const Value& text) {
  std::string_view s = text.AsStringView();
  return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

Value EMPTY(const Value& value) {
  switch (value.type()) {
    case Type::kNil:
      return true;
    case Type::kCharacter:
      // A text of length 0 skips the loop and is empty too.
      for (char c : value.AsStringView())
        if (!IsBlankForEmpty(c)) return false;
      return true;
    case Type::kNumeric:
      switch (value.num_kind()) {
        case NumKind::kInt:
          return value.AsInt() == 0;
        case NumKind::kDouble:
          // A NaN is not equal to 0 and so is not empty.
          return value.AsDouble() == 0;  // -0.0 too
        case NumKind::kDecimal:
          // The mantissa alone decides, so 0 and 0.00 are both empty.
          return value.DecimalMantissa() == 0;
      }
      return false;
    case Type::kDate:
      return value.AsDate().IsBlank();
    case Type::kLogical:
      return !value.AsBool();
    case Type::kArray:
      return value.items().empty();
    case Type::kHash:
      return value.hash()->size() == 0;
    case Type::kObject:
    case Type::kBlock:
    case Type::kSymbol:
      // An object is not empty even when its class has no members and LEN gives 0.
      return false;
  }
  return false;
}

Value VALTYPE(const Value& value) {
  // The type letter becomes a text of length 1, with its size given because c has no terminator.
  char c = value.ValType();
  return Value(std::string_view(&c, 1));
}

void RegisterStringFunctions() {
  // Static, so the table is built on the first call and later calls add nothing. A new function
  // can be called by name only once it has a row here.
  static const FunctionTable kTable({
      {"PADR", Adapt<&PADR>},
      {"PADL", Adapt<&PADL>},
      {"PADC", Adapt<&PADC>},
      {"ALLTRIM", Adapt<&ALLTRIM>},
      {"LTRIM", Adapt<&LTRIM>},
      {"RTRIM", Adapt<&RTRIM>},
      {"TRIM", Adapt<&TRIM>},
      {"UPPER", Adapt<&UPPER>},
      {"LOWER", Adapt<&LOWER>},
      {"SUBSTR", Adapt<&SUBSTR>},
      {"LEFT", Adapt<&LEFT>},
      {"RIGHT", Adapt<&RIGHT>},
      {"AT", Adapt<&AT>},
      {"RAT", Adapt<&RAT>},
      {"HB_AT", Adapt<&HB_AT>},
      {"HB_RAT", Adapt<&HB_RAT>},
      {"STUFF", Adapt<&STUFF>},
      {"STRTRAN", Adapt<&STRTRAN>},
      {"REPLICATE", Adapt<&REPLICATE>},
      {"SPACE", Adapt<&SPACE>},
      {"HB_ATOKENS", Adapt<&HB_ATOKENS>},
      {"LEN", Adapt<&LEN>},
      {"ASC", Adapt<&ASC>},
      {"CHR", Adapt<&CHR>},
      {"ISALPHA", Adapt<&ISALPHA>},
      {"ISUPPER", Adapt<&ISUPPER>},
      {"ISLOWER", Adapt<&ISLOWER>},
      {"ISDIGIT", Adapt<&ISDIGIT>},
      {"EMPTY", Adapt<&EMPTY>},
      {"VALTYPE", Adapt<&VALTYPE>},
  });
  (void)kTable;
}

}  // namespace rt
