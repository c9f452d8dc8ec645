// The automation bridge: identifiers, running instances, the last error's text, messages by
// name; the interface language and what it speaks.
#include "runtime/office/automation.h"

#include <gtest/gtest.h>

#include "runtime/core/array.h"
#include "runtime/core/registry.h"
#include "runtime/office/internal/formula.h"
#include "runtime/office/internal/language.h"
#include "tests/runtime/office/office_fixture.h"

namespace rt::office::testing {
namespace {

using AutomationTest = OfficeTest;

// GETACTIVEOBJECT starts nothing: it fails when no instance runs and otherwise gives the one
// started first. The test follows that choice as instances come and go.
TEST_F(AutomationTest, InstancesRunUntilTheirQuit) {
  EXPECT_NE(AutomationFailure([] { GETACTIVEOBJECT("Excel.Application"); }).find("no instance"),
            std::string::npos);
  const Value excel = CREATEOBJECT("excel.APPLICATION");  // any case
  ASSERT_TRUE(excel.IsObject());
  // A call that succeeds resets the last error's text, which the failed lookup above had set.
  EXPECT_EQ(OLE2TXTERROR().AsString(), "S_OK");
  EXPECT_TRUE(GETACTIVEOBJECT("Excel.Application").Same(excel));
  const Value word = CREATEOBJECT("Word.Application");
  EXPECT_TRUE(GETACTIVEOBJECT("WORD.APPLICATION").Same(word));
  const Value second = CREATEOBJECT("Excel.Application");
  EXPECT_EQ(RunningInstances("Excel.Application"), 2);
  EXPECT_TRUE(GETACTIVEOBJECT("Excel.Application").Same(excel)) << "the first one started";

  // When the first instance quits, the second becomes the active one. The variable excel still
  // holds its object, but messages to it are now refused as disconnected.
  Send(excel, "QUIT");  // messages by name, without regard to case
  EXPECT_TRUE(GETACTIVEOBJECT("Excel.Application").Same(second));
  EXPECT_NE(AutomationFailure([&] { Send(excel, "Workbooks"); }).find("disconnected"),
            std::string::npos);
  Send(second, "Quit");
  Send(word, "Quit");
  // Both counts must return to zero, which shows that each Quit took its own instance off the
  // list.
  EXPECT_EQ(RunningInstances("Excel.Application"), 0);
  EXPECT_EQ(RunningInstances("Word.Application"), 0);
}

TEST_F(AutomationTest, FailuresRaiseTheAutomationErrorWithItsText) {
  RegisterOfficeFunctions();
  // Through the registry, as macro texts reach them.
  const Value name("Calc.Application");
  // The arguments are passed as a pointer and a count, so name has to live until the call returns.
  // The text raised must be the same one OLE2TXTERROR gives afterwards.
  const std::string text = AutomationFailure([&] { CallFunction("CREATEOBJECT", {&name, 1}); });
  EXPECT_NE(text.find("Calc.Application"), std::string::npos);
  EXPECT_EQ(CallFunction("OLE2TXTERROR", {}).AsString(), text);

  const Value excel = CREATEOBJECT("Excel.Application");
  EXPECT_EQ(AutomationFailure([&] { Send(excel, "NoSuchThing"); }),
            "Unknown name: the object has no member NoSuchThing");
  // A leading underscore turns the message into a property assignment. The error then speaks of a
  // property instead of a member, and names it without the underscore.
  EXPECT_EQ(AutomationFailure([&] { Send(excel, "_NoSuchThing", 1); }),
            "Unknown name: the object has no property NoSuchThing");
  // Text is refused for this property, while the assignment of false after it goes through and is
  // read back.
  AutomationFailure([&] { Send(excel, "_DisplayAlerts", "yes"); });
  Send(excel, "_displayalerts", false);  // property assignment by name
  EXPECT_FALSE(Send(excel, "DisplayAlerts").AsBool());

  // An application error block that returns lets the call give NIL and go on.
  ErrorBlockGuard guard(NewBlock([](Args) { return Value(); }));
  // The refused index gives NIL instead of ending the test, yet the last error's text is still
  // recorded, with the member and its argument.
  EXPECT_TRUE(Send(excel, "International", 99).IsNil());
  EXPECT_NE(OLE2TXTERROR().AsString().find("International(99)"), std::string::npos);
}

TEST_F(AutomationTest, FaultSeamRefusesTheInstance) {
  // The hook sees the identifier before the instance is made: a text refuses it and becomes the
  // error's text, nullopt lets it through. Excel is created afterwards to show that only the named
  // one is refused.
  TEST_SetCreateFault([](std::string_view id) -> std::optional<std::string> {
    if (id == "Word.Application") return "Class not registered";
    return std::nullopt;
  });
  EXPECT_EQ(AutomationFailure([] { CREATEOBJECT("Word.Application"); }), "Class not registered");
  EXPECT_TRUE(CREATEOBJECT("Excel.Application").IsObject());
}

// The territory counts where a language has several ids, as with pt_PT and pt_BR. An unlisted
// territory falls back to its language, so de_BE gives 1031, and the part after the point may be
// absent.
TEST_F(AutomationTest, InterfaceLanguageFromTheLocale) {
  struct Case {
    const char* locale;
    int id;
  } cases[] = {
      {"es_ES.UTF-8", 3082}, {"de_DE.UTF-8", 1031},
      {"fr_FR", 1036},       {"it_IT.UTF-8", 1040},
      {"pt_PT.UTF-8", 2070}, {"pt_BR.UTF-8", 1046},
      {"en_US.UTF-8", 1033}, {"en_GB.UTF-8", 2057},
      {"nl_NL.UTF-8", 1043}, {"sv_SE", 1053},
      {"de_BE.UTF-8", 1031}, {"C", 1033},
      {"POSIX", 1033},       {"", 1033},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageIdOfLocale(c.locale), c.id) << c.locale;

  SetInterfaceLanguage(3082);
  EXPECT_EQ(InterfaceLanguage(), 3082);
  const Value excel = CREATEOBJECT("Excel.Application");
  EXPECT_EQ(Send(Send(excel, "LanguageSettings"), "LanguageID", 2).AsInt(), 3082);
  // The language is taken when an instance starts. Changing it now must not reach the running one,
  // which still answers 3082.
  SetInterfaceLanguage(1031);
  EXPECT_EQ(Send(Send(excel, "LanguageSettings"), "LanguageID", 2).AsInt(), 3082)
      << "a running instance keeps the language it started with";
}

TEST_F(AutomationTest, InternationalCodesOfEachLanguage) {
  struct Case {
    int id;
    const char* codes;  // year, month, day
  } cases[] = {
      {1033, "ymd"}, {2057, "ymd"}, {3082, "amd"}, {2058, "amd"}, {1031, "JMT"}, {3079, "JMT"},
      {1036, "amj"}, {1040, "amg"}, {2070, "amd"}, {1046, "amd"}, {1043, "ymd"},  // a language
                                                                                  // outside the six
                                                                                  // speaks English
  };
  for (const Case& c : cases) {
    // The language has to be set before the instance is created, since an instance keeps the one
    // it started with. The three answers are joined in the order year, month, day: 1031 gives J, M
    // and T.
    SetInterfaceLanguage(c.id);
    const Value excel = CREATEOBJECT("Excel.Application");
    const std::string codes = Send(excel, "International", 19).AsString() +
                              Send(excel, "International", 20).AsString() +
                              Send(excel, "International", 21).AsString();
    EXPECT_EQ(codes, c.codes) << c.id;
    Send(excel, "Quit");
  }
}

// The separators are passed apart from the language's forms, and both change places: "#.##0,00"
// with a decimal comma becomes "#,##0.00". In a date the same point is plain text, so "TT.MM.JJJJ"
// changes only its letters.
TEST(OfficeLanguage, NumberFormatsInTheFileFormsForm) {
  struct Case {
    int language;
    const char* local;
    const char* decimal;
    const char* thousands;
    const char* file;
  } cases[] = {
      {3082, "dd/mm/aaaa", ",", ".", "dd/mm/yyyy"},
      {1031, "TT.MM.JJJJ", ",", ".", "dd.mm.yyyy"},  // the date's points stay points
      {1036, "jj/mm/aaaa", ",", " ", "dd/mm/yyyy"},
      {1040, "gg/mm/aaaa", ",", ".", "dd/mm/yyyy"},
      {1033, "mm/dd/yyyy", ".", ",", "mm/dd/yyyy"},
      {1031, "#.##0,00", ",", ".", "#,##0.00"},
      {1033, "#,##0.00", ".", ",", "#,##0.00"},
      {1033, "0", ".", ",", "0"},
      {3082, "Estándar", ",", ".", "General"},
      {1033, "", ".", ",", "General"},
      {3082, "0,00 \"a.m.\"", ",", ".", "0.00 \"a.m.\""},  // quoted text as it stands
  };
  for (const Case& c : cases)
    EXPECT_EQ(NumberFormatToFile(c.local, FormsOf(c.language), c.decimal, c.thousands), c.file)
        << c.local;
}

// The file's form drops the equals sign, uses the English function names and separates arguments
// with commas, so "=SOMMA(A1;B1)" becomes "SUM(A1,B1)". A name the language does not know is
// refused, not passed on, and so is an unclosed bracket.
TEST(OfficeLanguage, FormulasInTheFileFormsForm) {
  struct Case {
    int language;
    const char* local;
    const char* file;  // nullptr: refused
  } cases[] = {
      {3082, "=SUMA(A2:A11)", "SUM(A2:A11)"},
      {1031, "=SUMME(B2:B9)", "SUM(B2:B9)"},
      {1036, "=SOMME($C$2:$C$3)", "SUM($C$2:$C$3)"},
      {1040, "=SOMMA(A1;B1)", "SUM(A1,B1)"},
      {2070, "=SOMA(A1:A2)+MÉDIA(A1:A2)", "SUM(A1:A2)+AVERAGE(A1:A2)"},
      {1033, "=A1*2-(B1/4)", "A1*2-(B1/4)"},
      {3082, "=VERDADERO", "TRUE"},
      {1033, "=SUMA(A1:A2)", nullptr},  // another language's name
      {1033, "=SUM(A1:A2", nullptr},
      {1033, "=VLOOKUP(A1,B1:C9,2)", nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<std::string> file = FormulaToFile(c.local, FormsOf(c.language), &error);
    if (c.file) {
      // If a formula that should pass is refused, the reason takes the place of the result, so the
      // failed comparison shows it.
      EXPECT_EQ(file.value_or("refused: " + error), c.file) << c.local;
    } else {
      // A refusal must also say why: an empty result without an error text fails the test.
      EXPECT_FALSE(file) << c.local;
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace rt::office::testing
