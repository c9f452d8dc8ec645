// HB_ATOKENS: splitting text at a delimiter, at line ends or at blanks, optionally not inside
// quoted strings.
#include <vector>

#include "runtime/core/error.h"
#include "runtime/rtl/strings.h"

namespace rt {

namespace {

class Splitter {
 public:
  Splitter(std::string_view text, bool skip_strings, bool double_quote_only)
      : s_(text), quotes_(skip_strings), double_only_(double_quote_only) {}

  // Exact split at every occurrence of delim; empty tokens are kept.
  std::vector<Value> AtDelimiter(std::string_view delim) {
    std::size_t start = 0, i = 0;
    while (i < s_.size()) {
      if (SkipQuoted(&i)) continue;
      if (s_.compare(i, delim.size(), delim) == 0) {
        Push(start, i);
        i += delim.size();
        start = i;
      } else {
        ++i;
      }
    }
    Push(start, s_.size());
    return std::move(tokens_);
  }

  // CR, LF, CR LF and LF CR each end one line.
  std::vector<Value> AtLineEnds() {
    std::size_t start = 0, i = 0;
    while (i < s_.size()) {
      if (SkipQuoted(&i)) continue;
      char c = s_[i];
      if (c != '\r' && c != '\n') {
        ++i;
        continue;
      }
      Push(start, i);
      ++i;
      if (i < s_.size() && (s_[i] == '\r' || s_[i] == '\n') && s_[i] != c) ++i;
      start = i;
    }
    Push(start, s_.size());
    return std::move(tokens_);
  }

  // Runs of blanks separate; leading and trailing blanks make no tokens. TAB is no blank here.
  std::vector<Value> AtBlanks() {
    std::size_t i = 0;
    while (true) {
      while (i < s_.size() && s_[i] == ' ') ++i;
      if (i == s_.size()) break;
      std::size_t start = i;
      while (i < s_.size() && s_[i] != ' ')
        if (!SkipQuoted(&i)) ++i;
      Push(start, i);
    }
    if (tokens_.empty()) Push(0, 0);  // "" and all-blank text give {""}
    return std::move(tokens_);
  }

 private:
  // Steps *i over a quoted string starting there, closing quote included (to the end when
  // unclosed). False when no quoted string starts at *i.
  bool SkipQuoted(std::size_t* i) const {
    if (!quotes_) return false;
    char c = s_[*i];
    if (c != '"' && (double_only_ || c != '\'')) return false;
    std::size_t close = s_.find(c, *i + 1);
    *i = close == std::string_view::npos ? s_.size() : close + 1;
    return true;
  }

  void Push(std::size_t from, std::size_t to) { tokens_.emplace_back(s_.substr(from, to - from)); }

  std::string_view s_;
  bool quotes_;
  bool double_only_;
  std::vector<Value> tokens_;
};

}  // namespace

Value HB_ATOKENS(const Value& text, const Value& delim, const Value& skip_strings,
                 const Value& double_quote_only) {
  if (!text.IsString()) {
    // Trailing NILs stand for arguments not passed; the first argument always stays.
    const Value list[] = {text, delim, skip_strings, double_quote_only};
    std::size_t n = 4;
    while (n > 1 && list[n - 1].IsNil()) --n;
    return ArgumentError(1123, "HB_ATOKENS", Args(list, n));
  }
  Splitter split(text.AsStringView(), skip_strings.AsBool(), double_quote_only.AsBool());
  std::vector<Value> tokens;
  if (delim.IsString() && delim.StringLength() > 0) {
    tokens = split.AtDelimiter(delim.AsStringView());
  } else if (delim.AsBool()) {
    tokens = split.AtLineEnds();
  } else {
    tokens = split.AtBlanks();  // NIL, "" and other types
  }
  return Value(std::move(tokens));
}

}  // namespace rt
