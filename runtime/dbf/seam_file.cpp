// SeamFile: positioned reads and writes over the runtime's file seam.
#include "runtime/dbf/internal/seam_file.h"

#include <fcntl.h>
#include <unistd.h>  // SEEK_SET, SEEK_END

#include <cerrno>

#include "runtime/rtl/internal/file_system.h"

namespace rt::dbf {

using internal::Files;

SeamFile::~SeamFile() { (void)Close(); }

// An earlier descriptor is released first and its close error dropped; if the open then fails, the
// object stays closed.
int SeamFile::Open(const std::string& path, int flags) {
  (void)Close();
  const int fd = Files().open(path.c_str(), flags | O_CLOEXEC, 0666);
  // EIO stands in for a failure that left errno at 0, since 0 would read as success.
  if (fd < 0) return errno != 0 ? errno : EIO;
  fd_ = fd;
  position_ = 0;
  return 0;
}

int SeamFile::SeekTo(std::uint64_t offset) {
  if (position_ == static_cast<std::int64_t>(offset)) return 0;
  // Forgotten before the seek, so a failed one leaves the position unknown and the next call seeks
  // again.
  position_ = -1;
  if (Files().seek(fd_, static_cast<long long>(offset), SEEK_SET) < 0)
    return errno != 0 ? errno : EIO;
  position_ = static_cast<std::int64_t>(offset);
  return 0;
}

int SeamFile::ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t* got) {
  *got = 0;
  if (const int e = SeekTo(offset)) return e;
  auto* out = static_cast<char*>(data);
  while (*got < size) {
    const long long n = Files().read(fd_, out + *got, size - *got);
    if (n < 0) {
      if (errno == EINTR) continue;
      position_ = -1;
      return errno != 0 ? errno : EIO;
    }
    // End of file is no error: the caller sees it as *got below size.
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
    position_ += n;
  }
  return 0;
}

// Not atomic: when a later piece fails, the bytes already written stay in the file.
int SeamFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (const int e = SeekTo(offset)) return e;
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const long long n = Files().write(fd_, in + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes ends the loop too, which would otherwise spin forever.
    if (n <= 0) {
      position_ = -1;
      return n < 0 && errno != 0 ? errno : ENOSPC;
    }
    done += static_cast<std::size_t>(n);
    // After 512 bytes written at 0 this is 512, so a write at 512 skips the seek.
    position_ += n;
  }
  return 0;
}

int SeamFile::Size(std::uint64_t* size) {
  position_ = -1;
  const long long end = Files().seek(fd_, 0, SEEK_END);
  if (end < 0) return errno != 0 ? errno : EIO;
  // Measuring moves the descriptor to the end, so a following read at 0 must seek back.
  position_ = end;
  *size = static_cast<std::uint64_t>(end);
  return 0;
}

int SeamFile::Close() {
  if (fd_ < 0) return 0;
  const int fd = fd_;
  // Cleared before the close, so a failed close is never repeated on a number the system may have
  // handed out again.
  fd_ = -1;
  position_ = -1;
  return Files().close(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

}  // namespace rt::dbf
