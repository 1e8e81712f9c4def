// nipt_batch: the window's post-test computation for every sample of a
// tab-separated file, or of a sequencing pipeline's files joined with a
// sample sheet. See the README, "Batch calculation".
//
// The one place where a failure becomes the message and the exit status.

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/command_line.h"
#include "batch/modes.h"
#include "io/output_file.h"
#include "platform/arguments.h"
#include "platform/binary_streams.h"
#include "platform/pipe_writes.h"
#include "platform/user_locale.h"

int main(int argc, char** argv) {
  nipt::io::OpenClosedStandardDescriptors();
  // The user's characters and messages, as in the window; the number text
  // never depends on the locale.
  nipt::platform::UseUserLocale();
  nipt::platform::UseBinaryFiles();
  nipt::platform::IgnoreBrokenPipes();

  using namespace nipt::batch;
  try {
    // File names in UTF-8 on every system.
    std::vector<std::string> arguments = nipt::platform::Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const CommandLine line = ParseCommandLine(static_cast<int>(arguments.size()), pointers.data());
    switch (line.mode) {
      case Mode::Help:
        // A help that never reached its reader (> /dev/full) is no success.
        if (nipt::io::StandardOutputWasClosed()) errno = EBADF;
        else if (std::fputs(UsageText().c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
        std::fprintf(stderr, "nipt_batch: cannot write standard output: %s\n",
                     nipt::io::WriteErrorText(errno).c_str());
        return kUnusable;
      case Mode::Version:
        return RunVersionMode(line);
      case Mode::Validate:
        return RunValidateMode(line);
      case Mode::Tsv:
        return RunTsvMode(line);
      case Mode::Pipeline:
        return RunPipelineMode(line);
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr, "nipt_batch: %s\n%s", e.what(), UsageText().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nipt_batch: %s\n", e.what());
  }
  return kUnusable;
}
