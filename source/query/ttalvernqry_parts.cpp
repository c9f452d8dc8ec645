// TTalvernQry's statement parts: the splitter (BuildDatas), the rebuilder (BuildQuery) and part
// replacement (SetNewFilter and the five Set... messages).
#include <array>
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

// The splitter knows these nine words. It knows nothing of nesting, but a word inside a quoted
// literal, a backquoted name or a comment is no keyword.
constexpr std::array<std::string_view, 9> kKeywords = {
    "SELECT", "WHERE", "GROUP", "HAVING", "LIMIT", "ORDER", "FROM", "DESC", "ASC"};

bool IsKeyword(std::string_view word) {
  for (std::string_view k : kKeywords)
    if (rt::EqualsNoCase(word, k)) return true;
  return false;
}

bool IsEmptyText(const rt::Value& v) { return rt::EMPTY(v).AsBool(); }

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
                            (i + 2 == n || s[i + 2] == ' ' || s[i + 2] == '\t' ||
                             s[i + 2] == '\n' || s[i + 2] == '\r'))) {
      for (; i < n && s[i] != '\n'; ++i) regions[i] = Region::kLineComment;
    } else {
      ++i;
    }
  }
  return regions;
}

// The statement with a "|" before every keyword token, where tokens are cut at every single
// blank (so "FROM" after a line end, or "(SELECT", is no keyword), joined again by blanks and
// trimmed; `regions` gets the region of each byte of the result (a mark is code).
std::string MarkKeywords(std::string_view statement, std::vector<Region>* regions) {
  const std::string_view trimmed = rt::AllTrimView(statement);
  const std::vector<Region> in = RegionsOf(trimmed);
  std::string marked;
  marked.reserve(trimmed.size() + 16);
  regions->clear();
  regions->reserve(trimmed.size() + 16);
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = trimmed.find(' ', start);
    const std::size_t end = blank == std::string_view::npos ? trimmed.size() : blank;
    const std::string_view token = trimmed.substr(start, end - start);
    bool code = true;
    for (std::size_t i = start; i < end; ++i) code = code && in[i] == Region::kCode;
    if (code && IsKeyword(token)) {
      marked += '|';
      regions->push_back(Region::kCode);
    }
    marked += token;
    regions->insert(regions->end(), in.begin() + static_cast<std::ptrdiff_t>(start),
                    in.begin() + static_cast<std::ptrdiff_t>(end));
    if (blank == std::string_view::npos) break;
    marked += ' ';
    regions->push_back(in[blank]);
    start = blank + 1;
  }
  return marked;
}

// The text of a segment (a view into `marked`) from the 1-based character position `from`,
// without its line comments, trimmed as ALLTRIM trims. A line comment kept in a part would
// swallow whatever a rebuilt statement puts after it.
rt::Value PartFrom(std::string_view segment, std::size_t from, std::string_view marked,
                   const std::vector<Region>& regions) {
  if (from - 1 >= segment.size()) return "";
  const std::string_view part = segment.substr(from - 1);
  const std::size_t at = static_cast<std::size_t>(part.data() - marked.data());
  std::string text;
  text.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i)
    if (regions[at + i] != Region::kLineComment) text += part[i];
  return rt::Value(rt::AllTrimView(text));
}

}  // namespace

// Each segment between two marks starts with its keyword; the part text is taken from a fixed
// position after it, so "GROUP BY" and "ORDER BY" are assumed to be written with one blank
// between and after their words. Parts already set are kept: the first WHERE, GROUP BY,
// HAVING, ORDER BY, LIMIT and FROM win, the last SELECT wins. A LIMIT taken from the statement
// whose first number is 1 or less is dropped (the loaded statement still has it). These rules are the documented ones,
// odd cases included ("|" inside a literal also cuts), and callers rely on them.
void TTalvernQry::BuildDatas(const rt::Value& to_split) {
  const rt::Value statement = to_split.IsNil() ? cQuery : to_split;
  std::vector<Region> regions;
  const std::string marked = MarkKeywords(statement.AsStringView(), &regions);
  const auto PartFrom = [&](std::string_view segment, std::size_t from) {
    return talvern::PartFrom(segment, from, marked, regions);
  };
  // A repeated split (a reload with the parse flag after Save or Delete) finds ORDER BY already
  // set: DESC and ASC are appended only to an ORDER BY part set by this split, so the rebuilt
  // statement never repeats its direction.
  bool order_set_here = false;

  std::string_view rest = marked;
  for (;;) {
    const std::size_t bar = rest.find('|');
    const std::string_view segment = rest.substr(0, bar);
    const std::string_view keyword = segment.substr(0, segment.find(' '));
    const auto is = [&](std::string_view k) { return rt::EqualsNoCase(keyword, k); };
    if (is("SELECT")) {
      aColumns = ARRAYFROMSQLSTRING(PartFrom(segment, 8));
    } else if (is("WHERE")) {
      if (IsEmptyText(cWhere)) cWhere = PartFrom(segment, 7);
    } else if (is("GROUP")) {
      if (IsEmptyText(cGroup)) cGroup = PartFrom(segment, 10);
    } else if (is("HAVING")) {
      if (IsEmptyText(cHaving)) cHaving = PartFrom(segment, 8);
    } else if (is("LIMIT")) {
      // A LIMIT part set before this split (SetLimit, a page window) stays as it is: the reload
      // after Save or Delete splits again, and dropping the first page's «0,10» there would
      // make the next rebuilt statement read the whole selection.
      if (IsEmptyText(cLimit)) {
        cLimit = PartFrom(segment, 7);
        // "LIMIT 1", "LIMIT 0, 50": the first number 1 or less (VAL's reading) drops the part.
        const rt::Value first = internal::ReadNumber(cLimit.AsStringView(),
                                                     internal::NumberForm::kDouble);
        if (first.AsDouble() <= 1) cLimit = "";
      }
    } else if (is("ORDER")) {
      if (IsEmptyText(cOrder)) {
        cOrder = PartFrom(segment, 10);
        order_set_here = true;
      }
    } else if (is("FROM")) {
      if (aTables.items().empty()) aTables = ARRAYFROMSQLSTRING(PartFrom(segment, 6));
    } else if (is("DESC")) {
      if (order_set_here && !IsEmptyText(cOrder)) cOrder = cOrder.AsString() + " DESC";
    } else if (is("ASC")) {
      if (order_set_here && !IsEmptyText(cOrder)) cOrder = cOrder.AsString() + " ASC";
    }
    if (bar == std::string_view::npos) break;
    rest = rest.substr(bar + 1);
  }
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
  cQuery = BuildQuery(aColumns, aTables, cWhere, cGroup, cHaving, cOrder, cLimit);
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
