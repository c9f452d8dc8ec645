// The error road of the runtime: default block throws, application blocks substitute, sequences
// restore the previous block on every path.
#include "runtime/core/error.h"

#include <gtest/gtest.h>

#include "runtime/core/array.h"

namespace rt {
namespace {

// Raises runtime errors and checks who answers them: the error block in force, the Sequence around
// the call, or a catch clause. A block that returns lets the failed call go on, while inside a
// Sequence the failure ends the body and comes back as false. The last case fills an Error by hand
// and compares its text.
TEST(ErrorBlock, DefaultBlockThrowsFailureCarryingTheErrorObject) {
  try {
    ArgumentError(1099, "STR", {});
    FAIL() << "no throw";
  } catch (const Failure& f) {
    EXPECT_EQ(f.SubSystem(), "BASE");
    EXPECT_EQ(f.SubCode(), 1099);
    EXPECT_EQ(f.GenCode(), EG_ARG);
    EXPECT_STREQ(f.what(), "Error BASE/1099  Argument error: STR");
    Failure copy = f;  // cheap copies share the object
    EXPECT_EQ(copy.error().get(), f.error().get());
  }
}

TEST(ErrorBlock, ApplicationBlockThatReturnsLetsTheCallGoOn) {
  int calls = 0;
  ErrorBlockGuard guard(NewBlock([&](Args) -> Value {
    ++calls;
    return Value();
  }));
  EXPECT_TRUE(NoMessageError(Value(), "foo", {}).IsNil());
  EXPECT_EQ(calls, 1);
}

TEST(ErrorBlock, SequenceRestoresThePreviousBlockOnEveryPath) {
  Value mine = NewBlock([](Args) -> Value { return Value("mine"); });
  ErrorBlockGuard guard(mine);
  Value broken;
  // If mine answered here, its return would let the body finish and give true. False shows that
  // Sequence handles errors itself while the body runs.
  EXPECT_FALSE(Sequence([] { NoMessageError(Value(), "foo", {}); }, &broken));
  EXPECT_TRUE(ERRORBLOCK().Same(mine));
  EXPECT_FALSE(Sequence([] { BREAK(Value(7)); }, &broken));
  EXPECT_EQ(broken.AsInt(), 7);
  EXPECT_TRUE(ERRORBLOCK().Same(mine));
  EXPECT_THROW(Sequence([] { throw std::runtime_error("c++"); }), std::runtime_error);
  EXPECT_TRUE(ERRORBLOCK().Same(mine));
  EXPECT_TRUE(Sequence([] {}));
}

TEST(ErrorMessage, DefaultHandlerText) {
  Ref<Error> e = ERRORNEW();
  e->severity = ES_ERROR;
  e->subSystem = "TTALVERN";
  e->subCode = 9035;
  e->description = "Internal Error ";
  EXPECT_EQ(ErrorMessage(*e), "Error TTALVERN/9035  Internal Error ");
  e->severity = ES_WARNING;
  e->filename = "a.dbf";
  e->operation = "OPEN";
  e->osCode = 2;
  // With both a file name and an operation set, the text shows the file name and leaves the
  // operation out.
  EXPECT_EQ(ErrorMessage(*e), "Warning TTALVERN/9035  Internal Error : a.dbf\n(DOS Error 2)");
}

}  // namespace
}  // namespace rt
