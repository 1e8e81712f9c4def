// The output file on Windows, where st_ino is 0 for every file and rename
// replaces no existing file: -o naming a file the run reads is refused
// under any of its names, a second run over the same output replaces it,
// and a run that cannot be used leaves the earlier output.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/batch_program.h"

namespace nipt::batch {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::ReadBytes;
using testing::RunProgram;
using testing::TempDir;

const std::string kInput =
    "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\r\n"
    "a\t4.0\t2\t30\t0.5\t200\r\n"
    "b\t2.0\t2\t30\t0.5\t200\r\n";
const std::string kByTable =
    "sample\ttable\tgest_weeks\tgest_days\tmat_years\tmat_months\tz_score\tff_lower\t"
    "ff_upper\tcv\nS\tT21\t12\t0\t35\t0\t4.0\t2\t30\t0.5\n";

std::vector<std::string> IncompleteFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".nipt_batch-incomplete-") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST(OutputOverInput, RefusedUnderEveryWindowsName) {
  TempDir dir;
  testing::WriteTestTables(dir);
  const std::string input = dir.Write("in.tsv", kInput);
  const std::string byTable = dir.Write("table.tsv", kByTable);
  fs::create_hard_link(input, dir.File("hard.tsv"));
  fs::create_directory(dir.File("sub"));
  std::string slashes = input;
  for (char& c : slashes) {
    if (c == '\\') c = '/';
  }
  const std::string t21 = ReadBytes(dir.File("T21risk.txt"));
  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"the same path", {"-o", input, input}},
      {"another spelling of the path", {"-o", dir.File("sub\\..\\in.tsv"), input}},
      {"forward slashes", {"-o", slashes, input}},
      {"upper case", {"-o", dir.File("IN.TSV"), input}},
      {"a hard link to it", {"-o", dir.File("hard.tsv"), input}},
      {"a table file", {"--tables", dir.path().string(), "-o", dir.File("T21risk.txt"), byTable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = RunProgram(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("is the input"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadBytes(input), kInput);
    EXPECT_EQ(ReadBytes(dir.File("T21risk.txt")), t21);
    EXPECT_EQ(IncompleteFiles(dir.path()), std::vector<std::string>{});
  }
}

// Two runs with the same -o: the second replaces the first's output (its
// identity is its own, not every file's), and a third that cannot be used
// leaves it as it was.
TEST(OutputFile, SecondRunReplacesAndAFailedRunLeavesTheOutput) {
  TempDir dir;
  const std::string input = dir.Write("in.tsv", kInput);
  const std::string target = dir.Write("out.tsv", "earlier\n");
  const ProgramRun first = RunProgram({"--no-provenance", "-o", target, input});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string output = ReadBytes(target);
  EXPECT_EQ(output.rfind("sample\t", 0), 0u) << output;
  dir.Write("in.tsv", kInput + "c\t1.0\t2\t30\t0.5\t200\r\n");
  const ProgramRun second = RunProgram({"--no-provenance", "-o", target, input});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(ReadBytes(target), output);
  EXPECT_EQ(ReadBytes(target).rfind(output, 0), 0u);  // the same lines, and one more
  const std::string replaced = ReadBytes(target);
  const ProgramRun failed = RunProgram({"-o", target, dir.Write("bad.tsv", "sample\tzscore\n")});
  EXPECT_EQ(failed.exitCode, 2);
  EXPECT_EQ(ReadBytes(target), replaced);
  EXPECT_EQ(IncompleteFiles(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace nipt::batch
