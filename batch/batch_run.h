#pragma once
// The batch calculation: a tab-separated file of samples in, one output
// line per sample out, streamed in chunks so that memory stays flat.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nipt::batch {

struct Options {
  std::string input;        // "" or "-": standard input
  std::string output;       // "" or "-": standard output
  std::string tablesDir;    // "": the current directory, as the window
  int threads = 1;          // computing threads, besides the one that reads
  bool provenance = true;   // the "#" lines before the header
  std::vector<std::string> command;  // the command line as given, for the provenance
  std::string settings;     // a settings file given (and checked): named in the provenance
  std::string settingsSha256;  // its digest, taken from the bytes it was read from
  // The flag of a raised Z with a posterior below review: the settings'
  // [flags] z_cutoff and [report] high_risk_percent, or these defaults.
  std::string zCutoff = "3";
  std::string highRiskPercent = "1";
  // When set, sees every output line as it is written, without its line
  // end: the provenance lines (also when the output leaves them out), the
  // header, then the samples' lines. The run report is drawn from these,
  // so that it shows exactly the output's texts.
  // Called by one computing thread at a time, in output order.
  std::function<void(std::string_view line)> onOutputLine;
  // When set: called once the output is complete and synced, just before
  // it is renamed into place (also for standard output, at the end). When
  // it throws, the output file keeps its earlier contents.
  std::function<void()> beforeCommit;
  // When set: called on the thread that reads a file input a second time,
  // beside the computing reading, for its digest and its repeats, before it
  // reads (standard output, no onOutputLine, a file of more than some
  // hundred lines). Tests change the file there.
  std::function<void()> beforeSecondReading;
};

enum ExitCode {
  kAllComputed = 0,
  kSomeFailed = 1,
  kUnusable = 2,  // input or output not usable at all: nothing or not all written
};

// Reads the header, loads the tables when a column 'table' needs them,
// then writes the output header and one line per input line; empty lines
// are skipped. Every line that fails is also reported on err with its line
// number. Gives the exit status.
int RunBatch(const Options& options, std::FILE* err);

}  // namespace nipt::batch
