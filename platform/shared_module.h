#pragma once
// The running program's own folder and modules loaded from it: dlopen on
// POSIX; LoadLibraryExW on Windows, which takes the module and the DLLs it
// needs from the module's own folder and the system's, never from the
// working folder or PATH.

#include <string>

namespace nipt::platform {

// ".so" or ".dll".
extern const char* const kModuleSuffix;

// The folder of the running program's file, ending in its separator.
// Throws std::runtime_error.
std::string ProgramFolder();

// Loads the module at the absolute path for the life of the process (Qt,
// for one, cannot be unloaded). nullptr, with why it could not be (the
// path included), when it cannot.
void* LoadModule(const std::string& path, std::string& why);

// The module's function of that name, or nullptr.
void* ModuleFunction(void* module, const char* name);

}  // namespace nipt::platform
