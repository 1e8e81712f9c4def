// The batch program's output file when the run does not end normally: the
// disk fills up, or the program is killed halfway. The target keeps its
// earlier bytes; only SIGKILL leaves the temporary file behind, under a
// name that says what it is.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "faults/small_disk.h"
#include "testing/batch_program.h"

extern char** environ;

namespace nipt::faults {
namespace {

namespace fs = std::filesystem;
using batch::testing::ProgramRun;
using batch::testing::RunProgram;
using testing::ReadBytes;
using testing::TempDir;

constexpr const char* kHeader = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";
const std::string kEarlier = "sample\tstatus\nearlier run\tok\n";

std::string Lines(int from, int count) {
  std::string text;
  for (int i = from; i < from + count; ++i) {
    text += "S" + std::to_string(i) + "\t4.0\t2\t30\t0.5\t" + std::to_string(100 + i % 900) + "\n";
  }
  return text;
}

std::vector<fs::path> IncompleteFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".nipt_batch-incomplete-") != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

TEST(BatchOutputDiskFull, TheTargetKeepsItsEarlierBytesAndTheRunExits2) {
  TempDir work;
  const std::string input = work.Write("in.tsv", kHeader + Lines(0, 20000));  // ~1 MB out
  SmallDisk disk;
  const std::string target = disk.Path("out.tsv");
  work.Write("earlier", kEarlier);
  fs::copy_file(work.File("earlier"), target);
  disk.LimitFiles(64 * 1024);
  const ProgramRun run = RunProgram({"-o", target, input});
  disk.Free();
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "nipt_batch: cannot write '" + target + "': Disk full\n");
  EXPECT_TRUE(ReadBytes(target) == kEarlier) << fs::file_size(target) << " bytes";
  EXPECT_EQ(IncompleteFiles(disk.Path("")), std::vector<fs::path>{});
}

// Standard output's lines wait in a temporary file until none of them can
// be taken back: a full disk there is a run that fails, with the temporary
// file named. A file input is read again beside the computation, and its
// lines stream once that reading has found no sample twice: what went out
// by then is the provenance, the header and whole lines of the output's
// start.
TEST(BatchOutputDiskFull, TheSpoolOfStandardOutputOnAFullDisk) {
  TempDir work;
  const std::string input = work.Write("in.tsv", kHeader + Lines(0, 20000));  // ~1 MB out
  const ProgramRun whole = RunProgram({"--threads", "3", input});
  ASSERT_EQ(whole.exitCode, 0);
  const std::string header = "\nsample\t";
  const std::string lines = whole.out.substr(whole.out.find(header) + 1);
  SmallDisk disk;
  const char* earlier = std::getenv("TMPDIR");
  const std::string kept = earlier ? earlier : "";
  ::setenv("TMPDIR", disk.Path("").c_str(), 1);
  disk.LimitFiles(64 * 1024);
  const ProgramRun run = RunProgram({"--threads", "3", input});
  disk.Free();
  if (earlier) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "nipt_batch: cannot write the temporary file for standard output: Disk full\n");
  if (!run.out.empty()) {
    const std::size_t at = run.out.find(header);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string got = run.out.substr(at + 1);
    EXPECT_TRUE(lines.starts_with(got)) << got.substr(0, 500);
    EXPECT_TRUE(got.ends_with("\n"));
    EXPECT_LT(got.size(), lines.size());
  }
}

struct SignalRow {
  const char* name;
  int signal;
};
void PrintTo(const SignalRow& row, std::ostream* os) { *os << row.name; }

class BatchKilled : public ::testing::TestWithParam<SignalRow> {};

// The program reads its samples from a pipe that the test keeps open, so it
// is surely in the middle of the run when the signal comes: output has been
// written, more input is awaited.
TEST_P(BatchKilled, TheTargetKeepsItsEarlierBytes) {
  TempDir dir;
  const std::string target = dir.Write("out.tsv", kEarlier);
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir.File("stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {NIPT_BATCH_EXE, "--threads", "3", "-o", target};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The signals at their default, whatever this process was started with.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, NIPT_BATCH_EXE, &actions, &attributes, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(in[0]);

  // Feeds samples until output has reached the disk (or, where the program
  // writes in place, the target has changed).
  auto write = [&](const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(in[1], bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  };
  write(kHeader);
  int fed = 0;
  auto outputSeen = [&] {
    for (const fs::path& p : IncompleteFiles(dir.path())) {
      if (fs::file_size(p) > 0) return true;
    }
    return ReadBytes(target) != kEarlier;
  };
  for (int round = 0; round < 400 && !outputSeen(); ++round) {
    write(Lines(fed, 5000));
    fed += 5000;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(outputSeen()) << "no output after " << fed << " samples";
  ASSERT_EQ(::kill(child, GetParam().signal), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(in[1]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "ended with " << status << ": "
                                   << ReadBytes(dir.File("stderr"));
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);

  EXPECT_TRUE(ReadBytes(target) == kEarlier) << fs::file_size(target) << " bytes";
  const std::vector<fs::path> left = IncompleteFiles(dir.path());
  if (GetParam().signal == SIGKILL) {
    // Nothing can run on SIGKILL: the file stays, and says what it is.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].filename().string().starts_with("out.tsv.nipt_batch-incomplete-"))
        << left[0];
    EXPECT_NE(ReadBytes(left[0].string()).find("sample\tchromosome\t"), std::string::npos);
  } else {
    EXPECT_EQ(left, std::vector<fs::path>{});
  }
  RecordProperty("fed", fed);
}

INSTANTIATE_TEST_SUITE_P(Rows, BatchKilled,
                         ::testing::Values(SignalRow{"Term", SIGTERM}, SignalRow{"Int", SIGINT},
                                           SignalRow{"Hup", SIGHUP}, SignalRow{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nipt::faults
