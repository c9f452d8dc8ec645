// The file functions over POSIX descriptors, reached only through the seam of
// internal/file_system.h; errors are kept as the DOS-style codes FERROR() reports.
#include "runtime/rtl/files.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>  // std::rename
#include <cstring>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/no_destructor.h"
#include "runtime/core/per_thread.h"
#include "runtime/core/registry.h"
#include "runtime/rtl/internal/file_system.h"
#include "runtime/rtl/std_descriptors.h"

namespace rt {

namespace internal {

namespace {

int SysOpen(const char* path, int flags, unsigned mode) {
  OpenClosedStandardDescriptors();
  return ::open(path, flags, mode);
}
int SysClose(int fd) { return ::close(fd); }
long long SysRead(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
long long SysWrite(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}
long long SysSeek(int fd, long long offset, int whence) { return ::lseek(fd, offset, whence); }
int SysRemove(const char* path) { return ::unlink(path); }
int SysRename(const char* from, const char* to) { return std::rename(from, to); }
int SysSync(int fd) { return ::fsync(fd); }

bool IsFile(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool SysExists(const char* name) {
  if (std::strpbrk(name, "*?") == nullptr) return IsFile(name);
  glob_t found;
  bool any = false;
  if (::glob(name, GLOB_NOSORT, nullptr, &found) == 0)
    for (std::size_t i = 0; i < found.gl_pathc && !any; ++i) any = IsFile(found.gl_pathv[i]);
  ::globfree(&found);
  return any;
}

}  // namespace

const FileSystem& SystemFiles() noexcept {
  static const FileSystem kSystem{SysOpen,   SysClose,  SysRead,   SysWrite, SysSeek,
                                  SysRemove, SysRename, SysExists, SysSync};
  return kSystem;
}

FileSystem& Files() noexcept {
  static FileSystem files = SystemFiles();
  return files;
}

}  // namespace internal

namespace {

using internal::Files;

// FERROR's code and the handles opened here, each thread's own (as errno is): a handle is
// the thread's that opened it.
int& LastError() noexcept {
  thread_local int code = 0;
  return code;
}

std::vector<int>& OpenHandles() {
  thread_local PerThread<std::vector<int>> handles;
  return *handles;
}

// errno to the DOS error numbers the runtime reports.
int DosError(int err) noexcept {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case ENFILE:
    case EMFILE: return 4;
    case EACCES:
    case EPERM:
    case ETXTBSY:
    case EISDIR: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EINVAL: return 13;
    case EROFS: return 19;
    case ESPIPE: return 25;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return 29;
    case EAGAIN: return 32;
    case EXDEV: return 17;
    case EEXIST: return 80;
    default: return err;
  }
}

void SetError(int dos_code) noexcept { LastError() = dos_code; }
void SetErrno() noexcept { SetError(DosError(errno)); }

constexpr int kInvalidHandle = 6;
constexpr int kPathNotFound = 3;
constexpr int kSeekError = 25;
constexpr int kWriteFault = 29;

bool IsOpen(int fd) {
  const std::vector<int>& open = OpenHandles();
  return std::find(open.begin(), open.end(), fd) != open.end();
}

// The descriptor behind a handle argument, or -1 (FERROR 6) for anything not opened here.
// The standard streams are usable but never closed.
int Descriptor(const Value& handle, bool allow_standard) {
  if (handle.IsNumeric()) {
    long long n = handle.AsInt();
    if (n >= 0 && n <= 0x7fffffff) {
      int fd = static_cast<int>(n);
      if (IsOpen(fd) || (allow_standard && fd <= 2)) return fd;
    }
  }
  SetError(kInvalidHandle);
  return -1;
}

Value OpenResult(int fd) {
  if (fd < 0) {
    SetErrno();
    return F_ERROR;
  }
  OpenHandles().push_back(fd);
  SetError(0);
  return fd;
}

int OpenFlags(int mode) {
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case FO_WRITE: flags |= O_WRONLY; break;
    case FO_READWRITE: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  if (mode & FO_CREAT) flags |= O_CREAT;
  if (mode & FO_TRUNC) flags |= O_TRUNC;
  if (mode & FO_EXCL) flags |= O_EXCL;
  return flags;
}

// Reads until count bytes, end of file or an error; returns what was read.
std::size_t ReadFully(int fd, char* out, std::size_t count) {
  std::size_t done = 0;
  SetError(0);
  while (done < count) {
    long long n = Files().read(fd, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetErrno();
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

Value FILE(const Value& name) {
  if (!name.IsString()) return false;
  return Files().exists(name.AsString().c_str());
}

Value FCREATE(const Value& name, const Value& attribute) {
  if (!name.IsString()) {
    SetError(0);
    return F_ERROR;
  }
  int attr = attribute.IsNumeric() ? static_cast<int>(attribute.AsInt()) : FC_NORMAL;
  unsigned mode = (attr & FC_READONLY) ? 0444 : 0666;
  return OpenResult(
      Files().open(name.AsString().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
}

Value FOPEN(const Value& name, const Value& mode) {
  if (!name.IsString()) {
    SetError(0);
    return RuntimeError({EG_ARG, 2021, "Argument error", "FOPEN"}, {name, mode});
  }
  int m = mode.IsNumeric() ? static_cast<int>(mode.AsInt()) : FO_READ | FO_COMPAT;
  return OpenResult(Files().open(name.AsString().c_str(), OpenFlags(m), 0666));
}

long long FReadInto(const Value& handle, std::string* buffer, long long bytes) {
  buffer->clear();
  if (!handle.IsNumeric() || bytes <= 0) {
    SetError(0);
    return 0;
  }
  int fd = Descriptor(handle, true);
  if (fd < 0) return 0;
  // The buffer grows with what arrives, so asking for 2^40 bytes of a short file costs what
  // the file holds: a buffer sized from the request alone would be refused by the allocator.
  const std::size_t want = static_cast<std::size_t>(bytes);
  std::size_t done = 0;
  try {
    while (done < want) {
      std::size_t chunk = std::min(want - done, std::max<std::size_t>(done, 64 * 1024));
      buffer->resize(done + chunk);
      std::size_t n = ReadFully(fd, buffer->data() + done, chunk);
      done += n;
      if (n < chunk) break;
    }
  } catch (const std::bad_alloc&) {
    // What was read stays read; the caller gets it, as after a short read.
  }
  buffer->resize(done);
  return static_cast<long long>(done);
}

Value FREAD(const Value& handle, const Value& bytes) {
  if (!bytes.IsNumeric()) {
    SetError(0);
    return "";
  }
  std::string text;
  FReadInto(handle, &text, bytes.AsInt());
  return Value(text);
}

Value FWRITE(const Value& handle, const Value& text, const Value& bytes) {
  if (!handle.IsNumeric() || !text.IsString()) {
    SetError(0);
    return 0;
  }
  std::string_view data = text.AsStringView();
  if (bytes.IsNumeric() && bytes.AsInt() >= 0 &&
      static_cast<unsigned long long>(bytes.AsInt()) < data.size())
    data = data.substr(0, static_cast<std::size_t>(bytes.AsInt()));
  int fd = Descriptor(handle, true);
  if (fd < 0) return 0;
  // A disk that fills takes part of a write and fails the next one; the count written so far
  // is the result and FERROR tells why it stopped.
  std::size_t done = 0;
  SetError(0);
  while (done < data.size()) {
    long long n = Files().write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetError(n < 0 ? DosError(errno) : kWriteFault);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

Value FSEEK(const Value& handle, const Value& offset, const Value& origin) {
  if (!handle.IsNumeric() || !offset.IsNumeric()) {
    SetError(kInvalidHandle);
    return 0;
  }
  int fd = Descriptor(handle, true);
  if (fd < 0) return 0;
  int whence = SEEK_SET;
  if (origin.IsNumeric()) {
    if (origin.AsInt() == FS_RELATIVE) whence = SEEK_CUR;
    if (origin.AsInt() == FS_END) whence = SEEK_END;
  }
  long long off = offset.AsInt();
  long long pos = -1;
  if (off < 0 && whence == SEEK_SET) {
    SetError(kSeekError);
  } else {
    pos = Files().seek(fd, off, whence);
    if (pos < 0) SetErrno(); else SetError(0);
  }
  // A failed move leaves the file where it was and reports that position.
  if (pos < 0) {
    pos = Files().seek(fd, 0, SEEK_CUR);
    if (pos < 0) pos = 0;
  }
  return pos;
}

Value FCLOSE(const Value& handle) {
  int fd = Descriptor(handle, false);
  if (fd < 0) return false;
  std::vector<int>& open = OpenHandles();
  open.erase(std::find(open.begin(), open.end(), fd));
  // The descriptor is gone even when close reports an error (POSIX leaves it closed).
  if (Files().close(fd) != 0) {
    SetErrno();
    return false;
  }
  SetError(0);
  return true;
}

Value FERASE(const Value& name) {
  if (!name.IsString()) {
    SetError(kPathNotFound);
    return F_ERROR;
  }
  if (Files().remove(name.AsString().c_str()) != 0) {
    SetErrno();
    return F_ERROR;
  }
  SetError(0);
  return 0;
}

Value FRENAME(const Value& from, const Value& to) {
  if (!from.IsString() || !to.IsString()) {
    SetError(kPathNotFound);
    return F_ERROR;
  }
  if (Files().rename(from.AsString().c_str(), to.AsString().c_str()) != 0) {
    SetErrno();
    return F_ERROR;
  }
  SetError(0);
  return 0;
}

Value FERROR() { return LastError(); }

namespace internal {

int AdoptHandle(int fd) {
  if (!IsOpen(fd)) OpenHandles().push_back(fd);
  return fd;
}

void ReleaseHandle(int fd) noexcept {
  std::vector<int>& open = OpenHandles();
  open.erase(std::remove(open.begin(), open.end(), fd), open.end());
}

}  // namespace internal

void RegisterFileFunctions() {
  static const FunctionTable kTable({
      {"FILE", Adapt<&FILE>},       {"FCREATE", Adapt<&FCREATE>}, {"FOPEN", Adapt<&FOPEN>},
      {"FREAD", Adapt<&FREAD>},     {"FWRITE", Adapt<&FWRITE>},   {"FSEEK", Adapt<&FSEEK>},
      {"FCLOSE", Adapt<&FCLOSE>},   {"FERASE", Adapt<&FERASE>},   {"FRENAME", Adapt<&FRENAME>},
      {"FERROR", Adapt<&FERROR>},
  });
}

}  // namespace rt
