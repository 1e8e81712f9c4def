// The pipeline forms read each file through the descriptor its digest was
// taken from: a file replaced after it was named is read as named, one
// written over in place fails the run; and a run of more files than it may
// have open keeps few open at a time.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/batch_run.h"
#include "batch/pipeline_run.h"
#include "pipeline/settings.h"
#include "provenance/provenance_lines.h"
#include "provenance/sha256.h"
#include "testing/batch_program.h"

namespace nipt::batch {
namespace {

using testing::ProgramRun;
using testing::TempDir;

// The batch program without its provenance lines.
ProgramRun RunProgram(std::vector<std::string> args) {
  args.insert(args.begin(), "--no-provenance");
  return testing::RunProgram(args);
}

const std::string kData = NIPT_PIPELINE_TEST_DATA;
const std::string kTables = NIPT_TABLE_DATA_DIR;
const std::string kVeriSeq = kData + "/261222_NB551234_0042_AHXXK2BGXY_NIPT_RESULTS.csv";

// Each file is read from the descriptor its digest was taken through: a
// pipeline file replaced (renamed over) after the run named it is read as
// the file it named, and its digest is that of the bytes computed from.
// The settings are read between the two, which is where the test renames.
TEST(PipelineRun, AFileReplacedAfterItWasNamedIsReadAsNamed) {
  TempDir dir;
  const std::string input = dir.File("run.csv"), other = dir.File("other.csv");
  const std::string named = testing::ReadBytes(kVeriSeq);
  std::ofstream(input, std::ios::binary) << named;
  std::string replacement = named;
  for (std::size_t at = 0; (at = replacement.find("S01", at)) != std::string::npos;) replacement.replace(at, 3, "X01");
  std::ofstream(other, std::ios::binary) << replacement;

  PipelineOptions options;
  options.format = pipeline::PipelineFormat::VeriSeq;
  options.inputs = {input};
  options.samples = kData + "/samples-veriseq.tsv";
  options.settings = kData + "/lab-veriseq.toml";
  options.output = dir.File("out.tsv");
  options.tablesDir = kTables;
  options.command = {"nipt_batch"};
  options.onSettings = [&](const pipeline::Settings&) { ASSERT_EQ(std::rename(other.c_str(), input.c_str()), 0); };
  std::FILE* err = std::tmpfile();
  const int status = RunPipeline(options, err);
  std::fclose(err);
  ASSERT_NE(status, kUnusable);
  ASSERT_EQ(testing::ReadBytes(input), replacement);  // the name now holds the other file

  const std::string out = testing::ReadBytes(options.output);
  EXPECT_NE(out.find("# input: " + provenance::Sha256SumLine(provenance::Sha256Hex(named), input) + "\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("\nS01\tT21\t"), std::string::npos) << out;
  EXPECT_EQ(out.find("X01"), std::string::npos) << out;
}

// A file written over in place after it was named, its size and time
// stamp put back, is read as it is now: the digest of the bytes read
// differs from the one the provenance already holds, and the run fails.
TEST(PipelineRun, AFileWrittenInPlaceAfterItWasNamedFailsTheRun) {
  TempDir dir;
  const std::string input = dir.File("run.csv");
  std::ofstream(input, std::ios::binary) << testing::ReadBytes(kVeriSeq);
  const std::filesystem::file_time_type before = std::filesystem::last_write_time(input);

  PipelineOptions options;
  options.inputs = {input};
  options.samples = kData + "/samples-veriseq.tsv";
  options.settings = kData + "/lab-veriseq.toml";
  options.output = dir.File("out.tsv");
  options.tablesDir = kTables;
  options.command = {"nipt_batch"};
  options.onSettings = [&](const pipeline::Settings&) {
    std::string text = testing::ReadBytes(input);
    text.replace(text.find("S01"), 3, "X01");
    std::fstream(input, std::ios::binary | std::ios::in | std::ios::out) << text;
    std::filesystem::last_write_time(input, before);
  };
  std::FILE* err = std::tmpfile();
  const int status = RunPipeline(options, err);
  std::rewind(err);
  std::string messages(4096, '\0');
  messages.resize(std::fread(messages.data(), 1, messages.size(), err));
  std::fclose(err);
  EXPECT_EQ(status, kUnusable);
  EXPECT_NE(messages.find("changed while the run read it"), std::string::npos) << messages;
  EXPECT_FALSE(std::filesystem::exists(options.output));
}

// A run of many WisecondorX files: no more than a few are open at a time,
// so that a limit of 100 open files does not stop a run of 300; one of the
// files that are opened again to be read, replaced after the run named it,
// fails the run, as its bytes are not those named.
TEST(PipelineRun, ManyFilesWithFewOpenAtATime) {
  TempDir dir;
  const int files = 300;
  std::vector<std::string> args = {"--from", "wisecondorx", "--settings", kData + "/lab.toml", "--tables",
                                   kTables, "--samples", dir.File("sheet.tsv")};
  std::string sheet = "sample\tgest_weeks\tgest_days\tmat_years\tmat_months\tff\n";
  const std::string statistics = testing::ReadBytes(kData + "/S11_statistics.txt");
  for (int i = 0; i < files; ++i) {
    const std::string name = "W" + std::to_string(1000 + i);
    sheet += name + "\t12\t0\t35\t0\t9\n";
    args.push_back(dir.Write(name + "_statistics.txt", statistics));
  }
  dir.Write("sheet.tsv", sheet);

  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit lowered = before;
  lowered.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const ProgramRun run = RunProgram(args);  // the child has the lowered limit
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_NE(run.exitCode, kUnusable) << run.err;
  EXPECT_EQ(run.err.find("open files"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3 * files + 1) << run.err;

  PipelineOptions options;
  options.format = pipeline::PipelineFormat::WisecondorX;
  options.inputs.assign(args.begin() + 8, args.end());
  options.samples = dir.File("sheet.tsv");
  options.settings = kData + "/lab.toml";
  options.output = dir.File("out.tsv");
  options.tablesDir = kTables;
  options.command = {"nipt_batch"};
  const std::string late = options.inputs[files - 1];
  options.onSettings = [&](const pipeline::Settings&) {
    const std::string other = dir.Write("other.txt", statistics + "23\t0.1\t0.1\t0.5\n");
    ASSERT_EQ(std::rename(other.c_str(), late.c_str()), 0);
  };
  std::FILE* err = std::tmpfile();
  const int status = RunPipeline(options, err);
  std::rewind(err);
  std::string messages(4096, '\0');
  messages.resize(std::fread(messages.data(), 1, messages.size(), err));
  std::fclose(err);
  EXPECT_EQ(status, kUnusable);
  EXPECT_NE(messages.find("changed while the run read it"), std::string::npos) << messages;
  EXPECT_FALSE(std::filesystem::exists(options.output));
}

}  // namespace
}  // namespace nipt::batch
