#include "platform/descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace nipt::platform {

bool IsOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int OpenNullDevice(bool forWriting) { return ::open("/dev/null", forWriting ? O_WRONLY : O_RDONLY); }

void WaitUntilWritable(int fd) {
  pollfd wait{fd, POLLOUT, 0};
  ::poll(&wait, 1, -1);
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace nipt::platform
