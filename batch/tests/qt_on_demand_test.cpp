// nipt_batch loads Qt only for --report: a run without it has no Qt library
// (and neither the PostgreSQL client, SQLite nor libcrypto) mapped, and one
// with it maps the report module and Qt GUI. Each run is looked at while it
// waits for more input, once it has read what it was given, so well after
// the report's module would have been loaded.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/batch_program.h"

extern char** environ;

namespace nipt::batch {
namespace {

using namespace nipt::batch::testing;

// The program, reading its standard input from a pipe the test writes and
// writing its standard output into a pipe the test reads.
class RunningProgram {
 public:
  explicit RunningProgram(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    args.insert(args.begin(), NIPT_BATCH_EXE);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, NIPT_BATCH_EXE, &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start " NIPT_BATCH_EXE);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~RunningProgram() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void Write(const std::string& text) { ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  // Waits until the program has read everything written so far.
  bool WaitUntilRead() {
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int unread = 1;
    while (::ioctl(in_, FIONREAD, &unread) == 0 && unread > 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ::usleep(1000);
    }
    return unread == 0;
  }
  std::string Maps() const {
    std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
  }
  // Ends the input, reads the output and gives the exit status.
  int Finish() {
    ::close(in_);
    in_ = -1;
    char buffer[4096];
    while (::read(out_, buffer, sizeof buffer) > 0) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

const std::string kHeader = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";

TEST(QtOnDemand, ARunWithoutReportMapsNoQtLibrary) {
  RunningProgram run({"--threads", "2"});
  run.Write(kHeader + "S1\t4.0\t2\t30\t0.5\t200\n");
  ASSERT_TRUE(run.WaitUntilRead());
  const std::string maps = run.Maps();
  ASSERT_NE(maps.find("nipt_batch"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("libQt"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("nipt_report"), std::string::npos) << maps;
  // Nor the archive's back ends, which only --archive needs.
  EXPECT_EQ(maps.find("libpq"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("libsqlite3"), std::string::npos) << maps;
  // Nor the shared libcrypto, whose loading cost more than the run: its
  // SHA-256 is linked in.
  EXPECT_EQ(maps.find("libcrypto"), std::string::npos) << maps;
  EXPECT_EQ(run.Finish(), 0);
}

TEST(QtOnDemand, ARunWithReportMapsTheModuleAndQtGui) {
  TempDir dir;
  RunningProgram run({"--report", dir.File("run.pdf")});
  run.Write(kHeader + "S1\t4.0\t2\t30\t0.5\t200\n");
  ASSERT_TRUE(run.WaitUntilRead());
  const std::string maps = run.Maps();
  EXPECT_NE(maps.find("nipt_report.so"), std::string::npos) << maps;
  EXPECT_NE(maps.find("libQt6Gui"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("libQt6Widgets"), std::string::npos) << maps;
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_EQ(ReadBytes(dir.File("run.pdf")).substr(0, 5), "%PDF-");
}

// A program whose module is not where it should be stops before it
// computes anything, and says why: the report's, and SQLite's for an
// archive file.
TEST(QtOnDemand, WithoutItsModuleARunStopsBeforeComputing) {
  TempDir dir;
  const std::string program = dir.File("nipt_batch");
  std::filesystem::copy_file(NIPT_BATCH_EXE, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  const std::string input = dir.File("in.tsv");
  std::ofstream(input) << kHeader << "S1\t4.0\t2\t30\t0.5\t200\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--report", dir.File("run.pdf")}, "the report module cannot be loaded"},
      {{"--archive", dir.File("runs.db")}, "the SQLite module cannot be loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> argv = {program, "-o", dir.File("out.tsv"), input};
    argv.insert(argv.begin() + 1, c.args.begin(), c.args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, dir.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(ReadBytes(dir.File("err")).find(c.message), std::string::npos) << ReadBytes(dir.File("err"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.tsv")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("run.pdf")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("runs.db")));
  }
}

}  // namespace
}  // namespace nipt::batch
