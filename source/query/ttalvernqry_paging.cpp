// TTalvernQry: paging, a window of nPageStep rows at offset nCurrentLimit carried in cLimit,
// moved by whole pages over a selection that each move counts again on the server.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "runtime/core/array.h"
#include "source/server/internal/server_link.h"
#include "source/query/ttalvernqry.h"

namespace talvern {

namespace {

constexpr std::int64_t kDefaultPageStep = 100;

// The LIMIT text of a window: offset and count as whole numbers, no blanks («20,10»).
std::string LimitText(std::int64_t offset, std::int64_t count) {
  return std::to_string(offset) + "," + std::to_string(count);
}

// Pages of `total` rows by `step`: the quotient rounded up; 0 rows give 0 pages.
std::int64_t PageCount(std::int64_t total, std::int64_t step) {
  return total / step + (total % step > 0 ? 1 : 0);
}

// A missing page count means 1, a missing refresh flag .T. (as SetNewFilter reads it).
std::int64_t PagesArg(const rt::Value& nPages) { return nPages.IsNumeric() ? nPages.AsInt() : 1; }
bool RefreshArg(const rt::Value& lRefresh) { return lRefresh.IsNil() || lRefresh.AsBool(); }

}  // namespace

void TTalvernQry::CountPages() {
  const rt::Value self(rt::Ref<TTalvernQry>(this));
  nTotalRows = internal::ServerLink(oServer).GetRowsFromQry(self);
  nMaxPages = PageCount(nTotalRows.AsInt(), nPageStep.AsInt());
}

void TTalvernQry::SetPages(const rt::Value& nRows) {
  // A page size of 0 or below would divide by zero in the page count; it is taken as missing.
  const std::int64_t step =
      nRows.IsNumeric() && nRows.AsInt() >= 1 ? nRows.AsInt() : kDefaultPageStep;
  lPagination = true;
  nPageStep = step;
  nCurrentLimit = 0;
  nCurrentPage = 1;
  CountPages();
  // Not loaded: the first page is read by the next load.
  SetLimit(LimitText(0, step), false);
}

void TTalvernQry::NextPage(const rt::Value& nPages, const rt::Value& lRefresh) {
  if (!lPagination.AsBool()) return;
  const std::int64_t pages = PagesArg(nPages);
  const bool refresh = RefreshArg(lRefresh);
  CountPages();
  const std::int64_t step = nPageStep.AsInt(), page = nCurrentPage.AsInt();
  if (page + pages < nMaxPages.AsInt()) {
    nCurrentLimit = nCurrentLimit.AsInt() + step * pages;
    nCurrentPage = page + pages;
  } else {
    // The last page always shows the last nPageStep rows, so it may repeat rows of the one
    // before it.
    nCurrentLimit = std::max<std::int64_t>(nTotalRows.AsInt() - step, 0);
    nCurrentPage = nMaxPages;
  }
  SetLimit(LimitText(nCurrentLimit.AsInt(), step), refresh);
  if (refresh && !bOnChangePage.IsNil()) rt::EVAL(bOnChangePage, false);
}

void TTalvernQry::PrevPage(const rt::Value& nPages, const rt::Value& lRefresh) {
  if (!lPagination.AsBool()) return;
  const std::int64_t pages = PagesArg(nPages);
  const bool refresh = RefreshArg(lRefresh);
  CountPages();
  const std::int64_t step = nPageStep.AsInt(), page = nCurrentPage.AsInt();
  if (page - pages > 0) {
    nCurrentLimit = std::max<std::int64_t>(nCurrentLimit.AsInt() - step * pages, 0);
    nCurrentPage = std::max<std::int64_t>(page - pages, 1);
  } else {
    nCurrentLimit = 0;
    nCurrentPage = 1;
  }
  SetLimit(LimitText(nCurrentLimit.AsInt(), step), refresh);
  if (refresh && !bOnChangePage.IsNil()) rt::EVAL(bOnChangePage, true);
}

// The three moves below compute with nCurrentPage and nMaxPages, which are NIL before
// SetPages: a query without paging stays as it is.

// More pages than any selection has, so that a move always ends on the first or the last page
// of the selection as the move itself counts it. Moving by the pages between here and the end
// as last counted would stop short when rows were added since, and going back by
// nCurrentPage - 1 from page 0 (an empty selection after NextPage) would go forward.
constexpr std::int64_t kAllPages = std::numeric_limits<std::int32_t>::max();

void TTalvernQry::FirstPage() {
  if (!lPagination.AsBool()) return;
  PrevPage(kAllPages);
}

void TTalvernQry::LastPage() {
  if (!lPagination.AsBool()) return;
  NextPage(kAllPages);
}

void TTalvernQry::GoToPage(const rt::Value& nPage) {
  if (!lPagination.AsBool() || !nPage.IsNumeric()) return;
  const std::int64_t target = nPage.AsInt(), page = nCurrentPage.AsInt();
  if (target > page)
    NextPage(target - page);
  else if (target < page)
    PrevPage(page - target);
}

}  // namespace talvern
