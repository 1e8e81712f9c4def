#pragma once
// The system calls through which the results log makes its file durable and
// lets go of it. The program uses the real ones; tests put in failing ones,
// because a disk that fails exactly at fdatasync or close cannot be arranged.

#include <unistd.h>

#include <functional>

namespace nipt {

struct ResultsFileCalls {
  std::function<int(int)> dataSync = [](int fd) { return ::fdatasync(fd); };
  std::function<int(int)> close = [](int fd) { return ::close(fd); };
};

}  // namespace nipt
