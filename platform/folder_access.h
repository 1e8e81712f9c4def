#pragma once
// Whether this process may create files in a folder, asked before the save
// dialog opens there. POSIX: access(W_OK | X_OK). Windows' _access reads
// only the read-only attribute, never the folder's permissions (a user may
// not write into Program Files, which has none): a file is tried there.

#include <string>

namespace nipt::platform {

// The folder by its UTF-8 name.
bool MayCreateFilesIn(const std::string& folder);

}  // namespace nipt::platform
