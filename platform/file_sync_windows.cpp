#include "platform/file_sync.h"

#include <io.h>

#include <cerrno>

namespace nipt::platform {

int SyncFile(int fd) { return ::_commit(fd) == 0 ? 0 : errno; }

int SyncFileData(int fd) { return SyncFile(fd); }

int SyncFolder(const std::string&) { return 0; }

// Nothing is synced in a folder here; the name's own folder part suffices.
std::string FolderOfRealName(const std::string& file) {
  const auto slash = file.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  // A root keeps its separator: "C:" alone is the drive's current folder.
  const bool root = slash == 0 || (slash == 2 && file[1] == ':');
  return file.substr(0, root ? slash + 1 : slash);
}

void StartWriteback(int, std::uint64_t, std::uint64_t) {}

}  // namespace nipt::platform
