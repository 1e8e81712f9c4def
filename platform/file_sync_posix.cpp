#include "platform/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_names.h"

namespace nipt::platform {

int SyncFile(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int SyncFileData(int fd) { return ::fdatasync(fd) == 0 ? 0 : errno; }

int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int synced = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return synced;
}

std::string FolderOfRealName(const std::string& file) {
  char* real = ::realpath(file.c_str(), nullptr);
  if (real == nullptr) return FolderOf(file);
  const std::string resolved(real);
  std::free(real);
  return FolderOf(resolved);
}

void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length) {
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

}  // namespace nipt::platform
