#pragma once
// Runs for report tests and the benchmark: output lines in the batch's
// layout, computed by the window's own Compute, so that every text is one
// the batch really writes.

#include <string>
#include <vector>

#include "report/run_report.h"

namespace nipt::report::testing {

// The batch's output header, 21 columns.
const std::vector<std::string>& OutputHeader();

struct LineInput {
  std::string sample;
  std::string chromosome;  // "T21", "T18", "T13" or "" for a typed prior
  std::string z, ffLower, ffUpper, cv, prior;
  std::string flags;
};

// One output line: computed by Compute from the inputs, or, when Compute
// stops with an error, a failed line with that error as its status.
std::vector<std::string> ComputeLine(const LineInput& in);

// A run of samples x (T21, T18, T13) lines with provenance and settings.
// Z scores spread deterministically; every 50th sample has a high T21 Z,
// every 97th (from the 6th) an unusable Z score (a failed line), every 31st a low fetal
// fraction flag. With threshold, settings.highRiskPercent is set to it.
RunReportData MakeRun(int samples, const std::string& threshold = "1");

// Column index by name in OutputHeader().
std::size_t Col(const std::string& name);

}  // namespace nipt::report::testing
