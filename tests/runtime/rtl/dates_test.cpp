// Calendar functions: what the reference vectors leave out (helpers, errors, odd formats).
#include "runtime/rtl/dates.h"

#include <gtest/gtest.h>

#include "runtime/core/array.h"
#include "runtime/core/error.h"
#include "runtime/core/settings.h"

namespace rt {
namespace {

class DatesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
};

Date Ymd(int y, int m, int d) { return Date::FromYmd(y, m, d); }

TEST_F(DatesTest, DtosToBufferWritesEightBytesOnly) {
  struct Case {
    Date date;
    const char* text;
  } cases[] = {
      {Ymd(2010, 9, 22), "20100922"},
      {Ymd(1, 1, 1), "00010101"},
      {Ymd(9999, 12, 31), "99991231"},
      {Date{}, "        "},
      {Date{-5}, "        "},  // blank - n stays blank
      {Date{1}, "00000000"},   // blank + 1: before year 0
  };
  for (const Case& c : cases) {
    char buf[10] = "#########";
    EXPECT_EQ(DtosToBuffer(c.date, buf), buf + 8);
    EXPECT_EQ(std::string(buf, 8), c.text) << c.date.julian;
    EXPECT_EQ(buf[8], '#');
    EXPECT_EQ(DTOS(Value(c.date)).AsString(), c.text);
  }
}

TEST_F(DatesTest, DateFromSqlText) {
  struct Case {
    const char* text;
    Date date;
  } cases[] = {
      {"2010-09-22", Ymd(2010, 9, 22)},
      {"2010-09-22 13:45:00", Ymd(2010, 9, 22)},
      {"0001-01-01", Ymd(1, 1, 1)},
      {"0000-00-00", Date{}},
      {"2011-02-29", Date{}},
      {"2010-13-01", Date{}},
      {"2010-9-22", Date{}},
      {"", Date{}},
      {"abcd-ef-gh", Date{}},
  };
  for (const Case& c : cases) EXPECT_EQ(DateFromSqlText(c.text), c.date) << c.text;
}

TEST_F(DatesTest, FormatDateRuns) {
  Date d = Ymd(2010, 9, 22);
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"mm/dd/yy", "09/22/10"},   {"YYYY-MM-DD", "2010-09-22"}, {"d/m/y", "2/9/0"},
      {"ddd.mmm.yyy", "222.009.10"},  // runs of 3 repeat the first digit; cut at 10
      {"d/yyyyy", "2/0YYYY"},         // a run above 4 gives one digit, then its letters
      {"dd/dd/yy", "22/DD/10"},       // only the first run of a letter is a field
      {"x-dd", "X-22"},               // other letters are upper-cased
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDate(d, c.format), c.text) << c.format;
  EXPECT_EQ(FormatDate(Date{}, "dd.mm.yyyy"), "  .  .    ");
}

TEST_F(DatesTest, ParseDateEdges) {
  EXPECT_EQ(ParseDate("22.09.2010", "dd.mm.yyyy", 1900), Ymd(2010, 9, 22));
  EXPECT_EQ(ParseDate("--09--22--10", "mm/dd/yy", 1900), Ymd(1910, 9, 22));
  EXPECT_EQ(ParseDate("09/22/99999999999999", "mm/dd/yy", 1900), Date{});  // no overflow
  EXPECT_EQ(ParseDate("09/22/49", "mm/dd/yy", 1950), Ymd(2049, 9, 22));
  EXPECT_EQ(ParseDate("09/22/50", "mm/dd/yy", 1950), Ymd(1950, 9, 22));
  EXPECT_EQ(ParseDate("0922", "mm/dd/yy", 1900), Date{});  // 922 is no month
}

TEST_F(DatesTest, PartsAndNames) {
  Date d = Ymd(2024, 2, 29);
  EXPECT_EQ(YEAR(d).AsInt(), 2024);
  EXPECT_EQ(YEAR(d).width(), 5);
  EXPECT_EQ(MONTH(d).AsInt(), 2);
  EXPECT_EQ(DAY(d).AsInt(), 29);
  EXPECT_EQ(DOW(d).AsInt(), 5);
  EXPECT_EQ(CDOW(d).AsString(), "Thursday");
  EXPECT_EQ(CMONTH(d).AsString(), "February");
  EXPECT_EQ(YEAR(Date{}).AsInt(), 0);
  EXPECT_EQ(YEAR(Date{}).width(), 5);
  EXPECT_EQ(DOW(Date{}).AsInt(), 0);
}

// date + a huge number is held at the end of the day range; days past 9999-12-31 have no
// four-digit year and decode as zeros, as days before year 0 do.
TEST_F(DatesTest, DaysOutsideTheFourDigitYearsDecodeAsZeros) {
  EXPECT_EQ(DTOS(Date{5373484}).AsString(), "99991231");
  for (std::int32_t day : {5373485, 0x7FFFFFFF}) {
    SCOPED_TRACE(day);
    EXPECT_EQ(DTOS(Date{day}).AsString(), "00000000");
    EXPECT_EQ(YEAR(Date{day}).AsInt(), 0);
  }
}

TEST_F(DatesTest, NonDatesRaiseTheirSubCodes) {
  struct Case {
    Value (*fn)(const Value&);
    const char* name;
    int sub_code;
  } cases[] = {
      {&YEAR, "YEAR", 1112}, {&MONTH, "MONTH", 1113}, {&DAY, "DAY", 1114},
      {&DOW, "DOW", 1115},   {&CMONTH, "CMONTH", 1116}, {&CDOW, "CDOW", 1117},
      {&DTOC, "DTOC", 1118}, {&CTOD, "CTOD", 1119},   {&DTOS, "DTOS", 1120},
  };
  for (const Case& c : cases) {
    try {
      c.fn(Value(12));
      ADD_FAILURE() << c.name << " did not raise";
    } catch (const Failure& f) {
      EXPECT_EQ(f.SubCode(), c.sub_code) << c.name;
      EXPECT_EQ(f.Operation(), c.name);
      EXPECT_EQ(f.GenCode(), EG_ARG);
    }
  }
  // An error block that returns lets the function return its value.
  ErrorBlockGuard guard(NewBlock([](Args) { return Value("subst"); }));
  EXPECT_EQ(DTOS(Value(1)).AsString(), "subst");
}

TEST_F(DatesTest, TodayAndTimeShapes) {
  Value today = DATE();
  ASSERT_TRUE(today.IsDate());
  EXPECT_GE(YEAR(today).AsInt(), 2024);
  std::string t = TIME().AsString();
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[5], ':');
}

}  // namespace
}  // namespace rt
