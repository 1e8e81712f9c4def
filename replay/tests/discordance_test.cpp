// A raised Z with a posterior below the review threshold is flagged, and
// the flag changes no number: at the cut-off exactly, just below it, and
// with a posterior exactly at the threshold.

#include "replay/discordance.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "replay/output_layout.h"
#include "replay/sample_calculator.h"
#include "testing/worked_cases.h"

namespace nipt::replay {
namespace {

const std::string kCauses = ": possible mosaicism, a maternal copy-number change or a wrong fetal fraction";

SampleRequest Typed(std::string_view z, std::string_view lower, std::string_view upper, std::string_view cv,
                    std::string_view priorN) {
  SampleRequest r;
  r.zScore = z;
  r.ffLower = lower;
  r.ffUpper = upper;
  r.cv = cv;
  r.priorN = priorN;
  return r;
}

// A validation case's typed inputs as a request.
SampleRequest Typed(const testing::WorkedCase& c) {
  return Typed(c["z_score"], c["ff_lower"], c["ff_upper"], c["cv"], c["prior_n"]);
}

struct Case {
  const char* what;
  SampleRequest request;
  std::string zCutoff, threshold;
  std::string posterior;  // as the window shows it
  std::string flag;       // "": none
};

TEST(Discordance, TableOfCases) {
  // Worked example B (Z 2.0 at 2-30 %) and its posterior text, the edges at Z 3 and 68.
  const testing::WorkedCase& b = testing::WorkedCases::Get("worked-b-z-2");
  const testing::WorkedCase& z3 = testing::WorkedCases::Get("edge-z-3");
  const testing::WorkedCase& z68 = testing::WorkedCases::Get("edge-z-68-both-tails-zero");
  const std::string pB = b["posterior_p"];
  const std::vector<Case> cases = {
      // The examples found in use: a clearly raised Z, a posterior of about 0.
      {"Z 6.20 at 7-11 %", Typed("6.20", "7", "11", "0.29", "400"), "3", "1", "0.0444",
       "discordant: Z 6.20 at or above the cut-off 3, posterior 0.0444 % below 1 %, fetal fraction 7 to 11 %" +
           kCauses},
      {"Z 4.60 at 14-18 %", Typed("4.60", "14", "18", "0.45", "200"), "3", "1", "0.0000",
       "discordant: Z 4.60 at or above the cut-off 3, posterior 0.0000 % below 1 %, fetal fraction 14 to 18 %" +
           kCauses},
      {"Z exactly at the cut-off", Typed("3", "14", "18", "0.45", "200"), "3", "1", "0.0000",
       "discordant: Z 3 at or above the cut-off 3, posterior 0.0000 % below 1 %, fetal fraction 14 to 18 %" +
           kCauses},
      {"Z just below the cut-off", Typed("2.99", "14", "18", "0.45", "200"), "3", "1", "0.0000", ""},
      {"the cut-off written otherwise", Typed(b), "2", "1", pB,
       "discordant: Z 2.0 at or above the cut-off 2, posterior " + pB + " % below 1 %, fetal fraction 2 to 30 %" +
           kCauses},
      {"just below a cut-off of its own", Typed(b), "2.01", "1", pB, ""},
      {"a posterior at the threshold", Typed(b), "2", pB, pB, ""},
      {"a posterior just below it", Typed(b), "2", pB + "1", pB,
       "discordant: Z 2.0 at or above the cut-off 2, posterior " + pB + " % below " + pB +
           "1 %, fetal fraction 2 to 30 %" + kCauses},
      {"a posterior above it", Typed(z3), "3", "1", z3["posterior_p"], ""},
      {"a lowered Z is no trisomy's sign", Typed("-6.4", "10", "14", "0.25", "200"), "3", "1", "0.0000", ""},
      // The defaults: the case's own flag.
      {"far out, both tails 0", Typed(z68), "3", "1", z68["posterior_p"], z68["flags"]},
  };
  const AppState noTables{};
  // A rule that never flags, for the numbers without the flag.
  SampleCalculator plain(noTables, DiscordanceRule("1000000", "0"));
  for (const Case& c : cases) {
    SampleCalculator calculator(noTables, DiscordanceRule(c.zCutoff, c.threshold));
    SampleOutcome outcome, without;
    calculator.Run(c.request, outcome);
    plain.Run(c.request, without);
    ASSERT_TRUE(outcome.computed) << c.what;
    EXPECT_EQ(outcome.posteriorP, c.posterior) << c.what;
    EXPECT_EQ(outcome.discordant, c.flag) << c.what;
    EXPECT_EQ(without.discordant, "") << c.what;
    // No number changes.
    EXPECT_EQ(outcome.record, without.record) << c.what;
    EXPECT_EQ(outcome.riskUsed1InN + outcome.riskUsedP + outcome.posteriorP,
              without.riskUsed1InN + without.riskUsedP + without.posteriorP)
        << c.what;

    // The output line, both ways it is written: the flag after the others.
    std::string line, direct;
    AppendOutputLine(line, "S", "", c.request, outcome, "QCWarning: NCD_21");
    SampleOutcome again;
    EXPECT_TRUE(calculator.RunInto(c.request, "S", "", "QCWarning: NCD_21", direct, again));
    EXPECT_EQ(direct, line) << c.what;
    const std::string end = "\tok\tQCWarning: NCD_21" + (c.flag.empty() ? "" : "; " + c.flag) + "\n";
    EXPECT_TRUE(line.ends_with(end)) << c.what << "\n" << line;
    std::string none;
    AppendOutputLine(none, "S", "", c.request, without, "QCWarning: NCD_21");
    EXPECT_EQ(line.substr(0, line.find("\tok\t")), none.substr(0, none.find("\tok\t"))) << c.what;
  }
}

TEST(Discordance, OnlyComputedLinesAndTheDefaults) {
  const AppState noTables{};
  SampleCalculator calculator(noTables);  // [flags] z_cutoff 3, [report] high_risk_percent 1
  SampleOutcome outcome;
  calculator.Run(Typed("6,4", "10", "14", "0.25", "200"), outcome);  // a format error: no value, no flag
  EXPECT_FALSE(outcome.computed);
  EXPECT_EQ(outcome.discordant, "");
  calculator.Run(Typed("6.4", "10", "14", "0.25", "200"), outcome);
  EXPECT_EQ(outcome.discordant.rfind("discordant: Z 6.4 at or above the cut-off 3, posterior ", 0), 0u);

  EXPECT_EQ(DiscordanceRule().ZCutoff(), "3");
  EXPECT_EQ(DiscordanceRule().HighRiskPercent(), "1");
  for (const char* bad : {"", "-1", "3,5", "1e3", "."}) {
    EXPECT_THROW(DiscordanceRule(bad, "1"), Error) << bad;
    EXPECT_THROW(DiscordanceRule("3", bad), Error) << bad;
  }
}

}  // namespace
}  // namespace nipt::replay
