#include "report/run_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/threshold.h"
#include "report/tests/pdf_tools.h"
#include "report/tests/run_fixture.h"
#include "testing/temp_dir.h"
#include "testing/without_root.h"
#include "testing/worked_cases.h"

namespace nipt::report {
namespace {

namespace fs = std::filesystem;
using namespace nipt::report::testing;
using nipt::testing::TempDir;

// Summary, run details and overview: one page each for these runs (short
// provenance, few lines to review); the table comes after the details.
constexpr int kFixedPages = 3;
constexpr int kFirstTablePage = 3;

int TablePages(std::size_t oneLineRows) {
  return static_cast<int>(std::max<std::size_t>(1, (oneLineRows + kTableLinesPerPage - 1) / kTableLinesPerPage));
}

// Posterior texts have the display form with four decimals ("56.7195");
// a threshold here is a whole number. Compared as integers of 1/10000 %.
bool Over(const std::string& posterior, int threshold) {
  const std::size_t point = posterior.find('.');
  if (posterior.empty() || point == std::string::npos || posterior.size() - point != 5) return false;
  const long value = std::stol(posterior.substr(0, point)) * 10000 + std::stol(posterior.substr(point + 1));
  return value >= threshold * 10000L;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Worked example A of the validation cases, as a T21 line of the run.
const nipt::testing::WorkedCase& WorkedA() { return nipt::testing::WorkedCases::Get("worked-a-initial-texts"); }
LineInput WorkedLine(const std::string& sample) {
  const nipt::testing::WorkedCase& a = WorkedA();
  return {sample, "T21", a["z_score"], a["ff_lower"], a["ff_upper"], a["cv"], a["prior_n"], ""};
}

std::vector<std::string> Column(const RunReportData& data, const std::string& name) {
  std::vector<std::string> values;
  for (const auto& row : data.rows) values.push_back(row[Col(name)]);
  return values;
}

// Sample and trisomy of each sample page, in page order.
std::vector<std::string> SamplePages(const std::string& pdf, int first, int last) {
  std::vector<std::string> pages;
  for (int p = first; p <= last; ++p) {
    const auto lines = Lines(PdfText(pdf, p, p));
    const auto title = Tokens(lines.at(0));
    const auto subtitle = Tokens(lines.at(1));
    if (title.size() != 2 || title[0] != "Sample") return {"page " + std::to_string(p) + ": " + lines[0]};
    pages.push_back(title[1] + " " + subtitle.at(0) + " " + subtitle.at(1));
  }
  return pages;
}

std::string Written(const RunReportData& data, const TempDir& dir, const std::string& name = "run.pdf") {
  const std::string pdf = dir.File(name);
  WriteRunReport(data, pdf);
  return pdf;
}

TEST(RunReport, TextHoldsEveryLineTheProvenanceAndTheInputChecksum) {
  TempDir dir;
  RunReportData data = MakeRun(40);
  // Letters that fonts like to join into ligatures stay letters.
  data.rows.push_back(ComputeLine({"fifty-flag-office", "T21", "1.25", "8", "12", "0.45", "250",
                                   "fetal fraction flagged"}));
  data.rows.push_back(ComputeLine({"M\u00fcller-\u00c5s", "T18", "0.5", "8", "12", "0.6", "1200", ""}));
  // An 8-bit name, not UTF-8: shown as Latin-1, each byte one letter.
  auto latin1 = ComputeLine({"J\xf6rg", "T13", "0.5", "8", "12", "0.5", "3500", ""});
  data.rows.push_back(latin1);
  const std::string pdf = Written(data, dir);
  const std::string text = PdfStreamText(pdf);

  // Each output line is a row of the table, its cells in order, each the
  // output's text to the byte: sample, trisomy, Z score, fetal fraction
  // range, prior, posterior, status (a failed line's reason), flags.
  std::size_t failed = 0;
  std::size_t at = 0;
  for (const auto& row : data.rows) {
    std::string expected;
    auto add = [&](const std::string& cell) {
      if (cell.empty()) return;
      if (!expected.empty()) expected += ' ';
      expected += cell;
    };
    add(row[Col("sample")] == "J\xf6rg" ? "J\u00f6rg" : row[Col("sample")]);
    add(row[Col("chromosome")]);
    add(row[Col("z_score")]);
    add(row[Col("ff_lower")] + " \u2013 " + row[Col("ff_upper")]);
    if (row[Col("table$")] != "manual" && !row[Col("table$")].empty()) {
      add(Trimmed(row[Col("gest_age")]));
      add(Trimmed(row[Col("mat_age")]));
    }
    add(row[Col("prior_n")]);
    add(row[Col("posterior_p")]);
    if (row[Col("status")] == "ok") {
      std::string n = OneInN(row[Col("posterior_p")]).substr(5);
      if (n.rfind("more than ", 0) == 0) n = "> " + n.substr(10);
      add(n);
    }
    add(row[Col("status")]);
    add(row[Col("flags")]);
    const std::size_t found = text.find(" " + expected + " ", at);
    EXPECT_NE(found, std::string::npos) << expected;
    if (found != std::string::npos) at = found;
    if (row[Col("status")] != "ok") ++failed;
  }
  ASSERT_GT(failed, 0u);  // the run has failed lines, listed with their status

  for (const std::string& line : data.provenance) {
    EXPECT_NE(text.find(Collapsed(line)), std::string::npos) << line;
  }
  EXPECT_NE(text.find("input: 3f786850e387550fdab836ed7e6dc881de23001b1b0e4c7f12e7b7c0a4f0a3c1 "),
            std::string::npos);
  EXPECT_NE(text.find("Reviewed by"), std::string::npos);
  EXPECT_NE(text.find("not a diagnosis"), std::string::npos);
}

TEST(RunReport, SummaryCountsTheRun) {
  TempDir dir;
  RunReportData data = MakeRun(40, "");
  data.notes = {"sample C01 left out: SampleType Control", "sheet sample S99999 has no pipeline data"};
  const RunCounts counts = CountRows(data);
  EXPECT_EQ(counts.samples, 40u);
  EXPECT_EQ(counts.lines, 120u);
  EXPECT_EQ(counts.failed, 3u);  // sample 6 has no Z score
  EXPECT_EQ(counts.computed, 117u);
  EXPECT_EQ(counts.flagged, 6u);  // samples 4 and 35
  EXPECT_EQ(counts.highlighted, 0u);

  const std::string pdf = Written(data, dir);
  const auto summary = Lines(PdfText(pdf, 1, 1));
  // The counts stand in two columns: a value ends where a wide gap begins.
  auto value = [&](const std::string& label) {
    for (const std::string& line : summary) {
      const std::size_t at = line.find(label + "  ");
      if (at != 0 && (at == std::string::npos || line.substr(at - 2, 2) != "  ")) continue;
      std::string rest = line.substr(at + label.size());
      rest.erase(0, rest.find_first_not_of(' '));
      return Tokens(rest.substr(0, rest.find("   ")));
    }
    return std::vector<std::string>{"missing"};
  };
  EXPECT_EQ(value("Samples"), std::vector<std::string>{"40"});
  EXPECT_EQ(value("Lines (sample, trisomy)"), std::vector<std::string>{"120"});
  EXPECT_EQ(value("Lines computed"), std::vector<std::string>{"117"});
  EXPECT_EQ(value("Lines failed"), std::vector<std::string>{"3"});
  EXPECT_EQ(value("Lines flagged"), std::vector<std::string>{"6"});
  EXPECT_EQ(value("Lines discordant"), std::vector<std::string>{"0"});
  const std::string text = PdfText(pdf, 1, 1);
  EXPECT_NE(text.find("T21 0.45 %, T18 0.6 %, T13 0.5 %"), std::string::npos);
  // The messages are run details, after the signature.
  EXPECT_EQ(text.find("sample C01 left out"), std::string::npos);
  const std::string details = PdfText(pdf, 2, 2);
  EXPECT_EQ(Tokens(Lines(details).at(0)), (std::vector<std::string>{"Run", "details"}));
  EXPECT_NE(details.find("sample C01 left out: SampleType Control"), std::string::npos);
}

TEST(RunReport, PagesFollowTheLayoutRule) {
  TempDir dir;
  struct Case {
    const char* name;
    int oneLineRows;
    bool longLast;  // one more row, whose status wraps
    int tablePages;
  };
  for (const Case c : {Case{"Empty", 0, false, 1}, Case{"One", 1, false, 1},
                       Case{"FullPage", kTableLinesPerPage, false, 1},
                       Case{"OneOver", kTableLinesPerPage + 1, false, 2},
                       // A row that no longer fits whole goes to the next page.
                       Case{"WrappedRowMoves", kTableLinesPerPage - 1, true, 2},
                       Case{"Three", 3 * kTableLinesPerPage - 5, false, 3}}) {
    RunReportData data = MakeRun(0, "");
    for (int i = 0; i < c.oneLineRows; ++i) {
      data.rows.push_back(ComputeLine({"R" + std::to_string(i), "T21", "1.5", "8", "12", "0.45", "250", ""}));
    }
    if (c.longLast) {
      auto row = ComputeLine({"Long", "T21", "x", "8", "12", "0.45", "250", ""});
      row[Col("status")] = "sample has no usable fetal fraction; ages outside the table; a third reason "
                           "that makes the status longer than its cell";
      data.rows.push_back(row);
    }
    const std::string pdf = Written(data, dir, std::string(c.name) + ".pdf");
    EXPECT_EQ(PageCount(pdf), kFixedPages + c.tablePages) << c.name;
    for (int p = kFirstTablePage; p < kFirstTablePage + c.tablePages; ++p) {
      const auto lines = Lines(PdfText(pdf, p, p));
      ASSERT_GE(lines.size(), 3u) << c.name;
      EXPECT_EQ(Tokens(lines[0])[0], "Results") << c.name << " page " << p;
      EXPECT_EQ(Tokens(lines[2]), (std::vector<std::string>{"sample", "trisomy", "Z", "score", "FF",
                                                            "range", "%", "GA", "wk", "MA", "yr",
                                                            "prior", "1", "in", "N", "posterior", "%",
                                                            "1", "in", "N", "status", "flags"}))
          << c.name << " page " << p;
      // Landscape.
      EXPECT_NE(RunCommand(std::string(NIPT_PDFINFO) + " -f " + std::to_string(p) + " -l " +
                           std::to_string(p) + " " + Quote(pdf)).find("842 x 595"), std::string::npos);
    }
    const int overview = kFirstTablePage + c.tablePages;
    EXPECT_EQ(Tokens(Lines(PdfText(pdf, overview, overview)).at(0))[0], "Run") << c.name;
  }
}

TEST(RunReport, HighlightsLinesAtOrAboveTheThreshold) {
  TempDir dir;
  const RunReportData data = MakeRun(120, "1");
  std::vector<std::string> expected;
  for (const auto& row : data.rows) {
    if (Over(row[Col("posterior_p")], 1)) {
      expected.push_back(row[Col("sample")] + " Trisomy " + row[Col("chromosome")].substr(1));
    }
  }
  ASSERT_GE(expected.size(), 3u);
  const std::string pdf = Written(data, dir);
  // With names of six characters the sample column leaves its room to the
  // status and the flags: a flagged row's flags take one line (two when the
  // column was as wide as a 40-character identifier needs).
  const int tablePages = TablePages(data.rows.size());
  ASSERT_EQ(PageCount(pdf), kFixedPages + tablePages + static_cast<int>(expected.size()));
  EXPECT_EQ(SamplePages(pdf, kFixedPages + tablePages + 1, PageCount(pdf)), expected);
  EXPECT_EQ(CountRows(data).highlighted, expected.size());

  // The table's highlighted rows carry their colour; without a threshold no
  // row does, and the summary says why.
  const Picture highlightedTable = RenderPage(pdf, kFirstTablePage, 40);
  EXPECT_GT(highlightedTable.Count(255, 214, 186), 100);

  RunReportData plain = data;
  plain.settings.highRiskPercent.reset();
  const std::string plainPdf = Written(plain, dir, "plain.pdf");
  EXPECT_EQ(PageCount(plainPdf), kFixedPages + tablePages);
  EXPECT_EQ(RenderPage(plainPdf, kFirstTablePage, 40).Count(255, 214, 186), 0);
  const std::string summary = PdfText(plainPdf, 1, 1);
  EXPECT_NE(summary.find("none: the settings give no [report] high_risk_percent, so nothing"), std::string::npos);
  EXPECT_NE(summary.find("is highlighted"), std::string::npos);
}

TEST(RunReport, ThresholdEqualToAPosteriorTextHighlightsIt) {
  TempDir dir;
  RunReportData data = MakeRun(0, "");
  data.rows.push_back(ComputeLine(WorkedLine("Exact")));
  LineInput below = WorkedLine("Below");
  below.z = "3.9";
  data.rows.push_back(ComputeLine(below));
  const std::string posterior = WorkedA()["posterior_p"];
  ASSERT_EQ(data.rows[0][Col("posterior_p")], posterior);
  for (const auto& [threshold, pages] :
       {std::pair{posterior, std::vector<std::string>{"Exact Trisomy 21"}},
        std::pair{posterior + "0", std::vector<std::string>{"Exact Trisomy 21"}},
        std::pair{posterior + "1", std::vector<std::string>{}}}) {
    data.settings.highRiskPercent = threshold;
    const std::string pdf = Written(data, dir);
    EXPECT_EQ(SamplePages(pdf, kFixedPages + 2, PageCount(pdf)), pages) << threshold;
    // The summary's list of lines to review holds it exactly when it has a page.
    EXPECT_EQ(PdfText(pdf, 1, 1).find("Exact") != std::string::npos, !pages.empty()) << threshold;
  }
}

TEST(RunReport, SamplePageShowsTheLineAndTheModel) {
  TempDir dir;
  RunReportData data = MakeRun(0, "50");
  data.rows.push_back(ComputeLine(WorkedLine("Worked")));
  const std::string pdf = Written(data, dir);
  ASSERT_EQ(PageCount(pdf), kFixedPages + 2);
  const std::string page = PdfText(pdf, 5, 5);
  const nipt::testing::WorkedCase& a = WorkedA();
  const std::string prior = "1 in " + a["risk_used_1_in_N"] + " (" + a["risk_used_p"] + " %)";
  const std::string posterior = a["posterior_p"] + " % (1 in 2)";  // 100 / 56.7195
  for (const std::string& expected :
       {std::string("Sample Worked"), std::string("Observed Z score"), a["z_score"],
        a["ff_lower"] + " to " + a["ff_upper"] + " %", a["cv"] + " %",
        Trimmed(a["lower_limit"]) + " to " + Trimmed(a["upper_limit"]), "1 in " + a["prior_n"] + " (T21 table)",
        prior, posterior, "The risk of trisomy 21 was " + prior + " before the test and is " + posterior,
        "observed Z = " + a["z_score"], std::string("0.4"), std::string("1e-6"), std::string("Comment")}) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected;
  }
  // The axes' numbers use "." under every locale.
  EXPECT_EQ(page.find("0,4"), std::string::npos);
}

// What a director signs: the counts, the lines to review and the signature
// line on page 1, for a VeriSeq run whose controls were left out and whose
// command wraps; the messages and the full command after it.
TEST(RunReport, SummaryEndsWithItsSignatureOnPageOne) {
  TempDir dir;
  RunReportData data = MakeRun(24, "1");
  data.runName = "261222_NB551234_0042_AHXXK2BGXY";
  data.laboratory = "Prenatal Genetics Laboratory";
  for (const char* control : {"NTC-1", "NTC-2", "POS-1", "POS-2", "NEG-1", "NEG-2"}) {
    data.notes.push_back(std::string("sample ") + control + " left out: SampleType Control");
  }
  data.provenance[4] = "command: nipt_batch --from veriseq --samples /srv/lims/exports/2026/12/22/"
                       "sheet-of-the-run-42.tsv --settings /srv/lab/settings/nipt-lab.toml --run "
                       "261222_NB551234_0042_AHXXK2BGXY --report /srv/reports/2026/run42.pdf "
                       "/srv/sequencer/runs/261222_NB551234_0042_AHXXK2BGXY/Analysis/NIPT_RESULTS.csv";
  data.rows.push_back(ComputeLine({"S00025", "T21", "4.60", "14", "18", "0.45", "250",
                                   "discordant: Z 4.60 at or above 3 with a posterior of 0.0000 %"}));
  const std::string pdf = Written(data, dir);
  const std::string first = PdfText(pdf, 1, 1);
  const auto lines = Lines(first);
  auto at = [&](const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  };
  ASSERT_GE(at("Lines highlighted"), 0) << first;
  EXPECT_GT(at("Lines to review"), at("Lines highlighted"));
  EXPECT_GT(at("Reviewed by"), at("Lines to review"));
  EXPECT_GE(at("Prenatal Genetics Laboratory \u00b7 run 261222_NB551234_0042_AHXXK2BGXY"), 0) << first;
  EXPECT_GE(at("page 1 of"), 0);
  EXPECT_GE(at("computed 2026-12-22T05:25:13Z"), 0) << first;
  EXPECT_GE(at("T21 table"), 0);
  EXPECT_NE(Collapsed(first).find("T21risk.txt (shipped) SHA-256 "
                                  "fcde2b2edba56bf408601fb721fe9b5c338d10ee429ea04fae5511b68fbf8fb9"),
            std::string::npos) << first;
  // Every highlighted and discordant line is listed, with its reason.
  for (const auto& row : data.rows) {
    if (Over(row[Col("posterior_p")], 1)) EXPECT_GE(at(row[Col("sample")] + " "), 0) << row[Col("sample")];
  }
  const int discordant = at("S00025");
  ASSERT_GE(discordant, 0) << first;
  EXPECT_NE(lines[discordant].find("0.0000 % (1 in > 2000000)"), std::string::npos) << lines[discordant];
  EXPECT_NE(lines[discordant].find("discordant: raised Z, low posterior"), std::string::npos) << lines[discordant];
  EXPECT_EQ(first.find("left out"), std::string::npos);
  EXPECT_EQ(first.find("--settings"), std::string::npos);
  const std::string details = PdfStreamText(pdf, 2, 2);
  EXPECT_NE(details.find("sample NTC-1 left out: SampleType Control"), std::string::npos);
  EXPECT_NE(details.find("Analysis/NIPT_RESULTS.csv"), std::string::npos);
  // The discordant line has its page, its row is marked in the table.
  EXPECT_EQ(SamplePages(pdf, PageCount(pdf), PageCount(pdf)), std::vector<std::string>{"S00025 Trisomy 21"});
  EXPECT_EQ(CountRows(data).discordant, 1u);
  int marked = 0;
  for (int p = kFirstTablePage; p < PageCount(pdf) - 1; ++p) marked += RenderPage(pdf, p, 40).Count(222, 208, 242);
  EXPECT_GT(marked, 50);
}

// A 384-sample VeriSeq plate with many lines to review, controls and a long
// command: the list is compact, so that it and the signature stay on page 1;
// a list longer than the page names where the rest is, and the signature
// still stays on page 1.
TEST(RunReport, LongListOfLinesToReviewKeepsTheSignatureOnPageOne) {
  struct Case {
    int discordant;      // added to the run's own highlighted lines
    bool wholeOnPageOne;
  };
  for (const Case& c : {Case{12, true}, Case{80, false}}) {
    SCOPED_TRACE(c.discordant);
    TempDir dir;
    RunReportData data = MakeRun(384, "1");
    data.runName = "261222_NB551234_0042_AHXXK2BGXY";
    for (const char* control : {"NTC-1", "NTC-2", "POS-1"}) {
      data.controls.push_back({control, "Control", {{"QCFlag", "PASS"}, {"Z21", "0.41"}}});
      data.notes.push_back(std::string("sample ") + control + " left out: SampleType Control");
    }
    data.provenance[4] = "command: nipt_batch --from veriseq --samples /srv/lims/exports/2026/12/22/"
                         "sheet-of-the-run-42.tsv --settings /srv/lab/settings/nipt-lab.toml --report "
                         "/srv/reports/2026/run42.pdf /srv/sequencer/runs/261222/Analysis/NIPT_RESULTS.csv";
    for (int i = 0; i < c.discordant; ++i) {
      data.rows.push_back(ComputeLine({"D" + std::to_string(1000 + i), "T18", "4.60", "14", "18", "0.45", "250",
                                       "discordant: Z 4.60 at or above 3 with a posterior of 0.0000 %"}));
    }
    const RunCounts counts = CountRows(data);
    ASSERT_GE(counts.toReview, 34u);
    const std::string pdf = Written(data, dir);
    const std::string first = PdfText(pdf, 1, 1);
    const auto lines = Lines(first);
    auto at = [&](const std::string& text) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
      }
      return -1;
    };
    ASSERT_GE(at("Lines discordant"), 0) << first;
    EXPECT_GT(at("Reviewed by"), at("Lines to review")) << first;
    EXPECT_GE(at("page 1 of"), 0);
    // Each line to review on one line of the page, sample and trisomy, in
    // table order: those that fit here, then those that do not.
    std::vector<std::string> toReview;
    for (const auto& row : data.rows) {
      if (Over(row[Col("posterior_p")], 1) || row[Col("flags")].starts_with("discordant:")) {
        toReview.push_back(row[Col("sample")] + " " + row[Col("chromosome")]);
      }
    }
    ASSERT_EQ(toReview.size(), counts.toReview);
    int listed = 0;
    for (const std::string& line : lines) {
      const std::string collapsed = Collapsed(line);
      if (static_cast<std::size_t>(listed) < toReview.size() &&
          collapsed.starts_with(toReview[static_cast<std::size_t>(listed)] + " ")) {
        ++listed;
      }
    }
    const std::string more = " more lines to review do not fit on this page: they are listed from page 2";
    if (c.wholeOnPageOne) {
      EXPECT_EQ(static_cast<std::size_t>(listed), counts.toReview) << first;
      EXPECT_EQ(Collapsed(first).find(more), std::string::npos);
      EXPECT_EQ(PdfText(pdf, 2, 2).find("Lines to review, continued"), std::string::npos);
    } else {
      const std::size_t rest = counts.toReview - static_cast<std::size_t>(listed);
      EXPECT_GT(listed, 34);
      EXPECT_NE(Collapsed(first).find(std::to_string(rest) + more), std::string::npos) << first;
      const std::string second = PdfText(pdf, 2, 2);
      ASSERT_NE(second.find("Lines to review, continued"), std::string::npos) << second;
      // The rest, from the line after the last one on page 1 to the end.
      const std::string last = "D" + std::to_string(1000 + c.discordant - 1);
      EXPECT_NE(second.find(last), std::string::npos) << second;
      EXPECT_EQ(first.find(last), std::string::npos);
    }
    const std::string details = PdfStreamText(pdf, 1, 4);
    EXPECT_NE(details.find("NTC-1 (Control): QCFlag PASS, Z21 0.41"), std::string::npos);
    EXPECT_EQ(first.find("NTC-1 (Control)"), std::string::npos);
  }
}

// Numbers as a reader needs them: a variation coefficient of 4 decimals at
// most, the posterior also as "1 in N", no number broken in its cell, and a
// 40-character LIMS identifier on one line.
TEST(RunReport, NumbersReadAsAReaderNeedsThem) {
  TempDir dir;
  RunReportData data = MakeRun(0, "0");  // every computed line has a page
  const std::string lims = "LIMS-2026-000123456789-ABCDEFGHIJ-0000001";
  ASSERT_EQ(lims.size(), 41u);
  const std::string id = lims.substr(0, 40);
  data.rows.push_back(ComputeLine({id, "T21", "2.1", "4", "8", "0.24790083966413434626", "250", ""}));
  data.rows.push_back(ComputeLine({"Wide", "T21", "-12.3456789", "0.000000", "0.702000", "0.45", "250",
                                   "fetal fraction 0.351% below the minimum of 4%"}));
  data.rows.push_back(ComputeLine(WorkedLine("Worked")));
  data.settings.variationCoefficients = {{"T21", "0.24790083966413434626"}};
  const std::string pdf = Written(data, dir);
  const std::string summary = PdfText(pdf, 1, 1);
  EXPECT_NE(summary.find("T21 0.2479 %"), std::string::npos) << summary;
  const std::string table = PdfText(pdf, kFirstTablePage, kFirstTablePage);
  for (const std::string& whole : {id, std::string("-12.3456789"), std::string("0.000000 \u2013"),
                                   WorkedA()["posterior_p"], std::string("1 in N")}) {
    EXPECT_NE(table.find(whole), std::string::npos) << whole << "\n" << table;
  }
  // "1 in N" of the worked example: 100 / 56.7195.
  bool worked = false;
  for (const std::string& line : Lines(table)) {
    if (line.find("Worked") == std::string::npos) continue;
    worked = true;
    EXPECT_NE(line.find(WorkedA()["posterior_p"]), std::string::npos) << line;
    EXPECT_EQ(Tokens(line).at(Tokens(line).size() - 2), "2") << line;
  }
  EXPECT_TRUE(worked) << table;
  EXPECT_EQ(table.find("0.24790083966413434626"), std::string::npos);
  const std::string samplePage = PdfText(pdf, PageCount(pdf) - 2, PageCount(pdf) - 2);
  ASSERT_NE(samplePage.find("Sample " + id), std::string::npos) << samplePage;
  EXPECT_NE(samplePage.find("0.2479 %"), std::string::npos) << samplePage;
  EXPECT_NE(samplePage.find("(1 in "), std::string::npos) << samplePage;
}

// What a review adds: its decisions in the list and its signature in place
// of the blank line.
TEST(RunReport, ReviewShowsDecisionsAndSignature) {
  TempDir dir;
  RunReportData data = MakeRun(0, "50");
  data.rows.push_back(ComputeLine(WorkedLine("Worked")));
  data.reviews.push_back({"Worked", "T21", "high-risk", "offer amniocentesis"});
  data.signature = Signature{"A. Director", "2026-12-23T09:10:00Z"};
  const std::string pdf = Written(data, dir);
  const std::string summary = PdfText(pdf, 1, 1);
  EXPECT_NE(summary.find("high-risk"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Signed by A. Director on 2026-12-23T09:10:00Z"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("Reviewed by"), std::string::npos);
  EXPECT_NE(PdfText(pdf, PageCount(pdf), PageCount(pdf)).find("Decision: high-risk. offer amniocentesis"),
            std::string::npos);
}

// Found in use: the sign-off needs a decision on every failed line, but the
// signed report showed only those of the highlighted and discordant lines.
TEST(RunReport, DecisionsOnLinesWithoutAPageOfTheirOwnAreInTheSignedReport) {
  TempDir dir;
  RunReportData data = MakeRun(0, "50");
  data.rows.push_back(ComputeLine({"Failed", "T21", "x", "8", "12", "0.45", "250", ""}));
  data.rows.push_back(ComputeLine({"Plain", "T18", "0.5", "8", "12", "0.45", "250", ""}));
  data.reviews.push_back({"Failed", "T21", "no-call", ""});
  data.reviews.push_back({"Failed", "T21", "repeat", "new draw at 14 weeks"});
  data.signature = Signature{"A. Director", "2026-12-23T09:10:00Z"};
  const std::string text = PdfText(Written(data, dir));
  EXPECT_NE(text.find("Decisions on the other lines"), std::string::npos) << text;
  EXPECT_NE(text.find("Failed T21 (format error in datafield): repeat. new draw at 14 weeks"),
            std::string::npos) << text;
  EXPECT_EQ(text.find("no-call"), std::string::npos) << "the last decision stands";
  EXPECT_EQ(text.find("Plain T18 ("), std::string::npos) << "a line without a decision";

  data.reviews.clear();
  data.signature.reset();
  EXPECT_EQ(PdfText(Written(data, dir)).find("Decisions on the other lines"), std::string::npos);
}

TEST(RunReport, ThousandsOfSamples) {
  TempDir dir;
  const RunReportData data = MakeRun(2000, "1");
  const RunCounts counts = CountRows(data);
  const std::string pdf = Written(data, dir);
  const std::string text = PdfText(pdf);
  std::size_t at = 0;
  for (const auto& row : data.rows) {
    // In table order: each row's sample after the one before.
    const std::string needle = row[Col("sample")] + " ";
    at = text.find(needle, at);
    ASSERT_NE(at, std::string::npos) << row[Col("sample")];
  }
  for (const std::string& posterior : Column(data, "posterior_p")) {
    if (!posterior.empty()) {
      EXPECT_NE(text.find(posterior), std::string::npos) << posterior;
    }
  }
  const int pages = PageCount(pdf);
  ASSERT_GT(pages, kFixedPages + static_cast<int>(data.rows.size()) / kTableLinesPerPage +
                       static_cast<int>(counts.highlighted));
  // The overview names no more points than it can show readably.
  const int overview = pages - static_cast<int>(counts.highlighted);
  const std::string picture = PdfText(pdf, overview, overview);
  ASSERT_EQ(Tokens(picture).at(0), "Run") << picture.substr(0, 200);
  std::size_t names = 0;
  for (std::size_t p = picture.find("S0"); p != std::string::npos; p = picture.find("S0", p + 1)) ++names;
  EXPECT_LE(names, 3u * kMaxLabelsPerStrip);
  EXPECT_GT(names, 0u);
  EXPECT_NE(picture.find("ringed points not named here"), std::string::npos) << picture;
}

TEST(RunReport, IsA4WithEmbeddedFontsAndTheGivenDate) {
  TempDir dir;
  const std::string pdf = Written(MakeRun(10), dir);
  const std::string info = PdfInfo(pdf);
  EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("CreationDate:    2026-12-22T05:25:13"), std::string::npos) << info;
  const auto fonts = Lines(RunCommand(std::string(NIPT_PDFFONTS) + " " + Quote(pdf)));
  ASSERT_GT(fonts.size(), 2u);
  for (std::size_t i = 2; i < fonts.size(); ++i) {
    const auto t = Tokens(fonts[i]);
    // name type... encoding emb sub uni object ID: emb is the fifth from the end
    ASSERT_GE(t.size(), 6u) << fonts[i];
    EXPECT_EQ(t[t.size() - 5], "yes") << "not embedded: " << fonts[i];
  }
}

TEST(RunReport, SameInputsGiveTheSameFile) {
  TempDir dir;
  const RunReportData data = MakeRun(60);
  const std::string a = Written(data, dir, "a.pdf");
  const std::string b = Written(data, dir, "b.pdf");
  EXPECT_EQ(PdfInfo(a), PdfInfo(b));
  EXPECT_EQ(PdfText(a), PdfText(b));
  EXPECT_TRUE(nipt::testing::ReadBytes(a) == nipt::testing::ReadBytes(b));
}

TEST(RunReport, SameInputsGiveTheSameFileInEveryProcess) {
  TempDir dir;
  // Qt seeds its hashes at random in each process, and QPdfWriter writes
  // its fonts in hash order: the report must not depend on that. No
  // display either: the writer starts a GUI application of its own.
  std::string first;
  for (int i = 0; i < 5; ++i) {
    const std::string pdf = dir.File(std::to_string(i) + ".pdf");
    RunCommand("env -u DISPLAY QT_QPA_PLATFORM=xcb " + std::string(NIPT_REPORT_FIXTURE_WRITER) + " " +
               Quote(pdf));
    const std::string bytes = nipt::testing::ReadBytes(pdf);
    if (i == 0) first = bytes;
    EXPECT_TRUE(bytes == first) << "process " << i;
  }
}

TEST(RunReport, CreationTimeComesFromSourceDateEpoch) {
  const char* saved = std::getenv("SOURCE_DATE_EPOCH");
  const std::string keep = saved ? saved : "";
  ::setenv("SOURCE_DATE_EPOCH", "1797917113", 1);
  EXPECT_EQ(CreationTime(), 1797917113);
  for (const char* bad : {"", "12a", "-5", "99999999999999"}) {
    ::setenv("SOURCE_DATE_EPOCH", bad, 1);
    EXPECT_THROW(CreationTime(), std::invalid_argument) << bad;
  }
  ::unsetenv("SOURCE_DATE_EPOCH");
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_LE(std::abs(CreationTime() - now), 5);
  if (saved) ::setenv("SOURCE_DATE_EPOCH", keep.c_str(), 1);
}

TEST(RunReport, DataItCannotShowIsRefusedBeforeAnyFile) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(RunReportData&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"MissingColumn", [](RunReportData& d) { d.header[Col("posterior_p")] = "posterior"; },
       "the report needs the output column 'posterior_p'"},
      {"ShortRow",
       [](RunReportData& d) {
         auto row = ComputeLine({"Short", "T21", "1.5", "8", "12", "0.45", "250", ""});
         row.pop_back();
         d.rows.push_back(row);
       },
       "output line 10 has 20 fields, the header 21"},
      {"CommaThreshold", [](RunReportData& d) { d.settings.highRiskPercent = "1,5"; },
       "review threshold high_risk_percent '1,5' is not a decimal number"},
  };
  for (const Case& c : cases) {
    RunReportData data = MakeRun(3);
    c.spoil(data);
    try {
      WriteRunReport(data, dir.File("run.pdf"));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.name;
  }
}

TEST(RunReport, FailedWriteLeavesNoFile) {
  TempDir dir;
  const RunReportData data = MakeRun(5);
  EXPECT_THROW(WriteRunReport(data, dir.File("missing/run.pdf")), std::runtime_error);
  EXPECT_TRUE(fs::is_empty(dir.path()));

  fs::create_directory(dir.File("locked"));
  fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  // The report is drawn here, as root if need be; only the write is tried
  // as an ordinary user.
  const std::string pdf = RenderRunReport(data);
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  const auto message = nipt::testing::RunWithoutRoot([&] {
    try {
      WriteRunReport(data, dir.File("locked/run.pdf"));
      return std::string("written");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  });
  fs::permissions(dir.File("locked"), fs::perms::owner_all);
  if (!message) GTEST_SKIP() << "cannot give up root";
  // The test's own folder is closed to that user as well.
  EXPECT_EQ(*message, "cannot create the report '" + dir.File("locked/run.pdf") + "': File access denied");
  EXPECT_TRUE(fs::is_empty(dir.File("locked")));
}

}  // namespace
}  // namespace nipt::report
