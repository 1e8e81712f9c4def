#pragma once
// The results file: requested by ticking "output to file", created at the
// next Compute, one tab-separated record per completed Compute, closed by
// unticking or Exit.

#include <optional>
#include <string>

#include "core/app_state.h"
#include "core/results_log_port.h"
#include "core/window_port.h"

namespace nipt {

// One record line without its line end: nine fields joined by TAB.
std::string FormatResultRecord(ExtendedReal lowerShift, ExtendedReal upperShift,
                               ExtendedReal variationCoefficient,
                               ExtendedReal priorRiskPercent, ExtendedReal zScore,
                               ExtendedReal posteriorPercent, const std::string& tableLabel,
                               ExtendedReal gestationalAge, ExtendedReal maternalAge);

class ResultsLog final : public ResultsLogPort {
 public:
  ResultsLog(AppState& state, WindowPort& window);
  ~ResultsLog() override;
  ResultsLog(const ResultsLog&) = delete;
  ResultsLog& operator=(const ResultsLog&) = delete;

  void OpenResultsFile() override;
  void WriteResultRecord(ExtendedReal lowerShift, ExtendedReal upperShift,
                         ExtendedReal variationCoefficient, ExtendedReal priorRiskPercent,
                         ExtendedReal zScore, ExtendedReal posteriorPercent) override;
  // Closes the file when one is open; raises FileError when that fails,
  // and then both flags stay as they were.
  void CloseResultsFile();
  // The handler of "output to file": reads CheckBox1 from the window.
  void CheckBox1Click();

 private:
  AppState& state_;
  WindowPort& window_;
  int fd_ = -1;
  std::string lastAcceptedName_;
};

}  // namespace nipt
