#pragma once
// The results file's write lock, so that two windows never log into one
// file. POSIX: flock, which only other flock users see. Windows locks are
// mandatory: one byte far past any data is locked instead of the file, so
// that other programs may still read the records while the window logs.

namespace nipt::platform {

// Takes the lock without waiting: 0, EWOULDBLOCK when another descriptor
// holds it, or the errno code of the failure. Given back at the close.
int LockForWriting(int fd);

}  // namespace nipt::platform
