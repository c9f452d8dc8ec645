// TTalvernQry's statement parts: the splitter (BuildDatas), the rebuilder (BuildQuery) and part
// replacement (SetNewFilter and the five Set... messages).
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/array.h"
#include "runtime/rtl/numbers.h"  // STR
#include "runtime/rtl/strings.h"
#include "source/common/conversion.h"
#include "source/query/internal/cell_text.h"
#include "source/query/ttalvernqry.h"

namespace talvern {

namespace {

bool IsEmptyText(const rt::Value& v) { return rt::EMPTY(v).AsBool(); }

bool IsSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Letters, digits and what joins them into one name: "t.order" and "@from" are no keywords.
bool IsWordChar(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '.' || c == '@' || static_cast<unsigned char>(c) >= 0x80;
}

// What each byte of a statement is part of.
enum class Region : unsigned char {
  kCode,
  kQuoted,       // a '...' or "..." literal, a `...` name, a /* ... */ comment
  kLineComment,  // "-- " or "#" to the end of the line
};

std::vector<Region> RegionsOf(std::string_view s) {
  std::vector<Region> regions(s.size(), Region::kCode);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      regions[i++] = Region::kQuoted;
      while (i < n) {
        regions[i] = Region::kQuoted;
        // A backslash escapes the next byte in literals (a doubled quote needs no rule: it
        // closes and opens again).
        if (s[i] == '\\' && c != '`' && i + 1 < n) {
          regions[i + 1] = Region::kQuoted;
          i += 2;
          continue;
        }
        if (s[i++] == c) break;
      }
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const std::size_t end = s.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? n : end + 2;
      for (; i < stop; ++i) regions[i] = Region::kQuoted;
    } else if (c == '#' || (c == '-' && i + 1 < n && s[i + 1] == '-' &&
                            (i + 2 == n || IsSpace(s[i + 2])))) {
      for (; i < n && s[i] != '\n'; ++i) regions[i] = Region::kLineComment;
    } else {
      ++i;
    }
  }
  return regions;
}

std::string_view TrimSpace(std::string_view s) noexcept {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The statement to split: trimmed, and without parentheses around the whole of it.
std::string_view Unwrapped(std::string_view s) {
  for (;;) {
    s = TrimSpace(s);
    if (s.size() < 2 || s.front() != '(' || s.back() != ')') return s;
    const std::vector<Region> regions = RegionsOf(s);
    int depth = 0;
    std::size_t close = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (regions[i] != Region::kCode) continue;
      if (s[i] == '(') ++depth;
      if (s[i] == ')' && --depth == 0) {
        close = i;
        break;
      }
    }
    if (close != s.size() - 1) return s;
    s = s.substr(1, s.size() - 2);
  }
}

enum class Part : unsigned char { kSelect, kFrom, kWhere, kGroup, kHaving, kOrder, kLimit, kTail };

// One keyword found at the statement's own level: the part it starts, where the keyword
// begins, and where the part's text begins (after "BY" for GROUP BY and ORDER BY).
struct Mark {
  Part part;
  std::size_t keyword;
  std::size_t text;
};

// The keywords of the statement's own level: words outside literals, names and comments, and
// outside parentheses, so that a subquery, a window's OVER (... ORDER BY ...) or a derived
// table stays inside the part it stands in. Any run of blanks, tabs and line ends separates.
std::vector<Mark> MarksOf(std::string_view s, const std::vector<Region>& regions) {
  struct Word {
    std::size_t begin, end;
  };
  std::vector<Word> words;  // the level's words, in order
  int depth = 0;
  for (std::size_t i = 0; i < s.size();) {
    if (regions[i] != Region::kCode) {
      ++i;
      continue;
    }
    const char c = s[i];
    if (c == '(' || c == ')') {
      depth += c == '(' ? 1 : -1;
      ++i;
      continue;
    }
    if (!IsWordChar(c)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && regions[end] == Region::kCode && IsWordChar(s[end])) ++end;
    if (depth == 0) words.push_back({i, end});
    i = end;
  }
  const auto is = [&](std::size_t w, std::string_view k) {
    return w < words.size() &&
           rt::EqualsNoCase(s.substr(words[w].begin, words[w].end - words[w].begin), k);
  };
  std::vector<Mark> marks;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::size_t at = words[w].begin;
    if (is(w, "SELECT")) {
      marks.push_back({Part::kSelect, at, words[w].end});
    } else if (is(w, "FROM")) {
      marks.push_back({Part::kFrom, at, words[w].end});
    } else if (is(w, "WHERE")) {
      marks.push_back({Part::kWhere, at, words[w].end});
    } else if (is(w, "HAVING")) {
      marks.push_back({Part::kHaving, at, words[w].end});
    } else if (is(w, "LIMIT")) {
      marks.push_back({Part::kLimit, at, words[w].end});
    } else if ((is(w, "GROUP") || is(w, "ORDER")) && is(w + 1, "BY")) {
      marks.push_back({is(w, "GROUP") ? Part::kGroup : Part::kOrder, at, words[w + 1].end});
      ++w;
    } else if ((is(w, "FOR") && (is(w + 1, "UPDATE") || is(w + 1, "SHARE"))) ||
               (is(w, "LOCK") && is(w + 1, "IN"))) {
      // A locking clause ends the statement and stays at its end whatever parts change.
      marks.push_back({Part::kTail, at, at});
      break;
    }
  }
  return marks;
}

// The text of s[from, to) without its line comments, trimmed. A line comment kept in a part
// would swallow whatever a rebuilt statement puts after it.
rt::Value PartText(std::string_view s, const std::vector<Region>& regions, std::size_t from,
                   std::size_t to) {
  std::string text;
  text.reserve(to - from);
  for (std::size_t i = from; i < to; ++i)
    if (regions[i] != Region::kLineComment) text += s[i];
  return rt::Value(TrimSpace(text));
}

}  // namespace

// Each keyword of the statement's own level starts a part, which runs to the next one. Parts
// already set are kept: the first WHERE, GROUP BY, HAVING, ORDER BY, LIMIT and FROM win, the
// last SELECT wins. A LIMIT taken from the statement whose first number is 1 or less is
// dropped (the loaded statement still has it). Words inside literals, names, comments and
// parentheses are no keywords; a statement in parentheses is split as the statement inside.
void TTalvernQry::BuildDatas(const rt::Value& to_split) {
  const rt::Value statement = to_split.IsNil() ? cQuery : to_split;
  const std::string_view s = Unwrapped(statement.AsStringView());
  const std::vector<Region> regions = RegionsOf(s);
  const std::vector<Mark> marks = MarksOf(s, regions);
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const Mark& mark = marks[m];
    const std::size_t to = m + 1 < marks.size() ? marks[m + 1].keyword : s.size();
    const auto text = [&] { return PartText(s, regions, mark.text, to); };
    switch (mark.part) {
      case Part::kSelect:
        aColumns = ARRAYFROMSQLSTRING(text());
        break;
      case Part::kFrom:
        if (aTables.items().empty()) aTables = ARRAYFROMSQLSTRING(text());
        break;
      case Part::kWhere:
        if (IsEmptyText(cWhere)) cWhere = text();
        break;
      case Part::kGroup:
        if (IsEmptyText(cGroup)) cGroup = text();
        break;
      case Part::kHaving:
        if (IsEmptyText(cHaving)) cHaving = text();
        break;
      case Part::kOrder:
        if (IsEmptyText(cOrder)) cOrder = text();
        break;
      case Part::kLimit:
        // A LIMIT part set before this split (SetLimit, a page window) stays as it is: the
        // reload after Save or Delete splits again, and dropping the first page's «0,10» there
        // would make the next rebuilt statement read the whole selection.
        if (IsEmptyText(cLimit)) {
          cLimit = text();
          // "LIMIT 1", "LIMIT 0, 50": the first number 1 or less (VAL's reading) drops it.
          const rt::Value first =
              internal::ReadNumber(cLimit.AsStringView(), internal::NumberForm::kDouble);
          if (first.AsDouble() <= 1) cLimit = "";
        }
        break;
      case Part::kTail:
        if (tail_.empty()) tail_ = PartText(s, regions, mark.text, to).AsString();
        break;
    }
  }
}

rt::Value TTalvernQry::Rebuilt(const rt::Value& statement) const {
  if (tail_.empty()) return statement;
  return rt::Value(statement.AsString() + " " + tail_);
}

rt::Value TTalvernQry::BuildQuery(const rt::Value& columns, const rt::Value& tables,
                                  const rt::Value& where, const rt::Value& group,
                                  const rt::Value& having, const rt::Value& order,
                                  const rt::Value& limit, const rt::Value& lRollup) {
  const auto text = [](const rt::Value& v) { return v.IsNil() ? rt::Value("") : v; };
  aColumns = columns.IsNil() ? rt::NewArray() : columns;
  aTables = tables.IsNil() ? rt::NewArray() : tables;
  cWhere = text(where);
  cGroup = text(group);
  cHaving = text(having);
  cOrder = text(order);
  cLimit = text(limit);
  return BUILDQUERY(aColumns, aTables, cWhere, cGroup, cHaving, cOrder, cLimit, lRollup);
}

rt::Value TTalvernQry::SetNewFilter(const rt::Value& nPart, const rt::Value& uValue,
                                    const rt::Value& lRefresh) {
  const bool refresh = lRefresh.IsNil() || lRefresh.AsBool();
  rt::Value previous;
  const std::int64_t part = nPart.IsNumeric() ? nPart.AsInt() : 0;
  switch (part) {
    case 1:
      previous = cWhere;
      cWhere = uValue;
      break;
    case 2:
      previous = cGroup;
      cGroup = uValue;
      break;
    case 3:
      previous = cHaving;
      cHaving = uValue;
      break;
    case 4:
      previous = cOrder;
      cOrder = uValue;
      break;
    case 5:
      previous = cLimit;
      if (uValue.IsString()) {
        cLimit = uValue;
      } else if (uValue.IsNumeric()) {
        cLimit = rt::Value(rt::AllTrimView(rt::STR(uValue).AsStringView()));
      }
      break;
    default:
      break;
  }
  cQuery = Rebuilt(BuildQuery(aColumns, aTables, cWhere, cGroup, cHaving, cOrder, cLimit));
  if (refresh) LoadQuery(false);
  return previous;
}

rt::Value TTalvernQry::SetWhere(const rt::Value& uValue, const rt::Value& lRefresh) {
  return SetNewFilter(1, uValue, lRefresh);
}
rt::Value TTalvernQry::SetGroup(const rt::Value& uValue, const rt::Value& lRefresh) {
  return SetNewFilter(2, uValue, lRefresh);
}
rt::Value TTalvernQry::SetHaving(const rt::Value& uValue, const rt::Value& lRefresh) {
  return SetNewFilter(3, uValue, lRefresh);
}
rt::Value TTalvernQry::SetOrder(const rt::Value& uValue, const rt::Value& lRefresh) {
  return SetNewFilter(4, uValue, lRefresh);
}
rt::Value TTalvernQry::SetLimit(const rt::Value& uValue, const rt::Value& lRefresh) {
  return SetNewFilter(5, uValue, lRefresh);
}

bool TTalvernQry::IsSingleTable() { return aTables.items().size() == 1; }

bool TTalvernQry::IsCommand() {
  const std::size_t tables = aTables.items().size(), columns = aColumns.items().size();
  return (tables == 1 && columns == 0) || (tables == 0 && columns >= 1);
}

}  // namespace talvern
