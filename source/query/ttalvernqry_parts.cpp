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

// The splitter knows these nine words and nothing of SQL quoting, nesting or comments.
constexpr std::array<std::string_view, 9> kKeywords = {
    "SELECT", "WHERE", "GROUP", "HAVING", "LIMIT", "ORDER", "FROM", "DESC", "ASC"};

bool IsKeyword(std::string_view word) {
  for (std::string_view k : kKeywords)
    if (rt::EqualsNoCase(word, k)) return true;
  return false;
}

bool IsEmptyText(const rt::Value& v) { return rt::EMPTY(v).AsBool(); }

// The text of a segment from the 1-based character position `from`, trimmed as ALLTRIM trims.
rt::Value PartFrom(std::string_view segment, std::size_t from) {
  if (from - 1 >= segment.size()) return "";
  return rt::Value(rt::AllTrimView(segment.substr(from - 1)));
}

// The statement with a "|" before every keyword token, where tokens are cut at every single
// blank (so "FROM" after a line end, or "(SELECT", is no keyword), joined again by blanks and
// trimmed.
std::string MarkKeywords(std::string_view statement) {
  std::string marked;
  marked.reserve(statement.size() + 16);
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = statement.find(' ', start);
    const std::string_view token =
        statement.substr(start, blank == std::string_view::npos ? std::string_view::npos
                                                                : blank - start);
    if (IsKeyword(token)) marked += '|';
    marked += token;
    marked += ' ';
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return std::string(rt::AllTrimView(marked));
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
  const std::string marked = MarkKeywords(statement.AsStringView());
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
