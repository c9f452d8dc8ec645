// File functions: a round trip through a real temporary directory, and failures injected
// through the file system seam (short write, full disk, failing close).
#include "runtime/rtl/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/core/error.h"
#include "runtime/rtl/internal/file_system.h"

namespace rt {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("talvern_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    internal::Files() = internal::SystemFiles();
    fs::remove_all(dir_);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(FilesTest, CreateWriteSeekReadRoundTrip) {
  std::string path = Path("a.txt");
  EXPECT_FALSE(FILE(path).AsBool());
  Value h = FCREATE(path);
  ASSERT_GE(h.AsInt(), 0);
  EXPECT_EQ(FERROR().AsInt(), 0);
  EXPECT_EQ(FWRITE(h, std::string_view("ab\0cd\r\n", 7)).AsInt(), 7);  // bytes, zero included
  EXPECT_EQ(FWRITE(h, "xyz", 2).AsInt(), 2);     // a count shorter than the text
  EXPECT_EQ(FWRITE(h, "q", 99).AsInt(), 1);      // a longer count is the text's length
  EXPECT_EQ(FWRITE(h, "q", -1).AsInt(), 1);      // a negative count too
  EXPECT_EQ(FSEEK(h, 0, FS_END).AsInt(), 11);
  EXPECT_EQ(FSEEK(h, -4, FS_RELATIVE).AsInt(), 7);
  EXPECT_EQ(FREAD(h, 100).AsString(), "xyqq");
  EXPECT_EQ(FREAD(h, 100).AsString(), "");  // end of file
  EXPECT_EQ(FERROR().AsInt(), 0);
  // The buffer grows with what is read: asking for 2^40 bytes costs what the file holds.
  EXPECT_EQ(FSEEK(h, 7).AsInt(), 7);
  EXPECT_EQ(FREAD(h, 1099511627776.0).AsString(), "xyqq");
  EXPECT_EQ(FSEEK(h, 1).AsInt(), 1);
  std::string buffer = "old contents";
  EXPECT_EQ(FReadInto(h, &buffer, 3), 3);
  EXPECT_EQ(buffer, std::string("b\0c", 3));
  // A negative absolute position fails with 25 and stays where it was.
  EXPECT_EQ(FSEEK(h, -1, FS_SET).AsInt(), 4);
  EXPECT_EQ(FERROR().AsInt(), 25);
  EXPECT_TRUE(FCLOSE(h).AsBool());
  EXPECT_EQ(Contents(path), std::string("ab\0cd\r\nxyqq", 11));
  EXPECT_TRUE(FILE(path).AsBool());
}

TEST_F(FilesTest, OpenModes) {
  std::string path = Path("m.txt");
  std::ofstream(path) << "hello";
  Value r = FOPEN(path);  // FO_READ
  ASSERT_GE(r.AsInt(), 0);
  EXPECT_EQ(FWRITE(r, "x").AsInt(), 0);
  EXPECT_EQ(FERROR().AsInt(), 6);  // not open for writing
  EXPECT_EQ(FREAD(r, 5).AsString(), "hello");
  FCLOSE(r);

  Value w = FOPEN(path, FO_WRITE + FO_DENYWRITE);  // share flags are accepted
  ASSERT_GE(w.AsInt(), 0);
  EXPECT_EQ(FREAD(w, 5).AsString(), "");
  EXPECT_EQ(FERROR().AsInt(), 6);
  EXPECT_EQ(FWRITE(w, "J").AsInt(), 1);
  FCLOSE(w);

  Value rw = FOPEN(path, FO_READWRITE + FO_SHARED);
  ASSERT_GE(rw.AsInt(), 0);
  FSEEK(rw, 0, FS_END);
  FWRITE(rw, "!");
  FSEEK(rw, 0);
  EXPECT_EQ(FREAD(rw, 10).AsString(), "Jello!");
  FCLOSE(rw);

  EXPECT_EQ(FOPEN(Path("missing")).AsInt(), F_ERROR);
  EXPECT_EQ(FERROR().AsInt(), 2);
  EXPECT_EQ(FOPEN(Path("nodir/x")).AsInt(), F_ERROR);
  EXPECT_EQ(FERROR().AsInt(), 2);
  EXPECT_EQ(FOPEN(Path("m.txt/x")).AsInt(), F_ERROR);
  EXPECT_EQ(FERROR().AsInt(), 3);
  Value c = FOPEN(Path("new"), FO_READWRITE + FO_CREAT + FO_EXCL);
  EXPECT_GE(c.AsInt(), 0);
  FCLOSE(c);
  EXPECT_EQ(FOPEN(Path("new"), FO_READWRITE + FO_CREAT + FO_EXCL).AsInt(), F_ERROR);
  EXPECT_EQ(FERROR().AsInt(), 80);
}

TEST_F(FilesTest, ReadOnlyCreateAndStaleHandles) {
  std::string path = Path("ro.txt");
  Value h = FCREATE(path, FC_READONLY);
  ASSERT_GE(h.AsInt(), 0);
  EXPECT_EQ(FWRITE(h, "still writable through this handle").AsInt(), 34);
  EXPECT_TRUE(FCLOSE(h).AsBool());
  if (::geteuid() != 0) {  // root ignores the permission bits
    EXPECT_EQ(FOPEN(path, FO_WRITE).AsInt(), F_ERROR);
    EXPECT_EQ(FERROR().AsInt(), 5);
  }
  // A closed handle, or a number never opened here, is refused without touching the
  // descriptor it may name now.
  for (const Value& stale : {h, Value(12345), Value(0), Value("3")}) {
    EXPECT_FALSE(FCLOSE(stale).AsBool());
    EXPECT_EQ(FERROR().AsInt(), 6);
  }
  EXPECT_EQ(FWRITE(h, "x").AsInt(), 0);
  EXPECT_EQ(FERROR().AsInt(), 6);
  EXPECT_EQ(FSEEK(h, 0).AsInt(), 0);
  EXPECT_EQ(FERROR().AsInt(), 6);
}

TEST_F(FilesTest, EraseRenameAndWildcards) {
  std::string a = Path("one.dbf"), b = Path("two.dbf");
  std::ofstream(a) << "1";
  EXPECT_TRUE(FILE(Path("*.dbf")).AsBool());
  EXPECT_TRUE(FILE(Path("on?.dbf")).AsBool());
  EXPECT_FALSE(FILE(Path("*.txt")).AsBool());
  EXPECT_FALSE(FILE(dir_.string()).AsBool());  // a directory is not a file
  EXPECT_FALSE(FILE(Value(1)).AsBool());

  EXPECT_EQ(FRENAME(a, b).AsInt(), 0);
  EXPECT_FALSE(FILE(a).AsBool());
  EXPECT_EQ(FRENAME(a, b).AsInt(), F_ERROR);
  EXPECT_EQ(FERROR().AsInt(), 2);
  EXPECT_EQ(FERASE(b).AsInt(), 0);
  EXPECT_EQ(FERROR().AsInt(), 0);
  EXPECT_EQ(FERASE(b).AsInt(), F_ERROR);
  EXPECT_EQ(FERROR().AsInt(), 2);
  EXPECT_EQ(FERASE(Value()).AsInt(), F_ERROR);
  EXPECT_EQ(FERROR().AsInt(), 3);
  EXPECT_EQ(FRENAME("x", 1).AsInt(), F_ERROR);
}

TEST_F(FilesTest, BadArgumentsGiveTheRuntimeResults) {
  EXPECT_EQ(FCREATE(Value()).AsInt(), F_ERROR);
  EXPECT_EQ(FERROR().AsInt(), 0);
  EXPECT_EQ(FWRITE("1", "x").AsInt(), 0);
  EXPECT_EQ(FREAD(Value(), 3).AsString(), "");
  EXPECT_FALSE(FCLOSE(Value()).AsBool());
  try {
    FOPEN(Value(7));
    ADD_FAILURE() << "FOPEN(7) did not raise";
  } catch (const Failure& f) {
    EXPECT_EQ(f.SubCode(), 2021);
    EXPECT_EQ(f.Operation(), "FOPEN");
  }
}

// ---- failures through the seam --------------------------------------------------------------

// A disk that takes `room` more bytes and then reports ENOSPC.
struct FullDisk {
  static inline std::size_t room = 0;
  static inline std::string written;
  static long long Write(int, const void* buffer, std::size_t count) {
    if (room == 0) {
      errno = ENOSPC;
      return -1;
    }
    std::size_t n = count < room ? count : room;
    written.append(static_cast<const char*>(buffer), n);
    room -= n;
    return static_cast<long long>(n);
  }
};

TEST_F(FilesTest, ShortWriteReportsTheCountAndTheError) {
  Value h = FCREATE(Path("full.txt"));
  ASSERT_GE(h.AsInt(), 0);
  internal::Files().write = &FullDisk::Write;
  FullDisk::room = 4;
  FullDisk::written.clear();
  EXPECT_EQ(FWRITE(h, "0123456789").AsInt(), 4);
  EXPECT_EQ(FERROR().AsInt(), 29);
  EXPECT_EQ(FullDisk::written, "0123");
  // Already full: nothing is written.
  EXPECT_EQ(FWRITE(h, "abc").AsInt(), 0);
  EXPECT_EQ(FERROR().AsInt(), 29);
  // Room again: the error clears.
  FullDisk::room = 100;
  EXPECT_EQ(FWRITE(h, "abc").AsInt(), 3);
  EXPECT_EQ(FERROR().AsInt(), 0);
  internal::Files() = internal::SystemFiles();
  EXPECT_TRUE(FCLOSE(h).AsBool());
}

TEST_F(FilesTest, InterruptedCallsAreRetried) {
  static int interruptions;
  interruptions = 2;
  Value h = FCREATE(Path("intr.txt"));
  internal::Files().write = [](int fd, const void* buffer, std::size_t count) -> long long {
    if (interruptions-- > 0) {
      errno = EINTR;
      return -1;
    }
    return internal::SystemFiles().write(fd, buffer, count);
  };
  EXPECT_EQ(FWRITE(h, "abc").AsInt(), 3);
  EXPECT_EQ(FERROR().AsInt(), 0);
  internal::Files() = internal::SystemFiles();
  FCLOSE(h);
  EXPECT_EQ(Contents(Path("intr.txt")), "abc");
}

TEST_F(FilesTest, FailingCloseStillReleasesTheHandle) {
  Value h = FCREATE(Path("close.txt"));
  internal::Files().close = [](int fd) {
    internal::SystemFiles().close(fd);
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(FCLOSE(h).AsBool());
  EXPECT_EQ(FERROR().AsInt(), EIO);  // no DOS code for it: the system's number
  internal::Files() = internal::SystemFiles();
  EXPECT_FALSE(FCLOSE(h).AsBool());  // not closed twice
  EXPECT_EQ(FERROR().AsInt(), 6);
}

}  // namespace
}  // namespace rt
