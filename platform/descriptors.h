#pragma once
// The standard descriptors and writing to them: what fcntl, /dev/null and
// poll give on POSIX, and their Windows counterparts (NUL). Windows has no
// SIGPIPE: a write to a pipe whose reader went away fails there anyway.

namespace nipt::platform {

bool IsOpenDescriptor(int fd);
// Opens the null device, read-only for descriptor 0, write-only else; the
// descriptor, or -1.
int OpenNullDevice(bool forWriting);
// Waits until a non-blocking descriptor (standard output left so by
// whoever opened it) takes more bytes.
void WaitUntilWritable(int fd);
// A reader that goes away makes a write fail (EPIPE), instead of ending
// the program.
void IgnoreBrokenPipes();

}  // namespace nipt::platform
