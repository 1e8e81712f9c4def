#pragma once
// How many file descriptors the process has open, to see that none is left
// behind.

#include <cstddef>

namespace nipt::testing {

std::size_t OpenDescriptors();

}  // namespace nipt::testing
