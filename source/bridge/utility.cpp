// MYAND and T_READFILE.
#include "source/bridge/utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>  // bad_alloc: a file too big for memory gives ""
#include <string>

#include "runtime/core/no_destructor.h"
#include "source/bridge/file_faults.h"
#include "source/bridge/internal/args.h"

namespace talvern {

namespace {

struct ReadFaults {
  std::size_t bytes_per_read = 0;
  int failing_read = 0;
  int error = 0;
  int reads = 0;
};

ReadFaults& Faults() noexcept {
  static rt::NoDestructor<ReadFaults> faults;
  return *faults;
}

// The seam of T_READFILE's reads: ::read, retried when a signal interrupts it.
ssize_t ReadSome(int fd, char* to, std::size_t count) {
  ReadFaults& f = Faults();
  if (f.failing_read > 0 && ++f.reads == f.failing_read) {
    errno = f.error;
    return -1;
  }
  if (f.bytes_per_read > 0 && count > f.bytes_per_read) count = f.bytes_per_read;
  ssize_t n;
  do n = ::read(fd, to, count);
  while (n < 0 && errno == EINTR);
  return n;
}

// Fills `to` with up to `count` bytes: fewer only at the end of the file. -1 on a read error.
long long ReadUpTo(int fd, char* to, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ReadSome(fd, to + done, count - done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

// The rest of a file that grew after its size was taken, appended to `text`; false on a read
// error.
bool ReadToEnd(int fd, std::string& text) {
  char chunk[64 * 1024];
  for (;;) {
    const long long n = ReadUpTo(fd, chunk, sizeof chunk);
    if (n < 0) return false;
    text.append(chunk, static_cast<std::size_t>(n));
    if (n < static_cast<long long>(sizeof chunk)) return true;
  }
}

}  // namespace

void TEST_LimitFileReads(std::size_t bytes_per_read, int failing_read, int error) noexcept {
  Faults() = ReadFaults{bytes_per_read, failing_read, error, 0};
}

rt::Value MYAND(const rt::Value& n1, const rt::Value& n2) {
  const auto a = static_cast<std::int32_t>(internal::NumArg(n1));
  const auto b = static_cast<std::int32_t>(internal::NumArg(n2));
  return static_cast<int>(a & b);
}

rt::Value T_READFILE(const rt::Value& cFileName) {
  const std::string_view name = cFileName.AsStringView();
  // A name holding a NUL byte would open the file its first part names.
  if (name.empty() || name.find('\0') != std::string_view::npos) return rt::Value("");
  const int fd = ::open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return rt::Value("");
  const FileCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return rt::Value("");
  try {
    // The result's own buffer, read into: no zero-filling and no copy of a big file.
    rt::Value content;
    const auto size = static_cast<std::size_t>(st.st_size);
    char* data = content.PrepareText(size);
    const long long n = ReadUpTo(fd, data, size);
    if (n < 0) return rt::Value("");
    const auto got = static_cast<std::size_t>(n);
    if (got < size) return rt::Value(std::string_view(data, got));  // the file shrank
    char probe;
    const long long more = ReadUpTo(fd, &probe, 1);
    if (more < 0) return rt::Value("");
    if (more == 0) return content;
    std::string grown(data, size);  // the file grew while it was read: rare, so copied
    grown += probe;
    if (!ReadToEnd(fd, grown)) return rt::Value("");
    return rt::Value(grown);
  } catch (const std::bad_alloc&) {
    return rt::Value("");  // more than memory holds
  }
}

}  // namespace talvern
