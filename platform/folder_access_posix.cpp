#include "platform/folder_access.h"

#include <unistd.h>

namespace nipt::platform {

bool MayCreateFilesIn(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace nipt::platform
