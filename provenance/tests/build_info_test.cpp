// The build's identity: the version text, the ExtendedReal line, and the
// build-time script that asks git for the commit, run here on the sources
// and on a copy without git, as a source tarball would be.

#include "provenance/build_info.h"

#include <limits>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/extended_real.h"

namespace nipt::provenance {
namespace {

TEST(BuildInfo, VersionText) {
  const BuildInfo& info = Build();
  EXPECT_EQ(info.version, NIPT_PROJECT_VERSION);
  EXPECT_TRUE(std::regex_match(std::string(info.commit), std::regex("[-A-Za-z0-9._+/]+")))
      << info.commit;
  EXPECT_FALSE(info.buildType.empty());
  EXPECT_FALSE(info.compiler.empty());

  const std::string without = VersionText("nipt_batch", "");
  EXPECT_EQ(without.substr(0, without.find('\n')), ProgramLine("nipt_batch"));
  EXPECT_NE(without.find("\nbuild type: " + std::string(info.buildType) + "\n"), std::string::npos);
  EXPECT_NE(without.find("\ncompiler: " + std::string(info.compiler) + "\n"), std::string::npos);
  EXPECT_NE(without.find("\nQt: not linked\n"), std::string::npos) << without;
  EXPECT_NE(without.find("\nExtendedReal: 64-bit significand"), std::string::npos) << without;
  EXPECT_NE(without.find("\nshipped table: "), std::string::npos) << without;
  const std::string with = VersionText("nipt_batch", "6.4.2");
  EXPECT_NE(with.find("\nQt: 6.4.2\n"), std::string::npos) << with;
  EXPECT_EQ(with.find("not linked"), std::string::npos);
}

TEST(BuildInfo, ExtendedRealLineFromTheType) {
  EXPECT_EQ(ExtendedRealLine(), "ExtendedReal: " +
                                    std::to_string(std::numeric_limits<ExtendedReal>::digits) +
                                    "-bit significand (x87 80-bit extended precision)");
}

// The commit git gives: build_info_posix_test.cpp (it runs cmake and git).

}  // namespace
}  // namespace nipt::provenance
