#pragma once
// The system calls through which the results log makes its file durable,
// cuts a record back out of it and lets go of it. The program uses the real
// ones; tests put in failing ones, because a disk that fails exactly at
// fdatasync, ftruncate or close cannot be arranged, and which folder was
// synced cannot be seen from outside.

#include <sys/types.h>
#include <unistd.h>

#include <functional>

namespace nipt {

struct ResultsFileCalls {
  std::function<int(int)> dataSync = [](int fd) { return ::fdatasync(fd); };
  std::function<int(int, off_t)> truncate = [](int fd, off_t length) {
    return ::ftruncate(fd, length);
  };
  // fsync of the folder that holds the file, given as an open descriptor.
  std::function<int(int)> syncFolder = [](int fd) { return ::fsync(fd); };
  std::function<int(int)> close = [](int fd) { return ::close(fd); };
};

}  // namespace nipt
