// The string functions where the reference vectors do not reach: the other error subcodes,
// substitution by the error block, ranges of HB_AT/HB_RAT/STUFF/STRTRAN, tokenizer mode mixes,
// and the C++ UTF-8 and case helpers.
#include "runtime/rtl/strings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"

namespace rt {
namespace {

using namespace std::string_literals;

// The error object a call raises (NIL when it raises none).
Value Raised(const std::function<Value()>& call) {
  // Sequence gives true when the lambda ran to its end. Otherwise the value the call broke out
  // with has been stored in broken. The call's own result is dropped, so only the raising is
  // observed.
  Value broken;
  if (Sequence([&] { call(); }, &broken)) return Value();
  return broken;
}

std::string Text(const Value& v) { return v.AsString(); }

// Copies the elements of an array value into plain strings, so that a whole token list can be
// compared in one expectation, empty tokens and their order included.
std::vector<std::string> Texts(const Value& array) {
  std::vector<std::string> out;
  for (const Value& v : array.items()) out.push_back(v.AsString());
  return out;
}

struct ErrorCase {
  // Serves twice: as the trace label and as the text expected in the error's operation, so it must
  // be spelled exactly as the function reports itself.
  const char* name;
  std::function<Value()> call;
  int sub_code;
  std::size_t arg_count;
};

TEST(StringErrors, SubcodesOperationsAndArguments) {
  // RTRIM and TRIM share subcode 1100 but must each report their own name. The last column counts
  // the arguments in the error: LEFT("abc") lacks its length, and the error carries just the one
  // argument given.
  const ErrorCase cases[] = {
      {"LTRIM", [] { return LTRIM(1); }, 1101, 1},
      {"RTRIM", [] { return RTRIM(Value()); }, 1100, 1},
      {"TRIM", [] { return TRIM(Date{}); }, 1100, 1},
      {"LOWER", [] { return LOWER(true); }, 1103, 1},
      {"LEFT", [] { return LEFT("abc"); }, 1124, 1},
      {"SPACE", [] { return SPACE("3"); }, 1105, 1},
      {"REPLICATE", [] { return REPLICATE("a", "3"); }, 1106, 2},
      {"CHR", [] { return CHR("A"); }, 1104, 1},
      {"HB_AT", [] { return HB_AT("a", 1, 2); }, 1108, 3},
      {"SUBSTR", [] { return SUBSTR("abc", 1, "2"); }, 1110, 3},
      {"LEN", [] { return LEN(Value()); }, 1111, 1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Value e = Raised(c.call);
    auto* err = dynamic_cast<Error*>(e.object());
    // An ASSERT leaves the whole test, so a row that raises no Error object stops here before err
    // is dereferenced, and the rows after it do not run.
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->subSystem.AsString(), "BASE");
    EXPECT_EQ(err->subCode.AsInt(), c.sub_code);
    EXPECT_EQ(err->genCode.AsInt(), EG_ARG);
    EXPECT_EQ(err->operation.AsString(), c.name);
    EXPECT_EQ(err->args.items().size(), c.arg_count);
    EXPECT_TRUE(err->canSubstitute.AsBool());
  }
}

TEST(StringErrors, FunctionReturnsWhatTheErrorBlockGives) {
  // The block ignores the error and returns a text. Each call below has an argument of the wrong
  // type, and the block's text must come back as the function's own result.
  ErrorBlockGuard guard(NewBlock([](Args) { return Value("subst"); }));
  EXPECT_EQ(Text(UPPER(1)), "subst");
  EXPECT_EQ(Text(SUBSTR(1, 1)), "subst");
  EXPECT_EQ(Text(STRTRAN("a", 1)), "subst");
}

TEST(StringErrors, QuietFunctions) {
  // Wrong or absent arguments give a neutral result here: an empty text, 0 or false. Neighbours
  // can differ: HB_AT raises 1108 for a number as the text searched, while HB_RAT gives 0 for NIL.
  EXPECT_EQ(Text(RIGHT(1, 2)), "");
  EXPECT_EQ(Text(RIGHT("abc")), "");
  EXPECT_EQ(RAT(1, "abc").AsInt(), 0);
  EXPECT_EQ(HB_RAT("a", Value()).AsInt(), 0);
  EXPECT_EQ(Text(STUFF("abc", 1, 1, Value())), "");
  EXPECT_FALSE(ISDIGIT(5).AsBool());
}

TEST(Pad, FillLengthAndSharing) {
  EXPECT_EQ(Text(PADR("ab", 4, "")), "ab  ");  // no fill character: a blank
  EXPECT_EQ(Text(PADL("ab", 3.9)), " ab");     // length truncated
  EXPECT_EQ(Text(PADC("ab", -1)), "");
  EXPECT_EQ(Text(PADC("abcdef", 4)), "abcd");
  EXPECT_EQ(Text(PADR("x", 3, 5)), "x  ");
  // Padding to the length the text already has must hand back the same buffer. The data pointers
  // are compared because equal contents would also pass for a copy.
  Value long_text(std::string(40, 'x'));
  Value same = PADR(long_text, 40);
  EXPECT_EQ(same.AsStringView().data(), long_text.AsStringView().data());
  EXPECT_EQ(PADR("a", 2000).StringLength(), 2000u);  // past the stack buffer
}

TEST(Substr, RangesAndCounts) {
  // A negative start counts from the end. Here -10 reaches past the front of a six-character text
  // and is held to the first character. A NIL count below means the rest of the text, a negative
  // one nothing.
  EXPECT_EQ(Text(SUBSTR("abcdef", -10, 2)), "ab");
  EXPECT_EQ(Text(SUBSTR("abcdef", 2, Value())), "bcdef");
  EXPECT_EQ(Text(SUBSTR("abcdef", 2, -1)), "");
  EXPECT_EQ(Text(LEFT("abcdef", 2.9)), "ab");
  EXPECT_EQ(Text(RIGHT("abcdef", 10)), "abcdef");
}

TEST(Search, HbAtAndHbRatRanges) {
  // Positions count from 1 in the whole text, even when a start is given, and the end is
  // inclusive. In "abcb" the match "cb" fills positions 3 to 4, so an end of 3 gives 0. The calls
  // run while the table is built, and the stored line tells which row failed.
  struct Case {
    int line;
    Value got;
    int want;
  } cases[] = {
      {__LINE__, HB_AT("b", "abcb", 0), 2},
      {__LINE__, HB_AT("b", "abcb", 3, 3), 0},   // end before the match
      {__LINE__, HB_AT("b", "abcb", 3, 4), 4},
      {__LINE__, HB_AT("cb", "abcb", 1, 3), 0},  // the match must fit before end
      {__LINE__, HB_AT("", "abc"), 0},
      {__LINE__, HB_AT("a", "abc", 1, -9.0e18), 0},  // no overflow on extreme ends
      {__LINE__, HB_RAT("a", "abc", 1, -9.0e18), 0},
      {__LINE__, HB_RAT("b", "abcb"), 4},
      {__LINE__, HB_RAT("b", "abcb", 3), 4},
      {__LINE__, HB_RAT("b", "abcb", 3, 3), 0},
      {__LINE__, HB_RAT("bc", "abcb", 1, 3), 2},
      {__LINE__, HB_RAT("bc", "abcb", 1, 2), 0},
      {__LINE__, RAT("b", "abcb"), 4},
      {__LINE__, RAT("abcd", "abc"), 0},
      {__LINE__, AT("cb", "abcb"), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got.AsInt(), c.want) << "line " << c.line;
}

TEST(Replace, StuffPositions) {
  // Positions 0 and 1 both insert in front. A negative position, or one past the end, appends. A
  // delete count that is negative or too large removes everything from the position on:
  // STUFF("abc", 2, -1, "X") keeps "a" and adds "X".
  struct Case {
    int line;
    Value got;
    const char* want;
  } cases[] = {
      {__LINE__, STUFF("abc", 0, 0, "X"), "Xabc"},
      {__LINE__, STUFF("abc", 1, 0, "X"), "Xabc"},
      {__LINE__, STUFF("abc", 3, 1, "XY"), "abXY"},
      {__LINE__, STUFF("abc", 4, 1, "X"), "abcX"},
      {__LINE__, STUFF("abc", 9, 0, "X"), "abcX"},
      {__LINE__, STUFF("abc", -1, 0, "X"), "abcX"},
      {__LINE__, STUFF("abc", 2, 9, ""), "a"},
      {__LINE__, STUFF("abc", 2, -1, "X"), "aX"},
      {__LINE__, STUFF("abc", 1, 3, ""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.got), c.want) << "line " << c.line;
}

TEST(Replace, StrtranStartAndCount) {
  // The fourth argument is the first occurrence to replace, the fifth how many. With 2 and 1,
  // "ababab" skips its first b, changes the second and keeps the third: "abaXab". A count of 0
  // gives an empty text, not the unchanged one. The s suffix keeps the zero byte, where a plain
  // literal would end.
  struct Case {
    int line;
    Value got;
    const char* want;
  } cases[] = {
      {__LINE__, STRTRAN("ababab", "b", "X", 1, 2), "aXaXab"},
      {__LINE__, STRTRAN("ababab", "b", "X", 2, 1), "abaXab"},
      {__LINE__, STRTRAN("ababab", "b", "X", 3, 9), "ababaX"},
      {__LINE__, STRTRAN("ababab", "b", "X", Value(), 1), "aXabab"},
      {__LINE__, STRTRAN("ababab", "b", "X", 1, 0), ""},
      {__LINE__, STRTRAN("aaaa", "aa", "X", 2), "aaX"},  // occurrences do not overlap
      {__LINE__, STRTRAN("abc", "abc", "xyz"), "xyz"},
      {__LINE__, STRTRAN("a\0b"s, "\0"s, "-"), "a-b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.got), c.want) << "line " << c.line;
}

TEST(Replace, ReplicateAndSpace) {
  EXPECT_EQ(Text(REPLICATE("-", 3)), "---");
  EXPECT_EQ(Text(REPLICATE("", 3)), "");
  EXPECT_EQ(Text(REPLICATE("ab", -2)), "");
  EXPECT_EQ(REPLICATE("ab", 1000).StringLength(), 2000u);
  EXPECT_EQ(Text(SPACE(2.7)), "  ");
  EXPECT_EQ(Text(SPACE(-3)), "");

  // The count 9.0e18 still fits a signed 64-bit integer, but twice that, 1.8e19, does not. The
  // size must therefore be checked without trusting a signed product.
  Value e = Raised([] { return REPLICATE("ab", 9.0e18); });
  auto* err = dynamic_cast<Error*>(e.object());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->subCode.AsInt(), 1234);
  EXPECT_EQ(err->genCode.AsInt(), 3);
  EXPECT_EQ(err->description.AsString(), "String overflow");
}

// SPACE(2^40) and friends threw std::bad_alloc past the error road.
TEST(Replace, TextsSizedPastTheLimitAreStringOverflow) {
  const double k2e40 = 1099511627776.0;
  // No single argument made from this text is over the limit, only the result: 2^20 characters,
  // each replaced by 2^13 blanks, come to 2^33 bytes. The size has to be worked out before
  // anything is allocated.
  const Value kMillion = REPLICATE("a", 1 << 20);
  const struct {
    const char* operation;
    std::function<Value()> call;
  } cases[] = {
      {"SPACE", [&] { return SPACE(k2e40); }},
      {"REPLICATE", [&] { return REPLICATE("ab", k2e40); }},
      {"REPLICATE", [&] { return REPLICATE(kMillion, 1 << 13); }},  // 8 GiB
      {"PADL", [&] { return PADL("a", k2e40); }},
      {"PADR", [&] { return PADR(12, k2e40, "*"); }},
      {"PADC", [&] { return PADC("a", k2e40); }},
      {"STRTRAN", [&] { return STRTRAN(kMillion, "a", SPACE(1 << 13)); }},
  };
  // The calls are wrapped in lambdas so that they run inside Raised, one row at a time. Called
  // while the table was built, they would raise outside it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    Value e = Raised(c.call);
    auto* err = dynamic_cast<Error*>(e.object());
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->subCode.AsInt(), 1234);
    EXPECT_EQ(err->genCode.AsInt(), EG_STROVERFLOW);
    EXPECT_EQ(err->operation.AsString(), c.operation);
  }
  // Below the limit the replacement grows as asked.
  EXPECT_EQ(STRTRAN(kMillion, "a", "bb", 1, 3).StringLength(), (1u << 20) + 3);
}

TEST(Tokens, ModesCombined) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Texts(HB_ATOKENS(" a  b", " ")), (V{"", "a", "", "b"}));  // explicit blank: exact
  EXPECT_EQ(Texts(HB_ATOKENS("")), (V{""}));
  EXPECT_EQ(Texts(HB_ATOKENS("", ";")), (V{""}));
  EXPECT_EQ(Texts(HB_ATOKENS("a b", false)), (V{"a", "b"}));
  // The first CR is a line end by itself and the CR LF pair is a single one. Two line ends
  // separate three empty tokens.
  EXPECT_EQ(Texts(HB_ATOKENS("\r\r\n", true)), (V{"", "", ""}));
  // The third argument lets quotes shield separators, so the line feed between the quotes does not
  // split. The quotes stay in the token.
  EXPECT_EQ(Texts(HB_ATOKENS("a\"x\ny\"\nb", true, true)), (V{"a\"x\ny\"", "b"}));
  // With the fourth argument also true, single quotes no longer shield: the comma in 'b,c' splits.
  // Double quotes still do, as the row above shows.
  EXPECT_EQ(Texts(HB_ATOKENS("a,'b,c',d", ",", true, true)), (V{"a", "'b", "c'", "d"}));
  EXPECT_EQ(Texts(HB_ATOKENS("x 'a  b' y", Value(), true)), (V{"x", "'a  b'", "y"}));
  EXPECT_EQ(Texts(HB_ATOKENS("k=\"a;b\";v", ";", true)), (V{"k=\"a;b\"", "v"}));
}

TEST(TypesAndTests, LenEmptyAndClasses) {
  Value h = NewHash();
  h.hash()->Set("a", 1);
  EXPECT_EQ(LEN(h).AsInt(), 1);
  EXPECT_EQ(LEN("a\0b"s).AsInt(), 3);
  // This number follows the error class: a data member added or removed there changes it.
  EXPECT_EQ(LEN(Value(ERRORNEW())).AsInt(), 14);  // the error class's data members

  EXPECT_FALSE(EMPTY(h).AsBool());
  EXPECT_TRUE(EMPTY(-0.0).AsBool());
  EXPECT_TRUE(EMPTY(Value::Decimal(0, 4, 10)).AsBool());
  EXPECT_FALSE(EMPTY(Value::Decimal(1, 30, 32)).AsBool());
  // Tabs, CR and LF count as blank for EMPTY, unlike in RTrimView, which stops at a tab.
  EXPECT_TRUE(EMPTY(" \r\n\t").AsBool());
  EXPECT_FALSE(EMPTY(Value(ERRORNEW())).AsBool());
  EXPECT_TRUE(EMPTY(NewArray()).AsBool());

  EXPECT_EQ(Text(VALTYPE(NewArray(1))), "A");
  EXPECT_EQ(Text(VALTYPE(Value(ERRORNEW()))), "O");
  EXPECT_EQ(Text(VALTYPE(true)), "L");

  // The class tests look at the first byte only, so "Ab" is upper and "7x" a digit. An empty text
  // belongs to no class, and a byte above 127 is not a letter.
  EXPECT_TRUE(ISUPPER("Ab").AsBool());
  EXPECT_FALSE(ISLOWER("").AsBool());
  EXPECT_TRUE(ISDIGIT("7x").AsBool());
  EXPECT_FALSE(ISALPHA("\xC3\xA1").AsBool());
  EXPECT_EQ(ASC("").AsInt(), 0);
  EXPECT_EQ(Text(CHR(65.9)), "A");
  // The result is a text of one zero byte, not an empty one. The s suffix gives the expected
  // string that length.
  EXPECT_EQ(Text(CHR(0)), "\0"s);
}

TEST(Utf8, CountsCharactersAndNeverCutsOne) {
  // A complete sequence counts as one character, and a byte that belongs to none counts as one by
  // itself, so "\xE6\x97" is 2. One literal is split after \xB1 because a hex escape takes in
  // every hex digit that follows it, and the digits would be swallowed.
  struct Case {
    int line;
    std::string text;
    std::size_t chars;
  } cases[] = {
      {__LINE__, "", 0},
      {__LINE__, "plain ascii text", 16},
      {__LINE__, "a\xC3\xB1o", 3},               // ñ
      {__LINE__, "\xE6\x97\xA5\xE6\x9C\xAC", 2},  // two CJK characters
      {__LINE__, "\xF0\x9F\x98\x80!", 2},         // four-byte emoji
      {__LINE__, "caf\xE9", 4},                   // Latin-1 é: one byte, one character
      {__LINE__, "\x80\x80", 2},                  // stray continuation bytes
      {__LINE__, "\xE6\x97", 2},                  // cut-off sequence
      {__LINE__, "0123456789\xC3\xB1" "0123456789", 21},
      {__LINE__, "0123456789\xC3\xB1", 11},  // past the last whole word
      {__LINE__, "\xC3\xB1x", 2},
      {__LINE__, "abc\xC3\xB1", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8Length(c.text), c.chars) << "line " << c.line;

  // Utf8Prefix takes characters and returns bytes: a is one byte and ñ two, so two characters end
  // at byte 3. Asking for more than there are gives the full size.
  EXPECT_EQ(Utf8Prefix("a\xC3\xB1o", 2), 3u);
  EXPECT_EQ(Utf8Prefix("a\xC3\xB1o", 9), 4u);
  EXPECT_EQ(Utf8Prefix("0123456789abcdef\xE6\x97\xA5x", 17), 19u);
}

// A cut at a byte count backs up to the start of a character it would split, and only that
// far: damaged text (stray continuation bytes) once made the DBF writer store a blank field.
TEST(Utf8, CutsAtABoundaryNoFurtherBackThanACharacter) {
  // Here max is in bytes, not characters. In "ab" followed by a three-byte character, a cut at 4
  // falls inside that character and backs up to 2. The result may be 0 for a text that is not
  // empty, when its first character alone is too long.
  struct Case {
    int line;
    std::string text;
    std::size_t max, cut;
  } cases[] = {
      {__LINE__, "abc", 5, 3},
      {__LINE__, "abcdef", 4, 4},
      {__LINE__, "a\xC3\xB1o", 2, 1},                 // ñ would be split
      {__LINE__, "a\xC3\xB1o", 3, 3},
      {__LINE__, "ab\xE6\x97\xA5", 4, 2},             // a CJK character
      {__LINE__, "\xF0\x9F\x98\x80!", 3, 0},          // an emoji does not fit
      {__LINE__, "a\x80\x80\x80\x80\x80", 4, 4},      // stray bytes: each one a character
      {__LINE__, "\xC3\xB1\x80", 2, 2},                // ñ whole, then a stray byte
      {__LINE__, "caf\xE9s", 4, 4},                     // Latin-1
      {__LINE__, "\xE6\x97x", 2, 2},                   // a cut-off sequence is two bytes
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8Cut(c.text, c.max), c.cut) << "line " << c.line;
}

TEST(Utf8, PadRCharsPadsByCharacters) {
  // Three characters in four bytes: padding to 5 adds two blanks, where counting bytes would add
  // one.
  EXPECT_EQ(Text(PadRChars("a\xC3\xB1o", 5)), "a\xC3\xB1o  ");
  EXPECT_EQ(Text(PadRChars("a\xC3\xB1o", 2)), "a\xC3\xB1");
  EXPECT_EQ(Text(PadRChars("\xE6\x97\xA5\xE6\x9C\xAC", 1)), "\xE6\x97\xA5");
  EXPECT_EQ(Text(PadRChars("", 3)), "   ");
  EXPECT_EQ(Text(PadRChars("abc", 0)), "");
  EXPECT_EQ(Text(PadRChars(true, 3)), "");
  EXPECT_EQ(Text(PadRChars(12.5, 6)), "12.5  ");  // numbers as their trimmed STR text
  // Thirty x and one ñ are 31 characters in 32 bytes. Width 31 is an exact fit, so the same buffer
  // must come back uncopied and uncut.
  Value exact(std::string(30, 'x') + "\xC3\xB1");
  EXPECT_EQ(PadRChars(exact, 31).AsStringView().data(), exact.AsStringView().data());
}

// Blanks go eight at a time while eight are there: every length of run around that boundary,
// after text, after nothing, and with a TAB or a zero byte the trim must stop at.
TEST(TrimViews, RightTrimStopsAtTheLastNonBlank) {
  const std::string bodies[] = {"", "x", "a b", std::string(9, 'y'), "\t", std::string(1, '\0')};
  for (const std::string& body : bodies) {
    // Seventeen is two full groups of eight and one more, so the loop covers the counts just
    // below, at and above both group boundaries.
    for (std::size_t blanks = 0; blanks <= 17; ++blanks) {
      const std::string text = body + std::string(blanks, ' ');
      // For an empty body find_last_not_of gives npos, and adding 1 wraps it to 0, so the expected
      // text is empty without a special case.
      EXPECT_EQ(RTrimView(text), body.substr(0, body.find_last_not_of(' ') + 1))
          << "body of " << body.size() << " bytes, " << blanks << " blanks";
    }
  }
  EXPECT_EQ(RTrimView("        x        "), "        x");
}

TEST(CaseHelpers, AsciiOnly) {
  EXPECT_EQ(CompareNoCase("abc", "ABC"), 0);
  // When one text is the start of the other, the shorter sorts first.
  EXPECT_LT(CompareNoCase("ab", "ABC"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_GT(CompareNoCase("\xC3\xB1", "z"), 0);  // bytes above 127 unsigned
  // The two spellings differ in their second byte, which is outside ASCII and so is not folded.
  EXPECT_FALSE(EqualsNoCase("\xC3\xB1", "\xC3\x91"));
  EXPECT_TRUE(EqualsNoCase("Name_1", "nAME_1"));
  EXPECT_EQ(AsciiUpper("a\xC3\xB1z"), "A\xC3\xB1Z");
  EXPECT_EQ(AsciiLower("A\xC3\x91Z"), "a\xC3\x91z");
  // The two ends differ: tabs and blanks go on the left, only blanks on the right, so the closing
  // tab stays and protects the blank before it.
  EXPECT_EQ(AllTrimView("\t a b \t"), "a b \t");
  Value keep(std::string(20, 'Q'));
  EXPECT_EQ(UPPER(keep).AsStringView().data(), keep.AsStringView().data());  // no copy
}

}  // namespace
}  // namespace rt
