// The command line: the first fault of a line is the one reported, with the
// usage and exit status 2; an option takes its value as the next argument,
// whatever that looks like; -h and --version end the reading where they
// stand.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/batch_program.h"

namespace nipt::batch {
namespace {

using testing::ProgramRun;
using testing::RunProgram;
using testing::TempDir;

constexpr const char* kUsageStart = "usage: nipt_batch [--settings LAB.toml]";

struct Case {
  const char* name;
  std::vector<std::string> args;
  const char* problem;  // the first line of standard error, after "nipt_batch: "
};

TEST(CommandLine, TheFirstFaultIsReportedWithTheUsage) {
  const Case cases[] = {
      {"unknown option", {"--bogus"}, "unknown option --bogus"},
      {"unknown short option", {"-x", "in.tsv"}, "unknown option -x"},
      {"a number is no input name", {"-5", "in.tsv"}, "unknown option -5"},
      {"unknown option before -h", {"--bogus", "--help"}, "unknown option --bogus"},
      {"unknown option before --version", {"--bogus", "--version"}, "unknown option --bogus"},
      {"unknown option before a bad value", {"--bogus", "--threads", "x"}, "unknown option --bogus"},
      {"bad value before an unknown option", {"--threads", "x", "--bogus"},
       "--threads needs a number from 1 to 16"},
      {"bad value before -h", {"--threads", "x", "--help"}, "--threads needs a number from 1 to 16"},
      {"last of a repeated option wins", {"--threads", "2", "--threads", "0", "in.tsv"},
       "--threads needs a number from 1 to 16"},
      {"threads 0", {"--threads", "0"}, "--threads needs a number from 1 to 16"},
      {"threads 17", {"--threads", "17"}, "--threads needs a number from 1 to 16"},
      {"threads -1", {"--threads", "-1"}, "--threads needs a number from 1 to 16"},
      {"threads empty", {"--threads", ""}, "--threads needs a number from 1 to 16"},
      {"no value", {"--tables"}, "option --tables needs a value"},
      {"no value for -o", {"-o"}, "option -o needs a value"},
      {"no value for --output", {"in.tsv", "--output"}, "option --output needs a value"},
      {"no value after an unknown option", {"--bogus", "--tables"}, "unknown option --bogus"},
      {"value joined by =", {"--threads=3", "in.tsv"}, "unknown option --threads=3"},
      {"value joined to a short option", {"-oout.tsv", "in.tsv"}, "unknown option -oout.tsv"},
      {"flag with a value", {"--no-provenance=0", "in.tsv"}, "unknown option --no-provenance=0"},
      {"empty --cases", {"--cases", "", "--bogus"}, "--cases needs a file name"},
      {"empty --run", {"--run", "", "in.tsv"}, "--run needs a name"},
      {"--run with a line end", {"--run", "run\n42", "in.tsv"}, "--run takes a name without control characters"},
      {"two inputs", {"a.tsv", "b.tsv"}, "only one input file"},
      {"cases without validate", {"--cases", "c.tsv"}, "--cases goes with --validate"},
      {"validate with input", {"--validate", "in.tsv"},
       "--validate reads no INPUT (its cases: --cases FILE)"},
      {"validate with settings", {"--validate", "--settings", "lab.toml"},
       "--validate runs its own cases: no --from, --samples or --settings"},
      {"validate without provenance", {"--validate", "--no-provenance"},
       "--validate always names its provenance"},
      {"samples with tsv", {"--samples", "sheet.tsv", "in.tsv"},
       "--samples goes with --from veriseq, wisecondorx or fluffy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = RunProgram(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    const std::string first = "nipt_batch: " + std::string(c.problem) + "\n";
    EXPECT_EQ(run.err.substr(0, first.size()), first) << run.err;
    EXPECT_EQ(run.err.substr(first.size(), std::string(kUsageStart).size()), kUsageStart);
  }
}

TEST(CommandLine, AValueIsTheNextArgumentWhateverItLooksLike) {
  TempDir dir;
  const std::string in = dir.Write("in.tsv",
                                   "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n"
                                   "S1\t4.0\t2\t30\t0.5\t200\n");
  // "-x=1" is the output file's name here, not an option.
  const std::string out = dir.File("-x=1");
  const ProgramRun run = RunProgram({"--no-provenance", "-o", out, "--tables", "--bogus", in});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(testing::ReadBytes(out).find("S1\t"), std::string::npos);
}

TEST(CommandLine, HelpAndVersionStopTheReading) {
  for (const std::vector<std::string> args :
       {std::vector<std::string>{"--help", "--bogus"}, {"-h", "--threads", "x"}}) {
    const ProgramRun run = RunProgram(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind(kUsageStart, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("exit status: 0 every line computed"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
  const ProgramRun version = RunProgram({"--version", "--bogus"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("nipt_batch ", 0), 0u) << version.out;
}

// "--" ends the options: a file whose name begins with "-" is an input.
TEST(CommandLine, DoubleDashEndsTheOptions) {
  TempDir dir;
  dir.Write("-in.tsv", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\nS1\t4.0\t2\t30\t0.5\t200\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const ProgramRun ended = RunProgram({"--no-provenance", "--", "-in.tsv"});
  const ProgramRun option = RunProgram({"--no-provenance", "-in.tsv"});
  const ProgramRun twoInputs = RunProgram({"--no-provenance", "--", "-in.tsv", "--help"});
  std::filesystem::current_path(before);
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_NE(ended.out.find("\nS1\t"), std::string::npos) << ended.out;
  EXPECT_EQ(option.exitCode, 2);
  EXPECT_EQ(option.err.rfind("nipt_batch: unknown option -in.tsv\n", 0), 0u) << option.err;
  EXPECT_EQ(twoInputs.exitCode, 2);  // --help after -- is a file name
  EXPECT_EQ(twoInputs.err.rfind("nipt_batch: only one input file\n", 0), 0u) << twoInputs.err;
}

// What cannot be written (/dev/full, a closed standard output):
// command_line_posix_test.cpp, through /bin/sh.

}  // namespace
}  // namespace nipt::batch
