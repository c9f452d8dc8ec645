// Formula parsing by recursive descent, once to translate and once to compute.
#include "runtime/office/internal/formula.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/rtl/strings.h"

namespace rt::office {

namespace {

// One walk over a formula. With `out` it writes the file form; with `sheet` it computes.
class Parser {
 public:
  // `text` is only viewed and the pointers are borrowed, so all must outlive the parser. `error`
  // must point to an empty string, since a message already there would hide the real one.
  Parser(std::string_view text, const char* const* names, std::string* out, const SheetModel* sheet,
         std::string* error)
      : text_(text), names_(names), out_(out), sheet_(sheet), error_(error) {}

  // A full parse must use up the text: "1E5" reads as the number 1, and the "E5" left over fails
  // here.
  std::optional<double> Run() {
    const std::optional<double> v = Expression();
    Blanks();
    if (v && pos_ != text_.size())
      return Fail("unexpected text at \"" + std::string(text_.substr(pos_)) + "\"");
    return v;
  }

 private:
  std::optional<double> Fail(std::string why) {
    // The first message wins, so the innermost cause stays while the nullopt travels up through
    // the callers.
    if (error_->empty()) *error_ = std::move(why);
    return std::nullopt;
  }
  void Blanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  void Emit(std::string_view s) {
    if (out_) out_->append(s);
  }
  bool Take(char c) {
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Looping instead of recursing makes equal operators group from the left: 10-3-2 is (10-3)-2 =
  // 5. An empty `left` ends the loop and is returned as the failure.
  std::optional<double> Expression() {
    std::optional<double> left = Term();
    while (left) {
      if (Take('+')) {
        Emit("+");
        const std::optional<double> r = Term();
        if (!r) return r;
        *left += *r;
      } else if (Take('-')) {
        Emit("-");
        const std::optional<double> r = Term();
        if (!r) return r;
        *left -= *r;
      } else {
        break;
      }
    }
    return left;
  }

  std::optional<double> Term() {
    std::optional<double> left = Factor();
    while (left) {
      const bool times = Take('*');
      if (!times && !Take('/')) break;
      Emit(times ? "*" : "/");
      const std::optional<double> r = Factor();
      if (!r) return r;
      if (times) {
        *left *= *r;
      } else {
        // While translating, every cell reference counts as 0, so "A1/B1" must not fail here; the
        // quotient is then a placeholder 0. Only a walk with a sheet reports the error.
        if (*r == 0 && sheet_) return Fail("#DIV/0!: division by zero");
        *left = *r == 0 ? 0 : *left / *r;
      }
    }
    return left;
  }

  // Each nested parenthesis, sign or function argument is one more level of the recursion;
  // past the limit the formula is refused before the stack runs out (20,000 "(" crashed).
  std::optional<double> Factor() {
    if (depth_ >= kMaxFormulaDepth)
      return Fail("the formula nests deeper than " + std::to_string(kMaxFormulaDepth) + " levels");
    // The outermost factor is level one and each parenthesis adds another, so a number inside 255
    // parentheses parses and one inside 256 is refused.
    ++depth_;
    const std::optional<double> v = Operand();
    --depth_;
    return v;
  }

  std::optional<double> Operand() {
    Blanks();
    if (pos_ >= text_.size()) return Fail("the formula ends too soon");
    const char c = text_[pos_];
    if (c == '-' || c == '+') {
      ++pos_;
      Emit(std::string_view(&c, 1));
      // Going through Factor rather than Operand makes each sign of "---1" count toward the depth
      // limit. The sign binds tighter than * and /.
      const std::optional<double> v = Factor();
      if (!v) return v;
      return c == '-' ? -*v : *v;
    }
    if (c == '(') {
      ++pos_;
      Emit("(");
      const std::optional<double> v = Expression();
      if (!v) return v;
      if (!Take(')')) return Fail("a \")\" is missing");
      Emit(")");
      return v;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return Number();
    // The cell name is tried on a copy of the position, so when "SUM(" turns out not to be a cell,
    // Name still starts at its first letter.
    std::size_t at = pos_;
    int row = 0, column = 0;
    if (ParseCellName(text_, &at, &row, &column)) {
      const std::size_t start = pos_;
      pos_ = at;
      Emit(text_.substr(start, at - start));
      if (pos_ < text_.size() && text_[pos_] == ':')
        return Fail("a range stands only in a function");
      // NumberOf leaves `v` alone for a text, blank or logical cell, which is how those count as 0
      // in arithmetic. A formula cell gives its stored value and is not computed again here, so
      // the result is only as current as that value.
      double v = 0;
      if (sheet_)
        if (const Cell* cell = sheet_->Find(row, column)) sheet_->NumberOf(*cell, &v);
      return v;
    }
    return Name();
  }

  std::optional<double> Number() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
      ++pos_;
    double v = 0;
    const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, v);
    // from_chars stops at the second point of "1.2.3", short of the scanned end, and that is
    // refused instead of being read as 1.2. A lone "." fails through `ec`.
    if (ec != std::errc() || end != text_.data() + pos_) return Fail("a number is malformed");
    Emit(text_.substr(start, pos_ - start));
    return v;
  }

  // A function call, or TRUE / FALSE.
  std::optional<double> Name() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '(' && text_[pos_] != ' ' && text_[pos_] != ')' &&
           text_[pos_] != ',' && text_[pos_] != ';' &&
           std::string_view("+-*/:").find(text_[pos_]) == std::string_view::npos)
      ++pos_;
    const std::string_view name = text_.substr(start, pos_ - start);
    // An empty name means a stop character stands where an operand should, as the comma in
    // "SUM(,1)". Operand has already checked that `start` lies inside the text.
    if (name.empty()) return Fail("unexpected \"" + std::string(1, text_[start]) + "\"");
    if (!Take('(')) {
      if (EqualsNoCase(name, names_ == kFileFunctions ? "TRUE" : true_word_)) {
        Emit("TRUE");
        return 1;
      }
      if (EqualsNoCase(name, names_ == kFileFunctions ? "FALSE" : false_word_)) {
        Emit("FALSE");
        return 0;
      }
      return Fail("#NAME?: \"" + std::string(name) + "\" is not known");
    }
    // The index found in `names_` also picks the file name and the case of the switch below, so
    // all three must keep the order SUM, AVERAGE, MIN, MAX, COUNT.
    int fn = -1;
    for (int i = 0; i < 5; ++i)
      if (EqualsNoCase(name, names_[i])) fn = i;
    if (fn < 0) return Fail("#NAME?: the function \"" + std::string(name) + "\" is not known");
    Emit(kFileFunctions[fn]);
    Emit("(");
    std::vector<double> values;
    if (!Take(')')) {
      for (;;) {
        if (!Argument(&values)) return std::nullopt;
        // Both separators are read but only the comma is written: "SUM(1; 2)" becomes "SUM(1,2)".
        if (Take(',') || Take(';')) {
          Emit(",");
          continue;
        }
        if (Take(')')) break;
        return Fail("a \")\" is missing");
      }
    }
    Emit(")");
    switch (fn) {
      case 0: {
        double sum = 0;
        for (double v : values) sum += v;
        return sum;
      }
      case 1: {
        if (values.empty()) {
          // Without a sheet, references put nothing in `values`, so an empty list is normal during
          // translation and no error.
          if (sheet_) return Fail("#DIV/0!: an average of nothing");
          return 0;
        }
        double sum = 0;
        for (double v : values) sum += v;
        return sum / static_cast<double>(values.size());
      }
      case 2:
        return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
      case 3:
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
      default:
        return static_cast<double>(values.size());
    }
  }

  // A range or reference adds the numbers it holds; any other argument its value.
  bool Argument(std::vector<double>* values) {
    Blanks();
    std::size_t at = pos_;
    int r1 = 0, c1 = 0;
    if (ParseCellName(text_, &at, &r1, &c1)) {
      std::size_t end = at;
      int r2 = r1, c2 = c1;
      const bool range =
          end < text_.size() && text_[end] == ':' && ParseCellName(text_, &(++end), &r2, &c2);
      const std::size_t stop = range ? end : at;
      std::size_t after = stop;
      while (after < text_.size() && text_[after] == ' ') ++after;
      // A reference is taken here only if it is the whole argument. In "A1*2" nothing has been
      // written or consumed yet, so Expression starts over from the same place. The split matters
      // for blanks: with A1 = 4 and A2 empty, AVERAGE(A1,A2) is 4, while Expression would add a 0
      // and give 2.
      if (after >= text_.size() || text_[after] == ',' || text_[after] == ';' ||
          text_[after] == ')') {
        Emit(text_.substr(pos_, stop - pos_));
        pos_ = stop;
        if (sheet_) {
          // The corners may come in any order, so "B9:A1" equals "A1:B9". Stopping at the last row
          // held keeps "A1:A1048576" on a ten-row sheet to ten steps.
          for (int r = std::min(r1, r2); r <= std::max(r1, r2) && r <= sheet_->last_row(); ++r)
            for (int c = std::min(c1, c2); c <= std::max(c1, c2); ++c) {
              double v = 0;
              if (const Cell* cell = sheet_->Find(r, c); cell && sheet_->NumberOf(*cell, &v))
                values->push_back(v);
            }
        }
        return true;
      }
    }
    const std::optional<double> v = Expression();
    if (!v) return false;
    values->push_back(*v);
    return true;
  }

 public:
  // Replaced after construction by FormulaToFile; consulted only when `names_` is not
  // kFileFunctions.
  const char* true_word_ = "TRUE";
  const char* false_word_ = "FALSE";

 private:
  std::string_view text_;
  // The next unread byte; code that looks ahead works on a copy and moves this once it has
  // decided.
  std::size_t pos_ = 0;
  int depth_ = 0;
  const char* const* names_;
  std::string* out_;
  const SheetModel* sheet_;
  std::string* error_;
};

}  // namespace

std::string ColumnName(int column) {
  std::string name;
  // There is no zero digit, hence the c - 1: 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1, "A", so
  // "AB". Zero or less gives an empty name.
  for (int c = column; c > 0; c = (c - 1) / 26) name.insert(name.begin(), 'A' + (c - 1) % 26);
  return name;
}

// The outputs and *pos change only on success, so callers may try this and fall back.
bool ParseCellName(std::string_view text, std::size_t* pos, int* row, int* column) {
  std::size_t i = *pos;
  if (i < text.size() && text[i] == '$') ++i;
  int c = 0;
  const std::size_t letters = i;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])) && i - letters < 3) {
    // Letters count in base 26 from A = 1, so "AB" is 1 * 26 + 2 = 28 and "XFD" is 16384, the last
    // column allowed.
    c = c * 26 + (std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 1);
    ++i;
  }
  if (i == letters) return false;
  if (i < text.size() && text[i] == '$') ++i;
  const std::size_t digits = i;
  long r = 0;
  // Eight digits at most keep `r` from overflowing; a ninth is caught by the check on the
  // following character.
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - digits < 8) {
    r = r * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digits || r < 1 || r > kMaxRows || c > kMaxColumns) return false;
  // "SUM2(" is a name, not a cell followed by text.
  if (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '(' ||
                          text[i] == '_' || text[i] == '.'))
    return false;
  *pos = i;
  *row = static_cast<int>(r);
  *column = c;
  return true;
}

std::optional<std::string> FormulaToFile(std::string_view local, const LanguageForms& forms,
                                         std::string* error) {
  error->clear();
  std::string_view body = local;
  if (!body.empty() && body.front() == '=') body.remove_prefix(1);
  std::string out;
  Parser p(body, forms.functions, &out, nullptr, error);
  p.true_word_ = forms.true_word;
  p.false_word_ = forms.false_word;
  // On failure `out` may hold half a formula, so it is dropped.
  if (!p.Run()) return std::nullopt;
  return out;
}

std::optional<double> ComputeFormula(std::string_view file_text, const SheetModel& sheet,
                                     std::string* error) {
  error->clear();
  // The text must come without "=", which would otherwise be read as part of a name and fail as
  // "#NAME?".
  Parser p(file_text, kFileFunctions, nullptr, &sheet, error);
  return p.Run();
}

}  // namespace rt::office
