// The results log as Compute drives it: the log's two steps framing a real
// Compute on the fields of the in-memory window. The inputs and the record's
// numbers are the validation cases' (testing/worked_cases.h).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/compute.h"
#include "core/errors.h"
#include "log/results_log.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"
#include "testing/worked_cases.h"

namespace nipt {
namespace {

namespace fs = std::filesystem;

const std::string kHeader = std::string(kResultsTitleLine) + "\r\n" +
                            "lower_limit upper_limit variation_coefficient a_priori_risk_p "
                            "Observed_Z_score Ptrisomy_p table$ gest_age mat_age\r\n";

using testing::ReadBytes;
using testing::WorkedCase;
using testing::WorkedCases;

// A window at start-up has looked nothing up: its label, no ages. Typing
// into Edit6 here raises no change event, so the label stays.
std::string WindowRecord(const WorkedCase& c) {
  return c.RecordNumbers() + "\tTable used\t  0.0\t   0.0\r\n";
}

class ComputeWithLog : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = scratch_.File("results.txt");
    window.SetChecked(CheckBox::CheckBox1, true);
    log.CheckBox1Click();
    window.dialogAnswers.push_back(file_);
  }

  void Compute() { Button2Click(state, window, log); }

  AppState state;
  testing::FakeWindow window;
  ResultsLog log{state, window};
  testing::TempDir scratch_;
  std::string file_;
};

TEST_F(ComputeWithLog, InitialTextsGiveTheDocumentedRecord) {
  const WorkedCase& a = WorkedCases::Get("worked-a-initial-texts");
  Compute();
  EXPECT_EQ(window.Text(Field::Edit5), a["posterior_p"]);
  EXPECT_EQ(ReadBytes(file_), kHeader + WindowRecord(a));
}

// Every validation case, each in a window and results file of its own.
TEST(ComputeRecord, EveryValidationCaseAppendsItsRecord) {
  for (const WorkedCase& c : WorkedCases::All()) {
    SCOPED_TRACE(c.Name());
    AppState state;
    testing::FakeWindow window;
    ResultsLog log{state, window};
    testing::TempDir scratch;
    window.SetChecked(CheckBox::CheckBox1, true);
    log.CheckBox1Click();
    window.dialogAnswers.push_back(scratch.File("results.txt"));
    c.TypeInto(window);
    Button2Click(state, window, log);
    EXPECT_EQ(ReadBytes(scratch.File("results.txt")), kHeader + WindowRecord(c));
  }
}

TEST_F(ComputeWithLog, ReversedLimitsCarryTheMovedValues) {
  const WorkedCase& c = WorkedCases::Get("edge-limits-reversed");
  window.Set(Field::Edit1, "30");
  window.Set(Field::Edit2, "2");
  Compute();
  EXPECT_EQ(window.Text(Field::Edit5), c["posterior_p"]);
  EXPECT_EQ(ReadBytes(file_), kHeader + WindowRecord(c));
}

TEST_F(ComputeWithLog, FormatErrorInTheFirstFieldsGivesTheHeaderButNoRecord) {
  window.Set(Field::Edit4, "4,0");
  Compute();
  EXPECT_EQ(window.messages.size(), 1u);
  EXPECT_TRUE(state.OutputOpen);
  EXPECT_EQ(ReadBytes(file_), kHeader);
}

TEST_F(ComputeWithLog, ArithmeticErrorGivesTheHeaderButNoRecord) {
  window.Set(Field::Edit6, "0");
  EXPECT_THROW(Compute(), MathError);
  EXPECT_EQ(ReadBytes(file_), kHeader);
}

TEST_F(ComputeWithLog, CancelledDialogStopsComputeBeforeAnyFieldIsRead) {
  window.dialogAnswers.front() = std::nullopt;
  try {
    Compute();
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), "I/O error 102");
  }
  EXPECT_TRUE(window.reads.empty());
  EXPECT_TRUE(window.writes.empty());
  EXPECT_TRUE(state.OutputRequested);
  EXPECT_FALSE(state.OutputOpen);
}

TEST_F(ComputeWithLog, EveryComputeAppendsUntilUnticked) {
  Compute();
  window.Set(Field::Edit4, "2.0");
  Compute();
  window.SetChecked(CheckBox::CheckBox1, false);
  log.CheckBox1Click();
  Compute();  // Off again: no dialog, no record
  EXPECT_EQ(window.dialogCalls.size(), 1u);
  EXPECT_EQ(ReadBytes(file_), kHeader + WindowRecord(WorkedCases::Get("worked-a-initial-texts")) +
                                  WindowRecord(WorkedCases::Get("worked-b-z-2")));
}

}  // namespace
}  // namespace nipt
