#pragma once
// Replaces a file as a whole: a reader sees the old file or the new one,
// never a part. The bytes go to a temporary file beside the target (same
// folder, so the rename stays on one file system), which is synced, renamed
// over the target, and the folder synced so that the rename itself lasts.

#include <string>
#include <string_view>

namespace nipt::report {

// Writes bytes to path. On any failure the temporary file is removed, the
// target is left as it was, and std::runtime_error says what failed and why
// ("cannot write the report /x/run.pdf: cannot create a temporary file in /x:
// Permission denied"). what names the file in that message ("the report").
// The temporary file is named "<name>.unfinished-<what>-<random>", so one
// left behind by a crash says what it is.
void WriteFileAtomically(const std::string& path, std::string_view bytes, std::string_view what);

}  // namespace nipt::report
