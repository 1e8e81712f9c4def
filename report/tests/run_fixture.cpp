#include "report/tests/run_fixture.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/app_state.h"
#include "core/compute.h"
#include "core/errors.h"
#include "log/results_log.h"
#include "testing/fake_window.h"

namespace nipt::report::testing {
namespace {

class KeepRecord final : public ResultsLogPort {
 public:
  explicit KeepRecord(WindowPort& window) : window_(window) {}
  void OpenResultsFile() override {}
  void WriteResultRecord(ExtendedReal s1, ExtendedReal s2, ExtendedReal v, ExtendedReal p,
                         ExtendedReal z, ExtendedReal posterior) override {
    record = FormatResultRecord(s1, s2, v, p, z, posterior, window_.Label11Caption(), 0, 0);
  }
  std::string record;

 private:
  WindowPort& window_;
};

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out(1);
  for (const char c : s) {
    if (c == '\t') out.emplace_back(); else out.back().push_back(c);
  }
  return out;
}

}  // namespace

const std::vector<std::string>& OutputHeader() {
  static const std::vector<std::string> header = {
      "sample", "chromosome", "z_score", "ff_lower", "ff_upper", "cv", "prior_n",
      "lower_limit", "upper_limit", "variation_coefficient", "a_priori_risk_p",
      "Observed_Z_score", "Ptrisomy_p", "table$", "gest_age", "mat_age",
      "risk_used_1_in_N", "risk_used_p", "posterior_p", "status", "flags"};
  return header;
}

std::size_t Col(const std::string& name) {
  const auto& h = OutputHeader();
  const auto it = std::find(h.begin(), h.end(), name);
  if (it == h.end()) throw std::logic_error("no column " + name);
  return static_cast<std::size_t>(it - h.begin());
}

std::vector<std::string> ComputeLine(const LineInput& in) {
  AppState state;
  nipt::testing::FakeWindow window;
  KeepRecord keeper(window);
  window.Set(Field::Edit4, in.z);
  window.Set(Field::Edit1, in.ffLower);
  window.Set(Field::Edit2, in.ffUpper);
  window.Set(Field::Edit10, in.cv);
  window.Set(Field::Edit6, in.prior);
  window.SetLabel11Caption(in.chromosome.empty() ? "manual" : in.chromosome + " table");
  std::vector<std::string> row = {in.sample, in.chromosome, in.z, in.ffLower, in.ffUpper, in.cv,
                                  in.prior};
  std::string status = "ok";
  try {
    Button2Click(state, window, keeper);
  } catch (const Error& e) {
    status = e.what();
  }
  if (status == "ok" && !window.messages.empty()) status = window.messages.front();
  if (status == "ok") {
    for (const std::string& field : Split(keeper.record)) row.push_back(field);
    row.push_back(window.Text(Field::Edit12));
    row.push_back(window.Text(Field::Edit13));
    row.push_back(window.Text(Field::Edit5));
  } else {
    row.resize(row.size() + 12);
  }
  row.push_back(status);
  row.push_back(in.flags);
  return row;
}

RunReportData MakeRun(int samples, const std::string& threshold) {
  RunReportData data;
  data.provenance = {
      "nipt_batch 1.0.0 (commit 29ae27e)",
      "date: 2026-12-22T05:25:13Z",
      "user: lab",
      "host: sequencer-01",
      "command: nipt_batch --from veriseq --samples sheet.tsv --settings lab.toml --report run.pdf "
      "run_NIPT_RESULTS.csv",
      "input: 3f786850e387550fdab836ed7e6dc881de23001b1b0e4c7f12e7b7c0a4f0a3c1  run_NIPT_RESULTS.csv",
      "samples: 9a271f2a916b0b6ee6cecb2426f0b3206ef074578be55d9bc94f6f3fe3ab86aa  sheet.tsv",
      "settings: 2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae  lab.toml",
      "table shipped: fcde2b2edba56bf408601fb721fe9b5c338d10ee429ea04fae5511b68fbf8fb9  T21risk.txt",
  };
  data.settings.variationCoefficients = {{"T21", "0.45"}, {"T18", "0.6"}, {"T13", "0.5"}};
  data.settings.fetalFraction = FetalFractionRule{"2", "2", "4"};
  if (!threshold.empty()) data.settings.highRiskPercent = threshold;
  data.header = OutputHeader();
  data.createdUnixSeconds = 1797917113;  // the date line above

  const char* trisomies[] = {"T21", "T18", "T13"};
  const char* cvs[] = {"0.45", "0.6", "0.5"};
  const char* priors[] = {"250", "1200", "3500"};
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 10000u;
  };
  for (int s = 0; s < samples; ++s) {
    char name[32];
    std::snprintf(name, sizeof name, "S%05d", s + 1);
    const unsigned ffTenths = 35 + next() % 150;  // estimate 3.5 .. 18.4 %
    const int estimate = s % 31 == 3 ? 35 + s % 5 : static_cast<int>(ffTenths);
    char lower[16], upper[16];
    std::snprintf(lower, sizeof lower, "%d.%d", (estimate - 20) / 10, (estimate - 20) % 10);
    std::snprintf(upper, sizeof upper, "%d.%d", (estimate + 20) / 10, (estimate + 20) % 10);
    for (int t = 0; t < 3; ++t) {
      LineInput in;
      in.sample = name;
      in.chromosome = trisomies[t];
      // Z in -3.00 .. 3.00, a clear positive for T21 every 50th sample.
      int hundredths = static_cast<int>(next() % 601) - 300;
      if (t == 0 && s % 50 == 7) hundredths = 800 + static_cast<int>(next() % 900);
      char z[16];
      std::snprintf(z, sizeof z, "%s%d.%02d", hundredths < 0 ? "-" : "", std::abs(hundredths) / 100,
                    std::abs(hundredths) % 100);
      in.z = s % 97 == 5 ? "" : z;
      in.ffLower = lower;
      in.ffUpper = upper;
      in.cv = cvs[t];
      in.prior = priors[t];
      if (s % 31 == 3) in.flags = "fetal fraction below minimum 4";
      data.rows.push_back(ComputeLine(in));
    }
  }
  return data;
}

}  // namespace nipt::report::testing
