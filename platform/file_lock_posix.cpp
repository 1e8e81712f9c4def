#include "platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace nipt::platform {

int LockForWriting(int fd) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked == 0 ? 0 : errno;
}

}  // namespace nipt::platform
