#pragma once
// The two framing steps of Compute that belong to the results log. Compute
// sees only this interface; the window program wires up the real log.

#include "core/extended_real.h"

namespace nipt {

class ResultsLogPort {
 public:
  virtual ~ResultsLogPort() = default;
  // First step of Compute: when a log was requested and no file is open,
  // asks for a name, creates the file and writes its header.
  virtual void OpenResultsFile() = 0;
  // Last step of Compute: appends one record when the file is open.
  virtual void WriteResultRecord(ExtendedReal lowerShift, ExtendedReal upperShift,
                                 ExtendedReal variationCoefficient,
                                 ExtendedReal priorRiskPercent, ExtendedReal zScore,
                                 ExtendedReal posteriorPercent) = 0;
};

// The log before anyone asked for one: both steps do nothing.
class NoResultsLog final : public ResultsLogPort {
 public:
  void OpenResultsFile() override {}
  void WriteResultRecord(ExtendedReal, ExtendedReal, ExtendedReal, ExtendedReal,
                         ExtendedReal, ExtendedReal) override {}
};

}  // namespace nipt
