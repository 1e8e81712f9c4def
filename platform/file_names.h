#pragma once
// File names as the system reads them. POSIX: '/' is the only separator.
// Windows: '\' too, and a drive ("C:") begins a name; a folder's real name
// comes from GetFullPathNameW, and links are not followed by name (the
// system follows them when the file is opened).

#include <string>
#include <string_view>

namespace nipt::platform {

// The folder part of path: "." when it has none, the root kept ("/",
// "C:\"), a drive alone ("C:") for a drive's current folder.
std::string FolderOf(std::string_view path);
// The file's own name: what follows the last separator.
std::string OwnNameOf(std::string_view path);
// folder and a name in it, with one separator between; an empty folder
// gives the name alone.
std::string JoinPath(std::string_view folder, std::string_view name);
// Whether path names a file from the root, not from the current folder.
bool IsAbsolutePath(std::string_view path);
// The folder's absolute name, links resolved where the system has them:
// 0, or the errno code (ENOENT: no such folder, ENOTDIR: not a folder).
int RealFolder(const std::string& folder, std::string& real);
// The target of a symbolic link: 0; EINVAL when path is no link (always on
// Windows); otherwise the errno code.
int ReadLink(const std::string& path, std::string& target);

}  // namespace nipt::platform
