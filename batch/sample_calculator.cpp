#include "batch/sample_calculator.h"

#include <algorithm>

#include "core/compute.h"
#include "core/errors.h"
#include "log/results_log.h"
#include "provenance/sha256.h"
#include "tables/prior_risk.h"
#include "tables/risk_table_file.h"

namespace nipt::batch {

namespace {

constexpr int kFailedValueColumns = 12;  // the record's nine fields and the three texts

struct TableFile {
  const char* name;
  RiskTable AppState::*table;
  int rows, columns;
};
// The same files and shapes as the window's start-up load.
constexpr TableFile kTableFiles[] = {
    {"T21risk.txt", &AppState::T21Table, 26, 9},
    {"T18risk.txt", &AppState::T18Table, 26, 11},
    {"T13risk.txt", &AppState::T13Table, 18, 7},
};

}  // namespace

void LoadTables(AppState& state, const std::string& directory,
                std::vector<provenance::TableFact>* read) {
  for (const TableFile& file : kTableFiles) {
    std::string path = file.name;
    if (!directory.empty()) path = directory + (directory.back() == '/' ? "" : "/") + path;
    try {
      std::string sha256;
      LoadRiskTable(path, state.*file.table, file.rows, file.columns, [&](int fd) {
        if (read) sha256 = provenance::Sha256HexOfDescriptor(fd, path);
      });
      if (read) read->push_back({path, file.name, sha256});
    } catch (const Error& e) {
      throw Error("table file '" + path + "': " + e.what());
    }
  }
}

void SampleCalculator::RecordKeeper::WriteResultRecord(
    ExtendedReal lowerShift, ExtendedReal upperShift, ExtendedReal variationCoefficient,
    ExtendedReal priorRiskPercent, ExtendedReal zScore, ExtendedReal posteriorPercent) {
  record = FormatResultRecord(lowerShift, upperShift, variationCoefficient, priorRiskPercent,
                              zScore, posteriorPercent, window_.Label11Caption(),
                              state_.GestationalAge, state_.MaternalAge);
  written = true;
}

SampleCalculator::SampleCalculator(const ColumnLayout& layout, const AppState& tables)
    : layout_(layout), state_(tables), keeper_(state_, window_) {}

std::string SampleCalculator::RunActions(const std::vector<std::string_view>& fields) {
  window_.Set(Field::Edit4, FieldOf(fields, Column::ZScore));
  window_.Set(Field::Edit1, FieldOf(fields, Column::FfLower));
  window_.Set(Field::Edit2, FieldOf(fields, Column::FfUpper));
  window_.Set(Field::Edit10, FieldOf(fields, Column::Cv));
  if (layout_.Has(Column::AdditionalRisk)) {
    const std::string_view additional = FieldOf(fields, Column::AdditionalRisk);
    window_.Set(Field::Edit11, additional);
    window_.SetChecked(CheckBox::CheckBox2, !additional.empty());
  }
  try {
    if (layout_.UsesTables()) {
      window_.Set(Field::Edit3, FieldOf(fields, Column::GestWeeks));
      window_.Set(Field::Edit8, FieldOf(fields, Column::GestDays));
      window_.Set(Field::Edit7, FieldOf(fields, Column::MatYears));
      window_.Set(Field::Edit9, FieldOf(fields, Column::MatMonths));
      const std::string_view table = FieldOf(fields, Column::Table);
      const char* label;
      if (table == "T21") {
        Button3Click(state_, window_);
        label = "T21 table";
      } else if (table == "T18") {
        Button4Click(state_, window_);
        label = "T18 table";
      } else if (table == "T13") {
        Button5Click(state_, window_);
        label = "T13 table";
      } else {
        return "unknown table '" + std::string(table) + "' (T21, T18 or T13)";
      }
      // Outside the grid the lookup has shown its message and left Edit6 at
      // a prior that is not this sample's: nothing to compute with.
      if (window_.Label11Caption() != label) return "";
    } else {
      // Typing into Edit6 is a change, whatever it held before.
      window_.Set(Field::Edit6, FieldOf(fields, Column::PriorN));
      Edit6Change(window_);
    }
    Button2Click(state_, window_, keeper_);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

bool SampleCalculator::Calculate(const std::vector<std::string_view>& fields, std::string& out,
                                 std::string& status) {
  status.clear();
  const auto count = static_cast<int>(fields.size());
  const int samplePosition = layout_.At(Column::Sample);
  out.append(samplePosition < count ? fields[static_cast<std::size_t>(samplePosition)]
                                    : std::string_view());

  if (count != layout_.fieldCount) {
    status = (count < layout_.fieldCount ? "too few fields (" : "too many fields (") +
             std::to_string(count) + " of " + std::to_string(layout_.fieldCount) + ")";
  } else {
    state_.OutputRequested = state_.OutputOpen = state_.FormatError = false;
    state_.GestationalAge = state_.MaternalAge = 0;
    window_.Reset();
    keeper_.written = false;
    const std::string error = RunActions(fields);

    // Each text once, in the order the window would have shown them.
    texts_.clear();
    for (const std::string& message : window_.Messages()) {
      if (std::find(texts_.begin(), texts_.end(), message) == texts_.end()) texts_.push_back(message);
    }
    if (!error.empty() && std::find(texts_.begin(), texts_.end(), error) == texts_.end()) {
      texts_.push_back(error);
    }
    for (std::string_view text : texts_) {
      if (!status.empty()) status += "; ";
      status += text;
    }
    if (status.empty() && keeper_.written) {
      out += '\t';
      out += keeper_.record;
      for (Field f : {Field::Edit12, Field::Edit13, Field::Edit5}) {
        out += '\t';
        out += window_.Text(f);
      }
      out += '\t';
      out += kStatusOk;
      out += '\n';
      return true;
    }
    if (status.empty()) status = "not computed";
  }
  out.append(kFailedValueColumns + 1, '\t');
  out += status;
  out += '\n';
  return false;
}

}  // namespace nipt::batch
