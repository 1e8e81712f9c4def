#include "platform/file_status.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <stdexcept>

#include "platform/error_code_windows.h"
#include "platform/wide_text.h"

namespace nipt::platform {
namespace {

int StatusOfHandle(HANDLE h, FileStatus& status) {
  if (h == INVALID_HANDLE_VALUE || h == reinterpret_cast<HANDLE>(-2)) return EBADF;
  switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: status = {}; status.kind = FileKind::Fifo; return 0;
    case FILE_TYPE_CHAR: status = {}; status.kind = FileKind::Device; return 0;
    case FILE_TYPE_DISK: break;
    default: status = {}; return 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return ErrnoOfWin32(GetLastError());
  status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  status.modifiedNanoseconds = static_cast<std::int64_t>(ticks) * 100;  // 100 ns since 1601
  status.id = {info.dwVolumeSerialNumber,
               (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return 0;
}

}  // namespace

int StatusOfDescriptor(int fd, FileStatus& status) {
  return StatusOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), status);
}

int StatusOfPath(const std::string& path, FileStatus& status) {
  std::wstring wide;
  try {
    wide = Wide(path);
  } catch (const std::invalid_argument&) {
    return EINVAL;
  }
  // No access rights asked: the status of a file this process may not
  // read; backup semantics: folders too.
  const HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ErrnoOfWin32(GetLastError());
  const int result = StatusOfHandle(h, status);
  CloseHandle(h);
  return result;
}

int MayWrite(const std::string& path) {
  std::wstring wide;
  try {
    wide = Wide(path);
  } catch (const std::invalid_argument&) {
    return EINVAL;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrnoOfWin32(GetLastError());
  return (attributes & FILE_ATTRIBUTE_READONLY) ? EACCES : 0;
}

}  // namespace nipt::platform
