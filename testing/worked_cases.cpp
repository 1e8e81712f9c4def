#include "testing/worked_cases.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace nipt::testing {
namespace {

constexpr std::array<std::pair<const char*, Field>, 6> kInputFields = {{
    {"z_score", Field::Edit4},
    {"ff_lower", Field::Edit1},
    {"ff_upper", Field::Edit2},
    {"cv", Field::Edit10},
    {"prior_n", Field::Edit6},
    {"additional_risk", Field::Edit11},
}};
constexpr std::array<const char*, 6> kRecordNumbers = {
    "lower_limit", "upper_limit", "variation_coefficient", "a_priori_risk_p", "Observed_Z_score", "Ptrisomy_p"};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

struct Loaded {
  std::vector<std::string> header;
  std::vector<WorkedCase> cases;

  Loaded() {
    std::ifstream in(WorkedCases::Path(), std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + WorkedCases::Path());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t start = 0;
    long number = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      ++number;
      std::vector<std::string> fields = SplitTabs(text.substr(start, end - start));
      if (number == 1) {
        header = std::move(fields);
        continue;
      }
      if (fields.size() != header.size()) {
        throw std::runtime_error(std::string(WorkedCases::Path()) + " line " + std::to_string(number) + ": " +
                                 std::to_string(fields.size()) + " fields, the header has " +
                                 std::to_string(header.size()));
      }
      cases.emplace_back(&header, std::move(fields));
    }
    if (start != text.size()) throw std::runtime_error(std::string(WorkedCases::Path()) + ": no line end at its end");
    if (cases.empty()) throw std::runtime_error(std::string(WorkedCases::Path()) + " holds no case");
  }
};

const Loaded& Cases() {
  static const Loaded loaded;
  return loaded;
}

}  // namespace

const std::string& WorkedCase::operator[](std::string_view column) const {
  for (std::size_t i = 0; i < header_->size(); ++i) {
    if ((*header_)[i] == column) return fields_[i];
  }
  throw std::out_of_range(std::string(WorkedCases::Path()) + " has no column " + std::string(column));
}

void WorkedCase::TypeInto(FakeWindow& window) const {
  for (const auto& [column, field] : kInputFields) {
    const std::string& text = (*this)[column];
    if (text.empty()) continue;
    window.Set(field, text);
    if (field == Field::Edit11) window.SetChecked(CheckBox::CheckBox2, true);
  }
}

std::vector<std::pair<std::string, std::string>> WorkedCase::Inputs() const {
  std::vector<std::pair<std::string, std::string>> inputs;
  for (const auto& [column, field] : kInputFields) {
    if (!(*this)[column].empty()) inputs.emplace_back(column, (*this)[column]);
  }
  return inputs;
}

std::string WorkedCase::RecordNumbers() const {
  std::string text;
  for (std::size_t i = 0; i < kRecordNumbers.size(); ++i) text += (i ? "\t" : "") + (*this)[kRecordNumbers[i]];
  return text;
}

std::string WorkedCase::Record() const {
  return RecordNumbers() + "\t" + (*this)["table$"] + "\t" + (*this)["gest_age"] + "\t" + (*this)["mat_age"];
}

const std::vector<WorkedCase>& WorkedCases::All() { return Cases().cases; }

const WorkedCase& WorkedCases::Get(std::string_view name) {
  for (const WorkedCase& c : All()) {
    if (c.Name() == name) return c;
  }
  throw std::out_of_range(std::string(Path()) + " has no case " + std::string(name));
}

const char* WorkedCases::Path() { return NIPT_COMPUTATION_CASES; }

}  // namespace nipt::testing
