#pragma once
// What the program was built from and with: named by --version and by the
// first provenance line of every output, so that a result can be traced to
// the exact build that produced it.

#include <string>
#include <string_view>

namespace nipt::provenance {

struct BuildInfo {
  std::string_view version;    // the project version, "1.0.0"
  std::string_view commit;     // `git describe --always --dirty` at build time, or "unknown"
  std::string_view buildType;  // "RelWithDebInfo", ...
  std::string_view compiler;   // "GNU 12.2.0"
};

const BuildInfo& Build();

// The significand of ExtendedReal as this build has it (at run time, from
// std::numeric_limits): every digit the program shows rests on it being 64.
//   "ExtendedReal: 64-bit significand (x87 80-bit extended precision)"
std::string ExtendedRealLine();

// The text of --version, one item a line, each ending in LF:
//   nipt_batch 1.0.0 (commit 29ae27e-dirty)
//   build type: RelWithDebInfo
//   compiler: GNU 12.2.0
//   Qt: not linked                     (qtVersion empty) or "Qt: <qtVersion>"
//   ExtendedReal: 64-bit significand (x87 80-bit extended precision)
//   shipped table: <sha256>  T21risk.txt   (one line for each)
// qtVersion comes from the program, which alone knows whether it links Qt.
std::string VersionText(std::string_view program, std::string_view qtVersion);

// "nipt_batch 1.0.0 (commit 29ae27e)"
std::string ProgramLine(std::string_view program);

}  // namespace nipt::provenance
