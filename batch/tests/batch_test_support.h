#pragma once
// Scratch files, the batch program run as a child process, and test tables.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

#include "testing/temp_dir.h"

namespace nipt::batch::testing {

using nipt::testing::ReadBytes;
using nipt::testing::TempDir;

inline std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

// Far longer than any test's run takes, even under the sanitizers.
inline constexpr std::chrono::seconds kTimeLimit{60};

struct ProgramRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the batch program with args, standard input from stdinFile (or
// /dev/null), in the current directory.
inline ProgramRun RunProgram(const std::vector<std::string>& args,
                             const std::string& stdinFile = "/dev/null") {
  TempDir scratch;
  const std::string outFile = scratch.File("stdout"), errFile = scratch.File("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv{NIPT_BATCH_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, NIPT_BATCH_EXE, &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " NIPT_BATCH_EXE);
  // A program that hangs is killed, and the run says so.
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  int status = 0;
  bool timedOut = false;
  for (;;) {
    const pid_t done = waitpid(pid, &status, timedOut ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      timedOut = true;
    } else {
      usleep(2000);
    }
  }
  ProgramRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadBytes(outFile);
  run.err = ReadBytes(errFile);
  if (timedOut) run.err += "(killed: still running after the time limit)";
  return run;
}

// Table files whose top left corner is the invented example of the lookup's
// documentation (ages 10, 12, 14 weeks and 30, 35, 40 years); the other
// cells ascend and never matter to the expected values. T18 holds twice the
// risks of T21, T13 three times, so that each lookup shows which table it
// read.
inline void WriteTestTables(const TempDir& dir) {
  struct Shape { const char* name; int rows, columns, factor; };
  for (const Shape& s : {Shape{"T21risk.txt", 26, 9, 1}, Shape{"T18risk.txt", 26, 11, 2},
                         Shape{"T13risk.txt", 18, 7, 3}}) {
    const int corner[3][3] = {{900, 1000, 1100}, {400, 450, 500}, {150, 170, 190}};
    std::string text = "test table\r\nrisk 1 in N by maternal age and gestational age\r\nage";
    for (int c = 2; c <= s.columns; ++c) text += "\t" + std::to_string(10 + 2 * (c - 2));
    text += "\r\n";
    for (int r = 2; r <= s.rows; ++r) {
      text += std::to_string(30 + 5 * (r - 2));
      for (int c = 2; c <= s.columns; ++c) {
        const int risk = r <= 4 && c <= 4 ? corner[r - 2][c - 2] : 100 + 7 * r + c;
        text += "\t" + std::to_string(risk * s.factor);
      }
      text += "\r\n";
    }
    dir.Write(s.name, text);
  }
}

}  // namespace nipt::batch::testing
