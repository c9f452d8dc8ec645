// TRANSFORM for numbers, text, dates and logicals. One pass per value into a TextBuffer: the
// browse and the exports call it per cell.
#include "runtime/rtl/transform.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/rtl/internal/callargs.h"
#include "runtime/rtl/internal/datetext.h"
#include "runtime/rtl/dates.h"
#include "runtime/rtl/internal/numtext.h"

namespace rt {

namespace {

enum PictureFlag : unsigned {
  kLeft = 1u << 0,         // @B
  kCredit = 1u << 1,       // @C
  kDebit = 1u << 2,        // @X
  kPadZero = 1u << 3,      // @L @0
  kParens = 1u << 4,       // @(
  kParensTight = 1u << 5,  // @)
  kRemain = 1u << 6,       // @R
  kUpper = 1u << 7,        // @!
  kDateLayout = 1u << 8,   // @D
  kBritish = 1u << 9,      // @E
  kEmpty = 1u << 10,       // @Z
};

struct Picture {
  unsigned flags = 0;
  std::size_t keep = 0;  // @S<n>; 0 keeps everything
  std::string_view tmpl;
};

char Upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

Picture ParsePicture(std::string_view text) noexcept {
  Picture p;
  if (text.empty() || text[0] != '@') {
    p.tmpl = text;
    return p;
  }
  std::size_t i = 1;
  for (; i < text.size(); ++i) {
    char c = Upper(text[i]);
    if (c == ' ' || c == '\t') {
      ++i;  // the blank ends the functions and belongs to neither part
      break;
    }
    switch (c) {
      case '!':
        p.flags |= kUpper;
        break;
      case '(':
        p.flags |= kParens;
        break;
      case ')':
        p.flags |= kParensTight;
        break;
      case 'L':
      case '0':
        p.flags |= kPadZero;
        break;
      case 'B':
        p.flags |= kLeft;
        break;
      case 'C':
        p.flags |= kCredit;
        break;
      case 'D':
        p.flags |= kDateLayout;
        break;
      case 'E':
        p.flags |= kBritish;
        break;
      case 'R':
        p.flags |= kRemain;
        break;
      case 'S':
        p.keep = 0;
        while (i + 1 < text.size() && IsDigit(text[i + 1])) {
          p.keep = std::min<std::size_t>(p.keep * 10 + static_cast<std::size_t>(text[i + 1] - '0'),
                                         1u << 20);
          ++i;
        }
        break;
      case 'X':
        p.flags |= kDebit;
        break;
      case 'Z':
        p.flags |= kEmpty;
        break;
      default:  // K, T and unknown letters change nothing here
        break;
    }
  }
  p.tmpl = i < text.size() ? text.substr(i) : std::string_view();
  return p;
}

// Blanks at the front move to the end (@B).
void LeftJustify(char* out, std::size_t n) noexcept {
  std::size_t lead = 0;
  while (lead < n && out[lead] == ' ') ++lead;
  if (lead == 0 || lead == n) return;
  std::memmove(out, out + lead, n - lead);
  std::memset(out + n - lead, ' ', lead);
}

// The common end of every kind: @S keeps the first n characters.
std::string_view Finish(const Picture& pic, const char* out, std::size_t n) noexcept {
  if (pic.keep > 0 && n > pic.keep) n = pic.keep;
  return {out, n};
}

// The current date format with every field character replaced by `fill` (@D and @R pictures:
// "99/99/99", "XXXX-XX-XX").
int FieldPicture(char fill, std::string_view format, char out[datetext::kMaxFormat]) noexcept {
  char ymd[8];
  std::memset(ymd, fill, sizeof ymd);
  return datetext::Layout(ymd, format, out);
}

// The day/month/year format @E uses: the century as SET, the separator of the current format.
int BritishFormat(std::string_view format, char out[datetext::kMaxFormat]) noexcept {
  const char* base = datetext::HasCentury(format) ? "DD/MM/YYYY" : "DD/MM/YY";
  char sep = datetext::Separator(format);
  int n = static_cast<int>(std::strlen(base));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// GCC 12 copies this in 4-byte steps and takes the step at offset 8 for one past out's 10
// bytes, though n is 8 or 10 (strlen of the two bases): a false positive.
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
  for (int i = 0; i < n; ++i) out[i] = base[i] == '/' ? sep : base[i];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  return n;
}

// ---- numbers --------------------------------------------------------------------------------

bool IsDigitPlace(char c) noexcept { return c == '9' || c == '#' || c == '$' || c == '*'; }

std::string_view TransformNumber(const Value& value, const Picture& pic, TextBuffer& buf) {
  std::string_view tmpl = pic.tmpl;
  char date_tmpl[datetext::kMaxFormat];
  // @D lays a number out like a date ("99/99/99"); its points are no decimal points.
  const bool points_are_literal = (pic.flags & kDateLayout) != 0;
  if (points_are_literal)
    tmpl = {date_tmpl, static_cast<std::size_t>(
                           FieldPicture('9', CurrentSettings().date_format, date_tmpl))};
  const bool british = (pic.flags & kBritish) != 0;

  int int_places = 0, dec_places = 0;
  bool has_point = false;
  for (char c : tmpl) {
    if (c == '.' && !points_are_literal && !has_point) {
      has_point = true;
    } else if (IsDigitPlace(c)) {
      ++(has_point ? dec_places : int_places);
    }
  }

  numtext::Digits digits = numtext::DigitsOf(value);
  const bool negative = digits.negative;
  const bool zero = digits.finite && digits.count == 0;
  // @X and the parentheses show the magnitude; the minus is theirs.
  if (negative && (pic.flags & (kDebit | kParens | kParensTight)) != 0) digits.negative = false;

  numtext::Layout layout;
  if (int_places + dec_places > 0 || has_point) {
    layout = {int_places + (dec_places > 0 ? dec_places + 1 : 0), dec_places};
  } else {
    layout = numtext::OwnLayout(value);
    // SET FIXED shows SET DECIMALS decimals where the picture does not set them.
    if (CurrentSettings().fixed) {
      int width = layout.decimals > 0 ? layout.size - layout.decimals - 1 : layout.size;
      int decimals = CurrentSettings().decimals;
      layout = {decimals > 0 ? width + decimals + 1 : width, decimals};
    }
  }
  numtext::Round(digits, layout.decimals);

  const std::size_t str_size = static_cast<std::size_t>(std::max(layout.size, 0));
  const std::size_t room = std::max(tmpl.size(), str_size) + 6;  // + "()" and " CR"
  char* out = buf.Resize(room + str_size);
  char* str = out + room;
  numtext::WriteFixed(digits, layout.size, layout.decimals, str);

  if (pic.flags & kPadZero) {
    // Zeros for the leading blanks, the minus sign in front ("-0042").
    char* minus = static_cast<char*>(std::memchr(str, '-', str_size));
    if (minus != nullptr) *minus = ' ';
    for (std::size_t i = 0; i < str_size && str[i] == ' '; ++i) str[i] = '0';
    if (minus != nullptr && str_size > 0) str[0] = '-';
  }

  std::size_t n = 0;
  if (tmpl.empty()) {
    std::memcpy(out, str, str_size);
    n = str_size;
    if (british)
      for (std::size_t i = 0; i < n; ++i)
        if (out[i] == '.') out[i] = ',';
  } else {
    std::size_t used = 0;  // characters of str consumed
    bool point_done = false;
    for (char c : tmpl) {
      char o;
      if (IsDigitPlace(c)) {
        char s = used < str_size ? str[used] : ' ';
        ++used;
        o = (c == '$' || c == '*') && s == ' ' ? c : s;
      } else if (c == '.' && !points_are_literal && !point_done) {
        point_done = true;
        o = british ? ',' : '.';
        if (layout.decimals > 0) ++used;
      } else if (c == ',') {
        if (used > 0 && used <= str_size && IsDigit(str[used - 1])) {
          o = british ? '.' : ',';
        } else {
          // No digit yet: the place takes the fill of a leading * or $, else a blank, and a
          // minus sign moves right next to the digits.
          char prev = n > 0 ? out[n - 1] : ' ';
          o = prev == '*' || prev == '$' ? prev : ' ';
          if (prev == '-') {
            out[n - 1] = ' ';
            o = '-';
          }
        }
      } else {
        o = c;
      }
      out[n++] = o;
    }
  }

  if (negative && (pic.flags & (kParens | kParensTight)) != 0 && n > 0) {
    std::size_t open = 0;
    if (!(pic.flags & kParens)) {
      while (open < n && out[open] == ' ') ++open;
      if (open > 0) --open;
    }
    if (IsDigit(out[open])) {
      // No room for the parenthesis: the number overflows.
      for (std::size_t i = open + 1; i < n; ++i)
        if (IsDigit(out[i])) out[i] = '*';
    }
    out[open] = '(';
    out[n++] = ')';
  }
  if (((pic.flags & kCredit) && !negative) || ((pic.flags & kDebit) && negative)) {
    std::memcpy(out + n, negative ? " DB" : " CR", 3);
    n += 3;
  }
  if ((pic.flags & kEmpty) && zero) std::memset(out, ' ', n);
  if (pic.flags & kLeft) LeftJustify(out, n);
  return Finish(pic, out, n);
}

// ---- text -----------------------------------------------------------------------------------

// The template loop of text (also used for dates under @R). Returns how many characters of
// value were consumed; *n gets the output length. out needs max(tmpl, value) characters.
std::size_t ApplyTextTemplate(std::string_view value, std::string_view tmpl, unsigned flags,
                              char* out, std::size_t* n) noexcept {
  const bool upper = (flags & kUpper) != 0;
  const bool insert = (flags & kRemain) != 0;
  std::size_t k = 0, v = 0;
  if (tmpl.empty()) {
    for (; v < value.size(); ++v) out[k++] = upper ? Upper(value[v]) : value[v];
    *n = k;
    return v;
  }
  for (char c : tmpl) {
    bool place = false;
    if (v < value.size()) {
      char x = value[v];
      switch (c) {
        case '!':
          out[k++] = Upper(x);
          place = true;
          break;
        case '#':
        case '9':
        case 'a':
        case 'A':
        case 'l':
        case 'L':
        case 'n':
        case 'N':
        case 'x':
        case 'X':
          out[k++] = upper ? Upper(x) : x;
          place = true;
          break;
        case 'y':
        case 'Y':
          out[k++] = x == 't' || x == 'T' || x == 'y' || x == 'Y' ? 'Y' : 'N';
          place = true;
          break;
        default:
          // Without @R a literal takes the place of the value's character.
          out[k++] = c;
          if (!insert) ++v;
      }
      if (place) ++v;
    } else if (!insert) {
      break;
    } else {
      static constexpr std::string_view kPlaces = "!#9aAlLnNxXyY";
      out[k++] = kPlaces.find(c) != std::string_view::npos ? ' ' : c;
    }
  }
  *n = k;
  return v;
}

std::string_view TransformText(const Value& value, const Picture& pic, TextBuffer& buf) {
  std::string_view text = value.AsStringView();
  std::string_view tmpl = pic.tmpl;
  char date_tmpl[datetext::kMaxFormat];
  char reordered[datetext::kMaxFormat];
  if (pic.flags & (kDateLayout | kBritish)) {
    // The text is taken as date text in the SET DATE layout; @E reorders it day/month/year.
    std::string_view format = CurrentSettings().date_format;
    if (pic.flags & kBritish) {
      char british[datetext::kMaxFormat];
      int len = BritishFormat(format, british);
      std::string_view target(british, static_cast<std::size_t>(len));
      for (int k = 0; k < len; ++k) {
        char letter = Upper(target[k]);
        char c = ' ';
        if (letter == 'D' || letter == 'M' || letter == 'Y') {
          // The same place of the same field in the current layout.
          int nth = 0;
          while (k - nth - 1 >= 0 && Upper(target[k - nth - 1]) == letter) ++nth;
          std::size_t start = 0;
          while (start < format.size() && Upper(format[start]) != letter) ++start;
          std::size_t src = start + static_cast<std::size_t>(nth);
          if (start < format.size() && src < text.size() && Upper(format[src]) == letter)
            c = text[src];
        }
        reordered[k] = c;
      }
      text = std::string_view(reordered,
                              std::min(text.size(), static_cast<std::size_t>(len)));
      format = target;
      tmpl = {date_tmpl, static_cast<std::size_t>(FieldPicture('X', format, date_tmpl))};
    } else {
      tmpl = {date_tmpl, static_cast<std::size_t>(FieldPicture('X', format, date_tmpl))};
    }
  }
  char* out = buf.Resize(std::max(tmpl.size(), text.size()));
  std::size_t n;
  ApplyTextTemplate(text, tmpl, pic.flags, out, &n);
  // @Z blanks text even when it is not empty, as the runtime does.
  if (pic.flags & kEmpty) std::memset(out, ' ', n);
  if (pic.flags & kLeft) LeftJustify(out, n);
  return Finish(pic, out, n);
}

// ---- dates and logicals ---------------------------------------------------------------------

std::string_view TransformDate(Date date, const Picture& pic, TextBuffer& buf) {
  std::string_view format = CurrentSettings().date_format;
  char british[datetext::kMaxFormat];
  if (pic.flags & kBritish)
    format = {british, static_cast<std::size_t>(BritishFormat(format, british))};
  // DTOC's text (at most 10 characters, so the string stays in its inline storage).
  const std::string dtoc = FormatDate(date, format);
  char* out = buf.Resize(2 * datetext::kMaxFormat + dtoc.size());
  std::size_t n = dtoc.size();
  if (pic.flags & kRemain) {
    // The runtime runs the text through the layout's own picture and keeps the rest: garbage
    // ("09//2/2/10"), but its garbage.
    char tmpl[datetext::kMaxFormat];
    std::string_view field_tmpl(tmpl, static_cast<std::size_t>(FieldPicture('9', format, tmpl)));
    std::size_t used = ApplyTextTemplate(dtoc, field_tmpl, kRemain, out, &n);
    std::memcpy(out + n, dtoc.data() + used, dtoc.size() - used);
    n += dtoc.size() - used;
  } else {
    std::memcpy(out, dtoc.data(), n);
  }
  if (pic.flags & kEmpty) std::memset(out, ' ', n);
  return Finish(pic, out, n);
}

std::string_view TransformLogical(bool b, const Picture& pic, TextBuffer& buf) {
  char* out = buf.Resize(pic.tmpl.size() + 1);
  std::size_t n = 0, i = 0;
  bool done = false;
  // Only the first place counts; with @R the literals around it stay. An empty template (or one
  // used up before a place) shows T/F.
  for (;;) {
    bool last = i >= pic.tmpl.size();
    if (last && done) break;
    char c = last ? 'L' : pic.tmpl[i];
    switch (c) {
      case 'y':
      case 'Y':
        out[n++] = done ? ' ' : (b ? 'Y' : 'N');
        done = true;
        break;
      case '#':
      case 'l':
      case 'L':
        out[n++] = done ? ' ' : (b ? 'T' : 'F');
        done = true;
        break;
      default:
        out[n++] = c;
    }
    ++i;
    if (last || !(pic.flags & kRemain)) break;
  }
  if ((pic.flags & kEmpty) && !b) std::memset(out, ' ', n);
  return Finish(pic, out, n);
}

Value TransformFn(Args args) {
  const Value& value = Arg(args, 0);
  const Value& picture = Arg(args, 1);
  TextBuffer buf;
  std::optional<std::string_view> text;
  if (picture.IsNil() || picture.IsString()) {
    if (value.IsString() && picture.StringLength() == 0) return value;
    text = TransformInto(value, picture.AsStringView(), buf);
  }
  if (!text) return ArgumentError(1122, "TRANSFORM", args);
  return Value(*text);
}

}  // namespace

std::optional<std::string_view> TransformInto(const Value& value, std::string_view picture,
                                              TextBuffer& buf) {
  Picture pic = ParsePicture(picture);
  switch (value.type()) {
    case Type::kNumeric:
      return TransformNumber(value, pic, buf);
    case Type::kCharacter:
      if (pic.flags == 0 && pic.keep == 0 && pic.tmpl.empty()) return value.AsStringView();
      return TransformText(value, pic, buf);
    case Type::kDate:
      return TransformDate(value.AsDate(), pic, buf);
    case Type::kLogical:
      return TransformLogical(value.AsBool(), pic, buf);
    default:
      return std::nullopt;
  }
}

Value TRANSFORM(const Value& value, const Value& picture) {
  return TransformFn(CallArgs(value, picture).args());
}

void RegisterTransformFunctions() {
  static const FunctionTable kTable({{"TRANSFORM", TransformFn}});
  (void)kTable;
}

}  // namespace rt
