#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace nipt::platform {

ClosedAtStart OpenClosedStandardDescriptors() {
  ClosedAtStart closed;
  bool* const which[] = {&closed.input, &closed.output, &closed.error};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    *which[fd] = true;
    // open gives the lowest free number: the lower ones are open by now.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      std::abort();
    }
  }
  return closed;
}

}  // namespace nipt::platform
