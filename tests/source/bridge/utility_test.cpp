// MYAND and T_READFILE.
#include "source/bridge/utility.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "source/bridge/file_faults.h"

namespace talvern {
namespace {

// Checks a bitwise AND on 32-bit signed numbers and a reader that returns a file's whole content,
// or an empty string when it cannot. The ReadFile fixture gives each test a folder to write into,
// and its TearDown removes the folder and lifts the process-wide limit on reads.
TEST(MyAnd, SignedThirtyTwoBitAnd) {
  struct Case {
    rt::Value a, b;
    long long want;
  };
  // The text "7" counts as 0, since 7 AND 3 would be 3, and 7.9 is cut to 7, which gives 3.
  const Case cases[] = {
      {777, 512, 512}, {255, 512, 0}, {-1, 512, 512},      {4294967808LL, 512, 512},  // 2^32 + 512
      {-1, -2, -2},    {"7", 3, 0},   {rt::Value(), 1, 0}, {7.9, 3, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(MYAND(c.a, c.b).AsInt(), c.want);
}

class ReadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ =
        std::filesystem::temp_directory_path() / ("bridge_readfile_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    TEST_LimitFileReads(0);
    std::filesystem::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // The unnamed stream closes at the end of this statement, so the bytes are written before the
    // path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::filesystem::path dir_;
};

TEST_F(ReadFile, WholeContentOrEmpty) {
  // The length is passed because the zero byte would otherwise end the text after 0123.
  const std::string ten("0123\0\r\n789", 10);
  EXPECT_EQ(T_READFILE(Write("ten", ten)).AsString(), ten);
  EXPECT_EQ(T_READFILE(Write("empty", "")).AsString(), "");
  const std::string big(3 * 1024 * 1024 + 7, 'b');
  EXPECT_EQ(T_READFILE(Write("big", big)).StringLength(), big.size());
  EXPECT_EQ(T_READFILE((dir_ / "missing").string()).AsString(), "");
  EXPECT_EQ(T_READFILE(dir_.string()).AsString(), "") << "a directory opens but does not read";
  EXPECT_EQ(T_READFILE("").AsString(), "");
  EXPECT_TRUE(T_READFILE(42).IsString());
}

// The system returns at most about 2 GiB per read, which one read took for the whole file.
TEST_F(ReadFile, ReadsPastShortReadsToTheEnd) {
  const std::string ten("0123456789");
  const std::string path = Write("ten", ten);
  // At three bytes a read, the ten bytes need reads of 3, 3, 3 and 1.
  TEST_LimitFileReads(3);
  EXPECT_EQ(T_READFILE(path).AsString(), ten);
  TEST_LimitFileReads(3, 2, EIO);
  EXPECT_EQ(T_READFILE(path).AsString(), "") << "a failed read is no whole content";
}

// Sparse: no disk used. The size is more than memory holds, so the allocation fails.
TEST_F(ReadFile, FileBeyondMemoryGivesEmpty) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation";
#endif
  const std::string path = Write("huge", "");
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const int truncated = ::ftruncate(fd, 900LL << 30);
  ::close(fd);
  if (truncated != 0) GTEST_SKIP() << "no sparse file of 900 GiB here";
  rt::Value content;
  EXPECT_NO_THROW(content = T_READFILE(path));
  EXPECT_EQ(content.AsString(), "");
}

TEST_F(ReadFile, NameWithNulIsRefused) {
  // With this file in place, a name cut at its zero byte would return ten digits instead of
  // nothing.
  Write("ten", "0123456789");
  const std::string name = (dir_ / "ten").string() + std::string("\0xyz", 4);
  EXPECT_EQ(T_READFILE(name).AsString(), "") << "not the file its first part names";
}

}  // namespace
}  // namespace talvern
