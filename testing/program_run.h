#pragma once
// A program of the build run as a child process, for the tests that run
// the programs: POSIX and Windows sides in program_run_*.cpp.

#include <chrono>
#include <string>
#include <vector>

namespace nipt::batch::testing {

// Far longer than any test's run takes, even under the sanitizers.
inline constexpr std::chrono::seconds kTimeLimit{60};

struct ProgramRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs program with args, standard input from stdinFile (or, for "", the
// null device), in the current directory; a program still running after
// kTimeLimit is killed, and its err says so. POSIX: posix_spawn, and a
// program ended by a signal gets 128 + its number; Windows: CreateProcessW
// (program_run_windows.cpp).
ProgramRun RunProgramAt(const std::string& program, const std::vector<std::string>& args,
                        const std::string& stdinFile = "");

}  // namespace nipt::batch::testing
