#include "testing/open_descriptors.h"

#include <filesystem>
#include <iterator>

namespace nipt::testing {

// The listing itself holds one more while it runs, the same each time.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator{}));
}

}  // namespace nipt::testing
