#include "replay/sample_calculator.h"

#include <algorithm>
#include <utility>

#include "core/errors.h"
#include "core/field_text.h"
#include "core/quote.h"
#include "log/results_log.h"
#include "replay/output_layout.h"
#include "tables/prior_risk.h"

namespace nipt::replay {

namespace {

// The first of the request's texts that a field would cut, by its column's
// name; nullptr when every one fits.
const char* LongerThanAField(const SampleRequest& request) {
  const std::pair<const char*, std::string_view> texts[] = {
      {"z_score", request.zScore},       {"ff_lower", request.ffLower},
      {"ff_upper", request.ffUpper},     {"cv", request.cv},
      {"table", request.table},          {"prior_n", request.priorN},
      {"gest_weeks", request.gestWeeks}, {"gest_days", request.gestDays},
      {"mat_years", request.matYears},   {"mat_months", request.matMonths},
      {"additional_risk", request.additionalRisk.value_or(std::string_view())},
  };
  for (const auto& [name, text] : texts) {
    if (text.size() > kFieldTextMax) return name;
  }
  return nullptr;
}

// The column a field is typed from.
const char* ColumnOf(Field field) {
  switch (field) {
    case Field::Edit4: return "z_score";
    case Field::Edit1: return "ff_lower";
    case Field::Edit2: return "ff_upper";
    case Field::Edit10: return "cv";
    case Field::Edit6: return "prior_n";
    case Field::Edit3: return "gest_weeks";
    case Field::Edit8: return "gest_days";
    case Field::Edit7: return "mat_years";
    case Field::Edit9: return "mat_months";
    case Field::Edit11: return "additional_risk";
    default: return nullptr;
  }
}

// "column cv: '0,5'" for the window's first faulty field, or "".
std::string FieldNote(const ReplayWindow& window) {
  if (!window.FaultyField()) return "";
  const char* column = ColumnOf(*window.FaultyField());
  if (column == nullptr) return "";
  return std::string("column ") + column + ": '" + Quote(window.FaultyText()) + "'";
}

// What a lookup outside the grid was asked, against what the table holds:
// "maternal age 25 years 0 months, gestational age 12 weeks 0 days: the T13
// table covers maternal ages 28 to 44 years and gestational ages 10 to 40
// weeks". The grid's first and last ages, as the file gives them.
std::string OutsideNote(const SampleRequest& request, const Trisomy& trisomy, const RiskTable& table) {
  const auto number = [](std::int32_t v) { return std::to_string(v); };
  return "maternal age " + Quote(request.matYears) + " years " + Quote(request.matMonths) +
         " months, gestational age " + Quote(request.gestWeeks) + " weeks " + Quote(request.gestDays) +
         " days: the " + std::string(trisomy.name) + " table covers maternal ages " + number(table.at(2, 1)) +
         " to " + number(table.at(trisomy.rows, 1)) + " years and gestational ages " + number(table.at(1, 2)) +
         " to " + number(table.at(1, trisomy.columns)) + " weeks";
}

}  // namespace

std::string PlaceNote(std::string_view place, std::string_view field) {
  if (place.empty() && field.empty()) return "";
  std::string note = " (";
  note += place;
  if (!place.empty() && !field.empty()) note += ", ";
  note += field;
  note += ')';
  return note;
}

std::string JoinShownTexts(const std::vector<std::string>& texts) {
  std::vector<std::string_view> once;
  for (const std::string& text : texts) {
    if (std::find(once.begin(), once.end(), text) == once.end()) once.push_back(text);
  }
  std::string joined;
  for (std::string_view text : once) {
    if (!joined.empty()) joined += "; ";
    joined += text;
  }
  return joined;
}

std::string SampleOutcome::Status() const {
  if (computed) return "ok";
  std::vector<std::string> texts = messages;
  if (!error.empty()) texts.push_back(error);
  if (texts.empty()) texts.push_back("not computed");
  std::string status = JoinShownTexts(texts);
  // After the first text, which is texts[0]. Without a place (a frame's row,
  // a validation case) the status stays the window's texts alone.
  if (!place.empty()) status.insert(texts.front().size(), PlaceNote(place, field));
  return status;
}

void SampleCalculator::RecordKeeper::WriteResultRecord(
    ExtendedReal lowerShift, ExtendedReal upperShift, ExtendedReal variationCoefficient,
    ExtendedReal priorRiskPercent, ExtendedReal zScore, ExtendedReal posteriorPercent) {
  // Appended, into a string whose room is kept from sample to sample.
  AppendResultRecord(*record, lowerShift, upperShift, variationCoefficient, priorRiskPercent,
                     zScore, posteriorPercent, window_.Label11(), state_.GestationalAge,
                     state_.MaternalAge);
  written = true;
}

SampleCalculator::SampleCalculator(const AppState& tables, const DiscordanceRule& rule)
    : state_(tables), keeper_(state_, window_), rule_(rule) {}

std::string SampleCalculator::RunActions(const SampleRequest& request, SampleOutcome& outcome,
                                         const Line* line) {
  // A field keeps only its first 255 characters: a longer number would be
  // read as another one ("000…03.9" as 3), so it is never typed.
  if (const char* name = LongerThanAField(request)) {
    return std::string(name) + " longer than " + std::to_string(kFieldTextMax) + " characters";
  }
  // The request's texts outlive the sample: typed without a copy.
  window_.Type(Field::Edit4, request.zScore);
  window_.Type(Field::Edit1, request.ffLower);
  window_.Type(Field::Edit2, request.ffUpper);
  window_.Type(Field::Edit10, request.cv);
  if (request.additionalRisk) {
    window_.Type(Field::Edit11, *request.additionalRisk);
    window_.SetChecked(CheckBox::CheckBox2, true);
  }
  try {
    if (!request.table.empty()) {
      window_.Type(Field::Edit3, request.gestWeeks);
      window_.Type(Field::Edit8, request.gestDays);
      window_.Type(Field::Edit7, request.matYears);
      window_.Type(Field::Edit9, request.matMonths);
      const Trisomy* trisomy = FindTrisomy(request.table);
      if (!trisomy) return "unknown table '" + Quote(request.table) + "' (T21, T18 or T13)";
      // Outside the grid, or at a faulty age, the lookup has shown its
      // message and left Edit6 at a prior that is not this sample's: nothing
      // to compute with.
      if (!LookupPriorRisk(state_, window_, *trisomy)) {
        const auto& shown = window_.Messages();
        if (std::find(shown.begin(), shown.end(), kOutsideTableMessage) != shown.end()) {
          outside_ = OutsideNote(request, *trisomy, state_.*(trisomy->table));
        }
        return "";
      }
    } else {
      // Typing into Edit6 is a change, whatever it held before.
      window_.Type(Field::Edit6, request.priorN);
      Edit6Change(window_);
    }
    outcome.priorN = window_.Text(Field::Edit6);
    if (line) {
      AppendInputColumns(*line->out, line->sample, line->chromosome, request,
                         request.table.empty() ? request.priorN : outcome.priorN);
    }
    Button2Click(state_, window_, keeper_, &outcome.trace);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

void SampleCalculator::Prepare(std::string* record) {
  state_.OutputRequested = state_.OutputOpen = state_.FormatError = false;
  state_.GestationalAge = state_.MaternalAge = 0;
  window_.Reset();
  keeper_.record = record;
  keeper_.written = false;
  outside_.clear();
}

void SampleCalculator::Run(const SampleRequest& request, SampleOutcome& outcome) {
  Prepare(&outcome.record);
  outcome.record.clear();
  outcome.priorN.clear();
  outcome.riskUsed1InN.clear();
  outcome.riskUsedP.clear();
  outcome.posteriorP.clear();
  outcome.discordant.clear();

  outcome.error = RunActions(request, outcome, nullptr);
  outcome.messages = window_.Messages();
  outcome.field = outside_.empty() ? FieldNote(window_) : outside_;
  outcome.faulty = window_.FaultyField();
  outcome.computed = outcome.error.empty() && outcome.messages.empty() && keeper_.written;
  if (outcome.computed) {
    outcome.riskUsed1InN = window_.Text(Field::Edit12);
    outcome.riskUsedP = window_.Text(Field::Edit13);
    outcome.posteriorP = window_.Text(Field::Edit5);
    rule_.Flag(outcome.trace.Z, request.zScore, outcome.posteriorP, request.ffLower, request.ffUpper,
               outcome.discordant);
  } else {
    outcome.record.clear();
  }
}

bool SampleCalculator::RunInto(const SampleRequest& request, std::string_view sample,
                               std::string_view chromosome, std::string_view flags,
                               std::string& out, SampleOutcome& outcome) {
  const std::size_t start = out.size();
  Prepare(&out);
  outcome.priorN.clear();
  const Line line{&out, sample, chromosome};
  outcome.error = RunActions(request, outcome, &line);
  outcome.computed =
      outcome.error.empty() && window_.Messages().empty() && keeper_.written;
  outcome.discordant.clear();
  if (outcome.computed) {
    const std::string_view posterior = window_.Text(Field::Edit5);
    if (rule_.Flag(outcome.trace.Z, request.zScore, posterior, request.ffLower, request.ffUpper,
                   outcome.discordant)) {
      flags_.assign(flags);
      if (!flags_.empty()) flags_ += "; ";
      flags_ += outcome.discordant;
      flags = flags_;
    }
    AppendComputedEnd(out, window_.Text(Field::Edit12), window_.Text(Field::Edit13), posterior, flags);
    return true;
  }
  // Rare: the line as far as written gives way to the failed one.
  out.resize(start);
  outcome.messages = window_.Messages();
  outcome.field = outside_.empty() ? FieldNote(window_) : outside_;
  outcome.faulty = window_.FaultyField();
  outcome.record.clear();
  outcome.riskUsed1InN.clear();
  outcome.riskUsedP.clear();
  outcome.posteriorP.clear();
  AppendOutputLine(out, sample, chromosome, request, outcome, flags);
  return false;
}

}  // namespace nipt::replay
