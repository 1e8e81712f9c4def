#include "platform/positioned_io.h"

#include <io.h>
#include <stdio.h>

#include <cerrno>

namespace nipt::platform {
namespace {

template <typename Transfer>
long long AtOffset(int fd, std::uint64_t offset, Transfer transfer) {
  const long long was = ::_lseeki64(fd, 0, SEEK_CUR);
  if (was < 0) return -1;
  if (::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
  const long long done = transfer();
  const int error = errno;
  if (::_lseeki64(fd, was, SEEK_SET) < 0) return -1;
  errno = error;
  return done;
}

// The runtime's read and write take an unsigned int count.
unsigned int Count(std::size_t size) { return size > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(size); }

}  // namespace

long long ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  return AtOffset(fd, offset, [&] { return static_cast<long long>(::_read(fd, buffer, Count(size))); });
}

long long WriteAt(int fd, const void* bytes, std::size_t size, std::uint64_t offset) {
  return AtOffset(fd, offset, [&] { return static_cast<long long>(::_write(fd, bytes, Count(size))); });
}

bool ReadAtKeepsOffset() { return false; }

}  // namespace nipt::platform
