#include "platform/open_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <stdexcept>

#include "platform/wide_text.h"

namespace nipt::platform {

namespace {

int Open(const std::string& path, int flags, int mode) {
  std::wstring wide;
  try {
    wide = Wide(path);
  } catch (const std::invalid_argument&) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::_wopen(wide.c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
  if (fd < 0 && errno == EACCES) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) errno = EISDIR;
  }
  return fd;
}

}  // namespace

int OpenForReading(const std::string& path) { return Open(path, _O_RDONLY, 0); }

int OpenForWriting(const std::string& path) {
  return Open(path, _O_WRONLY | _O_CREAT, _S_IREAD | _S_IWRITE);
}

}  // namespace nipt::platform
