// A file of the DBF driver, read and written through the runtime's file seam
// (runtime/rtl/internal/file_system.h), so tests can make any of its calls fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rt::dbf {

// Owns one descriptor. Every call answers 0 or the errno of the failure; a write that the system
// cuts short (a full disk) is retried and answers ENOSPC when no byte goes in.
class SeamFile {
 public:
  SeamFile() = default;
  SeamFile(const SeamFile&) = delete;
  SeamFile& operator=(const SeamFile&) = delete;
  // A failed close can only be lost here: Close() is the call that reports it.
  ~SeamFile();

  [[nodiscard]] int Open(const std::string& path, int flags);
  bool is_open() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }

  // Reads up to size bytes at offset; *got is less than size only at the end of the file.
  [[nodiscard]] int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t* got);
  [[nodiscard]] int WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  [[nodiscard]] int Size(std::uint64_t* size);
  [[nodiscard]] int Close();

 private:
  [[nodiscard]] int SeekTo(std::uint64_t offset);

  int fd_ = -1;
  // Where the descriptor stands, so that writes in sequence need no seek; -1 when unknown.
  std::int64_t position_ = -1;
};

}  // namespace rt::dbf
