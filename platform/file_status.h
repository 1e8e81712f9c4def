#pragma once
// What a file is, as fstat/stat tell it on POSIX and GetFileType and
// GetFileInformationByHandle on Windows (where st_ino is 0 for every file
// and a folder cannot be opened as a file).

#include <cstdint>
#include <string>

#include "platform/file_identity.h"

namespace nipt::platform {

enum class FileKind { Regular, Folder, Fifo, Device, Socket, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  // st_mode on POSIX; on Windows the S_IF bits of the kind alone. For
  // messages that name the kind as FileKindText does (a character device
  // apart from a block device).
  unsigned mode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;  // since the system's epoch
  FileId id;
};

// 0, or the errno code.
int StatusOfDescriptor(int fd, FileStatus& status);
// Links followed.
int StatusOfPath(const std::string& path, FileStatus& status);
// Whether this process may write the existing file at path: 0, or the
// errno code (EACCES; EROFS).
int MayWrite(const std::string& path);

}  // namespace nipt::platform
