#include "platform/pipe_writes.h"

#include <poll.h>
#include <signal.h>

namespace nipt::platform {

void WaitUntilWritable(int fd) {
  pollfd wait{fd, POLLOUT, 0};
  ::poll(&wait, 1, -1);
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace nipt::platform
