#include "platform/pipe_writes.h"

#include <windows.h>

#include <cerrno>

namespace nipt::platform {

void WaitUntilWritable(int) { Sleep(1); }

void IgnoreBrokenPipes() {}

long long MoveToPipe(int, unsigned long long, int, unsigned long) {
  errno = ENOSYS;
  return -1;
}

void WidenPipe(int) {}

}  // namespace nipt::platform
