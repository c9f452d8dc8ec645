// The row index and the C++ fast path over stored results.
#include "source/bridge/stored_result.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "source/bridge/result.h"
#include "tests/source/bridge/bridge_servers.h"

namespace talvern {
namespace {

using testing::BridgeTest;

class StoredResultTest : public BridgeTest {};

// Rows reached through the index in any order are the rows the server numbered.
TEST_P(StoredResultTest, SeeksInAnyOrderReachTheNumberedRow) {
  constexpr int kRows = 5000;
  const rt::Value h = Query(
      "SELECT seq, IF(seq % 7 = 0, NULL, CONCAT('row', seq)) FROM "
      "seq_1_to_5000 ORDER BY seq");
  StoredResult* r = FindStoredResult(h);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->RowCount(), static_cast<std::uint64_t>(kRows));
  ASSERT_EQ(r->FieldCount(), 2u);

  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, kRows - 1);
  for (int n = 0; n < 2000; ++n) {
    const int row = n < 3 ? (n == 0 ? kRows - 1 : n - 1) : pick(random);
    ASSERT_TRUE(r->FetchAt(static_cast<std::uint64_t>(row))) << row;
    const int seq = row + 1;
    ASSERT_EQ(r->Text(0), std::to_string(seq));
    ASSERT_EQ(r->IsNull(1), seq % 7 == 0) << seq;
    if (seq % 7 != 0) {
      ASSERT_EQ(r->Text(1), "row" + std::to_string(seq));
    }
  }
  // Past the end, and the cursor moving on after a fetch.
  EXPECT_FALSE(r->FetchAt(kRows));
  EXPECT_FALSE(r->HasRow());
  ASSERT_TRUE(r->FetchAt(10));
  ASSERT_TRUE(r->Fetch());
  EXPECT_EQ(r->Text(0), "12");
  // The runtime's functions share the cursor.
  MYSQLDATASEEK(h, 41);
  ASSERT_TRUE(r->Fetch());
  EXPECT_EQ(r->Text(0), "42");
  r->Seek(99);
  EXPECT_EQ(MYSQLFETCHROW(h).at(1).AsString(), "100");
}

// A walk's next row is fetched from where the cursor is, without a seek: whatever moved the
// cursor in between (a probe, a pass over the rows, the runtime's functions, the end), the row
// fetched is the one asked for.
TEST_P(StoredResultTest, WalksFetchTheRowAskedForWhateverMovedTheCursor) {
  const rt::Value h = Query("SELECT seq FROM seq_1_to_50 ORDER BY seq");
  StoredResult* r = FindStoredResult(h);
  ASSERT_NE(r, nullptr);
  std::string_view cell;
  // Each move is made after row `row` was fetched, before row + 1 is asked for.
  const std::function<void(std::uint64_t)> moves[] = {
      [](std::uint64_t) {},
      [&](std::uint64_t row) { ASSERT_TRUE(r->PeekCell(row + 1, 0, &cell)); },
      [&](std::uint64_t row) { ASSERT_TRUE(r->PeekCell(30 - row, 0, &cell)); },
      [&](std::uint64_t) { r->VisitRows([](void*, char**, const unsigned long*) {}, nullptr); },
      [&](std::uint64_t row) { MYSQLDATASEEK(h, static_cast<long long>(row + 1)); },
      [&](std::uint64_t) { MYSQLDATASEEK(h, 7); },
      [&](std::uint64_t) { MYSQLFETCHROW(h); },
      [&](std::uint64_t) { EXPECT_FALSE(r->FetchAt(50)); },
      [&](std::uint64_t) { r->Seek(49); },
  };
  for (std::size_t m = 0; m < std::size(moves); ++m) {
    for (const std::uint64_t row : {std::uint64_t{0}, std::uint64_t{20}}) {
      SCOPED_TRACE(::testing::Message() << "move " << m << ", row " << row);
      ASSERT_TRUE(r->FetchAt(row));
      moves[m](row);
      ASSERT_TRUE(r->FetchAt(row + 1));
      EXPECT_EQ(r->Text(0), std::to_string(row + 2));
      ASSERT_TRUE(r->FetchAt(row + 2));
      EXPECT_EQ(r->Text(0), std::to_string(row + 3));
    }
  }
}

TEST_P(StoredResultTest, ViewsStayValidUntilTheResultIsFreed) {
  const rt::Value h = Query("SELECT 'first' UNION ALL SELECT 'second'");
  StoredResult* r = FindStoredResult(h);
  ASSERT_TRUE(r->FetchAt(0));
  const std::string_view first = r->Text(0);
  ASSERT_TRUE(r->FetchAt(1));
  const std::string_view second = r->Text(0);
  MYSQLDATASEEK(h, 0);
  while (!MYSQLFETCHROW(h).at(1).IsNil()) {
  }
  EXPECT_EQ(first, "first");
  EXPECT_EQ(second, "second");
  EXPECT_FALSE(r->HasRow()) << "the last fetch found no row";
}

TEST(FindStoredResult, NoResultForOtherNumbers) {
  EXPECT_EQ(FindStoredResult(0), nullptr);
  EXPECT_EQ(FindStoredResult(rt::Value()), nullptr);
  EXPECT_EQ(FindStoredResult(987654321), nullptr);
  EXPECT_EQ(FindStoredResult("1048577"), nullptr);
  if (const std::int64_t e = testing::EmbeddedHandle()) {
    EXPECT_EQ(FindStoredResult(rt::Value(static_cast<long long>(e))), nullptr);
  }
}

TALVERN_BOTH_SERVERS(StoredResultTest);

}  // namespace
}  // namespace talvern
