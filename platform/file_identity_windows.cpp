#include "platform/file_identity.h"

#include <io.h>
#include <windows.h>

#include "platform/metadata_handle_windows.h"

namespace nipt::platform {
namespace {

std::optional<FileId> IdOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return std::nullopt;
  return IdOf(info);
}

}  // namespace

std::optional<FileId> FileIdOfPath(const std::string& path) {
  int error = 0;
  const HANDLE h = OpenForMetadata(path, error);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileId> id = IdOfHandle(h);
  CloseHandle(h);
  return id;
}

std::optional<FileId> FileIdOfDescriptor(int fd) {
  return IdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

}  // namespace nipt::platform
