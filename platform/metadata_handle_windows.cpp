#include "platform/metadata_handle_windows.h"

#include <cerrno>
#include <stdexcept>

#include "platform/error_code_windows.h"
#include "platform/wide_text.h"

namespace nipt::platform {

HANDLE OpenForMetadata(const std::string& path, int& error) {
  std::wstring wide;
  try {
    wide = Wide(path);
  } catch (const std::invalid_argument&) {
    error = EINVAL;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) error = ErrnoOfWin32(GetLastError());
  return h;
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace nipt::platform
