// Array and hash functions beyond the reference vectors: shapes and shifts, scan and eval
// ranges, deep clones, hash positions, settings and auto-add, the errors, random numbers.
#include "runtime/rtl/arrays.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/core/settings.h"
#include "runtime/rtl/hashes.h"

namespace rt {
namespace {

// The error object a call raises (null when it raises none).
Ref<Error> Raised(const std::function<Value()>& call) {
  // Sequence is true when the call runs to its end; otherwise the value it broke with is in
  // `broken`. The cast also gives null for an object that is not an Error, so the callers' null
  // check covers both.
  Value broken;
  if (Sequence([&] { call(); }, &broken)) return nullptr;
  return Ref<Error>(dynamic_cast<Error*>(broken.object()));
}

// Items as text: numbers plain, strings quoted, NIL as NIL, nested arrays in braces.
std::string Show(const Value& v) {
  // Numbers go through AsInt, so use this for whole numbers only. Other types show just their type
  // letter, whatever their value. An array that contains itself would recurse without end.
  switch (v.type()) {
    case Type::kNil:
      return "NIL";
    case Type::kNumeric:
      return std::to_string(v.AsInt());
    case Type::kCharacter:
      return '"' + v.AsString() + '"';
    case Type::kArray: {
      std::string s = "{";
      for (std::size_t i = 0; i < v.items().size(); ++i)
        s += (i ? ", " : "") + Show(v.items()[i]);
      return s + "}";
    }
    default:
      return std::string(1, v.ValType());
  }
}

Value Hash(std::initializer_list<Value> key_values) {
  // Keys and values alternate. An odd count is passed on as it is, which BuildErrors needs. Args
  // only views the list, whose items live until the caller's full expression ends.
  return HB_HASH(Args(key_values.begin(), key_values.size()));
}

TEST(ArrayShape, ArrayDimensions) {
  // The first dimension is the outermost: {2, 3} makes two arrays of three items.
  const Value two[] = {2, 3};
  EXPECT_EQ(Show(ARRAY(two)), "{{NIL, NIL, NIL}, {NIL, NIL, NIL}}");
  const Value zero[] = {0};
  EXPECT_EQ(Show(ARRAY(zero)), "{}");
  // No dimension at all, or one that is not a number, gives NIL quietly; only a negative one
  // raises.
  EXPECT_TRUE(ARRAY({}).IsNil());
  const Value text[] = {2, "x"};
  EXPECT_TRUE(ARRAY(text).IsNil());

  const Value negative[] = {2, -1};
  Ref<Error> e = Raised([&] { return ARRAY(negative); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->subCode.AsInt(), 1131);
  EXPECT_EQ(e->genCode.AsInt(), EG_BOUND);
  EXPECT_EQ(e->operation.AsString(), "array dimension");
  EXPECT_EQ(Show(e->args), "{2, -1}");
}

// ASIZE(a, 2^40) threw std::bad_alloc past the error road.
TEST(ArrayShape, SizesPastTheLimitAreABoundError) {
  // The limit has to be checked on the number as given and on the product of the dimensions:
  // 1048576 * 1048576 is 1099511627776 items, though each factor alone is acceptable.
  const double k2e40 = 1099511627776.0;
  Value a = ArrayOf(1, 2);
  const Value huge[] = {k2e40};
  const Value product[] = {1 << 20, 1 << 20};  // each fine, together 2^40 items
  for (const auto& call : std::vector<std::function<Value()>>{
           [&] { return ASIZE(a, k2e40); }, [&] { return ASIZE(a, 9.2e18); },
           [&] { return ARRAY(huge); }, [&] { return ARRAY(product); }}) {
    Ref<Error> e = Raised(call);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->subCode.AsInt(), 1131);
    EXPECT_EQ(e->genCode.AsInt(), EG_BOUND);
  }
  EXPECT_EQ(Show(a), "{1, 2}");  // unchanged
}

TEST(ArrayShape, AddSizeDeleteInsert) {
  // The functions change `a` in place and return it, so each line starts from the result of the
  // one before; moving a line changes what the later ones must expect.
  Value a = ArrayOf(1, 2, 3);
  EXPECT_EQ(AADD(a, 4).AsInt(), 4);
  EXPECT_EQ(Show(a), "{1, 2, 3, 4}");
  // ADEL and AINS keep the length. Deleting item 2 of {1, 2, 3, 4} closes the gap and puts NIL
  // last; inserting "x" at 1 then pushes that NIL off the end.
  EXPECT_EQ(Show(ADEL(a, 2)), "{1, 3, 4, NIL}");
  EXPECT_EQ(Show(AINS(a, 1, "x")), "{\"x\", 1, 3, 4}");
  EXPECT_EQ(Show(AINS(a, 0)), "{NIL, \"x\", 1, 3}");  // position 0 acts as 1
  EXPECT_EQ(Show(ADEL(a, 5)), "{NIL, \"x\", 1, 3}");  // out of range: unchanged
  EXPECT_EQ(Show(AINS(a, -1, 9)), "{NIL, \"x\", 1, 3}");
  // At the last position there is nothing to shift: the 3 falls off and 9 takes its place.
  EXPECT_EQ(Show(AINS(a, 4, 9)), "{NIL, \"x\", 1, 9}");
  EXPECT_EQ(Show(ASIZE(a, 2)), "{NIL, \"x\"}");
  // Growing again gives NIL, not the item cut off by the shrink before it.
  EXPECT_EQ(Show(ASIZE(a, 3)), "{NIL, \"x\", NIL}");
  // A negative size empties the array; it is not an error, unlike a negative dimension in ARRAY.
  EXPECT_EQ(Show(ASIZE(a, -4)), "{}");
  EXPECT_EQ(Show(ADEL(a, 1)), "{}");
  EXPECT_TRUE(ATAIL(a).IsNil());
  EXPECT_EQ(ATAIL(ArrayOf(1, 7)).AsInt(), 7);
  // These functions answer a wrong type with NIL and no error, whereas AADD, ASIZE and AEVAL raise
  // in the next test.
  EXPECT_TRUE(ADEL(5, 1).IsNil());
  EXPECT_TRUE(ATAIL("x").IsNil());
  EXPECT_TRUE(ACLONE(NewHash()).IsNil());
}

TEST(ArrayErrors, SubcodesAndWhatTheFunctionGoesOnWith) {
  Ref<Error> e = Raised([] { return AADD("x", 1); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->subCode.AsInt(), 1123);
  EXPECT_EQ(e->operation.AsString(), "AADD");
  // canSubstitute tells whether the value an error block returns may stand in for the function's
  // result; the end of this test shows both outcomes.
  EXPECT_TRUE(e->canSubstitute.AsBool());

  e = Raised([] { return ASIZE(ArrayOf(1), "2"); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->subCode.AsInt(), 2023);
  EXPECT_FALSE(e->canSubstitute.AsBool());

  e = Raised([] { return AEVAL(ArrayOf(1), 1); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->subCode.AsInt(), 2017);
  EXPECT_EQ(Show(e->args), "{{1}, 1}");

  // A block that returns: AADD takes its value, AEVAL (no substitute) goes on with NIL.
  ErrorBlockGuard guard(NewBlock([](Args) { return Value("subst"); }));
  EXPECT_EQ(AADD(1, 2).AsString(), "subst");
  EXPECT_TRUE(AEVAL(1, 2).IsNil());
}

TEST(ArrayScan, StartCountAndBlocks) {
  // The two 5s, at positions 1 and 3, make start and count visible: from 2 the answer is 3, but
  // from 2 with count 1 only "b" is looked at and the answer is 0.
  Value a = ArrayOf(5, "b", 5, Value(), true, Date::FromYmd(2010, 9, 22));
  // The calls run while the table is being built; `line` lets a failure name its row.
  struct Case {
    int line;
    Value got;
    int want;
  } cases[] = {
      {__LINE__, ASCAN(a, 5), 1},
      {__LINE__, ASCAN(a, 5, 2), 3},
      {__LINE__, ASCAN(a, 5, 2, 1), 0},
      {__LINE__, ASCAN(a, 5, -1), 0},       // a negative start finds nothing
      {__LINE__, ASCAN(a, 5, 3, -1), 3},    // a negative count takes all
      {__LINE__, ASCAN(a, 5, 0), 1},
      {__LINE__, ASCAN(a, Value()), 4},
      {__LINE__, ASCAN(a, true), 5},
      {__LINE__, ASCAN(a, Date::FromYmd(2010, 9, 22)), 6},
      {__LINE__, ASCAN(a, 5.0), 1},          // numbers across kinds
      {__LINE__, ASCAN(a, "b"), 2},          // other types skipped without an error
      {__LINE__, ASCAN(a, ArrayOf()), 0},
      {__LINE__, ASCAN("abc", "a"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got.AsInt(), c.want) << "line " << c.line;

  Value inner = ArrayOf(1);
  EXPECT_EQ(ASCAN(ArrayOf(2, inner), inner).AsInt(), 0);  // arrays match only exactly

  std::vector<std::int64_t> seen;
  // The block gets the item and its position counted from 1, and a true result ends the scan.
  Value block = NewBlock([&](Args args) {
    seen.push_back(Arg(args, 1).AsInt());
    return Value(Arg(args, 0).IsLogical());
  });
  // Start 2 with count 4 covers positions 2 to 5. The logical at 5 is the match, so the last item,
  // the date, is never passed to the block.
  EXPECT_EQ(ASCAN(a, block, 2, 4).AsInt(), 5);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{2, 3, 4, 5}));
}

TEST(ArrayEval, RangesAndShrinking) {
  Value a = ArrayOf(10, 20, 30, 40);
  std::string trace;
  Value block = NewBlock([&](Args args) {
    trace += std::to_string(Arg(args, 1).AsInt()) + ":" + std::to_string(Arg(args, 0).AsInt()) + " ";
    return Value();
  });
  // AEVAL returns the array it was given, not a copy. Its third argument is a start and its fourth
  // a count, so 2, 2 visits items 2 and 3.
  EXPECT_EQ(AEVAL(a, block, 2, 2).array(), a.array());
  EXPECT_EQ(trace, "2:20 3:30 ");
  trace.clear();
  // A count past the end is cut to what is left, here one item; a start of 5 in four items calls
  // the block not at all.
  AEVAL(a, block, 4, 10);
  EXPECT_EQ(trace, "4:40 ");
  trace.clear();
  AEVAL(a, block, 5);
  EXPECT_EQ(trace, "");

  int calls = 0;
  // The first call leaves one item, so AEVAL has to look at the current size before each step;
  // going by the starting size would read items that are gone.
  Value shrink = NewBlock([&](Args) {
    ++calls;
    a.mutable_items().resize(1);
    return Value();
  });
  AEVAL(a, shrink);
  EXPECT_EQ(calls, 1);
}

TEST(ArrayClone, DeepSharedAndCyclic) {
  Value shared = ArrayOf(1);
  Value h = Hash({"k", ArrayOf(2)});
  // Set before cloning, so that the copy can be checked for carrying the setting along with the
  // items.
  HB_HCASEMATCH(h, false);
  Value a = ArrayOf(shared, shared, h, "text");
  AADD(a, a);  // a cycle

  Value c = ACLONE(a);
  ASSERT_TRUE(c.IsArray());
  EXPECT_NE(c.array(), a.array());
  EXPECT_NE(c.at(1).array(), shared.array());
  EXPECT_EQ(c.at(1).array(), c.at(2).array());  // shared once, copied once
  EXPECT_EQ(c.at(5).array(), c.array());        // the cycle points at the copy
  ASSERT_TRUE(c.at(3).IsHash());
  EXPECT_NE(c.at(3).hash(), h.hash());
  EXPECT_FALSE(c.at(3).hash()->case_match());
  // The capital "K" finds the key "k" only because the copy also ignores case. The array stored
  // under it must be a copy too, not the original's.
  EXPECT_NE(HB_HGET(c.at(3), "K").array(), HB_HGET(h, "k").array());
  // A write through the copy must not show in the original.
  c.at(1).mutable_items()[0] = 9;
  EXPECT_EQ(shared.at(1).AsInt(), 1);
  a.mutable_items().clear();  // counted references do not free cycles
  c.mutable_items().clear();
}

TEST(Hash, BuildErrors) {
  // The key "b" has no value. The error is the one ARRAY raises for a bad dimension, not an
  // argument error.
  Ref<Error> e = Raised([] { return Hash({"a", 1, "b"}); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->subCode.AsInt(), 1131);
  EXPECT_EQ(e->operation.AsString(), "array dimension");

  Value partial;
  {
    // A block that returns lets HB_HASH go on after the error, so what it had built can be
    // inspected. The inner scope ends the guard before the checks.
    ErrorBlockGuard guard(NewBlock([](Args) { return Value(); }));
    partial = Hash({"a", 1, ArrayOf(), 2, "c", 3});
  }
  ASSERT_TRUE(partial.IsHash());
  // "a" is in, the array is refused as a key, and "c" is never reached.
  EXPECT_EQ(partial.hash()->size(), 1u);  // stops at the bad key
}

TEST(Hash, PositionsAndEdits) {
  // Positions follow insertion from 1, so "c" becomes the fourth. The key 3 also sits at position
  // 3, but its type keeps it apart from a position.
  Value h = Hash({"a", 1, "b", 2, 3, "three"});
  EXPECT_EQ(HB_HSET(h, "c", 4).hash(), h.hash());
  EXPECT_EQ(HB_HPOS(h, "c").AsInt(), 4);
  EXPECT_EQ(HB_HPOS(h, "zz").AsInt(), 0);
  EXPECT_EQ(HB_HKEYAT(h, 3).AsInt(), 3);
  EXPECT_EQ(HB_HVALUEAT(h, 2).AsInt(), 2);
  // With a third argument HB_HVALUEAT stores it at that position and returns it; the lookup by key
  // below sees the change.
  EXPECT_EQ(HB_HVALUEAT(h, 2, "two").AsString(), "two");
  EXPECT_EQ(HB_HGET(h, "b").AsString(), "two");
  // Deleting moves the later pairs down one position, and deleting a key that is not there is no
  // error.
  HB_HDEL(h, "a");
  HB_HDEL(h, "missing");
  EXPECT_EQ(Show(HB_HKEYS(h)), "{\"b\", 3, \"c\"}");
  HB_HSET(h, "a", 0);  // re-added at the end
  EXPECT_EQ(Show(HB_HVALUES(h)), "{\"two\", \"three\", 4, 0}");
  // Numeric keys match by value across number kinds, so 3.0 finds 3; text keys respect case unless
  // HB_HCASEMATCH turns that off.
  EXPECT_TRUE(HB_HHASKEY(h, 3.0).AsBool());
  EXPECT_FALSE(HB_HHASKEY(h, "B").AsBool());

  // Four pairs remain, so 5 is just past the end. Position 0 is refused even when a value to store
  // is given.
  Ref<Error> e = Raised([&] { return HB_HKEYAT(h, 5); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->subCode.AsInt(), 1187);
  EXPECT_EQ(e->operation.AsString(), "array access");
  e = Raised([&] { return HB_HVALUEAT(h, 0, 1); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->subCode.AsInt(), 1187);
}

TEST(Hash, SortOrdersTheKeysOnce) {
  Value h = Hash({"b", 1, 10, 2, "a", 3, 2, 4});
  EXPECT_EQ(HB_HSORT(h).hash(), h.hash());
  // Numbers come before text and sort by value, so 2 precedes 10.
  EXPECT_EQ(Show(HB_HKEYS(h)), "{2, 10, \"a\", \"b\"}");
  EXPECT_TRUE(HB_HKEEPORDER(h).AsBool());  // unchanged: a new key goes last
  // Were the hash kept sorted, "0" would land between 10 and "a"; it goes last because the sort
  // happens once.
  HB_HSET(h, "0", 5);
  EXPECT_EQ(Show(HB_HKEYS(h)), "{2, 10, \"a\", \"b\", \"0\"}");
}

TEST(Hash, MergeModesAndBlock) {
  const struct {
    Value how;
    const char* keys;
    const char* values;
  } cases[] = {
      {Value(), "{\"a\", \"b\", \"c\"}", "{1, 20, 30}"},  // union
      {0, "{\"a\", \"b\", \"c\"}", "{1, 20, 30}"},
      {1, "{\"b\"}", "{20}"},                        // intersect: source's values
      {2, "{\"a\", \"c\"}", "{1, 30}"},              // difference
      {3, "{\"a\"}", "{1}"},                          // remove
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // Built anew for each mode because HB_HMERGE changes and returns the destination itself. Only
    // "b" is in both hashes, which is what tells the modes apart.
    Value dest = Hash({"a", 1, "b", 2});
    EXPECT_EQ(HB_HMERGE(dest, Hash({"b", 20, "c", 30}), c.how).hash(), dest.hash());
    EXPECT_EQ(Show(HB_HKEYS(dest)), c.keys);
    EXPECT_EQ(Show(HB_HVALUES(dest)), c.values);
  }
  Value dest = Hash({"a", 1});
  std::string seen;
  // The block gets each source pair's key, value and position, and its result decides whether the
  // pair is taken: "b" with 2 is refused, "c" with 3 is added.
  HB_HMERGE(dest, Hash({"b", 2, "c", 3}), NewBlock([&](Args args) {
              seen += Arg(args, 0).AsString() + std::to_string(Arg(args, 2).AsInt());
              return Value(Arg(args, 1).AsInt() == 3);
            }));
  EXPECT_EQ(seen, "b1c2");
  EXPECT_EQ(Show(HB_HKEYS(dest)), "{\"a\", \"c\"}");
  // Source and destination are one object here, so the merge must cope with changing the hash it
  // reads from.
  HB_HMERGE(dest, dest);  // with itself: nothing changes
  EXPECT_EQ(Show(HB_HKEYS(dest)), "{\"a\", \"c\"}");
}

TEST(Hash, BadArgumentsRaise1123) {
  // The name doubles as the operation the error must report. The cases mix a wrong container with
  // a bad key: an array, NIL and a logical cannot be keys, and a position must be a number.
  const std::pair<const char*, std::function<Value()>> cases[] = {
      {"HB_HSORT", [] { return HB_HSORT(ArrayOf()); }},
      {"HB_HMERGE", [] { return HB_HMERGE(NewHash(), "a"); }},
      {"HB_HGET", [] { return HB_HGET(ArrayOf(), "a"); }},
      {"HB_HSET", [] { return HB_HSET(NewHash(), ArrayOf(), 1); }},
      {"HB_HHASKEY", [] { return HB_HHASKEY(NewHash(), Value()); }},
      {"HB_HDEL", [] { return HB_HDEL(NewHash(), true); }},
      {"HB_HKEYS", [] { return HB_HKEYS("a"); }},
      {"HB_HKEYAT", [] { return HB_HKEYAT(NewHash(), "1"); }},
      {"HB_HSCAN", [] { return HB_HSCAN(1, 1); }},
      {"HB_HCASEMATCH", [] { return HB_HCASEMATCH(Value()); }},
      {"HB_HAUTOADD", [] { return HB_HAUTOADD(ArrayOf(), true); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    Ref<Error> e = Raised(call);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->subCode.AsInt(), 1123);
    EXPECT_EQ(e->operation.AsString(), name);
    EXPECT_FALSE(e->canSubstitute.AsBool());
  }
}

TEST(Hash, ScanValuesExactAndBlocks) {
  // The values are chosen so that the kinds of match differ: "abc" only begins with "ab", "ab "
  // equals it but for the blank, and "ab" is identical. With exact matching from position 3 the
  // answer is therefore 4, and over position 1 alone it is 0.
  Value h = Hash({"a", "abc", "b", "ab ", "c", 2, "d", "ab"});
  EXPECT_EQ(HB_HSCAN(h, "ab").AsInt(), 1);                            // = under SET EXACT OFF
  EXPECT_EQ(HB_HSCAN(h, "ab", Value(), Value(), true).AsInt(), 2);    // trailing blanks ignored
  EXPECT_EQ(HB_HSCAN(h, "ab", 3, Value(), true).AsInt(), 4);
  EXPECT_EQ(HB_HSCAN(h, "ab", 1, 1, true).AsInt(), 0);
  EXPECT_EQ(HB_HSCAN(h, 2.0).AsInt(), 3);
  std::string keys;
  // The block gets key, value and position. The first numeric value, at "c", ends the scan, so "d"
  // never enters the trace.
  Value block = NewBlock([&](Args args) {
    keys += Arg(args, 0).AsString() + std::to_string(Arg(args, 2).AsInt());
    return Value(Arg(args, 1).IsNumeric());
  });
  EXPECT_EQ(HB_HSCAN(h, block).AsInt(), 3);
  EXPECT_EQ(keys, "a1b2c3");
  Value inner = ArrayOf();
  Value g = Hash({1, inner});
  // Without exact matching even the very same array is not found; with it, the identical array
  // matches.
  EXPECT_EQ(HB_HSCAN(g, inner).AsInt(), 0);
  EXPECT_EQ(HB_HSCAN(g, inner, Value(), Value(), true).AsInt(), 1);
}

TEST(Hash, SettingsReturnThePreviousOne) {
  Value h = NewHash();
  // Each setter returns the value from before the call, and without a new value it only reads. The
  // first line thus shows the default and the second what the first has set.
  EXPECT_TRUE(HB_HBINARY(h, false).AsBool());
  EXPECT_FALSE(HB_HBINARY(h).AsBool());
  EXPECT_TRUE(HB_HKEEPORDER(h, false).AsBool());
  // With order keeping off the keys stay sorted as they are added: b, 10, a comes out as 10, a, b.
  HB_HSET(h, "b", 1);
  HB_HSET(h, 10, 2);
  HB_HSET(h, "a", 3);
  EXPECT_EQ(Show(HB_HKEYS(h)), "{10, \"a\", \"b\"}");
  // An argument of the wrong type is ignored, neither raising nor changing the setting.
  EXPECT_FALSE(HB_HKEEPORDER(h, "not a logical").AsBool());
  EXPECT_FALSE(HB_HKEEPORDER(h).AsBool());

  Value c = HB_HCLONE(h);
  EXPECT_FALSE(c.hash()->keep_order());
  EXPECT_FALSE(c.hash()->binary());
  EXPECT_EQ(Show(HB_HKEYS(c)), "{10, \"a\", \"b\"}");
}

TEST(Hash, AutoAddAndDefault) {
  Value h = NewHash();
  // The result is a sum of flags: 1 adds a missing key on access, 2 on assignment. A new hash adds
  // on assignment only.
  EXPECT_EQ(HB_HAUTOADD(h).AsInt(), 2);
  EXPECT_TRUE(HB_HDEFAULT(h, ArrayOf(0)).IsNil());
  EXPECT_EQ(HB_HAUTOADD(h).AsInt(), 2);  // a default alone adds nothing on access
  EXPECT_NE(Raised([&] { return HB_HGET(h, "x"); }), nullptr);

  // The call returns the old 2. Turning adding on sets both flags only because a default is
  // already there to give to a key that is read.
  EXPECT_EQ(HB_HAUTOADD(h, true).AsInt(), 2);
  EXPECT_EQ(HB_HAUTOADD(h).AsInt(), 3);  // .T. with a default: on access too
  Value x = HB_HGET(h, "x");
  Value y = HB_HGET(h, "y");
  EXPECT_EQ(Show(x), "{0}");
  EXPECT_NE(x.array(), y.array());  // every added key gets its own copy
  EXPECT_EQ(h.hash()->size(), 2u);
  EXPECT_TRUE(HB_HGETDEF(h, "z").IsNil());  // HB_HGETDEF never adds
  EXPECT_EQ(h.hash()->size(), 2u);

  EXPECT_EQ(HB_HAUTOADD(h, false).AsInt(), 3);
  // The previous 0 comes from the line above. The third argument replaces the default, so reading
  // "w" now adds "d" rather than an array.
  EXPECT_EQ(HB_HAUTOADD(h, 1, "d").AsInt(), 0);
  EXPECT_EQ(HB_HGET(h, "w").AsString(), "d");
  EXPECT_EQ(HB_HAUTOADD(h, 7).AsInt(), 1);
  // Only the two known flags are kept: 7 is 4 + 2 + 1, and 3 is what remains.
  EXPECT_EQ(HB_HAUTOADD(h).AsInt(), 3);
}

TEST(Random, RangesKindsAndDecimals) {
  // The decimals of a random number follow a shared setting, so the test starts from the defaults
  // and restores them at the end for the tests that follow.
  ResetSettings();
  std::set<std::int64_t> ints;
  // So many rounds make a missed value practically impossible: each of the three integers has to
  // turn up at least once in 2000 draws.
  for (int i = 0; i < 2000; ++i) {
    Value d = HB_RANDOM(100, 999);
    ASSERT_EQ(d.num_kind(), NumKind::kDouble);
    ASSERT_EQ(d.decimals(), 2);
    ASSERT_GE(d.AsDouble(), 100);
    ASSERT_LT(d.AsDouble(), 999);
    // Bounds in the wrong order are swapped, and the upper one is still excluded.
    double swapped = HB_RANDOM(5, -5).AsDouble();
    ASSERT_GE(swapped, -5);
    ASSERT_LT(swapped, 5);
    ASSERT_LT(HB_RANDOM().AsDouble(), 1);
    ASSERT_LT(HB_RANDOM(3).AsDouble(), 3);

    Value n = HB_RANDOMINT(1, 3);
    ASSERT_EQ(n.num_kind(), NumKind::kInt);
    ints.insert(n.AsInt());
    // One argument gives a whole number from 1 to it, both included; no argument gives 0 or 1.
    // HB_RANDOM, by contrast, never reaches its upper bound.
    std::int64_t one = HB_RANDOMINT(4).AsInt();
    ASSERT_TRUE(one >= 1 && one <= 4);
    std::int64_t bit = HB_RANDOMINT().AsInt();
    ASSERT_TRUE(bit == 0 || bit == 1);
  }
  EXPECT_EQ(ints, (std::set<std::int64_t>{1, 2, 3}));  // both ends reached
  CurrentSettings().decimals = 4;
  EXPECT_EQ(HB_RANDOM().decimals(), 4);
  ResetSettings();
}

}  // namespace
}  // namespace rt
