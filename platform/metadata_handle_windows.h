#pragma once
// A name opened for its metadata alone, and the identity that metadata
// gives (Windows side only): what file_identity and file_status ask of a
// name.

#include <windows.h>

#include <string>

#include "platform/file_identity.h"

namespace nipt::platform {

// No access rights asked: the metadata of a file this process may not
// read; backup semantics: folders too. INVALID_HANDLE_VALUE with error
// set: EINVAL for a name that is no UTF-8, else the Win32 error's errno.
HANDLE OpenForMetadata(const std::string& path, int& error);
// The volume serial number and the file index.
FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace nipt::platform
