// Value storage: text sharing, numeric kinds and attributes, dates, arrays, hashes.
#include "runtime/core/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/array.h"
#include "runtime/core/hash.h"

namespace rt {
namespace {

TEST(ValueText, InlineAndSharedTextSurviveCopiesAndReassignment) {
  const std::string long_text(100, 'x');
  for (std::string text : {std::string(""), std::string("short"), std::string(16, 'y'), long_text}) {
    Value a(text);
    Value b = a;
    a = Value("other");
    EXPECT_EQ(b.AsStringView(), text);
    EXPECT_EQ(b.ValType(), 'C');
    Value c(std::move(b));
    EXPECT_EQ(c.AsStringView(), text);
    EXPECT_TRUE(b.IsNil());
  }
}

TEST(ValueText, ZeroBytesAreKept) {
  Value v(std::string_view("a\0b", 3));
  EXPECT_EQ(v.StringLength(), 3u);
  EXPECT_EQ(v.AsStringView()[1], '\0');
}

TEST(ValueText, SelfAssignmentThroughContainedArray) {
  // Assigning an item of an array to the only value holding that array must not free it first.
  Value outer(std::vector<Value>{Value(std::string(40, 'z'))});
  outer = outer.at(1);
  EXPECT_EQ(outer.AsStringView(), std::string(40, 'z'));
}

TEST(ValueText, PreparedTextReusesOnlyABufferNoOneElseHolds) {
  const std::string long_text(40, 'a');
  Value v(long_text);
  const char* buffer = v.AsStringView().data();
  // Alone: the same buffer, for a shorter text and for an empty one too.
  std::memset(v.PrepareText(30), 'b', 30);
  EXPECT_EQ(v.AsStringView(), std::string(30, 'b'));
  EXPECT_EQ(v.AsStringView().data(), buffer);
  v.PrepareText(0);
  EXPECT_TRUE(v.IsString());
  EXPECT_EQ(v.AsStringView(), "");
  EXPECT_EQ(v.AsStringView().data(), buffer);
  std::memset(v.PrepareText(40), 'c', 40);
  EXPECT_EQ(v.AsStringView().data(), buffer);

  // A copy keeps its text: the value gets a buffer of its own.
  const Value copy = v;
  std::memset(v.PrepareText(40), 'd', 40);
  EXPECT_EQ(copy.AsStringView(), std::string(40, 'c'));
  EXPECT_EQ(v.AsStringView(), std::string(40, 'd'));
  EXPECT_FALSE(v.SharesWith(copy));

  // Shared by exactly the holders named, they all see the new text; one holder more, and the
  // others keep theirs.
  Value other = v;
  const char* shared = v.AsStringView().data();
  std::memset(v.PrepareSharedText(20, 2), 'e', 20);
  EXPECT_EQ(other.AsStringView(), std::string(20, 'e'));
  EXPECT_EQ(v.AsStringView().data(), shared);
  const Value third = v;
  std::memset(v.PrepareSharedText(20, 2), 'f', 20);
  EXPECT_EQ(other.AsStringView(), std::string(20, 'e'));
  EXPECT_EQ(third.AsStringView(), std::string(20, 'e'));
  EXPECT_EQ(v.AsStringView(), std::string(20, 'f'));

  // A longer text than the buffer holds, and a value that was no text.
  std::memset(v.PrepareText(100), 'g', 100);
  EXPECT_EQ(v.AsStringView(), std::string(100, 'g'));
  Value n(42);
  std::memcpy(n.PrepareText(3), "abc", 3);
  EXPECT_EQ(n.ValType(), 'C');
  EXPECT_EQ(n.AsStringView(), "abc");
}

TEST(ValueShared, SharesWithMeansTheSameBufferOrReference) {
  const Value text(std::string(30, 'x'));
  EXPECT_TRUE(Value(text).SharesWith(text));
  EXPECT_FALSE(Value(std::string(30, 'x')).SharesWith(text));  // equal bytes, other buffer
  EXPECT_FALSE(Value("short").SharesWith(Value("short")));      // inline text shares nothing
  const Value array = ArrayOf(1);
  EXPECT_TRUE(Value(array).SharesWith(array));
  EXPECT_FALSE(ArrayOf(1).SharesWith(array));
  EXPECT_FALSE(Value(1).SharesWith(Value(1)));
  EXPECT_FALSE(Value().SharesWith(Value()));
}

TEST(ValueNumbers, LiteralAttributes) {
  struct Case {
    Value v;
    NumKind kind;
    int width;
    int decimals;
  } cases[] = {
      {Value(42), NumKind::kInt, 10, 0},
      {Value(1234567890), NumKind::kInt, 11, 0},
      {Value(9223372036854775807LL), NumKind::kInt, 20, 0},
      {Value(3.5), NumKind::kDouble, 10, 1},
      {Value(0.25), NumKind::kDouble, 10, 2},
      {Value(123456789012.5), NumKind::kDouble, 12, 1},
      {Value(18446744073709551615UL), NumKind::kDecimal, 20, 0},
      // Tiny magnitudes, whose fixed text is longer than a small buffer: every decimal counts
      // (these read uninitialised bytes once, and gave 59 and 0).
      {Value(1e-70), NumKind::kDouble, 10, 70},
      {Value(-1e-100), NumKind::kDouble, 10, 100},
      {Value(1.25e-300), NumKind::kDouble, 10, 302},
      {Value(5e-324), NumKind::kDouble, 10, 324},
      {Value(1e-15), NumKind::kDouble, 10, 15},
      {Value(1200.0), NumKind::kDouble, 10, 0},
      // No digits to count in an infinity or NaN (log10 of one made an int out of infinity).
      {Value(HUGE_VAL), NumKind::kDouble, 10, 0},
      {Value(-HUGE_VAL), NumKind::kDouble, 10, 0},
      {Value(std::nan("")), NumKind::kDouble, 10, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.num_kind(), c.kind);
    EXPECT_EQ(c.v.width(), c.width);
    EXPECT_EQ(c.v.decimals(), c.decimals);
  }
}

TEST(ValueNumbers, DecimalKeepsEveryDigit) {
  Int128 m = static_cast<Int128>(12345678901234567LL) * 1000000000000LL + 123456789012LL;
  Value d = Value::Decimal(m, 10, 30);
  EXPECT_EQ(d.num_kind(), NumKind::kDecimal);
  EXPECT_EQ(d.DecimalMantissa(), m);
  EXPECT_EQ(d.decimals(), 10);
  EXPECT_EQ(d.AsInt(), 1234567890123456712LL);
  EXPECT_EQ(Value::Decimal(1, 1, 10).AsDouble(), 0.1);
  EXPECT_EQ(Value::Decimal(-1250, 2, 10).AsInt(), -12);
  // Past 38 digits it becomes a double rather than wrapping.
  EXPECT_EQ(Value::Decimal(kMaxDecimalMantissa + 1, 0, 40).num_kind(), NumKind::kDouble);
}

// AsDouble of a decimal is the double nearest to it, on the fast path (a mantissa below 2^53
// over a power of ten up to 10^22) and on the path through text beyond it.
TEST(ValueNumbers, DecimalAsDoubleIsTheNearestDouble) {
  struct Case {
    Int128 mantissa;
    int scale;
    const char* text;
  };
  const Int128 two53 = Int128{1} << 53;
  const Case cases[] = {
      {1, 1, "0.1"},
      {725, 2, "7.25"},
      {-300, 2, "-3.00"},
      {0, 2, "0"},
      {two53 - 1, 3, "9007199254740.991"},
      {two53 + 1, 3, "9007199254740.993"},
      {-(two53 - 1), 22, "-0.0000009007199254740991"},
      {1, 23, "1e-23"},
      {static_cast<Int128>(123456789012345678LL) * 1000, 7, "123456789012345678000e-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Value::Decimal(c.mantissa, c.scale, 40).AsDouble(), std::strtod(c.text, nullptr));
  }
}

TEST(ValueNumbers, RescalingDecimalsRoundsHalfAwayFromZero) {
  EXPECT_EQ(Value::Decimal(12345, 3, 10).WithAttributes(10, 2).DecimalMantissa(), 1235);
  EXPECT_EQ(Value::Decimal(-12345, 3, 10).WithAttributes(10, 2).DecimalMantissa(), -1235);
  EXPECT_EQ(Value::Decimal(125, 2, 10).WithAttributes(10, 4).DecimalMantissa(), 12500);
}

TEST(ValueDates, JulianRoundTripAndInvalidDates) {
  struct Case {
    int y, m, d;
    bool valid;
  } cases[] = {{2010, 9, 22, true}, {1, 1, 1, true},     {9999, 12, 31, true}, {2000, 2, 29, true},
               {1900, 2, 29, false}, {2010, 2, 30, false}, {2010, 13, 1, false}, {0, 1, 1, false}};
  for (const Case& c : cases) {
    Date date = Date::FromYmd(c.y, c.m, c.d);
    EXPECT_EQ(!date.IsBlank(), c.valid) << c.y << "-" << c.m << "-" << c.d;
    if (!c.valid) continue;
    int y, m, d;
    date.ToYmd(&y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  EXPECT_EQ(Date::FromYmd(2010, 3, 1).julian - Date::FromYmd(2010, 2, 28).julian, 1);
}

// items() of a non-array was one shared static vector handed out writable (and cleared on
// every call): a writer that forgot IsArray() wrote into it for everyone.
TEST(ValueShared, ItemsOfANonArrayCannotBeWritten) {
  static_assert(std::is_const_v<std::remove_reference_t<decltype(Value().items())>>);
  const std::vector<Value>& none = Value(5).items();
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(&none, &Value("text").items());
  Value a = ArrayOf(1);
  EXPECT_EQ(&a.items(), &a.mutable_items());
}

// Debug and sanitizer builds check what the header bits promise before a value is copied or
// destroyed: a text whose share byte says "counted" would otherwise be released as an array.
TEST(ValueChecks, ABrokenShareByteIsCaught) {
  if (!TALVERN_CHECKS_ON) GTEST_SKIP() << "the checks are compiled out of release builds";
  EXPECT_DEATH(
      {
        Value text("a text longer than the inline bytes");
        alignas(Value) unsigned char raw[sizeof(Value)];
        std::memcpy(raw, static_cast<void*>(&text), sizeof raw);
        raw[3] = 2;  // the share byte: counted
        Value copy(*reinterpret_cast<const Value*>(raw));
      },
      "invariant broken");
}

TEST(ValueShared, ArraysAndHashesHaveReferenceSemantics) {
  Value a = ArrayOf(1, "two");
  Value b = a;
  b.mutable_items().push_back(Value(3));
  EXPECT_EQ(a.items().size(), 3u);
  EXPECT_TRUE(a.Same(b));
  EXPECT_TRUE(a.at(5).IsNil());

  Value h = NewHash();
  Value h2 = h;
  h2.hash()->Set("k", 1);
  ASSERT_NE(h.hash()->Find("k"), nullptr);
}

TEST(HashData, OrderAndCaseInsensitiveMatchingAcrossTheIndexThreshold) {
  for (int n : {3, 40}) {
    HashData h;
    h.set_case_match(false);
    for (int i = 0; i < n; ++i) h.Set(Value("_Col" + std::to_string(i)), i);
    h.Set("_COL1", 100);  // same key, first spelling stays
    EXPECT_EQ(h.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(h.entries()[1].first.AsStringView(), "_Col1");
    EXPECT_EQ(h.Find("_col1")->AsInt(), 100);
    EXPECT_TRUE(h.Remove("_col0"));
    h.Set("_col0", 7);  // re-added keys go to the end
    EXPECT_EQ(h.entries().back().first.AsStringView(), "_col0");
    EXPECT_EQ(h.Position("_COL2"), 1u);
  }
}

TEST(HashData, LayoutStampChangesWithEveryChangeOfShape) {
  HashData h;
  h.Set("a", 1);
  h.Set("b", 2);
  std::uint64_t stamp = h.layout_stamp();
  auto changed = [&] {
    const bool moved = h.layout_stamp() != stamp;
    stamp = h.layout_stamp();
    return moved;
  };
  h.Set("a", 3);  // a value, not the shape
  h.ValueAt(1) = Value(4);
  EXPECT_FALSE(changed());
  h.Set("c", 5);
  EXPECT_TRUE(changed());
  EXPECT_TRUE(h.Remove("a"));
  EXPECT_TRUE(changed());
  EXPECT_FALSE(h.Remove("zz"));
  EXPECT_FALSE(changed());
  h.set_keep_order(false);
  EXPECT_TRUE(changed());
  h.set_case_match(false);
  EXPECT_TRUE(changed());
  h.Clear();
  EXPECT_TRUE(changed());
  // No two hashes share a stamp.
  HashData other;
  EXPECT_NE(other.layout_stamp(), h.layout_stamp());
}

// A deferred hash calls its filler before any read or change of its values, and only then:
// key positions, the size and the layout stamp need no values.
TEST(HashData, DeferredValuesAreFilledBeforeAnyUseOfThem) {
  struct Filler final : HashFiller {
    HashData* hash = nullptr;
    int calls = 0;
    void FillHashes() override {
      ++calls;
      hash->Undefer();
      hash->RawValueAt(0) = "filled";
    }
  };
  const std::pair<const char*, void (*)(HashData&)> uses[] = {
      {"Find", [](HashData& h) { (void)h.Find("a"); }},
      {"const Find", [](HashData& h) { (void)static_cast<const HashData&>(h).Find("a"); }},
      {"entries", [](HashData& h) { (void)h.entries(); }},
      {"ValueAt", [](HashData& h) { (void)h.ValueAt(0); }},
      {"Set", [](HashData& h) { h.Set("b", 2); }},
      {"Set of the key", [](HashData& h) { h.Set("a", "mine"); }},
      {"Remove", [](HashData& h) { h.Remove("b"); }},
      {"Sort", [](HashData& h) { h.Sort(); }},
      {"set_case_match", [](HashData& h) { h.set_case_match(false); }},
      {"set_keep_order", [](HashData& h) { h.set_keep_order(false); }},
  };
  for (const auto& [name, use] : uses) {
    SCOPED_TRACE(name);
    HashData h;
    h.Set("a", "stale");
    Filler f;
    f.hash = &h;
    h.Defer(&f);
    (void)h.Position("a");
    (void)h.size();
    (void)h.layout_stamp();
    EXPECT_EQ(f.calls, 0);
    EXPECT_EQ(h.deferred_to(), &f);
    use(h);
    EXPECT_EQ(f.calls, 1);
    EXPECT_EQ(h.deferred_to(), nullptr);
    const std::string_view want = std::string_view(name) == "Set of the key" ? "mine" : "filled";
    EXPECT_EQ(h.Find("a")->AsStringView(), want) << "the use saw the filled value";
    EXPECT_EQ(f.calls, 1);
  }
  HashData h;
  Filler f;
  f.hash = &h;
  h.Set("a", 1);
  h.Defer(&f);
  h.Clear();
  EXPECT_EQ(f.calls, 1);
  EXPECT_EQ(h.size(), 0u);
}

TEST(HashData, NumericKeysMatchAcrossKinds) {
  HashData h;
  h.Set(1, "one");
  EXPECT_NE(h.Find(1.0), nullptr);
  h.Set(Date::FromYmd(2010, 1, 1), "d");
  EXPECT_NE(h.Find(Date::FromYmd(2010, 1, 1)), nullptr);
  EXPECT_FALSE(HashData::IsValidKey(Value(true)));
}

}  // namespace
}  // namespace rt
