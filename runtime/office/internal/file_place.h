// Saving through a temporary file beside the target, so that a failed save leaves a file
// already there untouched.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace rt::office {

inline std::string TemporaryBeside(const std::string& path) { return path + ".talvern-tmp"; }

// Renames the finished temporary file to `path`; on failure removes it and sets *error.
[[nodiscard]] inline bool PutInPlace(const std::string& temp, const std::string& path,
                                     std::string* error) {
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (!ec) return true;
  *error = "the file cannot be put in place (" + ec.message() + ")";
  std::filesystem::remove(temp, ec);
  return false;
}

}  // namespace rt::office
