// The safe file writer: refused targets, modes and owners kept, the earlier file kept on every
// failure (injected through the file seam), temporary names no planted link can catch, and the
// signal handlers' removal of live temporary files.
#include "runtime/rtl/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "runtime/rtl/files.h"
#include "runtime/rtl/internal/file_system.h"

namespace rt {
namespace {

namespace fs = std::filesystem;
using internal::Files;
using internal::SystemFiles;

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("talvern_safe_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
    fs::create_directories(dir_ / "elsewhere");
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    Files() = SystemFiles();
    ::umask(old_umask_);
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / "work" / name).string(); }
  std::string Other(const std::string& name) const { return (dir_ / "elsewhere" / name).string(); }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Put(const std::string& path, const std::string& text, unsigned mode) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
  }
  static unsigned ModeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // The names in the work folder: a run leaves nothing of its own there.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "work")) names.insert(e.path().filename());
    return names;
  }

  fs::path dir_;
  mode_t old_umask_ = 0;
};

TEST_F(SafeFileTest, RefusesEveryTargetThatIsNotARegularFileBeforeWritingAnything) {
  Put(Other("victim"), "victim's", 0600);
  fs::create_directory(Other("dir"));
  struct Case {
    const char* name;
    const char* kind;
    std::function<bool(const std::string&)> make;  // false: not possible here
  } cases[] = {
      {"directory", "a directory", [](const std::string& p) { return fs::create_directory(p); }},
      {"fifo", "a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
      {"device", "a device",
       [](const std::string& p) {
         // The machine's own /dev/null, made anew in the test's folder; not permitted everywhere.
         return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       }},
      {"socket", "a socket",
       [](const std::string& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         if (p.size() >= sizeof a.sun_path) return false;
         std::strcpy(a.sun_path, p.c_str());
         const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
         ::close(s);
         return ok;
       }},
      {"link-to-file", "a symbolic link",
       [this](const std::string& p) { return ::symlink(Other("victim").c_str(), p.c_str()) == 0; }},
      {"link-to-dir", "a symbolic link",
       [this](const std::string& p) { return ::symlink(Other("dir").c_str(), p.c_str()) == 0; }},
      {"dangling-link", "a symbolic link",
       [this](const std::string& p) { return ::symlink(Other("none").c_str(), p.c_str()) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Path(c.name);
    if (!c.make(target)) {
      std::cout << "[ note     ] " << c.name << ": cannot be made here, row skipped\n";
      continue;
    }
    struct stat before;
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);
    SafeFile f;
    EXPECT_FALSE(f.Open(target));
    EXPECT_EQ(f.error(), "cannot write " + target + ": not a regular file (" + c.kind + ")");
    EXPECT_FALSE(f.is_open());
    struct stat after;
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  EXPECT_EQ(Contents(Other("victim")), "victim's");
  EXPECT_FALSE(fs::exists(Other("none")));
  // Nothing but what the rows made.
  EXPECT_EQ(Names().size(), 7u);
}

TEST_F(SafeFileTest, NewFilesFollowTheUmaskUnlessPrivate) {
  SafeFile plain, secret;
  SafeFileOptions private_new;
  private_new.private_new = true;
  ASSERT_TRUE(plain.Open(Path("plain.txt"))) << plain.error();
  ASSERT_TRUE(secret.Open(Path("db.bak"), private_new)) << secret.error();
  EXPECT_FALSE(plain.replaces());
  ASSERT_TRUE(plain.Write("a") && secret.Write("b"));
  EXPECT_EQ(ModeOf(secret.temp_path()), 0600u);
  ASSERT_TRUE(plain.Commit()) << plain.error();
  ASSERT_TRUE(secret.Commit()) << secret.error();
  EXPECT_EQ(ModeOf(Path("plain.txt")), 0644u);
  EXPECT_EQ(ModeOf(Path("db.bak")), 0600u);
  EXPECT_EQ(Names(), (std::set<std::string>{"plain.txt", "db.bak"}));
}

TEST_F(SafeFileTest, ReplacesOnlyOnCommitKeepingTheModeAndOwner) {
  for (unsigned mode : {0600u, 0640u, 0755u}) {
    SCOPED_TRACE(mode);
    const std::string target = Path("t");
    Put(target, "earlier", mode);
    const bool as_root = ::geteuid() == 0;
    if (as_root) {
      ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
    }
    SafeFile f;
    ASSERT_TRUE(f.Open(target)) << f.error();
    EXPECT_TRUE(f.replaces());
    // The temporary file sits beside the target under a fresh random name, 0600 while written.
    EXPECT_EQ(fs::path(f.temp_path()).parent_path(), fs::path(target).parent_path());
    EXPECT_EQ(fs::path(f.temp_path()).filename().string().rfind(".t.", 0), 0u);
    EXPECT_EQ(ModeOf(f.temp_path()), 0600u);
    ASSERT_TRUE(f.Write("later"));
    EXPECT_EQ(Contents(target), "earlier");
    ASSERT_TRUE(f.Commit()) << f.error();
    EXPECT_TRUE(f.committed());
    EXPECT_EQ(Contents(target), "later");
    EXPECT_EQ(ModeOf(target), mode);
    if (as_root) {
      struct stat st;
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4322u);
    }
    EXPECT_EQ(Names(), std::set<std::string>{"t"});
  }
  SafeFile a, b;
  ASSERT_TRUE(a.Open(Path("same")) && b.Open(Path("same")));
  EXPECT_NE(a.temp_path(), b.temp_path());
}

// Each failure leaves the earlier file as it was, removes the temporary file, and names the
// target and the system's reason.
TEST_F(SafeFileTest, EveryFailureKeepsTheEarlierFileAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void()> inject;
    std::string error;  // after the target's name
  } cases[] = {
      {"full disk", [] {
         Files().write = [](int, const void*, std::size_t) -> long long {
           errno = ENOSPC;
           return -1;
         };
       }, ": No space left on device"},
      {"write that takes nothing", [] {
         Files().write = [](int, const void*, std::size_t) -> long long { return 0; };
       }, ": No space left on device"},
      {"sync", [] {
         Files().sync = [](int) {
           errno = EIO;
           return -1;
         };
       }, ": Input/output error"},
      {"close", [] {
         Files().close = [](int fd) {
           SystemFiles().close(fd);
           errno = EDQUOT;
           return -1;
         };
       }, ": Disk quota exceeded"},
      {"rename", [] {
         Files().rename = [](const char*, const char*) {
           errno = EACCES;
           return -1;
         };
       }, ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Path("kept.txt");
    Put(target, "earlier", 0600);
    SafeFile f;
    ASSERT_TRUE(f.Open(target)) << f.error();
    c.inject();
    const bool wrote = f.Write("later, and longer than before");
    const bool committed = f.Commit();
    Files() = SystemFiles();
    EXPECT_FALSE(wrote && committed);
    EXPECT_NE(f.error().find(target + c.error), std::string::npos) << f.error();
    EXPECT_EQ(Contents(target), "earlier");
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_EQ(Names(), std::set<std::string>{"kept.txt"});
  }
  // A folder the file cannot be made in: the target's name and the reason.
  SafeFile f;
  EXPECT_FALSE(f.Open(Path("no/such/folder.txt")));
  EXPECT_EQ(f.error(),
            "cannot create " + Path("no/such/folder.txt") + ": No such file or directory");
}

TEST_F(SafeFileTest, DiscardAndDestructionRemoveOnlyTheirOwnFile) {
  Put(Path("t"), "earlier", 0644);
  {
    SafeFile f;
    ASSERT_TRUE(f.Open(Path("t")));
    ASSERT_TRUE(f.Write("half"));
  }
  {
    SafeFile f;
    ASSERT_TRUE(f.Open(Path("new")));
    f.Discard();
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(f.Commit());
  }
  EXPECT_EQ(Names(), std::set<std::string>{"t"});
  EXPECT_EQ(Contents(Path("t")), "earlier");
}

// A link planted at the very name the writer picks (here at the moment it opens it) is never
// followed: the open fails as the name exists, and the writer picks another name.
TEST_F(SafeFileTest, APlantedLinkAtTheTemporaryNameIsNeverFollowed) {
  Put(Other("victim"), "victim's", 0600);
  static std::string victim;
  static int planted;
  victim = Other("victim");
  planted = 0;
  Files().open = [](const char* path, int flags, unsigned mode) {
    if ((flags & O_CREAT) && planted++ == 0) (void)::symlink(victim.c_str(), path);
    return SystemFiles().open(path, flags, mode);
  };
  SafeFile f;
  ASSERT_TRUE(f.Open(Path("t.txt"))) << f.error();
  ASSERT_TRUE(f.Write("mine"));
  ASSERT_TRUE(f.Commit()) << f.error();
  Files() = SystemFiles();
  EXPECT_EQ(Contents(Other("victim")), "victim's");
  EXPECT_EQ(Contents(Path("t.txt")), "mine");
  EXPECT_EQ(ModeOf(Other("victim")), 0600u);
  // The planted link is left for its owner to see; only the writer's own names were its own.
  EXPECT_EQ(Names().size(), 2u);
}

// A library handed the path writes the file itself, even by putting a file of its own there.
TEST_F(SafeFileTest, ALibraryThatWritesByPathIsPlacedToo) {
  Put(Path("book.xlsx"), "earlier", 0640);
  SafeFile f;
  SafeFileOptions xlsx;
  xlsx.suffix = ".xlsx";
  ASSERT_TRUE(f.Open(Path("book.xlsx"), xlsx)) << f.error();
  EXPECT_EQ(fs::path(f.temp_path()).extension(), ".xlsx");
  const std::string own = f.temp_path() + ".lib";
  Put(own, "library's", 0600);
  ASSERT_EQ(::rename(own.c_str(), f.temp_path().c_str()), 0);
  ASSERT_TRUE(f.Commit()) << f.error();
  EXPECT_EQ(Contents(Path("book.xlsx")), "library's");
  EXPECT_EQ(ModeOf(Path("book.xlsx")), 0640u);
  EXPECT_EQ(Names(), std::set<std::string>{"book.xlsx"});
}

TEST_F(SafeFileTest, AppendingStartsFromACopyAndAFileBesideSharesTheName) {
  Put(Path("log.txt"), "line 1\n", 0600);
  SafeFile f;
  SafeFileOptions append;
  append.keep_content = true;
  ASSERT_TRUE(f.Open(Path("log.txt"), append)) << f.error();
  // The runtime's file functions reach it through the handle.
  const Value h = f.Handle();
  EXPECT_EQ(FWRITE(h, "line 2\n").AsInt(), 7);
  ASSERT_TRUE(f.Commit()) << f.error();
  EXPECT_EQ(FWRITE(h, "after").AsInt(), 0);  // no longer a handle
  EXPECT_EQ(Contents(Path("log.txt")), "line 1\nline 2\n");

  SafeFile table, memo;
  SafeFileOptions dbf;
  dbf.suffix = ".dbf";
  ASSERT_TRUE(table.Open(Path("t.dbf"), dbf));
  ASSERT_TRUE(memo.OpenBeside(table, Path("t.dbt"), ".dbt"));
  EXPECT_EQ(fs::path(memo.temp_path()).replace_extension(".dbf").string(), table.temp_path());
  ASSERT_TRUE(table.Write("T") && memo.Write("M"));
  ASSERT_TRUE(memo.Commit() && table.Commit());
  EXPECT_EQ(Contents(Path("t.dbf")) + Contents(Path("t.dbt")), "TM");
}

// Two files placed together: when the second cannot be made ready (its sync fails), the first
// has not replaced anything yet, and both earlier files stay.
TEST_F(SafeFileTest, FilesPlacedTogetherAreBothReadyBeforeEitherMoves) {
  Put(Path("t.dbf"), "earlier table", 0644);
  Put(Path("t.dbt"), "earlier memo", 0644);
  SafeFileOptions dbf;
  dbf.suffix = ".dbf";
  SafeFile table, memo;
  ASSERT_TRUE(table.Open(Path("t.dbf"), dbf) && memo.OpenBeside(table, Path("t.dbt"), ".dbt"));
  ASSERT_TRUE(table.Write("new table") && memo.Write("new memo"));
  static int syncs;
  syncs = 0;
  Files().sync = [](int fd) {
    if (++syncs == 2) {
      errno = ENOSPC;
      return -1;
    }
    return SystemFiles().sync(fd);
  };
  EXPECT_TRUE(memo.Prepare());
  EXPECT_FALSE(table.Prepare());
  Files() = SystemFiles();
  EXPECT_EQ(table.error(), "cannot write " + Path("t.dbf") + ": No space left on device");
  memo.Discard();
  EXPECT_EQ(Contents(Path("t.dbf")) + "|" + Contents(Path("t.dbt")), "earlier table|earlier memo");
  EXPECT_EQ(Names(), (std::set<std::string>{"t.dbf", "t.dbt"}));
}

TEST_F(SafeFileTest, SignalHandlersRemoveTheLiveTemporaryFiles) {
  Put(Path("a"), "earlier", 0644);
  SafeFile a, b, done;
  ASSERT_TRUE(a.Open(Path("a")) && b.Open(Path("b")) && done.Open(Path("c")));
  ASSERT_TRUE(done.Write("c") && done.Commit());
  ASSERT_EQ(Names().size(), 4u);
  RemoveSafeFileTemporaries();
  EXPECT_EQ(Names(), (std::set<std::string>{"a", "c"}));
  EXPECT_EQ(Contents(Path("a")), "earlier");
}

}  // namespace
}  // namespace rt
