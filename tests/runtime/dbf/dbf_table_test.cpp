// The table files themselves: damaged headers refused, numbers read exactly, failures of the
// file calls reported, and what the files hold when the program stops between appends.
#include "runtime/dbf/internal/dbf_table.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/rtl/internal/file_system.h"
#include "tests/runtime/dbf/dbf_fixture.h"

namespace rt {
namespace {

using internal::Files;
using internal::SystemFiles;

// Puts the real file calls back however the test ends.
struct SeamGuard {
  ~SeamGuard() { Files() = SystemFiles(); }
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void Use(const std::string& path, bool read_only = false) {
  DBUSEAREA(Value(false), Value(), Value(path), Value("T"), Value(false), Value(read_only));
}

class DbfFileTest : public DbfTest {};

TEST_F(DbfFileTest, DamagedHeadersAreRefusedAndNothingIsReadThroughThem) {
  // n N(20,2) at 1, d D at 21, ok L at 29, m M at 30, c C(5) at 40; record length 45.
  CreateAndUse("good", {Row("n", "N", 20, 2), Row("d", "D", 8, 0), Row("ok", "L", 1, 0),
                        Row("m", "M", 10, 0), Row("c", "C", 5, 0)});
  DBAPPEND();
  FIELDPUT(Value(1), Value(1.5));
  FIELDPUT(Value(4), Value("a memo"));
  DBCLOSEAREA();
  const std::string dbf = ReadFile(Path("good.dbf"));
  const std::string dbt = ReadFile(Path("good.dbt"));
  auto descriptor = [](int field) { return 32 + 32 * field; };
  auto with = [](std::string bytes, std::size_t at, std::string_view part) {
    return bytes.replace(at, part.size(), part);
  };
  // The record length stated in the header, so that only the damage named is wrong.
  auto record_length = [&](std::string bytes, int length) {
    bytes[10] = static_cast<char>(length & 0xFF);
    bytes[11] = static_cast<char>(length >> 8);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string dbf, dbt;
  };
  const std::vector<Case> cases = {
      {"date field of 4 bytes", record_length(with(dbf, descriptor(1) + 16, "\x04"), 41), dbt},
      {"logical field of width 0",
       record_length(with(dbf, descriptor(2) + 16, std::string(1, '\0')), 44), dbt},
      {"decimals byte of 60", with(dbf, descriptor(0) + 17, "\x3C"), dbt},
      {"record count 0xFFFFFFFF", with(dbf, 4, "\xFF\xFF\xFF\xFF"), dbt},
      {"header length past the file", with(dbf, 8, "\xFF\xFF"), dbt},
      {"record length that is not the fields'", record_length(dbf, 44), dbt},
      {"no field terminator", with(dbf, descriptor(5), "x"), dbt},
      {"memo header's next block 0xFFFFFFFF", dbf, with(dbt, 0, "\xFF\xFF\xFF\xFF")},
      {"memo file without its header", dbf, ""},
  };
  for (const Case& c : cases) {
    WriteFile(Path("bad.dbf"), c.dbf);
    WriteFile(Path("bad.dbt"), c.dbt);
    for (bool read_only : {false, true}) {
      const Ref<Error> e = Raised([&] { Use(Path("bad.dbf"), read_only); });
      EXPECT_EQ(Code(e), "DBFNTX/1012 32 Corruption detected") << c.what;
      EXPECT_FALSE(USED().AsBool()) << c.what;
    }
    // Nothing was written through the damage.
    EXPECT_EQ(ReadFile(Path("bad.dbf")), c.dbf) << c.what;
    EXPECT_EQ(ReadFile(Path("bad.dbt")), c.dbt) << c.what;
  }

  // Memo pointers are checked where they are read: past the memo file's end, or not a number.
  const std::size_t memo_field = 32 + 5 * 32 + 1 + 30;
  for (const char* pointer : {"      9999", "        1x"}) {
    WriteFile(Path("bad.dbf"), with(dbf, memo_field, pointer));
    WriteFile(Path("bad.dbt"), dbt);
    Use(Path("bad.dbf"));
    EXPECT_EQ(FIELDGET(Value(1)).AsDouble(), 1.5);
    const Ref<Error> e = Raised([] { FIELDGET(Value(4)); });
    EXPECT_EQ(Code(e), "DBFNTX/1012 32 Corruption detected") << pointer;
    ASSERT_TRUE(e);
    EXPECT_EQ(e->filename.AsString(), pointer[9] == 'x' ? Path("bad.dbf") : Path("bad.dbt"));
    DBCLOSEAREA();
  }
}

// A number field whose text is no finite number (other writers' "inf" and "nan", an exponent
// past the largest double) is damage: FIELDGET once returned an infinity (undefined behaviour
// where it was later made an integer) or a silent 0. A number below the smallest double is 0.
TEST_F(DbfFileTest, NumberFieldsThatAreNoFiniteNumberAreCorruption) {
  // n N(12,0) at 1, f F(12,0) at 13, c C(3) at 25; header 32 + 3 * 32 + 1 = 129 bytes.
  CreateAndUse("numbers", {Row("n", "N", 12, 0), Row("f", "F", 12, 0), Row("c", "C", 3, 0)});
  DBAPPEND();
  FIELDPUT(Value(3), Value("abc"));
  DBCLOSEAREA();
  const std::string dbf = ReadFile(Path("numbers.dbf"));
  const std::size_t record = 32 + 3 * 32 + 1;
  auto with_text = [&](int field, std::string text) {
    std::string bytes = dbf;
    text.insert(0, 12 - text.size(), ' ');
    return bytes.replace(record + 1 + 12 * static_cast<std::size_t>(field), 12, text);
  };
  for (int field : {0, 1}) {
    for (const char* text : {"inf", "-inf", "+Infinity", "nan", "-nan", "NaN(1)", "1e999",
                             "-1e999", "0.5e309", "1e99999999"}) {
      WriteFile(Path("bad.dbf"), with_text(field, text));
      Use(Path("bad.dbf"), true);
      const Ref<Error> e = Raised([&] { FIELDGET(Value(field + 1)); });
      EXPECT_EQ(Code(e), "DBFNTX/1012 32 Corruption detected") << field << " " << text;
      // The other fields of the record still read.
      EXPECT_EQ(FIELDGET(Value(3)).AsString(), "abc");
      DBCLOSEAREA();
    }
    const std::pair<const char*, double> finite[] = {
        {"1e-999", 0}, {"-1e-999", 0}, {"0.01e-400", 0}, {"1e308", 1e308}, {"  ", 0}};
    for (const auto& [text, number] : finite) {
      WriteFile(Path("bad.dbf"), with_text(field, text));
      Use(Path("bad.dbf"), true);
      EXPECT_EQ(FIELDGET(Value(field + 1)).AsDouble(), number) << field << " " << text;
      DBCLOSEAREA();
    }
  }
}

TEST_F(DbfFileTest, DbcreateRefusesWhatTheHeaderCannotState) {
  const Value too_long =
      Value(std::vector<Value>{Row("a", "C", 40000, 0), Row("b", "C", 30000, 0)});
  std::vector<Value> many;
  for (int i = 0; i < 2100; ++i) many.push_back(Row(("f" + std::to_string(i)).c_str(), "L", 1, 0));
  for (const Value& structure : {too_long, Value(std::move(many))}) {
    EXPECT_EQ(Code(Raised([&] { DBCREATE(Value(Path("wide")), structure); })),
              "DBFNTX/1021 34 Data width error");
    EXPECT_FALSE(std::filesystem::exists(Path("wide.dbf")));
  }
  // The widest record the format states is made, and opens.
  CreateAndUse("widest", {Row("a", "C", 65535 - 11, 0), Row("b", "C", 10, 0)});
  EXPECT_TRUE(USED().AsBool());
}

TEST_F(DbfFileTest, NumbersReadBackAsTheFileHoldsThem) {
  CreateAndUse("wide", {Row("u", "N", 20, 0), Row("d", "N", 40, 10), Row("big", "N", 40, 0),
                        Row("frac", "N", 22, 18), Row("f", "F", 24, 15)});
  const Int128 digits38 = static_cast<Int128>(1234567890123456789ULL) * 10000000000000000000ULL +
                          2345678901234567890ULL;  // 38 digits
  const Value every_digit = Value::Decimal(digits38, 10, 28);
  const Value eighteen = Value::Decimal(1234567890123456789LL, 18, 1);
  const std::vector<double> doubles = {
      123.5, -1.5, 0.1, 1e-300, -1.7976931348623157e308, 3.4028234663852886e38, 2.5e-7};
  for (double d : doubles) {
    DBAPPEND();
    FIELDPUT(Value(1), Value(18446744073709551615ULL));
    FIELDPUT(Value(2), every_digit);
    FIELDPUT(Value(3), Value(1e39));
    FIELDPUT(Value(4), eighteen);
    EXPECT_EQ(Code(Raised([&] { FIELDPUT(Value(5), Value(d)); })), "none") << d;
  }
  DBCLOSEAREA();

  Use(Path("wide.dbf"), true);
  for (double d : doubles) {
    const Value u = FIELDGET(Value(1));
    EXPECT_EQ(u.num_kind(), NumKind::kDecimal);
    EXPECT_TRUE(u.DecimalMantissa() == static_cast<Int128>(18446744073709551615ULL));
    const Value wide = FIELDGET(Value(2));
    EXPECT_TRUE(wide.DecimalMantissa() == digits38);
    EXPECT_EQ(wide.decimals(), 10);
    // 40 digits are past an exact value: the nearest double, never a wrapped integer.
    EXPECT_EQ(FIELDGET(Value(3)).AsDouble(), 1e39);
    const Value frac = FIELDGET(Value(4));
    EXPECT_TRUE(frac.DecimalMantissa() == 1234567890123456789LL);
    EXPECT_EQ(frac.decimals(), 18);
    EXPECT_EQ(FIELDGET(Value(5)).AsDouble(), d);
    DBSKIP();
  }
  // The outside reader sees the same numbers (floats compared as Python reads them).
  EXPECT_EQ(Python("import dbfread\n"
                   "t = list(dbfread.DBF('" +
                       Path("wide.dbf") +
                       "'))\n"
                       "print(t[0]['U'], {r['F'] for r in t} == {123.5, -1.5, 0.1, 1e-300, "
                       "-1.7976931348623157e308, 3.4028234663852886e38, 2.5e-7})\n"
                       "raw = list(dbfread.DBF('" +
                       Path("wide.dbf") +
                       "', raw=True))\n"
                       "print(raw[0]['D'].strip().decode(), raw[0]['FRAC'].strip().decode())\n",
                   dir_),
            "18446744073709551615 True\n"
            "1234567890123456789234567890.1234567890 1.234567890123456789\n");
}

TEST_F(DbfFileTest, FailuresOfTheFileCallsAreReported) {
  SeamGuard guard;
  CreateAndUse("fail", {Row("n", "N", 5, 0), Row("m", "M", 10, 0)});
  for (int i = 1; i <= 3; ++i) {
    DBAPPEND();
    FIELDPUT(Value(1), Value(i));
    FIELDPUT(Value(2), Value("memo " + std::to_string(i)));
  }
  // A full disk: the commit fails and says which file; nothing counts records it did not write.
  Files().write = [](int, const void*, std::size_t) -> long long {
    errno = ENOSPC;
    return -1;
  };
  Ref<Error> e = Raised([] { DBCOMMIT(); });
  EXPECT_EQ(Code(e), "DBFNTX/1011 24 Write error");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->filename.AsString(), Path("fail.dbt"));  // the memos go first
  EXPECT_EQ(e->osCode.AsInt(), ENOSPC);
  EXPECT_EQ(static_cast<unsigned char>(ReadFile(Path("fail.dbf"))[4]), 0);
  // Room again: the same commit writes everything.
  Files() = SystemFiles();
  DBCOMMIT();
  EXPECT_EQ(DbfRead(Path("fail.dbf"), dir_), "N=1|M='memo 1'\nN=2|M='memo 2'\nN=3|M='memo 3'\n");

  // A write that fails only in the table, at the close.
  DBAPPEND();
  static int dbf_fd;
  dbf_fd = -1;
  Files().open = [](const char* path, int flags, unsigned mode) {
    const int fd = SystemFiles().open(path, flags, mode);
    if (std::string_view(path).ends_with(".dbf")) dbf_fd = fd;
    return fd;
  };
  DBCLOSEAREA();
  Use(Path("fail.dbf"));
  Files().write = [](int fd, const void* data, std::size_t n) -> long long {
    if (fd == dbf_fd) {
      errno = EIO;
      return -1;
    }
    return SystemFiles().write(fd, data, n);
  };
  DBAPPEND();
  e = Raised([] { DBCLOSEAREA(); });
  EXPECT_EQ(Code(e), "DBFNTX/1011 24 Write error");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->filename.AsString(), Path("fail.dbf"));
  EXPECT_EQ(e->osCode.AsInt(), EIO);
  EXPECT_FALSE(USED().AsBool());
  Files() = SystemFiles();

  // Reads: a record, a memo, and the open itself.
  Use(Path("fail.dbf"));
  Files().read = [](int, void*, std::size_t) -> long long {
    errno = EIO;
    return -1;
  };
  e = Raised([] { DBGOTO(Value(2)); });
  EXPECT_EQ(Code(e), "DBFNTX/1010 23 Read error");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->filename.AsString(), Path("fail.dbf"));
  EXPECT_EQ(Code(Raised([] { FIELDGET(Value(2)); })), "DBFNTX/1010 23 Read error");
  EXPECT_EQ(Code(Raised([this] { Use(Path("fail.dbf")); })), "DBFNTX/1010 23 Read error");
  Files() = SystemFiles();
  Files().close = [](int fd) {
    SystemFiles().close(fd);
    errno = EIO;
    return -1;
  };
  Use(Path("fail.dbf"));
  EXPECT_EQ(Code(Raised([] { DBCLOSEAREA(); })), "DBFNTX/1011 24 Write error");
  Files() = SystemFiles();
  Files().open = [](const char*, int, unsigned) {
    errno = EMFILE;
    return -1;
  };
  e = Raised([this] { Use(Path("fail.dbf")); });
  EXPECT_EQ(Code(e), "DBFNTX/1001 21 Open error");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->osCode.AsInt(), EMFILE);
  Files() = SystemFiles();
  EXPECT_EQ(DbfRead(Path("fail.dbf"), dir_),
            "N=1|M='memo 1'\nN=2|M='memo 2'\nN=3|M='memo 3'\nN=None|M=None\n");
}

// Appends gather their writes: no header rewrite, flush or memo header per record.
TEST_F(DbfFileTest, AppendsMakeFewFileCalls) {
  SeamGuard guard;
  CreateAndUse("calls", {Row("n", "N", 7, 0), Row("m", "M", 10, 0)});
  static int calls;
  calls = 0;
  Files().write = [](int fd, const void* data, std::size_t n) {
    ++calls;
    return SystemFiles().write(fd, data, n);
  };
  Files().seek = [](int fd, long long offset, int whence) {
    ++calls;
    return SystemFiles().seek(fd, offset, whence);
  };
  Files().read = [](int fd, void* data, std::size_t n) {
    ++calls;
    return SystemFiles().read(fd, data, n);
  };
  constexpr int kRecords = 20000;
  for (int i = 1; i <= kRecords; ++i) {
    DBAPPEND();
    FIELDPUT(Value(1), Value(i));
    FIELDPUT(Value(2), Value("memo"));
  }
  DBCLOSEAREA();
  // 20,000 records of 18 bytes and 20,000 memo blocks: about 40 pieces of 256 KiB.
  EXPECT_LT(calls, 200);
  Files() = SystemFiles();
  EXPECT_EQ(Python("import dbfread\n"
                   "t = list(dbfread.DBF('" +
                       Path("calls.dbf") +
                       "'))\n"
                       "print(len(t), t[-1]['N'], {r['M'] for r in t})\n",
                   dir_),
            "20000 20000 {'memo'}\n");
}

// A program killed between appends, without a close: the table it leaves is whole.
TEST_F(DbfFileTest, AProgramStoppedBetweenAppendsLeavesAWholeTable) {
  CreateAndUse("stop", {Row("n", "N", 7, 0), Row("m", "M", 10, 0)});
  DBCLOSEAREA();
  constexpr int kCommitted = 5000;
  constexpr int kAppended = 30000;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Use(Path("stop.dbf"));
    for (int i = 1; i <= kAppended; ++i) {
      DBAPPEND();
      FIELDPUT(Value(1), Value(i));
      FIELDPUT(Value(2), Value("memo " + std::to_string(i) + std::string(i % 700, '.')));
      if (i == kCommitted) DBCOMMIT();
    }
    _exit(0);  // no destructor, no close: what is in the files is all there is
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string check =
      "import dbfread\n"
      "t = list(dbfread.DBF('" +
      Path("stop.dbf") +
      "'))\n"
      "ok = all(r['N'] == i + 1 and r['M'] == 'memo %d' % (i + 1) + '.' * ((i + 1) % 700)"
      " for i, r in enumerate(t))\n"
      "print(len(t) >= " +
      std::to_string(kCommitted) + " and len(t) <= " + std::to_string(kAppended) + ", ok)\n";
  EXPECT_EQ(Python(check, dir_), "True True\n");
  // The driver opens it too, and appends after the counted records.
  Use(Path("stop.dbf"));
  const long long kept = RECCOUNT().AsInt();
  DBAPPEND();
  FIELDPUT(Value(1), Value(kept + 1));
  FIELDPUT(Value(2),
           Value("memo " + std::to_string(kept + 1) + std::string((kept + 1) % 700, '.')));
  DBCLOSEAREA();
  EXPECT_EQ(Python(check, dir_), "True True\n");
}

}  // namespace
}  // namespace rt
