// The library's objects leave no reference cycle behind: objects are reference counted, not
// collected (a[1] := a is never freed), so a server and its queries must let go of each other
// when they are ended.
#include <gtest/gtest.h>

#include "runtime/core/object.h"
#include "tests/source/query/query_fixture.h"

namespace talvern::testing {
namespace {

class NoCycleTest : public QueryTest {};

TEST_P(NoCycleTest, EndedServersAndQueriesLeaveNoObjectBehind) {
  MakePeople(3);
  const std::size_t before = rt::TEST_LiveObjects();
  {
    auto q = Open("SELECT * FROM people");
    ASSERT_TRUE(q);
    q->Skip(1);
    (void)q->FieldGet(2);
    q->End();
  }
  EXPECT_EQ(rt::TEST_LiveObjects(), before) << "an ended query is kept alive";
  {
    auto q = Open("SELECT * FROM people");  // dropped without End: the server keeps it
    ASSERT_TRUE(q);
    q->GoBottom();
  }
  EXPECT_GT(rt::TEST_LiveObjects(), before);
  ASSERT_TRUE(srv_->SqlQuery("DROP DATABASE IF EXISTS " + db_));  // TearDown cannot, after End
  srv_->End();
  EXPECT_EQ(rt::TEST_LiveObjects(), before) << "the server's End leaves a query alive";
}

INSTANTIATE_TEST_SUITE_P(Kinds, NoCycleTest,
                         ::testing::Values(ServerKind::kEmbedded, ServerKind::kRemote), KindName);

}  // namespace
}  // namespace talvern::testing
