#include "platform/descriptors.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace nipt::platform {

// -2: the descriptor exists but has no stream (a program without a console).
bool IsOpenDescriptor(int fd) {
  const intptr_t h = ::_get_osfhandle(fd);
  return h != -1 && h != -2;
}

int OpenNullDevice(bool forWriting) {
  return ::_open("NUL", (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
}

// The runtime's descriptors block; a pipe that is full makes write wait.
void WaitUntilWritable(int) { Sleep(1); }

void IgnoreBrokenPipes() {}

}  // namespace nipt::platform
