// The safe file writer (safe_file.h): a temporary file made exclusively beside the target, synced
// and renamed over it; and the registry of live temporary files that signal handlers empty.
#include "runtime/rtl/safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "runtime/rtl/internal/file_system.h"

namespace rt {

namespace {

using internal::Files;

// The temporary files that exist now, for RemoveSafeFileTemporaries. A fixed table of plain
// bytes, so that a signal handler can walk it without taking a lock or allocating: a slot is
// 0 free, 1 being filled, 2 live. A file beyond the table's room is written all the same; only
// a signal could leave it behind.
struct TempSlot {
  std::atomic<int> state;
  char path[4096];
};
static_assert(std::atomic<int>::is_always_lock_free);
constinit TempSlot slots[64] = {};

int Register(const std::string& path) noexcept {
  if (path.size() >= sizeof slots[0].path) return -1;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    int expected = 0;
    if (!slots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(2, std::memory_order_release);
    return i;
  }
  return -1;
}

void Unregister(int* slot) noexcept {
  if (*slot >= 0) slots[*slot].state.store(0, std::memory_order_release);
  *slot = -1;
}

// Twelve letters and digits from the kernel's random source; a name no one can guess ahead.
std::string RandomPart() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[12];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Only unguessable, not secret: O_EXCL is what keeps the file ours.
    auto seed = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ (::getpid() * 0x9E3779B97F4A7C15ull));
    for (unsigned char& b : bytes) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string out;
  for (unsigned char b : bytes) out += kAlphabet[b % (sizeof kAlphabet - 1)];
  return out;
}

const char* KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const long long n = Files().write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string SystemReason(int error_number) {
  char buffer[256];
  // The GNU form returns the text, which may or may not be in the buffer.
  return ::strerror_r(error_number, buffer, sizeof buffer);
}

SafeFile::~SafeFile() { Discard(); }

bool SafeFile::SetError(std::string_view what, int error_number) {
  errno_ = error_number != 0 ? error_number : EIO;
  return Report(what, SystemReason(errno_));
}

bool SafeFile::Report(std::string_view what, std::string_view reason) {
  stage_ = what == "create" ? Stage::kCreate : what == "save" ? Stage::kPlace : Stage::kWrite;
  error_ = "cannot ";
  error_ += what;
  error_ += ' ';
  error_ += target_;
  error_ += ": ";
  reason_at_ = error_.size();
  error_ += reason;
  return false;
}

bool SafeFile::Fail(std::string_view what, std::string_view reason, int error_number) {
  errno_ = error_number != 0 ? error_number : EIO;
  Report(what, reason);
  failed_ = true;
  Discard();
  return false;
}

// Whether the target may be replaced; records what stands there now.
bool SafeFile::Refuse(const std::string& target) {
  target_ = target;
  committed_ = failed_ = had_target_ = false;
  stage_ = Stage::kNone;
  error_.clear();
  errno_ = 0;
  if (target.empty()) return SetError("write", ENOENT);
  const std::size_t slash = target.rfind('/');
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return SetError("create", errno);
  }
  if (!S_ISREG(st.st_mode)) {
    errno_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    Report("write", std::string("not a regular file (") + KindOf(st.st_mode) + ")");
    stage_ = Stage::kRefused;
    return false;
  }
  had_target_ = true;
  mode_ = st.st_mode & 07777;
  uid_ = st.st_uid;
  gid_ = st.st_gid;
  return true;
}

bool SafeFile::Create(const std::string& temp, const SafeFileOptions& options) {
  // A replaced file's content or a database's stays 0600 until the commit gives it its mode.
  const unsigned mode = options.private_new || had_target_ ? 0600 : 0666;
  const int fd =
      Files().open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  fd_ = fd;
  temp_ = temp;
  slot_ = Register(temp_);
  if (!had_target_) {
    struct stat st;
    mode_ = ::fstat(fd_, &st) == 0 ? st.st_mode & 07777 : mode;
  }
  return true;
}

bool SafeFile::CopyTarget() {
  const int from = Files().open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (from < 0) return SetError("read", errno);
  char buffer[64 * 1024];
  for (;;) {
    const long long n = Files().read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !WriteAll(fd_, buffer, static_cast<std::size_t>(n)))) {
      const int e = errno;
      Files().close(from);
      return SetError(n < 0 ? "read" : "write", e);
    }
    if (n == 0) break;
  }
  Files().close(from);
  return true;
}

bool SafeFile::Opened(const SafeFileOptions& options) {
  if (!options.keep_content || !had_target_ || CopyTarget()) return true;
  failed_ = true;
  Discard();
  return false;
}

bool SafeFile::Open(const std::string& target, const SafeFileOptions& options) {
  Discard();
  if (!Refuse(target)) return false;
  const std::size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // Room for the dot, the random part and the suffix within a name's 255 bytes.
  const std::size_t room = 255 - 1 - 13 - std::max<std::size_t>(options.suffix.size(), 4);
  if (base.size() > room) base.resize(room);
  for (int attempt = 0; attempt < 100; ++attempt) {
    stem_ = folder_ + "/." + base + "." + RandomPart();
    const std::string temp = stem_ + (options.suffix.empty() ? ".tmp" : std::string(options.suffix));
    if (Create(temp, options)) return Opened(options);
    if (errno != EEXIST) return SetError("create", errno);
  }
  return SetError("create", EEXIST);
}

bool SafeFile::OpenBeside(const SafeFile& first, const std::string& target,
                          std::string_view suffix, const SafeFileOptions& options) {
  Discard();
  if (!Refuse(target)) return false;
  if (first.stem_.empty() || !first.is_open()) return SetError("create", EINVAL);
  stem_ = first.stem_;
  if (!Create(stem_ + std::string(suffix), options)) return SetError("create", errno);
  return Opened(options);
}

bool SafeFile::Write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return failed_ ? false : SetError("write", EBADF);
  if (WriteAll(fd_, bytes.data(), bytes.size())) return true;
  failed_ = true;
  return SetError("write", errno);
}

Value SafeFile::Handle() {
  if (fd_ < 0) return Value(-1);
  handle_ = internal::AdoptHandle(fd_);
  return Value(handle_);
}

bool SafeFile::Commit() { return Prepare() && Place(); }

bool SafeFile::Prepare() {
  if (failed_) {
    Discard();
    return false;
  }
  if (!is_open()) return SetError("save", EBADF);
  if (prepared_) return true;
  if (handle_ >= 0) internal::ReleaseHandle(handle_);
  handle_ = -1;
  auto fail = [this](std::string_view what, int e) {
    SetError(what, e);
    failed_ = true;
    Discard();
    return false;
  };
  // A library handed the path may have put a file of its own there (libzip renames its output
  // into place): the file to sync and place is the one at the name now, if it is a plain file.
  struct stat mine, named;
  if (::lstat(temp_.c_str(), &named) != 0) return fail("write", errno);
  if (!S_ISREG(named.st_mode)) return fail("write", EINVAL);
  if (fd_ >= 0 && (::fstat(fd_, &mine) != 0 || mine.st_ino != named.st_ino ||
                   mine.st_dev != named.st_dev)) {
    Files().close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) {
    fd_ = Files().open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd_ < 0) return fail("write", errno);
  }
  if (Files().sync(fd_) != 0) return fail("write", errno);
  if (had_target_ && ::fchown(fd_, uid_, gid_) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), gid_);
  // After the owner: a change of owner clears the set-id bits.
  if (::fchmod(fd_, mode_) != 0) return fail("save", errno);
  const int fd = fd_;
  fd_ = -1;
  if (Files().close(fd) != 0) return fail("write", errno);
  // Whatever was put at the target since Open must pass the same test.
  struct stat now;
  if (::lstat(target_.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
    Fail("write", std::string("not a regular file (") + KindOf(now.st_mode) + ")", EINVAL);
    stage_ = Stage::kRefused;
    return false;
  }
  prepared_ = true;
  return true;
}

bool SafeFile::Place() {
  if (!prepared_) return Prepare() && Place();
  prepared_ = false;
  if (Files().rename(temp_.c_str(), target_.c_str()) != 0) {
    SetError("save", errno);
    failed_ = true;
    Discard();
    return false;
  }
  Unregister(&slot_);
  temp_.clear();
  committed_ = true;
  // The rename is durable once the folder is; a folder that cannot be synced (some file systems
  // refuse) still holds the file.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

void SafeFile::Discard() noexcept {
  prepared_ = false;
  if (handle_ >= 0) internal::ReleaseHandle(handle_);
  handle_ = -1;
  if (fd_ >= 0) (void)Files().close(fd_);
  fd_ = -1;
  if (!temp_.empty()) (void)Files().remove(temp_.c_str());
  temp_.clear();
  Unregister(&slot_);
}

void RemoveSafeFileTemporaries() noexcept {
  for (TempSlot& slot : slots)
    if (slot.state.load(std::memory_order_acquire) == 2) (void)::unlink(slot.path);
}

}  // namespace rt
