#pragma once
// Making written data durable. POSIX: fsync, the folder's fsync after a
// rename, and sync_file_range to start the disk early. Windows: _commit
// (FlushFileBuffers); there is no folder sync on NTFS, the write-through
// move makes the new name durable itself.

#include <cstdint>
#include <string>

namespace nipt::platform {

// 0, or the errno code of the failure.
int SyncFile(int fd);
// The same for the file's data alone (fdatasync), where the system has it.
int SyncFileData(int fd);
// 0 when the folder's entries are durable or the platform needs no step;
// -1 when the folder cannot be opened to sync (not an error of the file);
// otherwise the errno code.
int SyncFolder(const std::string& folder);
// The folder whose entry names the file: for a symbolic link, the folder
// of the file it leads to (which need not exist yet).
std::string FolderOfRealName(const std::string& file);
// Starts writing [offset, offset + length) to the disk; only a start.
void StartWriteback(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace nipt::platform
