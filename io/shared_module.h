#pragma once
// Parts of the programs that bring in large libraries (the report with Qt,
// the archive's PostgreSQL client) are shared modules loaded only when a
// run needs them. They sit in the modules folder, found relative to the
// running program's own file: <libdir>/niptrisk/modules once installed,
// and the same place relative to the programs in the build folder.

#include <string_view>

namespace nipt::io {

// Loads the module name (without .so or .dll) from the modules folder
// (once; it stays loaded) and gives its function entry. Raises std::runtime_error "the <what> cannot be
// loaded: <path>: <why>".
void* ModuleEntry(std::string_view name, const char* entry, std::string_view what);

}  // namespace nipt::io
