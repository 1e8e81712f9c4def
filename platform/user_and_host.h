#pragma once
// Who runs the program and on which machine, for the provenance lines:
// the passwd entry and uname on POSIX, GetUserNameW and
// GetComputerNameExW on Windows.

#include <string>

namespace nipt::platform {

// The login name, or "uid N" (POSIX) or "unknown" when the system has none.
std::string UserName();
// The machine's name, or "unknown".
std::string HostName();

}  // namespace nipt::platform
