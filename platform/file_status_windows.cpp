#include "platform/file_status.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <stdexcept>

#include "platform/error_code_windows.h"
#include "platform/metadata_handle_windows.h"
#include "platform/wide_text.h"

namespace nipt::platform {
namespace {

std::int64_t NanosecondsOf(FILETIME time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks) * 100;  // 100 ns since 1601
}

// A handle that GetFileInformationByHandle refuses (wine's standard input
// redirected from a file): its size, time and identity asked one by one.
// Without the identity, the file is none other: it is never taken for an
// output.
int StatusOfHandleInParts(HANDLE h, FileStatus& status, DWORD error) {
  FILE_STANDARD_INFO standard{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    return ErrnoOfWin32(error);
  }
  status.kind = standard.Directory ? FileKind::Folder : FileKind::Regular;
  status.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  status.modifiedNanoseconds = basic.LastWriteTime.QuadPart * 100;
  status.id = {};
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
    // As GetFileInformationByHandle gives them on NTFS: the serial's low
    // half, the identifier's low 64 bits.
    std::uint64_t index = 0;
    for (int i = 7; i >= 0; --i) index = index << 8 | id.FileId.Identifier[i];
    status.id = {id.VolumeSerialNumber & 0xFFFFFFFFu, index};
  }
  return 0;
}

int KindSizeTimeAndIdOfHandle(HANDLE h, FileStatus& status) {
  if (h == INVALID_HANDLE_VALUE || h == reinterpret_cast<HANDLE>(-2)) return EBADF;
  switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: status = {}; status.kind = FileKind::Fifo; return 0;
    case FILE_TYPE_CHAR: status = {}; status.kind = FileKind::Device; return 0;
    case FILE_TYPE_DISK: break;
    default: status = {}; return 0;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return StatusOfHandleInParts(h, status, GetLastError());
  status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.modifiedNanoseconds = NanosecondsOf(info.ftLastWriteTime);
  status.id = IdOf(info);
  return 0;
}

// The bits _wstat64 gives for the kind, so that a message names it as on POSIX.
unsigned ModeOf(FileKind kind) {
  switch (kind) {
    case FileKind::Regular: return _S_IFREG;
    case FileKind::Folder: return _S_IFDIR;
    case FileKind::Fifo: return _S_IFIFO;
    case FileKind::Device: return _S_IFCHR;
    default: return 0;
  }
}

int StatusOfHandle(HANDLE h, FileStatus& status) {
  const int error = KindSizeTimeAndIdOfHandle(h, status);
  if (error == 0) status.mode = ModeOf(status.kind);
  return error;
}

}  // namespace

int StatusOfDescriptor(int fd, FileStatus& status) {
  return StatusOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), status);
}

int StatusOfPath(const std::string& path, FileStatus& status) {
  int error = 0;
  const HANDLE h = OpenForMetadata(path, error);
  if (h == INVALID_HANDLE_VALUE) return error;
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
