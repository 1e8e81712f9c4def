// The usage, the version and the results that never reached standard
// output (/dev/full, a standard output closed by /bin/sh) are a failure.

#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/batch_program.h"
#include "testing/command_output.h"

namespace nipt::batch {
namespace {

using testing::TempDir;

// The usage or the version that never reached standard output is no
// success: > /dev/full gave exit 0.
TEST(CommandLine, UsageThatCannotBeWrittenIsAFailure) {
  const std::string exe = nipt::testing::ShQuoted(NIPT_BATCH_EXE);
  const struct {
    std::string redirect, message;
  } cases[] = {
      {">/dev/full", "nipt_batch: cannot write standard output: Disk full\n"},
      {">&-", "nipt_batch: cannot write standard output: I/O error 9 (bad file descriptor: the file is "
              "closed)\n"},
  };
  for (const auto& c : cases) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(option) + " " + c.redirect);
      int status = 0;
      const std::string err =
          nipt::testing::CommandOutput(exe + " " + option + " 2>&1 " + c.redirect, &status);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
      EXPECT_EQ(err, c.message);
    }
  }
}

// Results to a standard output that was closed would go nowhere.
TEST(CommandLine, ResultsToAClosedStandardOutputAreRefused) {
  TempDir dir;
  const std::string in = dir.Write("in.tsv", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\nS1\t4.0\t2\t30\t0.5\t200\n");
  int status = 0;
  const std::string err = nipt::testing::CommandOutput(
      nipt::testing::ShQuoted(NIPT_BATCH_EXE) + " " + nipt::testing::ShQuoted(in) + " 2>&1 >&-", &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(err, "nipt_batch: cannot write standard output: I/O error 9 (bad file descriptor: the file is "
                 "closed)\n");
}

}  // namespace
}  // namespace nipt::batch
