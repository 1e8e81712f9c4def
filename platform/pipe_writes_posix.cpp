#include "platform/pipe_writes.h"

#include <fcntl.h>
#include <sys/types.h>
#include <poll.h>
#include <signal.h>

namespace nipt::platform {

void WaitUntilWritable(int fd) {
  pollfd wait{fd, POLLOUT, 0};
  ::poll(&wait, 1, -1);
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

long long MoveToPipe(int from, unsigned long long offset, int to, unsigned long size) {
  loff_t at = static_cast<loff_t>(offset);
  return ::splice(from, &at, to, nullptr, size, SPLICE_F_MOVE);
}

void WidenPipe(int fd) {
  // The most an unprivileged process may ask for by default.
  constexpr int kPipeBytes = 1 << 20;
  if (::fcntl(fd, F_GETPIPE_SZ) > 0) ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
}

}  // namespace nipt::platform
