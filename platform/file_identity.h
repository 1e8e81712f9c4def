#pragma once
// Which file a name or an open descriptor leads to. POSIX: device and inode.
// Windows has no inode (st_ino is 0 for every file): the volume serial
// number and the file index.

#include <cstdint>
#include <optional>
#include <string>

namespace nipt::platform {

struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// Follows links; nothing when the name leads to no file (or none that may be opened).
std::optional<FileId> FileIdOfPath(const std::string& path);
// Nothing when the descriptor is not open.
std::optional<FileId> FileIdOfDescriptor(int fd);

}  // namespace nipt::platform
