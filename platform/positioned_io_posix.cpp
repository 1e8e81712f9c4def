#include "platform/positioned_io.h"

#include <unistd.h>

namespace nipt::platform {

long long ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

long long WriteAt(int fd, const void* bytes, std::size_t size, std::uint64_t offset) {
  return ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
}

bool ReadAtKeepsOffset() { return true; }

}  // namespace nipt::platform
