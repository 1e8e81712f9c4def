#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nipt::platform {

int CreateNewFile(const std::string& path) {
  // 0666: the process's umask and the folder's default ACL apply as to
  // any new file.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int TakeOwnerAndPermissionsOf(int fd, const std::string& earlier) {
  struct stat was {}, now {};
  if (::stat(earlier.c_str(), &was) != 0) return errno;
  // chown first, as it clears set-id bits.
  if (::fstat(fd, &now) == 0 && (now.st_uid != was.st_uid || now.st_gid != was.st_gid)) {
    [[maybe_unused]] const int ignored = ::fchown(fd, was.st_uid, was.st_gid);
  }
  return ::fchmod(fd, was.st_mode & 07777) == 0 ? 0 : errno;
}

}  // namespace nipt::platform
