#include "platform/file_sync.h"

#include <io.h>

#include <cerrno>

#include "platform/file_names.h"

namespace nipt::platform {

int SyncFile(int fd) { return ::_commit(fd) == 0 ? 0 : errno; }

int SyncFileData(int fd) { return SyncFile(fd); }

int SyncFolder(const std::string&) { return 0; }

// Nothing is synced in a folder here; the name's own folder part suffices.
std::string FolderOfRealName(const std::string& file) { return FolderOf(file); }

void StartWriteback(int, std::uint64_t, std::uint64_t) {}

}  // namespace nipt::platform
