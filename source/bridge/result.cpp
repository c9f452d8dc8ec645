// Native functions over stored results.
#include "source/bridge/result.h"

#include <algorithm>
#include <memory>
#include <new>

#include "runtime/core/array.h"
#include "source/bridge/internal/args.h"
#include "source/bridge/internal/handles.h"

namespace talvern {

using internal::HandleArg;
using internal::Handles;
namespace client = internal::client;

rt::Value MYSQLSTORERESULT(const rt::Value& hMysql) {
  internal::Connection* c = internal::ConnectionOf(hMysql);
  if (!c) return 0;
  st_mysql_res* res = client::StoreResult(*c);
  if (!res) return 0;
  try {
    return Handles().Add(std::make_unique<StoredResult>(res, client::MaxBytesPerChar(*c)));
  } catch (const std::bad_alloc&) {
    // The rows were stored, but not the index over them (the result is freed): the connection
    // tells it as the client library tells its own shortage.
    MarkOutOfMemory(*c);
    return 0;
  }
}

rt::Value MYSQLFREERESULT(const rt::Value& hResult) {
  // Taking the entry also makes the handle stale, so freeing it twice, or passing a connection's
  // handle, does nothing.
  Handles().TakeResult(HandleArg(hResult));  // the destructor frees it
  return rt::Value();
}

rt::Value MYSQLNUMROWS(const rt::Value& hResult) {
  const StoredResult* r = FindStoredResult(hResult);
  return r ? rt::Value(static_cast<unsigned long long>(r->RowCount())) : rt::Value(0);
}

rt::Value MYSQLDATASEEK(const rt::Value& hResult, const rt::Value& nOffset) {
  // A non-numeric offset reads as 0 and rewinds to the first row. The cast wraps: 4294967296 also
  // becomes 0.
  if (StoredResult* r = FindStoredResult(hResult))
    r->Seek(static_cast<std::uint32_t>(internal::NumArg(nOffset)));
  return rt::Value();
}

namespace {

// A result has at most 4096 columns: a larger count asked for is cut there, not allocated.
constexpr std::int64_t kMaxColumns = 4096;

rt::Value FetchRow(StoredResult* r, std::int64_t count) {
  // Clamping first keeps a negative count from becoming a huge size_t.
  count = std::clamp<std::int64_t>(count, 0, kMaxColumns);
  rt::Value row = rt::NewArray(static_cast<std::size_t>(count));
  // The fetch happens even for a count of 0, so the cursor still moves on.
  if (!r || !r->Fetch()) return row;
  std::vector<rt::Value>& items = row.mutable_items();
  // Asking 5 of 3 columns fills items 0 to 2; asking 2 leaves the third column out.
  const std::size_t n = std::min<std::size_t>(items.size(), r->FieldCount());
  for (std::size_t i = 0; i < n; ++i) items[i] = rt::Value(r->Text(static_cast<unsigned>(i)));
  return row;
}

}  // namespace

rt::Value MYSQLFETCHROW(const rt::Value& hResult) {
  StoredResult* r = FindStoredResult(hResult);
  return FetchRow(r, r ? r->FieldCount() : 0);
}

rt::Value MYSQLFETCHROW(const rt::Value& hResult, const rt::Value& nFields) {
  return FetchRow(FindStoredResult(hResult), internal::NumArg(nFields));
}

}  // namespace talvern
