#pragma once
// Writing a report as a whole: a reader sees the old file or the new one,
// never a part of it.

#include <string>
#include <string_view>

namespace nipt::validation {

// Writes bytes to a temporary file beside path, syncs it, renames it over
// path and syncs the folder. On failure the temporary file is removed, path
// is left as it was, and nipt::Error names the file and the cause.
void ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace nipt::validation
