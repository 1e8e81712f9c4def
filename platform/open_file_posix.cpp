#include "platform/open_file.h"

#include <fcntl.h>

#include <cerrno>

namespace nipt::platform {

int OpenForReading(const std::string& path) {
  int fd;
  do {
    // O_NONBLOCK stays set: regular files ignore it. O_NOCTTY: a terminal
    // named as an input must not become the program's own.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace nipt::platform

namespace nipt::platform {

int OpenForWriting(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace nipt::platform
