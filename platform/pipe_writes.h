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

}  // namespace nipt::platform
