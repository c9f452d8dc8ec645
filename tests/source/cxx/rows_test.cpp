// Row::get and Row::text over every MariaDB column type, NULL, and the reads that must throw.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "tests/source/cxx/cxx_fixture.h"

namespace talvern::testing {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Stores one row of extreme values and one row of NULLs over 26 column types, then reads them
// through Row by name and by index. The column ti tells the two rows apart in the WHERE clauses.
// Expected texts come from TextRow, which asks the server beside the layer under test; typed reads
// are compared with C++ values. Further tables serve the reads that must throw and a long walk
// over rows of changing length. The tables are made after the base SetUp, which opens the
// connection.
class RowsTest : public CxxTest {
 protected:
  void SetUp() override {
    CxxTest::SetUp();
    // GTEST_SKIP in the base SetUp returns from that function only. Without this check the code
    // would go on to use a connection that was never opened.
    if (IsSkipped()) return;
    // The column order matters to the reads by index. The column ts is declared NULL because a
    // TIMESTAMP may otherwise fill itself with the current time, and the second row must be NULL
    // throughout.
    db().execute(
        "CREATE TABLE every_type (ti TINYINT, si SMALLINT, mi MEDIUMINT, i INT, bi BIGINT, "
        "ubi BIGINT UNSIGNED, f FLOAT, d DOUBLE, d2 DOUBLE(10,2), dec65 DECIMAL(65,30), "
        "dt DATE, tm TIME(6), dtm DATETIME(6), ts TIMESTAMP(3) NULL, y YEAR, b BIT(10), "
        "c CHAR(5), vc VARCHAR(20), tx TEXT, bn BINARY(4), vb VARBINARY(10), bl BLOB, "
        "e ENUM('red','green'), st SET('a','b','c'), j JSON, g POINT)");
    // Most values sit at or near the edge of their type, as 8388607 is 2^23 - 1 for MEDIUMINT. The
    // bit value is 512 + 128 + 1 = 641 and needs more than one byte, so a read that loses a byte
    // or swaps the order shows.
    db().execute(
        "INSERT INTO every_type VALUES (-128, -32768, 8388607, -2147483648, "
        "-9223372036854775808, 18446744073709551615, 3.14159274, 0.1, 12.5, "
        "'-12345678901234567890123456789012345.123456789012345678901234567891', "
        "'2024-02-29', '-838:59:58.999999', '9999-12-31 23:59:59.999999', "
        "'2038-01-19 03:14:07.123', 1901, b'1010000001', 'ab', 'Tromsø', REPEAT('long ', 400), "
        "X'00FF0A27', X'5C00', X'DEADBEEF', 'green', 'a,c', '{\"k\": [1, 2]}', POINT(1, 2))");
    db().execute("INSERT INTO every_type () VALUES ()");  // every column NULL
  }
};

TEST_P(RowsTest, TextIsTheServersOwnTextOfEveryType) {
  const auto expected = TextRow("SELECT * FROM every_type WHERE ti IS NOT NULL");
  // TextRow returns an empty vector when its query fails, and the loop below indexes into it, so
  // the size must be right before going on.
  ASSERT_EQ(expected.size(), 26u);
  std::size_t seen = 0;
  for (const Row& row : db().query("SELECT * FROM every_type WHERE ti IS NOT NULL")) {
    ASSERT_EQ(row.size(), expected.size());
    for (std::size_t k = 0; k < row.size(); ++k)
      EXPECT_EQ(std::string(row.text(k)), expected[k].value_or("NULL")) << row.name(k);
    ++seen;
  }
  // A loop over no rows would pass every check inside it, hence the count.
  EXPECT_EQ(seen, 1u);
}

TEST_P(RowsTest, TypedReadsKeepEveryValue) {
  auto rows = db().query("SELECT * FROM every_type WHERE ti IS NOT NULL");
  auto it = rows.begin();
  ASSERT_FALSE(it == rows.end());
  const Row& r = *it;
  EXPECT_EQ(r.get<std::int8_t>("ti"), -128);
  EXPECT_EQ(r.get<int>("SI"), -32768);  // names match without regard to case
  // Indexes start at 0, so 2 is the third column, mi.
  EXPECT_EQ(r.get<std::int32_t>(2), 8388607);
  EXPECT_EQ(r.get<std::int64_t>("bi"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(r.get<std::uint64_t>("ubi"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(r.get<float>("f"), 3.14159274f);
  EXPECT_EQ(r.get<double>("d"), 0.1);
  EXPECT_EQ(r.get<double>("d2"), 12.5);
  // DECIMAL(65,30): every digit, as text.
  EXPECT_EQ(r.get<std::string>("dec65"),
            "-12345678901234567890123456789012345.123456789012345678901234567891");
  EXPECT_EQ(r.get<year_month_day>("dt"), 2024y / February / 29);
  EXPECT_EQ(r.get<sys_days>("dt"), sys_days(2024y / February / 29));
  EXPECT_EQ(r.get<microseconds>("tm"), -(838h + 59min + 58s + 999999us));
  EXPECT_EQ(r.get<sys_time<microseconds>>("dtm"),
            sys_days(9999y / December / 31) + 23h + 59min + 59s + 999999us);
  EXPECT_EQ(r.get<sys_time<milliseconds>>("ts"),
            sys_days(2038y / January / 19) + 3h + 14min + 7s + 123ms);
  EXPECT_EQ(r.get<int>("y"), 1901);
  // The ten bits are read as one number, 641, and not as the two bytes that carry them.
  EXPECT_EQ(r.get<unsigned>("b"), 0b1010000001u);
  EXPECT_EQ(r.get<std::string_view>("c"), "ab");
  EXPECT_EQ(r.get<std::string>("vc"), "Troms\xC3\xB8");
  // Five characters repeated 400 times.
  EXPECT_EQ(r.get<std::string>("tx").size(), 2000u);  // longer than the first buffer
  // The length is given because the value starts with a NUL, which would otherwise end the literal
  // at once.
  EXPECT_EQ(r.get<std::string>("bn"), std::string("\x00\xFF\x0A\x27", 4));
  EXPECT_EQ(r.get<std::string>("vb"), std::string("\x5C\x00", 2));
  EXPECT_EQ(r.get<std::string>("bl"), "\xDE\xAD\xBE\xEF");
  EXPECT_EQ(r.get<std::string>("e"), "green");
  EXPECT_EQ(r.get<std::string>("st"), "a,c");
  EXPECT_EQ(r.get<std::string>("j"), "{\"k\": [1, 2]}");
  // Four bytes of SRID, one for the byte order, four for the type and two doubles of eight make
  // 25.
  EXPECT_EQ(r.get<std::string>("g").size(), 25u);  // SRID and WKB of a point
  // Numbers read as text, and text holding a number read as one.
  EXPECT_EQ(r.get<std::string>("bi"), "-9223372036854775808");
  // Neighbouring doubles of this size are far more than 1 apart, so the digits missing from the
  // literal's fraction do not change which double it rounds to.
  EXPECT_EQ(r.get<double>("dec65"), -12345678901234567890123456789012345.123456789);
}

TEST_P(RowsTest, NullReadsAsEmptyOptionalAndThrowsNamingTheColumnOtherwise) {
  auto rows = db().query("SELECT * FROM every_type WHERE ti IS NULL");
  auto it = rows.begin();
  ASSERT_FALSE(it == rows.end());
  const Row& r = *it;
  // NULL has to be recognized for every column type, so the loop takes them all by index.
  for (std::size_t k = 0; k < r.size(); ++k) {
    EXPECT_TRUE(r.is_null(k)) << r.name(k);
    EXPECT_EQ(r.get<std::optional<std::string>>(k), std::nullopt) << r.name(k);
  }
  EXPECT_EQ(r.get<std::optional<int>>("i"), std::nullopt);
  EXPECT_EQ(r.get<std::optional<sys_days>>("dt"), std::nullopt);
  try {
    (void)r.get<int>("mi");
    FAIL() << "a NULL read as int";
  } catch (const talvern::Error& e) {
    EXPECT_EQ(e.subsystem(), "TTALVERN");
    EXPECT_EQ(e.code(), kErrNullRead);
    EXPECT_NE(std::string(e.what()).find("column mi"), std::string::npos) << e.what();
  }
  // Text has no way to say NULL either, so it throws like a typed read.
  EXPECT_THROW((void)r.text("vc"), talvern::Error);
}

// Reads that would lose or invent a value throw 9072; unknown columns 9012 and 9011.
TEST_P(RowsTest, ReadsThatCannotHoldTheValueThrow) {
  // There are six columns, which makes index 6 the first one past the end.
  db().execute("CREATE TABLE odd (big INT, word VARCHAR(10), zero DATE, frac DATETIME(6), "
               "half DECIMAL(5,1), neg INT)");
  db().execute("INSERT INTO odd VALUES (300, 'abc', '0000-00-00', '2020-01-01 00:00:00.5', "
               "2.5, -1)");
  auto rows = db().query("SELECT * FROM odd");
  const Row& r = *rows.begin();
  // The reads are wrapped in functions so that each runs inside the try of the loop below; made
  // directly, the first throw would end the test. They all share one row, so a refused read must
  // leave it usable for the next.
  struct Case {
    const char* what;
    std::function<void()> read;
    int code;
  } cases[] = {
      {"300 as int8_t", [&] { (void)r.get<std::int8_t>("big"); }, kErrCellType},
      {"'abc' as int", [&] { (void)r.get<int>("word"); }, kErrCellType},
      {"-1 as unsigned", [&] { (void)r.get<unsigned>("neg"); }, kErrCellType},
      {"2.5 as int", [&] { (void)r.get<int>("half"); }, kErrCellType},
      {"zero date as sys_days", [&] { (void)r.get<sys_days>("zero"); }, kErrCellType},
      {"half a second as sys_seconds", [&] { (void)r.get<sys_seconds>("frac"); }, kErrCellType},
      {"a date from an int", [&] { (void)r.get<year_month_day>("big"); }, kErrCellType},
      {"no such name", [&] { (void)r.get<int>("nosuch"); }, kErrFieldName},
      {"no such index", [&] { (void)r.get<int>(6); }, kErrFieldNumber},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << c.what << " did not throw";
    } catch (const talvern::Error& e) {
      // The code is compared as well, since a wrong column and a value that does not fit must
      // remain distinguishable.
      EXPECT_EQ(e.code(), c.code) << c.what << ": " << e.what();
    }
  }
  // A zero date keeps its fields as a year_month_day, which says it is no date.
  EXPECT_FALSE(r.get<year_month_day>("zero").ok());
  // The column that was refused in whole seconds is read in full once the type has room for the
  // fraction.
  EXPECT_EQ(r.get<sys_time<microseconds>>("frac"), sys_days(2020y / 1 / 1) + 500ms);
}

TEST_P(RowsTest, WalksManyRowsOnceAndGrowsTextBuffers) {
  db().execute("CREATE TABLE many (id INT PRIMARY KEY, note TEXT)");
  // The lengths climb from 1 to 299, fall to 0 at id 300 and start again. Buffers therefore have
  // to grow, and a length left over from a longer row would show.
  db().execute("INSERT INTO many SELECT seq, REPEAT('x', seq % 300) FROM seq_1_to_5000");
  std::int64_t sum = 0, count = 0;
  std::size_t bytes = 0;
  for (const Row& row : db().query("SELECT id, note FROM many ORDER BY id")) {
    sum += row.get<std::int64_t>(0);
    bytes += row.get<std::string_view>(1).size();
    // The length is checked row by row against the id, so a note paired with the wrong row is
    // found too.
    EXPECT_EQ(row.get<std::string_view>(1).size(), static_cast<std::size_t>(row.get<int>(0) % 300));
    ++count;
  }
  EXPECT_EQ(count, 5000);
  // The sum 12502500 together with the count catches a row that was skipped while another was read
  // twice.
  EXPECT_EQ(sum, 5000 * 5001 / 2);
  EXPECT_GT(bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothServers, RowsTest, ::testing::Values(Kind::kEmbedded, Kind::kRemote),
                         KindName);

}  // namespace
}  // namespace talvern::testing
