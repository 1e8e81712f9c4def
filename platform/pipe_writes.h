#pragma once
// Writing to a pipe: poll for a non-blocking one and SIGPIPE on POSIX.
// Windows has no SIGPIPE (a write to a pipe whose reader went away fails
// there anyway) and its runtime's descriptors block.

namespace nipt::platform {

// Waits until a non-blocking descriptor (standard output left so by
// whoever opened it) takes more bytes.
void WaitUntilWritable(int fd);
// A reader that goes away makes a write fail (EPIPE), instead of ending
// the program.
void IgnoreBrokenPipes();

// Moves up to size bytes of the file from, at offset, into the pipe to, by
// the system without passing them through this process (Linux's splice):
// how many it moved, or -1 with errno set; EINVAL or ENOSYS where to is no
// pipe or the system cannot (Windows), to write them instead.
long long MoveToPipe(int from, unsigned long long offset, int to, unsigned long size);
// Gives the pipe fd room for more bytes, so that a large output goes to its
// reader in fewer turns; nothing where fd is no pipe or the system refuses.
void WidenPipe(int fd);

}  // namespace nipt::platform
