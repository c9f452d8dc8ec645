// The macro evaluator beyond the reference vectors: syntax errors, precedence, compiled texts,
// contexts, blocks and closures, short-circuits, assignment targets, nested macros.
#include "runtime/rtl/macro.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/hash.h"
#include "runtime/rtl/internal/macro_ast.h"
#include "runtime/rtl/rtl.h"

namespace rt {
namespace {

class MacroTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterRuntimeFunctions(); }

  // Evaluates text in ctx_; an error comes back as the Failure the default block throws.
  Value Eval(std::string_view text) { return MacroEval(text, &ctx_); }

  // The error that evaluating text raises (fails the test when none is raised).
  Ref<Error> ErrorOf(std::string_view text) {
    try {
      Value v = Eval(text);
      ADD_FAILURE() << text << " raised no error";
    } catch (const Failure& f) {
      return f.error();
    }
    return ERRORNEW();
  }

  MacroContext ctx_;
};

TEST_F(MacroTest, MalformedTextsRaiseTheSyntaxErrorWithTheText) {
  const char* const kBad[] = {
      "",        "   ",       "1 +",     "(1",     "1)",        "{1,",      "f(",
      "a :=",    "1 := 2",    "x y",     "\"abc",  "[abc",      ".Q.",      "a[1",
      "1 2",     "{|x, x| x}", "{|1| 1}", "@x",     "@f(1)",     "o:",       "f() := 1",
      "a, ",     "12abc",     "0d20101332", "&",   "x +* 2",    "IIF(.T., 1)", "{=> 1}",
  };
  for (const char* text : kBad) {
    SCOPED_TRACE(text);
    Ref<Error> e = ErrorOf(text);
    EXPECT_EQ(e->subCode.AsInt(), 1449);
    EXPECT_EQ(e->genCode.AsInt(), EG_SYNTAX);
    EXPECT_EQ(e->description.AsString(), "Syntax error");
    EXPECT_EQ(e->operation.AsString(), "&");
    ASSERT_EQ(e->args.items().size(), 1u);
    EXPECT_EQ(e->args.at(1).AsString(), text);
  }
}

TEST_F(MacroTest, DeepNestingIsASyntaxErrorNotACrash) {
  std::string text = std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_EQ(ErrorOf(text)->subCode.AsInt(), 1449);
  std::string blocks;
  for (int i = 0; i < 3000; ++i) blocks += "{||";
  EXPECT_EQ(ErrorOf(blocks)->subCode.AsInt(), 1449);
}

// Chains of one operator are parsed by loops, but their trees are as tall as they are long; a
// release build crashed evaluating 30,000 terms of n+n+... (about 60 KB).
TEST_F(MacroTest, OverlongChainsAreASyntaxErrorNotACrash) {
  ctx_.Set("n", 1);
  ctx_.Set("a", ArrayOf(1));
  ctx_.Set("o", Value(ERRORNEW()));
  auto chain = [](std::string_view first, std::string_view link, int links) {
    std::string text(first);
    for (int i = 0; i < links; ++i) text += link;
    return text;
  };
  for (const std::string& text :
       {chain("n", "+n", 30000), chain("n", "*n", 30000), chain(".T.", ".AND..T.", 30000),
        chain("a[1", ",1", 30000) + "]", chain("o", ":cargo", 30000), chain("n", "^n", 30000),
        chain("-", "-", 30000) + "n", chain("a", "[1]", 30000)}) {
    SCOPED_TRACE(text.substr(0, 12));
    Ref<Error> e = ErrorOf(text);
    EXPECT_EQ(e->subCode.AsInt(), 1449);
    EXPECT_EQ(e->genCode.AsInt(), EG_SYNTAX);
  }
  // Chains of a usual length still evaluate.
  EXPECT_EQ(Eval(chain("n", "+n", 499)).AsInt(), 500);
  EXPECT_TRUE(Eval(chain(".T.", ".AND..T.", 499)).AsBool());
}

// Each &s evaluated the text again, without end, until the stack ran out.
TEST_F(MacroTest, EndlessRecursionIsRefusedWithAnError) {
  for (const char* text : {"s := '&s', &s", "b := {|| EVAL(b)}, EVAL(b)",
                           "s := '&(s) + 1', &s", "s := 'EVAL({|| &s})', &s"}) {
    SCOPED_TRACE(text);
    Ref<Error> e = ErrorOf(text);
    EXPECT_EQ(e->genCode.AsInt(), EG_COMPLEXITY);
    EXPECT_EQ(e->subCode.AsInt(), 1449);
    EXPECT_EQ(e->description.AsString(), "Operation too complex");
    ctx_.Clear();
  }
  // An error block that evaluates macros itself still gets control, and the evaluation after
  // it is not hindered.
  Value seen;
  {
    ErrorBlockGuard guard(NewBlock([&](Args args) {
      seen = Arg(args, 0);
      return MacroEval("1 + 1", &ctx_);
    }));
    Eval("s := '&s', &s");
  }
  ASSERT_TRUE(seen.IsObject());
  EXPECT_EQ(Eval("2 + 2").AsInt(), 4);
}

// 512 distinct texts of 1 MB each once held 2.1 GB: the cache counted texts, not bytes.
TEST_F(MacroTest, CompileCacheIsBoundedByBytes) {
  for (int i = 0; i < 200; ++i) {
    std::string text = "LEN('" + std::string(200 * 1024, 'a') + "') + " + std::to_string(i);
    EXPECT_EQ(Eval(text).AsInt(), 200 * 1024 + i);
    ASSERT_LE(macro_internal::TEST_CompileCacheBytes(), macro_internal::kMacroCacheBytes);
  }
  // A text bigger than the whole cache is compiled and evaluated, and not kept.
  std::string huge = "LEN('" + std::string(macro_internal::kMacroCacheBytes, 'b') + "')";
  EXPECT_EQ(Eval(huge).AsInt(), static_cast<long long>(macro_internal::kMacroCacheBytes));
  EXPECT_LE(macro_internal::TEST_CompileCacheBytes(), macro_internal::kMacroCacheBytes);
}

TEST_F(MacroTest, PrecedenceAndAssociativity) {
  struct Case {
    const char* text;
    long long expected;
  } const kCases[] = {
      {"1 + 2 * 3", 7},       {"(1 + 2) * 3", 9},  {"10 - 4 - 3", 3},
      {"2 * 3 % 4", 2},       {"-2 + 5", 3},       {"- -4", 4},
      {"+3", 3},              {"x := 2, x * x", 4}, {"(1, 2, 3)", 3},
      {"IIF(1 < 2, 10, 20)", 10}, {"2 ^ 3 ^ 2", 64},  {"-2 ^ 2", 4},
      {"2 ** 3 * 2", 16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Eval(c.text).AsInt(), c.expected);
  }
  struct Logical {
    const char* text;
    bool expected;
  } const kLogical[] = {
      {".NOT. 1 == 2", true},           {"! .F. .AND. .F.", false},
      {".T. .OR. .F. .AND. .F.", true}, {"1 < 2 == .T.", true},
      {"1 = 1 .AND. 2 = 3", false},     {"\"b\" $ \"abc\" .AND. .y.", true},
      {".n. .or. !.t.", false},         {"1 # 2", true},
      {"1 <> 1", false},                {"1 != 2", true},
  };
  for (const auto& c : kLogical) {
    SCOPED_TRACE(c.text);
    Value v = Eval(c.text);
    ASSERT_TRUE(v.IsLogical());
    EXPECT_EQ(v.AsBool(), c.expected);
  }
}

TEST_F(MacroTest, LiteralForms) {
  EXPECT_EQ(Eval("0x1F").AsInt(), 31);
  EXPECT_EQ(Eval("[a'b\"c]").AsString(), "a'b\"c");
  EXPECT_EQ(Eval("'a\"b'").AsString(), "a\"b");
  Value d = Eval("0d20100922");
  ASSERT_TRUE(d.IsDate());
  EXPECT_EQ(d.AsDate(), Date::FromYmd(2010, 9, 22));
  EXPECT_TRUE(Eval("0d00000000").AsDate().IsBlank());
  EXPECT_TRUE(Eval("NIL").IsNil());
  // [ after a name or a closing bracket indexes; elsewhere it opens a string.
  EXPECT_EQ(Eval("a := {[x]}, a[1]").AsString(), "x");
  Value arr = Eval("{1, , 3}");
  ASSERT_EQ(arr.items().size(), 3u);
  EXPECT_TRUE(arr.at(2).IsNil());
}

TEST_F(MacroTest, CompiledTextEvaluatesAgainAndAgain) {
  Macro m = Macro::Compile("n := n + 1");
  ASSERT_TRUE(m.ok());
  ctx_.Set("n", 0);
  for (int i = 0; i < 5; ++i) m.Eval(&ctx_);
  EXPECT_EQ(ctx_.Find("N")->AsInt(), 5);

  Macro bad = Macro::Compile("1 +");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.text(), "1 +");
  for (int i = 0; i < 2; ++i) EXPECT_THROW(bad.Eval(&ctx_), Failure);
  EXPECT_THROW(Macro().Eval(&ctx_), Failure);
}

TEST_F(MacroTest, ContextsAreSeparateAndNamesIgnoreCase) {
  MacroContext other;
  Eval("Total := 1");
  MacroEval("total := 2", &other);
  EXPECT_EQ(Eval("TOTAL").AsInt(), 1);
  EXPECT_EQ(MacroEval("ToTaL", &other).AsInt(), 2);
  EXPECT_TRUE(ctx_.Remove("total"));
  EXPECT_EQ(ctx_.Find("total"), nullptr);
  EXPECT_EQ(ErrorOf("total")->operation.AsString(), "TOTAL");
}

TEST_F(MacroTest, AssignmentForms) {
  EXPECT_EQ(Eval("x := y := 3, x + y").AsInt(), 6);
  EXPECT_EQ(Eval("x += 2, x").AsInt(), 5);
  EXPECT_EQ(Eval("x *= 2").AsInt(), 10);
  EXPECT_EQ(Eval("x++").AsInt(), 10);
  EXPECT_EQ(Eval("++x").AsInt(), 12);
  EXPECT_EQ(Eval("x--, --x").AsInt(), 10);
  // Compound assignment reads first, so an unknown name raises 1003.
  EXPECT_EQ(ErrorOf("fresh += 1")->subCode.AsInt(), 1003);

  Value a = Eval("a := {1, {2, 3}}, a[2, 1] := 20, a[1] += 5, a");
  EXPECT_EQ(a.at(1).AsInt(), 6);
  EXPECT_EQ(a.at(2).at(1).AsInt(), 20);
  EXPECT_EQ(Eval("a[2][2]").AsInt(), 3);

  Value h = Eval("h := {=>}, h[\"k\"] := 1, h[\"k\"] += 1, h");
  ASSERT_TRUE(h.IsHash());
  EXPECT_EQ(h.hash()->Find(Value("k"))->AsInt(), 2);

  EXPECT_EQ(Eval("e := ErrorNew(), e:cargo := 5, e:tries += 2, e:cargo + e:tries").AsInt(), 7);
}

TEST_F(MacroTest, BlocksShadowVariablesAndCloseOverParameters) {
  ctx_.Set("x", 10);
  Value twice = Eval("{|x| x := x * 2, x}");
  EXPECT_EQ(EVAL(twice, 3).AsInt(), 6);
  EXPECT_EQ(ctx_.Find("x")->AsInt(), 10);

  Value adder = Eval("{|a| {|b| a + b}}");
  Value add1 = EVAL(adder, 1), add5 = EVAL(adder, 5);
  EXPECT_EQ(EVAL(add1, 2).AsInt(), 3);
  EXPECT_EQ(EVAL(add5, 2).AsInt(), 7);

  // Missing arguments are NIL; surplus ones are ignored; free names are context variables.
  Value b = Eval("{|p, q| IIF(q == NIL, p + x, -1)}");
  EXPECT_EQ(EVAL(b, 1).AsInt(), 11);
  EXPECT_EQ(EVAL(b, 1, 2, 3).AsInt(), -1);
  EXPECT_TRUE(EVAL(Eval("{||}")).IsNil());
  // A macro inside a block sees context variables, not the block's parameters.
  EXPECT_EQ(EVAL(Eval("{|x| &(\"x\")}"), 99).AsInt(), 10);
}

TEST_F(MacroTest, BlockOutlivingItsContextFindsNoVariables) {
  Value block;
  {
    MacroContext scoped;
    scoped.Set("v", 1);
    block = MacroEval("{|n| n + v}", &scoped);
    MacroEval("keep := {|| v}", &scoped);  // a cycle through the variables is broken too
    EXPECT_EQ(EVAL(block, 1).AsInt(), 2);
  }
  try {
    EVAL(block, 1);
    ADD_FAILURE() << "no error";
  } catch (const Failure& f) {
    EXPECT_EQ(f.SubCode(), 1003);
  }
}

TEST_F(MacroTest, OnlyTheNeededOperandsAreEvaluated) {
  EXPECT_FALSE(Eval(".F. .AND. NoSuchFunction()").AsBool());
  EXPECT_TRUE(Eval(".T. .OR. NoSuchFunction()").AsBool());
  EXPECT_EQ(Eval("IIF(.T., 1, NoSuchFunction())").AsInt(), 1);
  EXPECT_EQ(Eval("IF(.F., NoSuchFunction(), 2)").AsInt(), 2);
  Ref<Error> e = ErrorOf("1 .AND. .T.");
  EXPECT_EQ(e->subCode.AsInt(), 1066);
  EXPECT_EQ(e->operation.AsString(), "conditional");
}

TEST_F(MacroTest, NestedMacros) {
  ctx_.Set("expr", "n * 2");
  ctx_.Set("n", 21);
  EXPECT_EQ(Eval("&expr").AsInt(), 42);
  EXPECT_EQ(Eval("&(\"n + \" + \"1\")").AsInt(), 22);
  EXPECT_EQ(Eval("&(\"n\") := 7, n").AsInt(), 7);
  EXPECT_EQ(Eval("&(\"n\") += 1").AsInt(), 8);
  Ref<Error> e = ErrorOf("&(1)");
  EXPECT_EQ(e->subCode.AsInt(), 1065);
  EXPECT_EQ(e->operation.AsString(), "&");
  EXPECT_EQ(ErrorOf("&(\"1 +\")")->args.at(1).AsString(), "1 +");
  EXPECT_EQ(ErrorOf("&(\"1 + 1\") := 3")->subCode.AsInt(), 1449);
}

TEST_F(MacroTest, FunctionReferenceCallsTheFunction) {
  EXPECT_EQ(Eval("EVAL(@TYPE(), \"1\")").AsString(), "N");
  EXPECT_EQ(ErrorOf("EVAL(@NoSuchFunction())")->subCode.AsInt(), 1001);
  // A registered function is a symbol that names itself.
  EXPECT_EQ(Eval("VALTYPE(@Upper())").AsString(), "S");
  EXPECT_EQ(Eval("HB_VALTOEXP(@Upper())").AsString(), "@UPPER()");
}

TEST_F(MacroTest, ErrorBlockResultsLetTheEvaluationGoOn) {
  // A handler that creates the missing variable and asks for a retry gets it read.
  ErrorBlockGuard guard(NewBlock([this](Args) -> Value {
    ctx_.Set("late", 5);
    return true;
  }));
  EXPECT_EQ(Eval("late + 1").AsInt(), 6);
}

TEST_F(MacroTest, IndexErrorsCarryTheRuntimesArguments) {
  Ref<Error> e = ErrorOf("a := {1}, a[\"x\"]");
  EXPECT_EQ(e->subCode.AsInt(), 1068);
  EXPECT_EQ(e->args.items().size(), 2u);
  e = ErrorOf("a := {1}, a[\"x\"] := 2");
  EXPECT_EQ(e->subCode.AsInt(), 1069);
  EXPECT_EQ(e->operation.AsString(), "array assign");
  EXPECT_EQ(e->args.items().size(), 1u);
  e = ErrorOf("a := {1}, a[0]");
  EXPECT_EQ(e->subCode.AsInt(), 1132);
  e = ErrorOf("h := {=>}, h[{}] := 1");
  EXPECT_EQ(e->subCode.AsInt(), 1133);
  EXPECT_EQ(e->args.items().size(), 3u);
}

}  // namespace
}  // namespace rt
