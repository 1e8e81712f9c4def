// The join of a pipeline's sample with its sheet line and the settings, as
// a table of cases: what T21 types into the window, or why it cannot.

#include "pipeline/sample_join.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/line_reader.h"
#include "pipeline/pipeline_readers.h"

namespace nipt::pipeline {
namespace {

// below 2, above 2, minimum 4; a variation coefficient for T21 only, so
// that T18 and T13 take the file's.
Settings Lab(const std::string& extra = "") {
  // The extra text lands after the T21 line, so without a table header of its own it adds keys to
  // [variation_coefficient]. With below and above both 2, the sample's 10 % gives the range 8..12
  // that the expected strings repeat.
  return ParseSettings("[fetal_fraction]\nbelow = 2\nabove = 2\nminimum = 4\n"
                       "[variation_coefficient]\nT21 = 0.45\n" + extra,
                       "'lab.toml'");
}

// A sample as a pipeline file gives it: Z scores, a fetal fraction of 10 %
// and the file's variation coefficients.
PipelineSample Sample() {
  // The texts differ from one trisomy to the next, so a request that took another's Z score or
  // coefficient would show it. Index 0 is T21, 1 is T18 and 2 is T13, as the expected strings
  // further down rely on.
  PipelineSample s;
  s.name = "S01";
  s.line = 2;
  for (std::size_t t = 0; t < kTrisomyCount; ++t) {
    // Three texts are written out and operator[] checks no bounds, so kTrisomyCount must not
    // exceed 3 unless these lists grow with it.
    s.z[t] = ReadFileNumber(std::array<const char*, 3>{"2.5", "0.3", "-0.7"}[t]);
    s.cv[t] = std::array<const char*, 3>{"0.51", "0.62", "0.73"}[t];
  }
  // The percent sign stands directly after the number. With a space between them, as in '8 %', the
  // text counts as not a number, which the table below checks.
  s.ff = ReadFetalFraction("10%");
  return s;
}

// A sheet line with the four ages and nothing else: no prior, no risk, no fetal fraction. By
// default, then, the prior is looked up and the range comes from the pipeline's estimate; a test
// sets only the cells it is about.
SheetSample Row() {
  SheetSample r;
  r.name = "S01";
  r.line = 2;
  r.gestWeeks = "12";
  r.gestDays = "3";
  r.matYears = "35";
  r.matMonths = "6";
  return r;
}

// Flattens a request into one string, so that a single comparison covers its values and failures
// together. The unchanged sample and row give "z=2.5 ff=8..12 cv=0.45 T21(12/3/35/6)". Flags are
// left out and need a check of their own.
std::string Show(const TrisomyRequest& r) {
  std::string s = "z=" + r.z + " ff=" + r.ffLower + ".." + r.ffUpper + " cv=" + r.cv;
  // The ages are printed only along with a table name. An expected string without T21(...)
  // therefore says that no lookup is asked for, but it can't show ages left in a request that has
  // no table.
  if (!r.table.empty()) {
    s += " " + r.table + "(" + r.gestWeeks + "/" + r.gestDays + "/" + r.matYears + "/" + r.matMonths + ")";
  }
  if (!r.priorN.empty()) s += " n=" + r.priorN;
  // Tests whether a risk is set, not whether its text is empty: one set to an empty text would
  // print as " a=" and so differ from none.
  if (r.additionalRisk) s += " a=" + *r.additionalRisk;
  // Failures are printed in the order they were added, so a changed order fails the comparison as
  // well as a changed text.
  for (const std::string& f : r.failures) s += " [" + f + "]";
  return s;
}

// One row of the table: two edits to a fresh sample and sheet line, then what the T21 request must
// look like. The members are filled by position and the last three have defaults. A row that sets
// a later one must write out those before it, as the repeated sample does with "" and false.
struct Case {
  const char* what;
  // Called without a test for null, so a row that changes nothing must give Keep; an empty
  // std::function would throw when called.
  std::function<void(PipelineSample&)> sample;
  std::function<void(SheetSample&)> row;  // nullptr: the sample is not in the sheet
  std::string t21;                        // Show of the T21 request
  // Flags are compared in full, with several joined by "; " in order. The default "" thus asserts
  // that nothing was flagged, and a row that forgets an expected flag fails.
  std::string flags = "";
  bool noCvSetting = false;  // the settings give no variation coefficient
  // The text handed to the join for a sample that occurs more than once. It comes back both as a
  // failure and as a flag, and the range and the lookup are then left empty although the row is in
  // the sheet.
  std::string repeated = "";
};

void Keep(PipelineSample&) {}
// Leaves the line as it is but still in the sheet, where nullptr in its place would take the
// sample out of the sheet.
void KeepRow(SheetSample&) {}

// For the range, the sheet's own limits come first, then the pipeline's estimate, then the sheet's
// ff. The fallback to ff serves for NA, an empty text or a bound such as '<1%', but not for text
// that is no number, like '8,5'. The sheet's limits don't hide a bad or negative estimate: the
// failure is still reported beside them.
TEST(SampleJoin, TableOfCases) {
  // The lookup part for an unchanged row: 12 weeks 3 days, mother 35 years 6 months. Rows with
  // other ages or a typed prior spell out their own ending.
  const std::string lookedUp = " T21(12/3/35/6)";
  // Limits keep the decimals of the estimate: 3.99 gives 1.99..5.99 and 2.0 gives 0.0..4.0, while
  // 1.5 would give -0.5 and stops at 0. An estimate is flagged only below 4, yet '<4%' is flagged
  // because whatever it stands for is below 4. In the overlong case '9.' and 253 nines make 255
  // characters; adding 2 turns the 9 into 11, and the upper limit has 256, one more than a field
  // holds.
  const std::vector<Case> cases = {
      {"the range around the pipeline's estimate", Keep, KeepRow, "z=2.5 ff=8..12 cv=0.45" + lookedUp},
      {"an estimate of exactly the minimum is not flagged",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("4"); }, KeepRow, "z=2.5 ff=2..6 cv=0.45" + lookedUp},
      {"just below the minimum is",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("3.99"); }, KeepRow,
       "z=2.5 ff=1.99..5.99 cv=0.45" + lookedUp, "fetal fraction 3.99% below the minimum of 4%"},
      {"the lower limit stops at 0",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("1.5"); }, KeepRow, "z=2.5 ff=0..3.5 cv=0.45" + lookedUp,
       "fetal fraction 1.5% below the minimum of 4%"},
      {"exactly 0 as the lower limit",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("2.0"); }, KeepRow, "z=2.5 ff=0.0..4.0 cv=0.45" + lookedUp,
       "fetal fraction 2.0% below the minimum of 4%"},
      {"the sheet's range instead of the estimate's", Keep,
       [](SheetSample& r) { r.ffLower = "7.5"; r.ffUpper = "10.5"; }, "z=2.5 ff=7.5..10.5 cv=0.45" + lookedUp},
      {"the minimum is still the estimate's with the sheet's range",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("3"); },
       [](SheetSample& r) { r.ffLower = "7.5"; r.ffUpper = "10.5"; }, "z=2.5 ff=7.5..10.5 cv=0.45" + lookedUp,
       "fetal fraction 3% below the minimum of 4%"},
      {"a negative estimate from the pipeline fails its sample",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("-1.2"); }, KeepRow,
       "z=2.5 ff=.. cv=0.45" + lookedUp + " [fetal fraction -1.2% is negative]"},
      {"beside the sheet's range too", [](PipelineSample& s) { s.ff = ReadFetalFraction("-0.5%"); },
       [](SheetSample& r) { r.ffLower = "7.5"; r.ffUpper = "10.5"; },
       "z=2.5 ff=7.5..10.5 cv=0.45" + lookedUp + " [fetal fraction -0.5% is negative]"},
      {"and a negative sheet ff", [](PipelineSample& s) { s.ff = ReadFetalFraction("NA"); },
       [](SheetSample& r) { r.ff = "-3"; }, "z=2.5 ff=.. cv=0.45" + lookedUp + " [fetal fraction -3% is negative (sample sheet 's.tsv' line 2, column ff)]"},
      {"a sheet range whose lower limit is above its upper", Keep,
       [](SheetSample& r) { r.ffLower = "14"; r.ffUpper = "10"; },
       "z=2.5 ff=.. cv=0.45" + lookedUp + " [the sample sheet's ff_lower '14' is above its ff_upper '10' (sample sheet 's.tsv' line 2)]"},
      {"empty age cells are named with the sheet's line", Keep,
       [](SheetSample& r) { r.gestWeeks = ""; r.matMonths = ""; },
       "z=2.5 ff=8..12 cv=0.45 T21(/3/35/) [empty gest_weeks, mat_months (sample sheet 's.tsv' line 2)]"},
      {"a sheet range of one value", Keep, [](SheetSample& r) { r.ffLower = "10"; r.ffUpper = "10.0"; },
       "z=2.5 ff=10..10.0 cv=0.45" + lookedUp},
      {"half a range", Keep, [](SheetSample& r) { r.ffLower = "7.5"; },
       "z=2.5 ff=.. cv=0.45" + lookedUp + " [the sample sheet gives ff_lower but no ff_upper (sample sheet 's.tsv' line 2)]"},
      {"the sheet's ff where the pipeline gives none",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("NA"); }, [](SheetSample& r) { r.ff = "12"; },
       "z=2.5 ff=10..14 cv=0.45" + lookedUp},
      {"the pipeline's estimate before the sheet's ff", Keep, [](SheetSample& r) { r.ff = "12"; },
       "z=2.5 ff=8..12 cv=0.45" + lookedUp},
      {"a sheet ff that is not a number",
       [](PipelineSample& s) { s.ff = ReadFetalFraction(""); }, [](SheetSample& r) { r.ff = "12%"; },
       "z=2.5 ff=.. cv=0.45" + lookedUp + " [sample sheet ff '12%' is not a number (sample sheet 's.tsv' line 2, column ff)]"},
      {"a pipeline fetal fraction that is no number is never replaced by the sheet's",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("8,5"); }, [](SheetSample& r) { r.ff = "12"; },
       "z=2.5 ff=.. cv=0.45" + lookedUp + " [FF_Formatted '8,5' is not a number]"},
      {"nor by the sheet's range",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("8 %"); },
       [](SheetSample& r) { r.ffLower = "7"; r.ffUpper = "11"; },
       "z=2.5 ff=7..11 cv=0.45" + lookedUp + " [FF_Formatted '8 %' is not a number]"},
      {"a bound below the minimum, the sheet's ff instead",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("<1%"); }, [](SheetSample& r) { r.ff = "12"; },
       "z=2.5 ff=10..14 cv=0.45" + lookedUp, "pipeline fetal fraction <1%; fetal fraction <1% below the minimum of 4%"},
      {"a bound of exactly the minimum is below it",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("<4%"); },
       [](SheetSample& r) { r.ffLower = "7"; r.ffUpper = "11"; },
       "z=2.5 ff=7..11 cv=0.45" + lookedUp, "pipeline fetal fraction <4%; fetal fraction <4% below the minimum of 4%"},
      {"a bound above the minimum says only what it is",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("<5%"); }, [](SheetSample& r) { r.ff = "12"; },
       "z=2.5 ff=10..14 cv=0.45" + lookedUp, "pipeline fetal fraction <5%"},
      {"and so does an upper bound",
       [](PipelineSample& s) { s.ff = ReadFetalFraction(">30%"); }, [](SheetSample& r) { r.ff = "3"; },
       "z=2.5 ff=1..5 cv=0.45" + lookedUp, "pipeline fetal fraction >30%; fetal fraction 3% below the minimum of 4%"},
      {"a bound and nothing in the sheet", [](PipelineSample& s) { s.ff = ReadFetalFraction("<1%"); }, KeepRow,
       "z=2.5 ff=.. cv=0.45" + lookedUp + " [no usable fetal fraction: '<1%' and none in the sample sheet]"},
      {"no fetal fraction anywhere", [](PipelineSample& s) { s.ff = ReadFetalFraction("NA"); }, KeepRow,
       "z=2.5 ff=.. cv=0.45" + lookedUp + " [no usable fetal fraction: 'NA' and none in the sample sheet]"},
      {"a range longer than a field holds",
       [](PipelineSample& s) { s.ff = ReadFetalFraction("9." + std::string(253, '9')); }, KeepRow,
       "z=2.5 ff=.. cv=0.45" + lookedUp + " [the fetal-fraction range is longer than a field holds]"},
      {"a typed prior and an additional risk", Keep,
       [](SheetSample& r) { r.priorN[0] = "250"; r.additionalRisk[0] = "0.5"; },
       "z=2.5 ff=8..12 cv=0.45 n=250 a=0.5"},
      {"the file's variation coefficient without one in the settings", Keep, KeepRow,
       "z=2.5 ff=8..12 cv=0.51" + lookedUp, "", true},
      {"a Z score that is not usable", [](PipelineSample& s) { s.z[0] = ReadFileNumber("NA"); }, KeepRow,
       "z= ff=8..12 cv=0.45" + lookedUp + " [no usable Z score: 'NA']"},
      {"the pipeline's QC warnings are flags",
       [](PipelineSample& s) { s.flags = {"QCWarning: 'NCV_21'"}; }, KeepRow, "z=2.5 ff=8..12 cv=0.45" + lookedUp,
       "QCWarning: 'NCV_21'"},
      {"an egg donor's age for the lookup", Keep,
       [](SheetSample& r) { r.eggDonorYears = "29"; r.eggDonorMonths = "4"; },
       "z=2.5 ff=8..12 cv=0.45 T21(12/3/29/4)", "prior from the egg donor's age"},
      {"a typed prior takes no age", Keep,
       [](SheetSample& r) { r.eggDonorYears = "29"; r.eggDonorMonths = "4"; r.priorN[0] = "250"; },
       "z=2.5 ff=8..12 cv=0.45 n=250"},
      {"half a donor's age", Keep, [](SheetSample& r) { r.eggDonorYears = "29"; },
       "z=2.5 ff=8..12 cv=0.45" + lookedUp + " [egg_donor_years given without egg_donor_months (sample sheet 's.tsv' line 2)]"},
      {"twins are not computed", Keep, [](SheetSample& r) { r.pregnancy = Pregnancy::Twins; },
       "z=2.5 ff=8..12 cv=0.45" + lookedUp +
           " [twin pregnancy: the model and the prior tables are for a singleton pregnancy (sample sheet 's.tsv' line 2)]"},
      {"a vanished twin is computed and flagged",
       [](PipelineSample& s) { s.flags = {"QCWarning: 'X'"}; }, [](SheetSample& r) { r.pregnancy = Pregnancy::VanishedTwin; },
       "z=2.5 ff=8..12 cv=0.45" + lookedUp, "QCWarning: 'X'; vanished twin: a known cause of discordant results"},
      {"a sample the pipeline failed", [](PipelineSample& s) { s.failure = "QCFailure: 'FF'"; }, KeepRow,
       "z= ff=.. cv= [QCFailure: 'FF']"},
      {"a sample not in the sheet", Keep, nullptr, "z=2.5 ff=.. cv=0.45 [not in the sample sheet]"},
      {"a sample twice in the run", Keep, KeepRow,
       "z=2.5 ff=.. cv=0.45 [sample given 2 times in this run, also 'a.csv' line 2]", "", false,
       "sample given 2 times in this run, also 'a.csv' line 2"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since the edits work in place and would otherwise carry over into
    // the next case.
    PipelineSample sample = Sample();
    c.sample(sample);
    SheetSample row = Row();
    // A std::function made from nullptr is false here. The row then stays unedited, and the join
    // gets a null pointer instead of its address.
    if (c.row) c.row(row);
    // Without the [variation_coefficient] table the T21 coefficient has to come from the file,
    // 0.51 instead of the 0.45 in Lab().
    const Settings settings =
        c.noCvSetting ? ParseSettings("[fetal_fraction]\nbelow = 2\nabove = 2\nminimum = 4\n", "x") : Lab();
    JoinedSample joined;
    JoinSample(sample, {c.row ? &row : nullptr, true, c.repeated, "'s.tsv'"}, settings, joined);
    EXPECT_EQ(Show(joined.requests[0]), c.t21) << c.what;
    EXPECT_EQ(joined.requests[0].flags, c.flags) << c.what;
  }
}

// The sheet line gives T18 a typed prior and T13 a risk, and T21 neither. A value stored under the
// wrong index would therefore change at least two of the three strings.
TEST(SampleJoin, EachTrisomyItsOwnPriorAndCoefficient) {
  SheetSample row = Row();
  row.priorN[1] = "3000";
  row.additionalRisk[2] = "0.1";
  JoinedSample joined;
  // Only T21 has a coefficient in the settings, so T18 and T13 must show the file's 0.62 and 0.73,
  // not the 0.45.
  JoinSample(Sample(), {&row, true, "", "'s.tsv'"}, Lab(), joined);
  EXPECT_EQ(Show(joined.requests[0]), "z=2.5 ff=8..12 cv=0.45 T21(12/3/35/6)");
  EXPECT_EQ(Show(joined.requests[1]), "z=0.3 ff=8..12 cv=0.62 n=3000");
  EXPECT_EQ(Show(joined.requests[2]), "z=-0.7 ff=8..12 cv=0.73 T13(12/3/35/6) a=0.1");

  // Without the age columns only a typed prior serves.
  JoinSample(Sample(), {&row, false, "", "'s.tsv'"}, Lab(), joined);
  // The row still holds its four ages. It is the false passed above that rules out the lookup, and
  // the failure names the absent columns rather than empty cells.
  EXPECT_EQ(Show(joined.requests[0]),
            "z=2.5 ff=8..12 cv=0.45 [neither prior_n_T21 nor the four age columns in the sample sheet (sample sheet "
            "'s.tsv' line 2)]");
  EXPECT_EQ(Show(joined.requests[1]), "z=0.3 ff=8..12 cv=0.62 n=3000");

  // A coefficient the file could not give fails only its trisomy.
  PipelineSample sample = Sample();
  // The text in cv[1] is still 0.62. A recorded problem must win over it: the request shows an
  // empty cv and the reason.
  sample.cvProblem[1] = "Median_18 'NA'";
  JoinSample(sample, {&row, true, "", "'s.tsv'"}, Lab(), joined);
  EXPECT_EQ(Show(joined.requests[1]), "z=0.3 ff=8..12 cv= n=3000 [no variation coefficient: Median_18 'NA']");
  EXPECT_TRUE(joined.requests[0].failures.empty());
}

// A field the window finds at fault is named by the sheet's own column.
TEST(SampleJoin, SheetColumnOfAFieldAtFault) {
  // The same field can come from different places, so its column depends on how the request was
  // filled: Edit7 is mat_years, or egg_donor_years once a donor's age is used. Several texts hold
  // a letter for a digit, such as 2OO, and the column must be found all the same.
  const struct {
    const char* what;
    std::function<void(SheetSample&)> row;
    std::size_t trisomy;
    Field field;
    // Null also covers a prior from the lookup, and an age field when a typed prior leaves the
    // ages unused.
    const char* column;  // nullptr: the pipeline's file
  } cases[] = {
      {"a typed prior", [](SheetSample& r) { r.priorN[1] = "2OO"; }, 1, Field::Edit6, "prior_n_T18"},
      {"a looked-up prior is the lookup's", KeepRow, 0, Field::Edit6, nullptr},
      {"the mother's age", KeepRow, 0, Field::Edit7, "mat_years"},
      {"the donor's age", [](SheetSample& r) { r.eggDonorYears = "2S"; r.eggDonorMonths = "0"; }, 0, Field::Edit7,
       "egg_donor_years"},
      {"the donor's months", [](SheetSample& r) { r.eggDonorYears = "28"; r.eggDonorMonths = "O"; }, 2,
       Field::Edit9, "egg_donor_months"},
      {"no ages with a typed prior", [](SheetSample& r) { r.priorN[0] = "200"; }, 0, Field::Edit3, nullptr},
      {"gestational days", KeepRow, 0, Field::Edit8, "gest_days"},
      {"an additional risk", [](SheetSample& r) { r.additionalRisk[2] = "0,1"; }, 2, Field::Edit11,
       "additional_risk_T13"},
      {"the sheet's range", [](SheetSample& r) { r.ffLower = "7"; r.ffUpper = "1O"; }, 0, Field::Edit2, "ff_upper"},
      {"a range around the pipeline's estimate", KeepRow, 0, Field::Edit1, nullptr},
      {"the Z score", KeepRow, 0, Field::Edit4, nullptr},
  };
  for (const auto& c : cases) {
    SheetSample row = Row();
    c.row(row);
    JoinedSample joined;
    JoinSample(Sample(), {&row, true, "", "'s.tsv'"}, Lab(), joined);
    // The index and the request must belong to the same trisomy: the request tells where the value
    // came from, the index picks the ending, such as 1 for prior_n_T18.
    const char* column = SheetColumnOf(c.field, c.trisomy, joined.requests[c.trisomy]);
    // EXPECT_STREQ compares the characters and takes two null pointers as equal, so the rows that
    // expect no column need no branch of their own.
    EXPECT_STREQ(column, c.column) << c.what;
  }
}

// Three joins write into one JoinedSample. The first leaves a failure and a flag, which the second
// must clear; the second leaves a prior and a risk, which the third must clear.
TEST(SampleJoin, ReusedForTheNextSampleKeepsNothingOfTheLast) {
  SheetSample row = Row();
  row.priorN[0] = "250";
  row.additionalRisk[0] = "0.5";
  JoinedSample joined;
  PipelineSample failed = Sample();
  failed.z[0] = ReadFileNumber("NA");
  failed.flags = {"QCWarning: 'X'"};
  JoinSample(failed, {&row, true, "", "'s.tsv'"}, Lab(), joined);
  // The row is the same as before, so a remaining failure, flag or empty Z score could only come
  // from the failed sample.
  JoinSample(Sample(), {&row, true, "", "'s.tsv'"}, Lab(), joined);
  EXPECT_EQ(Show(joined.requests[0]), "z=2.5 ff=8..12 cv=0.45 n=250 a=0.5");
  EXPECT_EQ(joined.requests[0].flags, "");
  // A line with no prior and no risk. Values that are only overwritten when the sheet gives new
  // ones would still show n=250 a=0.5 here.
  const SheetSample plain = Row();
  JoinSample(Sample(), {&plain, true, "", "'s.tsv'"}, Lab(), joined);
  EXPECT_EQ(Show(joined.requests[0]), "z=2.5 ff=8..12 cv=0.45 T21(12/3/35/6)");
}

}  // namespace
}  // namespace nipt::pipeline
