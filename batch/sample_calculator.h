#pragma once
// One sample, one input line: its texts go into the window's fields and the
// window's own actions compute it, so that every result text and every
// record field is the one the window would show and log for it.

#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_columns.h"
#include "batch/batch_window.h"
#include "core/app_state.h"
#include "core/results_log_port.h"
#include "provenance/provenance_lines.h"

namespace nipt::batch {

// The output header: the sample, the nine fields of a results record, the
// texts of Edit12, Edit13 and Edit5, and the status.
inline constexpr std::string_view kOutputHeader =
    "sample\tlower_limit\tupper_limit\tvariation_coefficient\ta_priori_risk_p\t"
    "Observed_Z_score\tPtrisomy_p\ttable$\tgest_age\tmat_age\t"
    "risk_used_1_in_N\trisk_used_p\tposterior_p\tstatus";
inline constexpr std::string_view kStatusOk = "ok";

// The three table files from directory ("" for the current one), as the
// window loads them at start-up. Raises nipt::Error on the first that fails;
// the message names the file. With read, adds each file loaded, with the
// SHA-256 of the bytes it was loaded from.
void LoadTables(AppState& state, const std::string& directory,
                std::vector<provenance::TableFact>* read = nullptr);

class SampleCalculator {
 public:
  // tables: an AppState holding the loaded tables (or none, when the layout
  // has no column 'table'); it is copied.
  SampleCalculator(const ColumnLayout& layout, const AppState& tables);
  SampleCalculator(const SampleCalculator&) = delete;
  SampleCalculator& operator=(const SampleCalculator&) = delete;

  // Appends the output line for one input line, split at its TABs, to out,
  // ending in LF. Gives true when the sample was computed; otherwise status
  // holds the texts the window would have shown, each once, joined by "; ".
  //
  // Each sample starts from a window and AppState as they are at start-up:
  // nothing of one line carries over to the next. A typed prior_n counts as
  // a change of Edit6 ("manual"); a table lookup runs the prior-risk button
  // with the line's ages. additional_risk ticks "Add aditional risk" only
  // when its field is not empty.
  bool Calculate(const std::vector<std::string_view>& fields, std::string& out,
                 std::string& status);

 private:
  // Compute's last step: keeps the record instead of appending it to a file.
  class RecordKeeper final : public ResultsLogPort {
   public:
    RecordKeeper(AppState& state, BatchWindow& window) : state_(state), window_(window) {}
    void OpenResultsFile() override {}
    void WriteResultRecord(ExtendedReal lowerShift, ExtendedReal upperShift,
                           ExtendedReal variationCoefficient, ExtendedReal priorRiskPercent,
                           ExtendedReal zScore, ExtendedReal posteriorPercent) override;
    std::string record;
    bool written = false;

   private:
    AppState& state_;
    BatchWindow& window_;
  };

  // Runs the actions; gives the error text that stopped them, or "".
  std::string RunActions(const std::vector<std::string_view>& fields);
  std::string_view FieldOf(const std::vector<std::string_view>& fields, Column c) const {
    return fields[static_cast<std::size_t>(layout_.At(c))];
  }

  ColumnLayout layout_;
  AppState state_;
  BatchWindow window_;
  RecordKeeper keeper_;
  std::vector<std::string_view> texts_;
};

}  // namespace nipt::batch
