#pragma once
// The published worked examples and edges as the validation cases hold
// them (validation/cases/computation.tsv), read when a test first asks, so
// that each case is written once and every folder's tests check the same
// texts. What the file does not hold (raw values to 16 digits, the order of
// reads and writes) stays with the test that pins it.
//
//   const WorkedCase& a = WorkedCases::Get("worked-a-initial-texts");
//   a["posterior_p"]   // "56.7195"
//   a.Record()         // "  2.00\t 30.00\t ... \t56.720\tmanual\t  0.0\t   0.0"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/fake_window.h"

namespace nipt::testing {

class WorkedCase {
 public:
  WorkedCase(const std::vector<std::string>* header, std::vector<std::string> fields)
      : header_(header), fields_(std::move(fields)) {}

  // The text of a column; a column the file lacks raises std::out_of_range,
  // which fails the test that asked.
  const std::string& operator[](std::string_view column) const;
  const std::string& Name() const { return (*this)["sample"]; }

  // The inputs into a window at its initial texts, as nipt_batch gives
  // them: each non-empty input into its field (with no change event, so
  // the label stays), the additional risk also ticking its box.
  void TypeInto(FakeWindow& window) const;
  // The inputs given, as (column, text): for a batch input line.
  std::vector<std::pair<std::string, std::string>> Inputs() const;

  // What the window shows: Edit12, Edit5, Edit13.
  std::array<std::string, 3> Shown() const {
    return {(*this)["risk_used_1_in_N"], (*this)["posterior_p"], (*this)["risk_used_p"]};
  }
  // The record's six number fields, TAB-joined; the label and the ages
  // follow them in the results file.
  std::string RecordNumbers() const;
  // The whole record of nine fields, TAB-joined, as nipt_batch writes it.
  std::string Record() const;

 private:
  const std::vector<std::string>* header_;
  std::vector<std::string> fields_;
};

class WorkedCases {
 public:
  // Every case, in the file's order.
  static const std::vector<WorkedCase>& All();
  // One case by its name; an unknown name raises std::out_of_range.
  static const WorkedCase& Get(std::string_view name);
  // The file's path, for messages.
  static const char* Path();
};

}  // namespace nipt::testing
