// SET() and century: what the reference vectors leave out (ON/OFF text, bad values, helpers).
#include "runtime/rtl/set.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/core/error.h"
#include "runtime/rtl/dates.h"

namespace rt {
namespace {

// Settings belong to the process, not to a test, so the fixture resets them on both sides: before,
// so that a test starts from the defaults, and after, so that nothing leaks into later tests.
class SetTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
};

TEST_F(SetTest, LogicalSettingsTakeOnOffText) {
  struct Case {
    Value value;
    bool exact;
  } cases[] = {
      {Value(true), true}, {Value("on"), true},  {Value("ONWARD"), true},
      {Value("Off"), false}, {Value("O"), false}, {Value("yes"), false},
      {Value(1), false},   {Value(), false},
  };
  for (const Case& c : cases) {
    ResetSettings();
    // SET returns the setting it replaces, so false here is the default put back by the reset; the
    // effect of the call is read from CurrentSettings() below.
    EXPECT_EQ(SET(kSetExact, c.value).AsBool(), false);
    EXPECT_EQ(CurrentSettings().exact, c.exact) << c.value.AsString();
  }
  // "O" and "yes" leave an ON setting on.
  SET(kSetFixed, true);
  SET(kSetFixed, "yes");
  EXPECT_TRUE(SET(kSetFixed).AsBool());
}

TEST_F(SetTest, NegativeNumbersRaise2020AndKeepTheSetting) {
  for (int id : {kSetDecimals, kSetEpoch}) {
    Value before = SET(id);
    try {
      SET(id, -1);
      // Reached when SET accepts -1. Without it the test would pass although nothing was thrown.
      ADD_FAILURE() << id;
    } catch (const Failure& f) {
      EXPECT_EQ(f.SubCode(), 2020);
      EXPECT_EQ(f.Operation(), "SET");
    }
    // The old value must survive, so the check for a negative number has to come before the store.
    EXPECT_EQ(SET(id).AsInt(), before.AsInt());
  }
  // The result is the old default, 2; the new value is 4.9 truncated, not rounded, to 4.
  EXPECT_EQ(SET(kSetDecimals, 4.9).AsInt(), 2);
  EXPECT_EQ(CurrentSettings().decimals, 4);
  EXPECT_EQ(SET(kSetEpoch, "1980").AsInt(), 1900);  // not a number: unchanged
  EXPECT_EQ(CurrentSettings().epoch, 1900);
}

TEST_F(SetTest, DateFormatIgnoresNonText) {
  // This call would return the old format even if 5 had been stored; the plain read that follows
  // shows it was ignored.
  EXPECT_EQ(SET(kSetDateFormat, 5).AsString(), "mm/dd/yy");
  EXPECT_EQ(SET(kSetDateFormat).AsString(), "mm/dd/yy");
  EXPECT_TRUE(SET(99).IsNil());
  EXPECT_TRUE(SET(Value("4")).IsNil());
}

TEST_F(SetTest, CenturyRewritesOnlyOnAChange) {
  SET(kSetDateFormat, "yyyy-mm-dd");
  // The four-digit year in the format had already turned century on, so this call changes nothing
  // and the format keeps its lower case. Turning it off rewrites the text in upper case.
  EXPECT_TRUE(SETCENTURY("ON").AsBool());
  EXPECT_EQ(CurrentSettings().date_format, "yyyy-mm-dd");
  EXPECT_TRUE(SETCENTURY("off").AsBool());
  EXPECT_EQ(CurrentSettings().date_format, "YY-MM-DD");
  EXPECT_FALSE(SETCENTURY(Value(1)).AsBool());  // neither logical nor text: no change
  EXPECT_FALSE(CurrentSettings().century);
  // A format without a year gets one in front.
  SET(kSetDateFormat, "dd.mm");
  SETCENTURY(true);
  EXPECT_EQ(CurrentSettings().date_format, "YYYYDD.MM");
}

TEST_F(SetTest, NamedFormatsFollowCentury) {
  struct Case {
    const char* name;
    const char* short_format;
    const char* long_format;
  } cases[] = {
      {"BRITISH", "dd/mm/yy", "dd/mm/yyyy"},  {"french", "dd/mm/yy", "dd/mm/yyyy"},
      {"ANSI", "yy.mm.dd", "yyyy.mm.dd"},     {"GERMAN", "dd.mm.yy", "dd.mm.yyyy"},
      {"ITALIAN", "dd-mm-yy", "dd-mm-yyyy"},  {"JAPANESE", "yy/mm/dd", "yyyy/mm/dd"},
      {"USA", "mm-dd-yy", "mm-dd-yyyy"},      {"American", "mm/dd/yy", "mm/dd/yyyy"},
  };
  Date d = Date::FromYmd(2010, 9, 22);
  for (const Case& c : cases) {
    ResetSettings();
    ASSERT_TRUE(SetDateFormatNamed(c.name));
    EXPECT_EQ(CurrentSettings().date_format, c.short_format);
    EXPECT_FALSE(CurrentSettings().century);
    SetCentury(true);
    // SetCentury has just rewritten the format in upper case; naming it again gives the lower-case
    // long form.
    ASSERT_TRUE(SetDateFormatNamed(c.name));
    EXPECT_EQ(CurrentSettings().date_format, c.long_format);
    EXPECT_TRUE(CurrentSettings().century);
    // Day 22 cannot be a month, so a format that swapped the two would fail this round trip.
    EXPECT_EQ(CTOD(DTOC(d)).AsDate(), d) << c.name;
  }
  ResetSettings();
  EXPECT_FALSE(SetDateFormatNamed("KLINGON"));
  EXPECT_EQ(CurrentSettings().date_format, "mm/dd/yy");
}

TEST_F(SetTest, ScopedDateFormatRestoresOnEveryPath) {
  SetCentury(true);
  try {
    ScopedDateFormat iso("YYYY-MM-DD");
    EXPECT_EQ(DTOC(Date::FromYmd(2010, 9, 22)).AsString(), "2010-09-22");
    // Unwinding destroys iso before the handler runs, so the old format is back by the check after
    // it.
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(CurrentSettings().date_format, "MM/DD/YYYY");
  EXPECT_TRUE(CurrentSettings().century);
  {
    ScopedDateFormat short_year("dd.mm.yy");
    EXPECT_FALSE(CurrentSettings().century);
  }
  EXPECT_TRUE(CurrentSettings().century);
}

}  // namespace
}  // namespace rt
