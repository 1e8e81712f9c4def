#include "platform/file_lock.h"

#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/error_code_windows.h"

namespace nipt::platform {

int LockForWriting(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  // The last byte a file could have: it never holds data, and a program
  // that locks the whole file overlaps it.
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return 0;
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : ErrnoOfWin32(error);
}

}  // namespace nipt::platform
