// MYAND and T_READFILE.
#include "source/bridge/utility.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace talvern {
namespace {

TEST(MyAnd, SignedThirtyTwoBitAnd) {
  struct Case {
    rt::Value a, b;
    long long want;
  };
  const Case cases[] = {
      {777, 512, 512}, {255, 512, 0}, {-1, 512, 512},      {4294967808LL, 512, 512},  // 2^32 + 512
      {-1, -2, -2},    {"7", 3, 0},   {rt::Value(), 1, 0}, {7.9, 3, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(MYAND(c.a, c.b).AsInt(), c.want);
}

class ReadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("bridge_readfile_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::filesystem::path dir_;
};

TEST_F(ReadFile, WholeContentOrEmpty) {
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

}  // namespace
}  // namespace talvern
