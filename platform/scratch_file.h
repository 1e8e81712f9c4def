#pragma once
// A temporary file no one else sees and that goes with its descriptor, also
// when the program is killed. POSIX: made in $TMPDIR (or /tmp) and removed
// from its folder at once. Windows: made in the user's temporary folder,
// deleted by the system when its handle closes.

#include <string>

namespace nipt::platform {

// The descriptor, open for reading and writing, or -1 with errno set;
// folder is where it was made (or was to be), for messages.
int CreateScratchFile(std::string& folder);

}  // namespace nipt::platform
