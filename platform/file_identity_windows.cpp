#include "platform/file_identity.h"

#include <io.h>
#include <windows.h>

#include <stdexcept>

#include "platform/wide_text.h"

namespace nipt::platform {
namespace {

std::optional<FileId> IdOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileId> FileIdOfPath(const std::string& path) {
  std::wstring wide;
  try {
    wide = Wide(path);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  // No access rights asked: the identity of a file this process may not
  // read; backup semantics: folders too.
  const HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileId> id = IdOfHandle(h);
  CloseHandle(h);
  return id;
}

std::optional<FileId> FileIdOfDescriptor(int fd) {
  return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

}  // namespace nipt::platform
