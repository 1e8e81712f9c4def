#pragma once
// Scratch files, the batch program run as a child process, and test tables.
// Needs NIPT_BATCH_EXE, the program's path.

#include <string>
#include <string_view>
#include <vector>

#include "testing/program_run.h"
#include "testing/temp_dir.h"
#include "testing/test_tables.h"

namespace nipt::batch::testing {

using nipt::testing::ReadBytes;
using nipt::testing::TempDir;
using nipt::testing::WriteTestTables;

inline std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

// The batch program, NIPT_BATCH_EXE.
inline ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& stdinFile = "") {
  return RunProgramAt(NIPT_BATCH_EXE, args, stdinFile);
}

}  // namespace nipt::batch::testing
