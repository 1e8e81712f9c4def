// The results log as Compute drives it: the log's two steps framing a real
// Compute on the fields of the in-memory window.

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

namespace nipt {
namespace {

namespace fs = std::filesystem;

const std::string kHeader = std::string(kResultsTitleLine) + "\r\n" +
                            "lower_limit upper_limit variation_coefficient a_priori_risk_p "
                            "Observed_Z_score Ptrisomy_p table$ gest_age mat_age\r\n";

using testing::ReadBytes;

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
  Compute();
  EXPECT_EQ(window.Text(Field::Edit5), "56.7195");
  EXPECT_EQ(ReadBytes(file_),
            kHeader + "  2.00\t 30.00\t 0.500\t 0.500\t 4.000\t56.720\tTable used\t  0.0\t   0.0\r\n");
}

struct ComputeRow {
  const char* name;
  Field field;
  const char* text;
  const char* record;  // the record line the Compute appends
};

void PrintTo(const ComputeRow& row, std::ostream* os) { *os << row.name; }

class ComputeRecord : public ComputeWithLog, public ::testing::WithParamInterface<ComputeRow> {};

TEST_P(ComputeRecord, AppendsTheRecordOfTheValuesComputeHeld) {
  window.Set(GetParam().field, GetParam().text);
  Compute();
  EXPECT_EQ(ReadBytes(file_), kHeader + GetParam().record + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ComputeRecord,
    ::testing::Values(
        ComputeRow{"PriorRiskOneInOne", Field::Edit6, "1",
                   "  2.00\t 30.00\t 0.500\t100.000\t 4.000\t100.000\tTable used\t  0.0\t   0.0"},
        // -2 and -30, then moved towards each other by the widening.
        ComputeRow{"NegativeVariationCoefficient", Field::Edit10, "-0.5",
                   " -2.00\t-30.00\t-0.500\t 0.500\t 4.000\t 0.000\tTable used\t  0.0\t   0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComputeWithLog, ReversedLimitsCarryTheMovedValues) {
  window.Set(Field::Edit1, "30");
  window.Set(Field::Edit2, "2");
  Compute();
  EXPECT_EQ(window.Text(Field::Edit5), "56.7199");
  EXPECT_EQ(ReadBytes(file_),
            kHeader + " 30.00\t  2.00\t 0.500\t 0.500\t 4.000\t56.720\tTable used\t  0.0\t   0.0\r\n");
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
  EXPECT_EQ(ReadBytes(file_),
            kHeader + "  2.00\t 30.00\t 0.500\t 0.500\t 4.000\t56.720\tTable used\t  0.0\t   0.0\r\n" +
                "  2.00\t 30.00\t 0.500\t 0.500\t 2.000\t 0.166\tTable used\t  0.0\t   0.0\r\n");
}

}  // namespace
}  // namespace nipt
