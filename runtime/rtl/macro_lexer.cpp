// Tokens of macro texts: literals with the runtime's width/decimals, names, operators.
#include <algorithm>
#include <cstdlib>  // strtod
#include <limits>

#include "runtime/rtl/internal/macro_ast.h"

namespace rt::macro_internal {

namespace {

// Splits a macro text into tokens in one pass from left to right, holding only an index into the
// text and the vector built so far. Tokenize skips blanks, chooses a branch by the current
// character and the one after it, and leaves numbers to LexNumber and dotted words to DotWord. The
// only context it uses is the kind of the previous token, which settles what "[" means. Literals
// leave here as finished values, so a malformed number or impossible date fails now and not at
// evaluation. The first bad token ends the pass.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// `.WORD.` at text[i] (i at the first dot), matched without case; the length, or 0.
std::size_t DotWord(std::string_view text, std::size_t i, std::string_view word) {
  // The 2 counts both dots. The size test must come first, since it keeps the index of the closing
  // dot in range.
  if (i + word.size() + 2 > text.size() || text[i + word.size() + 1] != '.') return 0;
  // Only the text is folded, so callers must pass word in upper case.
  for (std::size_t k = 0; k < word.size(); ++k)
    if (Upper(text[i + 1 + k]) != word[k]) return 0;
  return word.size() + 2;
}

// A numeric literal at text[i]. Width/decimals of literals: an integer stays an integer while
// it fits 64 bits and has the constant width (max(10, digits + 1) without leading zeros); beyond,
// a double of width digits + 1. A literal with a point keeps its decimals as written and is w10
// unless its integer part is longer.
bool LexNumber(std::string_view text, std::size_t* i, Value* out) {
  // Work is done on the copy p; *i and *out change only on success.
  std::size_t p = *i;
  // The prefixed forms go first, because the decimal path would read the 0 and then refuse the
  // letter after it.
  if (text.substr(p, 2) == "0x" || text.substr(p, 2) == "0X") {
    std::size_t q = p + 2;
    std::uint64_t n = 0;
    int digits = 0;
    for (; q < text.size(); ++q, ++digits) {
      char c = Upper(text[q]);
      int d = IsDigit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) break;
      // Tested before the shift: a larger n would lose its top four bits.
      if (n > (std::numeric_limits<std::uint64_t>::max() >> 4)) return false;
      n = n << 4 | static_cast<unsigned>(d);
    }
    // Refuses "0x" without digits and a run that goes on into a letter, as in "0x1G".
    if (digits == 0 || (q < text.size() && IsAlpha(text[q]))) return false;
    // Hex above the signed 64-bit maximum is an error; it does not become a double as a decimal
    // integer does.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    auto v = static_cast<std::int64_t>(n);
    *out = Value::Int(v, ConstIntWidth(v));
    *i = q;
    return true;
  }
  // The length test guards the iterators after it. With fewer than eight digits the text falls to
  // the decimal path, which stops at the "d" and fails.
  if ((text.substr(p, 2) == "0d" || text.substr(p, 2) == "0D") && p + 10 <= text.size() &&
      std::all_of(text.begin() + p + 2, text.begin() + p + 10, IsDigit)) {
    std::string_view d = text.substr(p + 2, 8);
    if (p + 10 < text.size() && (IsAlpha(text[p + 10]) || IsDigit(text[p + 10]))) return false;
    auto num = [&](std::size_t at, std::size_t n) {
      int v = 0;
      for (std::size_t k = 0; k < n; ++k) v = v * 10 + (d[at + k] - '0');
      return v;
    };
    Date date{};
    // Eight zeros skip the check and keep the default Date; other digits must form a real date.
    if (d != "00000000") {
      date = Date::FromYmd(num(0, 4), num(4, 2), num(6, 2));
      if (date.IsBlank()) return false;
    }
    *out = Value(date);
    *i = p + 10;
    return true;
  }
  std::size_t int_start = p;
  while (p < text.size() && IsDigit(text[p])) ++p;
  int int_digits = static_cast<int>(p - int_start);
  bool has_point = false;
  int decimals = 0;
  if (p < text.size() && text[p] == '.') {
    // A point followed by a letter starts .AND./.T. and the like, not decimals.
    bool next_alpha = p + 1 < text.size() && IsAlpha(text[p + 1]);
    // "5." is a number with 0 decimals and ".5" one with 1, while "1.AND." leaves its point to the
    // next token.
    if (!next_alpha && (int_digits > 0 || (p + 1 < text.size() && IsDigit(text[p + 1])))) {
      has_point = true;
      ++p;
      std::size_t frac_start = p;
      while (p < text.size() && IsDigit(text[p])) ++p;
      decimals = static_cast<int>(p - frac_start);
    }
  }
  // There is no exponent form: "1.5e3" fails here, as does "12abc".
  if (p < text.size() && (IsAlpha(text[p]) || IsDigit(text[p]))) return false;
  // strtod needs a terminating zero, which a string_view does not promise.
  std::string literal(text.substr(*i, p - *i));
  if (has_point) {
    double d = std::strtod(literal.c_str(), nullptr);
    *out = Value::Double(d, std::max(10, int_digits), decimals);
  } else {
    int width = std::max(10, int_digits + 1);
    std::uint64_t n = 0;
    bool overflow = false;
    for (char c : literal) {
      auto digit = static_cast<std::uint64_t>(c - '0');
      // Checks that n * 10 + digit fits before computing it. With n = 922337203685477580 a final 7
      // passes and an 8 sets overflow. The flag then stays set and n is not used.
      if (n > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - digit) / 10)
        overflow = true;
      else
        n = n * 10 + digit;
    }
    if (overflow)
      *out = Value::Double(std::strtod(literal.c_str(), nullptr), width, 0);
    else
      *out = Value::Int(static_cast<std::int64_t>(n), ConstIntWidth(static_cast<std::int64_t>(n)));
  }
  *i = p;
  return true;
}

// Whether `[` after this token indexes (otherwise it opens a [string]).
bool Indexable(Tok t) {
  // After an operator, a literal or at the start of the text, "[" opens a string.
  return t == Tok::kIdent || t == Tok::kRParen || t == Tok::kRBracket || t == Tok::kRBrace;
}

}  // namespace

// On success the last token is kEnd. On failure *error_pos is set and out keeps the tokens before
// the bad one.
bool Tokenize(std::string_view text, std::vector<Token>* out, std::size_t* error_pos) {
  out->clear();
  std::size_t i = 0;
  auto fail = [&](std::size_t at) {
    *error_pos = at;
    return false;
  };
  while (true) {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
      ++i;
    Token t;
    t.pos = i;
    if (i >= text.size()) {
      t.kind = Tok::kEnd;
      out->push_back(std::move(t));
      return true;
    }
    char c = text[i];
    // '\0' stands for the end of the text and matches no test below, so lookahead stays in bounds.
    char n = i + 1 < text.size() ? text[i + 1] : '\0';
    Tok prev = out->empty() ? Tok::kEnd : out->back().kind;
    auto punct = [&](Tok k, std::size_t len) {
      t.kind = k;
      i += len;
    };
    if (IsDigit(c) || (c == '.' && IsDigit(n))) {
      t.kind = Tok::kLiteral;
      // The error position is the start of the literal, not the character that spoiled it.
      if (!LexNumber(text, &i, &t.value)) return fail(t.pos);
    } else if (IsAlpha(c)) {
      std::size_t start = i;
      while (i < text.size() && (IsAlpha(text[i]) || IsDigit(text[i]))) ++i;
      // Upper case matches the keys MacroContext stores, and ReadVar looks names up without
      // folding them again.
      for (std::size_t k = start; k < i; ++k) t.text += Upper(text[k]);
      if (t.text == "NIL") {
        t.kind = Tok::kLiteral;
        t.text.clear();
      } else {
        t.kind = Tok::kIdent;
      }
    } else if (c == '"' || c == '\'' || (c == '[' && !Indexable(prev))) {
      char close = c == '[' ? ']' : c;
      // There are no escapes: the first closing character ends the string, so a quote of its own
      // kind cannot appear inside.
      std::size_t end = text.find(close, i + 1);
      if (end == std::string_view::npos) return fail(i);
      t.kind = Tok::kLiteral;
      t.value = Value(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '.') {
      std::size_t len;
      if ((len = DotWord(text, i, "T")) || (len = DotWord(text, i, "Y"))) {
        t.kind = Tok::kLiteral;
        t.value = true;
      } else if ((len = DotWord(text, i, "F")) || (len = DotWord(text, i, "N"))) {
        t.kind = Tok::kLiteral;
        t.value = false;
      } else if ((len = DotWord(text, i, "AND"))) {
        t.kind = Tok::kAnd;
      } else if ((len = DotWord(text, i, "OR"))) {
        t.kind = Tok::kOr;
      } else if ((len = DotWord(text, i, "NOT"))) {
        t.kind = Tok::kNot;
      } else {
        // A dot that starts neither a number nor a known word is an error, as in "a.b".
        return fail(i);
      }
      i += len;
    } else {
      // Longer operators win over their prefixes, so "a+++b" gives kInc and then kPlus.
      switch (c) {
        case '(': punct(Tok::kLParen, 1); break;
        case ')': punct(Tok::kRParen, 1); break;
        case '[': punct(Tok::kLBracket, 1); break;
        case ']': punct(Tok::kRBracket, 1); break;
        case '{': punct(Tok::kLBrace, 1); break;
        case '}': punct(Tok::kRBrace, 1); break;
        case ',': punct(Tok::kComma, 1); break;
        case '|': punct(Tok::kPipe, 1); break;
        case '@': punct(Tok::kAt, 1); break;
        case '&': punct(Tok::kAmp, 1); break;
        case '$': punct(Tok::kDollar, 1); break;
        case '#': punct(Tok::kNe, 1); break;
        case ':': n == '=' ? punct(Tok::kAssign, 2) : punct(Tok::kColon, 1); break;
        case '+':
          n == '+' ? punct(Tok::kInc, 2) : n == '=' ? punct(Tok::kPlusEq, 2) : punct(Tok::kPlus, 1);
          break;
        case '-':
          n == '-' ? punct(Tok::kDec, 2) : n == '=' ? punct(Tok::kMinusEq, 2) : punct(Tok::kMinus, 1);
          break;
        case '*':
          // The third character needs its own bounds test, as n covers only the second.
          if (n == '*')
            i + 2 < text.size() && text[i + 2] == '=' ? punct(Tok::kPowEq, 3) : punct(Tok::kPow, 2);
          else
            n == '=' ? punct(Tok::kMulEq, 2) : punct(Tok::kMul, 1);
          break;
        case '/': n == '=' ? punct(Tok::kDivEq, 2) : punct(Tok::kDiv, 1); break;
        case '%': n == '=' ? punct(Tok::kModEq, 2) : punct(Tok::kMod, 1); break;
        case '^': n == '=' ? punct(Tok::kPowEq, 2) : punct(Tok::kPow, 1); break;
        case '=':
          n == '=' ? punct(Tok::kEqEq, 2) : n == '>' ? punct(Tok::kArrow, 2) : punct(Tok::kEq, 1);
          break;
        case '!': n == '=' ? punct(Tok::kNe, 2) : punct(Tok::kNot, 1); break;
        case '<':
          n == '=' ? punct(Tok::kLe, 2) : n == '>' ? punct(Tok::kNe, 2) : punct(Tok::kLt, 1);
          break;
        case '>': n == '=' ? punct(Tok::kGe, 2) : punct(Tok::kGt, 1); break;
        default:
          return fail(i);
      }
    }
    // Each branch that gets here has moved i forward, so the loop ends.
    out->push_back(std::move(t));
  }
}

}  // namespace rt::macro_internal
