// The one seam between the file functions and the operating system: every file system call of
// runtime/rtl/files.cpp goes through this table, so tests can make a call fail (a short write,
// a full disk) without touching a real disk.
#pragma once

#include <cstddef>

namespace rt::internal {

// POSIX-shaped calls: on failure they return -1 and set errno, as the system calls do.
struct FileSystem {
  int (*open)(const char* path, int flags, unsigned mode);
  int (*close)(int fd);
  long long (*read)(int fd, void* buffer, std::size_t count);
  long long (*write)(int fd, const void* buffer, std::size_t count);
  long long (*seek)(int fd, long long offset, int whence);
  int (*remove)(const char* path);
  int (*rename)(const char* from, const char* to);
  // Whether a file (not a directory) of that name exists; `*` and `?` match as in a shell.
  bool (*exists)(const char* name);
  // fsync: where a disk that filled up may still say so.
  int (*sync)(int fd);
};

// The calls in use. Tests replace entries and put the table back when done.
FileSystem& Files() noexcept;
// The real operating system calls.
const FileSystem& SystemFiles() noexcept;

// Lets the runtime's file functions (FWRITE, FSEEK, ...) take a descriptor opened elsewhere (the
// safe file writer's), until it is released; the owner keeps closing it. Returns fd.
int AdoptHandle(int fd);
void ReleaseHandle(int fd) noexcept;

}  // namespace rt::internal
