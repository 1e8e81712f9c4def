#pragma once
// The temporary file an output is written to: created new (never an
// existing one), in binary mode, not inherited by child processes, by its
// UTF-8 name. On Windows it may be removed while it is still open, as on
// POSIX, so that a console's close removes it at once.

#include <string>

namespace nipt::platform {

// A descriptor open for writing, or -1 with errno set (EEXIST: the name is
// taken).
int CreateNewFile(const std::string& path);
// 0, or the errno code.
int RemoveFile(const std::string& path);
// The new file at fd takes the place of the file at earlier: so also its
// owner, where this process may give it, and permission bits (POSIX). A
// new file on Windows has its folder's access rights, as the earlier one
// had. 0, or the errno code of the permissions that could not be given.
int TakeOwnerAndPermissionsOf(int fd, const std::string& earlier);

}  // namespace nipt::platform
