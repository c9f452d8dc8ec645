// OpenClosedStandardDescriptors: /dev/null on each closed descriptor of 0, 1 and 2.
#include "runtime/rtl/std_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace rt {

void OpenClosedStandardDescriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor, which is fd itself while those below it are open
    // (they are: the loop goes up); anything else is closed again.
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got != fd && got >= 0) ::close(got);
  }
}

}  // namespace rt
