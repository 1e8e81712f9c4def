#include "testing/open_descriptors.h"

#include <io.h>

namespace nipt::testing {

// The C runtime's descriptors; 2048 is its own limit.
std::size_t OpenDescriptors() {
  std::size_t open = 0;
  for (int fd = 0; fd < 2048; ++fd) {
    if (_get_osfhandle(fd) != -1) ++open;
  }
  return open;
}

}  // namespace nipt::testing
