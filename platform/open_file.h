#pragma once
// Opening an input without blocking (a FIFO does not hang the open), not
// inherited by child processes, in binary mode, by its UTF-8 name. Windows
// cannot open a folder as a file: there a folder gives EISDIR, so that the
// caller says it is a folder instead of "File access denied".

#include <string>

namespace nipt::platform {

// The descriptor, or -1 with errno set.
int OpenForReading(const std::string& path);
// For writing, created when missing but never truncated (the caller empties
// it once it holds the lock); the same rules otherwise.
int OpenForWriting(const std::string& path);

}  // namespace nipt::platform
