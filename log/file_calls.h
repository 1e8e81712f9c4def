#pragma once
// The system calls through which the results log makes its file durable,
// cuts a record back out of it and lets go of it. The program uses the real
// ones; tests put in failing ones, because a disk that fails exactly at
// fdatasync, ftruncate or close cannot be arranged, and which folder was
// synced cannot be seen from outside.

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/file_sync.h"

namespace nipt {

struct ResultsFileCalls {
  // 0, or -1 with errno set.
  std::function<int(int)> dataSync = [](int fd) {
    const int error = platform::SyncFileData(fd);
    if (error == 0) return 0;
    errno = error;
    return -1;
  };
  std::function<int(int, off_t)> truncate = [](int fd, off_t length) {
    return ::ftruncate(fd, length);
  };
  // The sync of the folder that holds the file, as platform::SyncFolder.
  std::function<int(const std::string&)> syncFolder = [](const std::string& folder) {
    return platform::SyncFolder(folder);
  };
  std::function<int(int)> close = [](int fd) { return ::close(fd); };
};

}  // namespace nipt
