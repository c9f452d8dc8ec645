// MYAND and T_READFILE.
#include "source/bridge/utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "source/bridge/internal/args.h"

namespace talvern {

rt::Value MYAND(const rt::Value& n1, const rt::Value& n2) {
  const auto a = static_cast<std::int32_t>(internal::NumArg(n1));
  const auto b = static_cast<std::int32_t>(internal::NumArg(n2));
  return static_cast<int>(a & b);
}

rt::Value T_READFILE(const rt::Value& cFileName) {
  if (!cFileName.IsString() || cFileName.StringLength() == 0) return rt::Value("");
  const std::string name = cFileName.AsString();
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return rt::Value("");
  std::string content;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    content.resize(static_cast<std::size_t>(st.st_size));
    const ssize_t n = ::read(fd, content.data(), content.size());
    content.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  return rt::Value(content);
}

}  // namespace talvern
