#include "log/results_log.h"

namespace nipt {

std::string FormatResultRecord(ExtendedReal, ExtendedReal, ExtendedReal, ExtendedReal,
                               ExtendedReal, ExtendedReal, const std::string&, ExtendedReal,
                               ExtendedReal) {
  return {};
}

ResultsLog::ResultsLog(AppState& state, WindowPort& window) : state_(state), window_(window) {}
ResultsLog::~ResultsLog() = default;
void ResultsLog::OpenResultsFile() {}
void ResultsLog::WriteResultRecord(ExtendedReal, ExtendedReal, ExtendedReal, ExtendedReal,
                                   ExtendedReal, ExtendedReal) {}
void ResultsLog::CloseResultsFile() {}
void ResultsLog::CheckBox1Click() {}

}  // namespace nipt
