#include "provenance/build_info.h"

#include <limits>

#include "core/extended_real.h"
#include "provenance/nipt_git_describe.h"  // generated at every build: NIPT_GIT_DESCRIBE
#include "provenance/shipped_tables.h"

// Set by the build for this file alone.
#ifndef NIPT_VERSION
#error "NIPT_VERSION is set by provenance/CMakeLists.txt"
#endif

namespace nipt::provenance {

const BuildInfo& Build() {
  static const BuildInfo info{NIPT_VERSION, NIPT_GIT_DESCRIBE, NIPT_BUILD_TYPE, NIPT_COMPILER};
  return info;
}

std::string ExtendedRealLine() {
  const int digits = std::numeric_limits<ExtendedReal>::digits;
  std::string line = "ExtendedReal: " + std::to_string(digits) + "-bit significand";
  line += digits == 64 ? " (x87 80-bit extended precision)"
                       : " (NOT the 64-bit significand every result needs)";
  return line;
}

std::string ProgramLine(std::string_view program) {
  const BuildInfo& info = Build();
  return std::string(program) + " " + std::string(info.version) + " (commit " +
         std::string(info.commit) + ")";
}

std::string VersionText(std::string_view program, std::string_view qtVersion) {
  const BuildInfo& info = Build();
  std::string text = ProgramLine(program) + "\n";
  text += "build type: " + std::string(info.buildType) + "\n";
  text += "compiler: " + std::string(info.compiler) + "\n";
  text += "Qt: " + (qtVersion.empty() ? std::string("not linked") : std::string(qtVersion)) + "\n";
  text += ExtendedRealLine() + "\n";
  for (const ShippedTable& table : ShippedTables()) {
    text += "shipped table: " + std::string(table.sha256) + "  " + std::string(table.fileName) + "\n";
  }
  return text;
}

}  // namespace nipt::provenance
