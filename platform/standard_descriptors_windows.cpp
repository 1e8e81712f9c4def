#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdlib>

namespace nipt::platform {

ClosedAtStart OpenClosedStandardDescriptors() {
  ClosedAtStart closed;
  bool* const which[] = {&closed.input, &closed.output, &closed.error};
  for (int fd = 0; fd <= 2; ++fd) {
    // -2: a descriptor with no handle behind it, as in a program without a console.
    const intptr_t handle = ::_get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    *which[fd] = true;
    const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened < 0) std::abort();
    if (opened != fd) {
      const bool moved = ::_dup2(opened, fd) == 0;
      ::_close(opened);
      if (!moved) std::abort();
    }
  }
  return closed;
}

}  // namespace nipt::platform
