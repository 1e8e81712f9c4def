#include "platform/new_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <stdexcept>

#include "platform/error_code_windows.h"
#include "platform/wide_text.h"

namespace nipt::platform {

int CreateNewFile(const std::string& path) {
  std::wstring wide;
  try {
    wide = Wide(path);
  } catch (const std::invalid_argument&) {
    errno = EINVAL;
    return -1;
  }
  // FILE_SHARE_DELETE: removable while open, as on POSIX.
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoOfWin32(GetLastError());
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    const int error = errno;
    CloseHandle(h);
    DeleteFileW(wide.c_str());
    errno = error;
  }
  return fd;
}

int RemoveFile(const std::string& path) {
  std::wstring wide;
  try {
    wide = Wide(path);
  } catch (const std::invalid_argument&) {
    return EINVAL;
  }
  return DeleteFileW(wide.c_str()) ? 0 : ErrnoOfWin32(GetLastError());
}

int TakeOwnerAndPermissionsOf(int, const std::string&) { return 0; }

}  // namespace nipt::platform
