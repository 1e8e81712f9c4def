#include "platform/scratch_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "platform/error_code_windows.h"
#include "platform/random_bytes.h"
#include "platform/wide_text.h"

namespace nipt::platform {

int CreateScratchFile(std::string& folder) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) {
    folder = "the temporary folder";
    errno = ENOENT;
    return -1;
  }
  const std::wstring base(temp, length);
  folder = Utf8(base);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[6] = {};
    RandomBytes(bytes, sizeof bytes);
    wchar_t unique[32];
    std::swprintf(unique, 32, L"nipt-scratch-%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    const std::wstring path = base + unique;
    // Deleted on close: nothing is left behind, whatever ends the program.
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      errno = ErrnoOfWin32(GetLastError());
      return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) CloseHandle(h);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace nipt::platform
