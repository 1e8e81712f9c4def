#include "pipeline/sample_join.h"

#include "core/field_text.h"
#include "io/line_reader.h"
#include "pipeline/decimal_text.h"
#include "pipeline/pregnancy.h"

namespace nipt::pipeline {

namespace {

void Join(const std::vector<std::string>& texts, std::string& joined) {
  joined.clear();
  for (const std::string& t : texts) {
    if (!joined.empty()) joined += "; ";
    joined += t;
  }
}

}  // namespace

void TrisomyRequest::Clear() {
  for (std::string* text : {&z, &ffLower, &ffUpper, &cv, &priorN, &table, &gestWeeks, &gestDays,
                            &matYears, &matMonths, &flags}) {
    text->clear();
  }
  additionalRisk.reset();
  failures.clear();
  donorAge = sheetRange = false;
}

std::string SheetPlace(const SheetMatch& match, std::string_view column) {
  std::string place = " (sample sheet " + std::string(match.sheet);
  if (match.row) place += " line " + std::to_string(match.row->line);
  if (!column.empty()) place += ", column " + std::string(column);
  return place + ")";
}

const char* SheetColumnOf(Field field, std::size_t t, const TrisomyRequest& request) {
  static constexpr std::array<const char*, kTrisomyCount> prior = {"prior_n_T21", "prior_n_T18", "prior_n_T13"};
  static constexpr std::array<const char*, kTrisomyCount> additional = {
      "additional_risk_T21", "additional_risk_T18", "additional_risk_T13"};
  const bool lookup = !request.table.empty();
  switch (field) {
    case Field::Edit6: return lookup ? nullptr : prior[t];  // a lookup writes it itself
    case Field::Edit11: return request.additionalRisk ? additional[t] : nullptr;
    case Field::Edit3: return lookup ? "gest_weeks" : nullptr;
    case Field::Edit8: return lookup ? "gest_days" : nullptr;
    case Field::Edit7: return !lookup ? nullptr : request.donorAge ? "egg_donor_years" : "mat_years";
    case Field::Edit9: return !lookup ? nullptr : request.donorAge ? "egg_donor_months" : "mat_months";
    case Field::Edit1: return request.sheetRange ? "ff_lower" : nullptr;
    case Field::Edit2: return request.sheetRange ? "ff_upper" : nullptr;
    default: return nullptr;
  }
}

void JoinSample(const PipelineSample& sample, const SheetMatch& match, const Settings& settings,
                JoinedSample& joined) {
  std::vector<std::string> flags = sample.flags;
  std::vector<std::string> common;  // what keeps every trisomy of the sample from a value
  if (!sample.failure.empty()) common.push_back(sample.failure);
  if (!match.repeated.empty()) {
    common.push_back(std::string(match.repeated));
  } else if (!sample.name.empty() && !match.row) {
    common.push_back("not in the sample sheet");
  }
  const SheetSample* row = sample.failure.empty() && match.repeated.empty() ? match.row : nullptr;

  // The fetal-fraction range: the sheet's own, or around the estimate.
  std::string ffLower, ffUpper;
  bool sheetRangeUsed = false;
  if (row) {
    const std::string& minimum = settings.Need(SettingKey::FfMinimum);
    const bool sheetRange = !row->ffLower.empty() || !row->ffUpper.empty();
    std::optional<std::string> estimate;
    // A bound the pipeline measured is flagged beside the sheet's values
    // used instead; "<x%" with x at or below the minimum is below it too.
    const bool bound = sample.ff.kind == FfKind::Below || sample.ff.kind == FfKind::Above;
    bool belowMinimum = false;
    if (bound && (sheetRange || !row->ff.empty())) {
      flags.push_back("pipeline fetal fraction " + sample.ff.written);
      if (sample.ff.kind == FfKind::Below && DecimalCompare(sample.ff.bound, minimum) <= 0) {
        flags.push_back("fetal fraction " + sample.ff.written + " below the minimum of " + minimum + "%");
        belowMinimum = true;
      }
    }
    if (sample.ff.kind == FfKind::NotANumber) {
      // Only a field without a value lets the sheet's ff serve.
      common.push_back(sample.ff.why);
    } else if (sample.ff.usable) {
      estimate = sample.ff.text;
    } else if (!row->ff.empty()) {
      if (IsPlainDecimal(row->ff)) estimate = row->ff;
      else common.push_back("sample sheet ff " + Quoted(row->ff) + " is not a number" + SheetPlace(match, "ff"));
    }
    bool negative = false;
    if (estimate && DecimalCompare(*estimate, "0") < 0) {
      // No fraction is below 0: the estimate is wrong, and so would be any
      // range around it or beside it.
      common.push_back("fetal fraction " + *estimate + "% is negative" +
                       (sample.ff.usable ? "" : SheetPlace(match, "ff")));
      estimate.reset();
      negative = true;
    }
    if (estimate && !belowMinimum && DecimalCompare(*estimate, minimum) < 0) {
      flags.push_back("fetal fraction " + *estimate + "% below the minimum of " + minimum + "%");
    }
    if (sheetRange) {
      if (row->ffLower.empty() || row->ffUpper.empty()) {
        common.push_back(std::string("the sample sheet gives ") +
                         (row->ffLower.empty() ? "ff_upper but no ff_lower" : "ff_lower but no ff_upper") +
                         SheetPlace(match));
      } else if (IsPlainDecimal(row->ffLower) && IsPlainDecimal(row->ffUpper) &&
                 DecimalCompare(row->ffLower, row->ffUpper) > 0) {
        // The window would take the range the other way round, unasked.
        common.push_back("the sample sheet's ff_lower " + Quoted(row->ffLower) + " is above its ff_upper " +
                         Quoted(row->ffUpper) + SheetPlace(match));
      } else {
        ffLower = row->ffLower;
        ffUpper = row->ffUpper;
        sheetRangeUsed = true;
      }
    } else if (estimate) {
      ffLower = DecimalSubtract(*estimate, settings.Need(SettingKey::FfBelow));
      if (DecimalCompare(ffLower, "0") < 0) ffLower = "0";
      ffUpper = DecimalAdd(*estimate, settings.Need(SettingKey::FfAbove));
      if (ffLower.size() > kFieldTextMax || ffUpper.size() > kFieldTextMax) {
        common.push_back("the fetal-fraction range is longer than a field holds");
        ffLower.clear();
        ffUpper.clear();
      }
    } else if (row->ff.empty() && sample.ff.kind != FfKind::NotANumber && !negative) {
      common.push_back("no usable fetal fraction: " + sample.ff.why + " and none in the sample sheet");
    }
  }

  for (std::size_t t = 0; t < kTrisomyCount; ++t) {
    TrisomyRequest& r = joined.requests[t];
    r.Clear();
    r.failures = common;
    Join(flags, r.flags);
    if (!sample.failure.empty()) continue;
    if (sample.z[t].usable) {
      r.z = sample.z[t].text;
    } else {
      r.failures.push_back("no usable Z score: " + sample.z[t].why);
    }
    if (const auto& cv = settings.Get(CvKey(t))) {
      r.cv = *cv;
    } else if (!sample.cvProblem[t].empty()) {
      r.failures.push_back("no variation coefficient: " + sample.cvProblem[t]);
    } else {
      r.cv = sample.cv[t];
    }
    r.ffLower = ffLower;
    r.ffUpper = ffUpper;
    if (!row) continue;
    const bool lookup = row->priorN[t].empty() && match.sheetHasAges;
    const PregnancyRule pregnancy = RuleOf(row->pregnancy, row->eggDonorYears, row->eggDonorMonths, lookup);
    if (!pregnancy.failure.empty()) r.failures.push_back(pregnancy.failure + SheetPlace(match));
    r.donorAge = pregnancy.donorAge;
    r.sheetRange = sheetRangeUsed;
    for (const std::string& flag : pregnancy.flags) r.flags += (r.flags.empty() ? "" : "; ") + flag;
    if (!row->priorN[t].empty()) {
      r.priorN = row->priorN[t];
    } else if (!lookup) {
      r.failures.push_back("neither prior_n_" + std::string(kTrisomies[t]) +
                           " nor the four age columns in the sample sheet" + SheetPlace(match));
    } else {
      r.table = kTrisomies[t];
      r.gestWeeks = row->gestWeeks;
      r.gestDays = row->gestDays;
      r.matYears = pregnancy.donorAge ? row->eggDonorYears : row->matYears;
      r.matMonths = pregnancy.donorAge ? row->eggDonorMonths : row->matMonths;
      // Empty cells would reach the window as "'' is not a valid floating
      // point value", naming neither the sheet's line nor its columns.
      std::string empty;
      const std::pair<const std::string*, const char*> ages[] = {
          {&r.gestWeeks, "gest_weeks"},
          {&r.gestDays, "gest_days"},
          {&r.matYears, pregnancy.donorAge ? "egg_donor_years" : "mat_years"},
          {&r.matMonths, pregnancy.donorAge ? "egg_donor_months" : "mat_months"}};
      for (const auto& [text, column] : ages) {
        if (text->empty()) empty += (empty.empty() ? "" : ", ") + std::string(column);
      }
      if (!empty.empty()) {
        r.failures.push_back("empty " + empty + SheetPlace(match));
      }
    }
    if (!row->additionalRisk[t].empty()) r.additionalRisk = row->additionalRisk[t];
  }
}

}  // namespace nipt::pipeline
