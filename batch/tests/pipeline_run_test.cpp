// nipt_batch --from veriseq|wisecondorx|fluffy on the hand-written example
// files: every output line is the one the window's own actions give for the
// texts written out here by hand (the fetal-fraction range from the estimate
// and the settings, the variation coefficient from pipeline/tests/
// expected_cv.py, the ages and priors from the sample sheet); then the ways
// a sample gets no values, and the runs that cannot start.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/pipeline_run.h"
#include "batch/batch_run.h"
#include "provenance/provenance_lines.h"
#include "provenance/sha256.h"
#include "provenance/table_load.h"
#include "replay/output_layout.h"
#include "replay/sample_calculator.h"
#include "testing/batch_program.h"

namespace nipt::batch {
namespace {

using testing::ProgramRun;
using testing::TempDir;

// The batch program without its provenance lines, unless asked for.
ProgramRun RunProgram(std::vector<std::string> args, bool provenance = false) {
  if (!provenance) args.insert(args.begin(), "--no-provenance");
  return testing::RunProgram(args);
}

const std::string kData = NIPT_PIPELINE_TEST_DATA;
const std::string kTables = NIPT_TABLE_DATA_DIR;
const std::string kVeriSeq = kData + "/261222_NB551234_0042_AHXXK2BGXY_NIPT_RESULTS.csv";

// One expected output line: the texts the window's fields get, or, for a
// sample that never reaches them, its status and the texts known.
struct Line {
  std::string sample, chromosome, z, ffLower, ffUpper, cv;
  std::string table;   // "": priorN is typed
  std::string priorN;
  std::array<std::string, 4> ages;  // weeks, days, years, months
  std::optional<std::string> additionalRisk;
  std::string status;  // "": through the window's actions
  std::string flags;
  std::string place = "";  // where a line the window fails came from, as its status names it
};

// The lines of the three trisomies of a sample looked up by its ages.
std::vector<Line> Looked(const std::string& sample, std::array<std::string, 3> z, const std::string& lower,
                         const std::string& upper, std::array<std::string, 3> cv,
                         std::array<std::string, 4> ages, const std::string& flags = "") {
  std::vector<Line> lines;
  const char* chromosomes[] = {"T21", "T18", "T13"};
  for (std::size_t t = 0; t < 3; ++t) {
    lines.push_back({sample, chromosomes[t], z[t], lower, upper, cv[t], chromosomes[t], "", ages,
                     std::nullopt, "", flags});
  }
  return lines;
}

std::string Expected(const std::vector<Line>& lines) {
  auto tables = std::make_unique<AppState>();
  provenance::LoadTables(*tables, kTables);
  replay::SampleCalculator calculator(*tables);
  std::string out = replay::OutputHeader() + "\n";
  for (const Line& l : lines) {
    replay::SampleRequest r;
    r.zScore = l.z;
    r.ffLower = l.ffLower;
    r.ffUpper = l.ffUpper;
    r.cv = l.cv;
    r.table = l.table;
    r.priorN = l.priorN;
    r.gestWeeks = l.ages[0];
    r.gestDays = l.ages[1];
    r.matYears = l.ages[2];
    r.matMonths = l.ages[3];
    if (l.additionalRisk) r.additionalRisk = *l.additionalRisk;
    if (!l.status.empty()) {
      replay::AppendFailedLine(out, l.sample, l.chromosome, r, l.status, l.flags);
      continue;
    }
    replay::SampleOutcome outcome;
    calculator.Run(r, outcome);
    if (!outcome.computed) outcome.place = l.place;
    replay::AppendOutputLine(out, l.sample, l.chromosome, r, outcome, l.flags);
  }
  return out;
}

std::vector<Line> operator+(std::vector<Line> a, const std::vector<Line>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Line> Failed(const std::string& sample, std::array<std::string, 3> z,
                         std::array<std::string, 3> cv, const std::string& status) {
  std::vector<Line> lines;
  const char* chromosomes[] = {"T21", "T18", "T13"};
  for (std::size_t t = 0; t < 3; ++t) {
    lines.push_back({sample, chromosomes[t], z[t], "", "", cv[t], "", "", {}, std::nullopt, status, ""});
  }
  return lines;
}

TEST(PipelineRun, VeriSeqExample) {
  const std::array<std::string, 3> cv = {"0.24745854678366073094", "0.28773311993029982074",
                                         "0.4950461502708297038"};
  const std::string qc = "QCWarning: NCD_21; QCWarning: NCD_18";
  std::vector<Line> s01 = Looked("S01", {"1.52", "0.874", "-0.312"}, "6", "10", cv, {"12", "3", "35", "6"});
  s01[0].additionalRisk = "0.5";
  std::vector<Line> s02 = Looked("S02", {"6.4", "-1.2", "0.0000000702"}, "10", "14", cv, {"13", "0", "38", "0"}, qc);
  s02[0].table = "";
  s02[0].priorN = "250";
  s02[0].ages = {};
  std::vector<Line> s08 = Looked("S08", {"-0.2", "1.8", ""}, "7.5", "10.5", cv, {"15", "1", "42", "0"});
  s08[2] = {"S08", "T13", "", "7.5", "10.5", cv[2], "", "", {}, std::nullopt, "no usable Z score: 'NA'", ""};
  // S09's ages are outside every table: its status names the file's line.
  std::vector<Line> s09 = Looked("S09", {"4.1", "0.3", "0.3"}, "9", "13", cv, {"12", "0", "19", "0"});
  for (Line& l : s09) l.place = "'" + kVeriSeq + "' line 10";
  const std::vector<Line> want =
      s01 + s02 + Failed("S03", {}, {}, "QCFailure: NCC") +
      Failed("S04", {"-0.75", "0.25", "0.5"}, cv, "no usable fetal fraction: '<1%' and none in the sample sheet") +
      Looked("S05", {"2.9", "-0.3", "1.1"}, "1", "5", cv, {"11", "4", "36", "2"},
             "fetal fraction 3% below the minimum of 4%") +
      Looked("S06", {"0.62", "0.4", "-1.05"}, "0", "3", cv, {"12", "0", "29", "4"},
             "fetal fraction 1% below the minimum of 4%") +
      s08 + s09 +
      Failed("S99", {"0.9", "0.1", "0.2"}, cv, "not in the sample sheet");
  const ProgramRun run = RunProgram({"--from", "veriseq", "--samples", kData + "/samples-veriseq.tsv",
                                     "--settings", kData + "/lab-veriseq.toml", "--tables", kTables, kVeriSeq});
  EXPECT_EQ(run.out, Expected(want));
  EXPECT_EQ(run.exitCode, 1);
  // S09's ages are outside every table: the lookup's own message first.
  EXPECT_NE(run.out.find("S09\tT21\t4.1\t9\t13\t" + cv[0] +
                         "\t\t\t\t\t\t\t\t\t\t\t\t\t\tno extrapolation possible, data outside table ('" + kVeriSeq +
                         "' line 10, maternal age 19 years 0 months"),
            std::string::npos);
  const std::string file = "'" + kVeriSeq + "'";
  const std::string sheet = "'" + kData + "/samples-veriseq.tsv'";
  for (const std::string& note :
       {"nipt_batch: sample sheet " + sheet + ": columns not used: lims_id\n",
        "nipt_batch: " + file + " line 5: 'CTRL-A' left out: SampleType 'Control'\n",
        file + " line 6: S04 T13: no usable fetal fraction: '<1%' and none in the sample sheet\n",
        file + " line 11: S99 T21: not in the sample sheet\n",
        "nipt_batch: sample sheet " + sheet + " line 8: 'S07' is in none of the pipeline's files\n"}) {
    EXPECT_NE(run.err.find(note), std::string::npos) << note << "\nin:\n" << run.err;
  }
  EXPECT_EQ(run.err.find("S03' is in none"), std::string::npos) << "a failed sample is in the run";
  EXPECT_EQ(run.err.find("CTRL-A T21"), std::string::npos);

  // The settings' variation coefficients, when given, win over the file's.
  TempDir dir;
  const std::string settings =
      dir.Write("lab.toml", "[fetal_fraction]\nbelow = 2\nabove = 2\nminimum = 4\n[variation_coefficient]\nT18 = 0.6\n");
  const ProgramRun withCv = RunProgram({"--from", "veriseq", "--samples", kData + "/samples-veriseq.tsv",
                                        "--settings", settings, "--tables", kTables, kVeriSeq});
  std::vector<Line> s01cv = s01;
  s01cv[1].cv = "0.6";
  EXPECT_EQ(withCv.out.substr(0, Expected(s01cv).size()), Expected(s01cv));
}

// The README's own VeriSeq example: S02's T21, NCV 6.4 at 10-14 %, has a
// posterior of 0.0000 % and must not look reassuring.
TEST(PipelineRun, TheVeriSeqExampleFlagsItsDiscordantLine) {
  const ProgramRun run = RunProgram({"--from", "veriseq", "--samples", kData + "/samples-veriseq.tsv", "--settings",
                                     kData + "/lab-veriseq.toml", "--tables", kTables, kVeriSeq});
  std::vector<std::string> flagged;
  for (const std::string& line : testing::Split(run.out, "\n")) {
    const std::vector<std::string> f = testing::Split(line, "\t");
    if (f.size() == 21 && f[20].find("discordant:") != std::string::npos) flagged.push_back(f[0] + " " + f[1]);
    if (f.size() == 21 && f[0] == "S02" && f[1] == "T21") {
      EXPECT_EQ(f[2] + " " + f[3] + " " + f[4] + " " + f[18] + " " + f[19], "6.4 10 14 0.0000 ok");
      EXPECT_EQ(f[20],
                "QCWarning: NCD_21; QCWarning: NCD_18; discordant: Z 6.4 at or above the cut-off 3, posterior "
                "0.0000 % below 1 %, fetal fraction 10 to 14 %: possible mosaicism, a maternal copy-number "
                "change or a wrong fetal fraction");
    }
  }
  EXPECT_EQ(flagged, std::vector<std::string>{"S02 T21"});

  // The laboratory's own cut-off.
  TempDir dir;
  const std::string lab = dir.Write("lab.toml", "[fetal_fraction]\nbelow = 2\nabove = 2\nminimum = 4\n"
                                                "[flags]\nz_cutoff = 6.5\n");
  const ProgramRun raised = RunProgram({"--from", "veriseq", "--samples", kData + "/samples-veriseq.tsv",
                                        "--settings", lab, "--tables", kTables, kVeriSeq});
  EXPECT_EQ(raised.out.find("discordant:"), std::string::npos);
}

TEST(PipelineRun, WisecondorXExample) {
  const std::array<std::string, 3> cv = {"0.45", "0.6", "0.5"};
  std::vector<Line> s13 = Looked("S13", {"-0.42", "1.25", ""}, "5.3", "9.3", cv, {"14", "0", "30", "0"});
  s13[2] = {"S13", "T13", "", "5.3", "9.3", "0.5", "", "", {}, std::nullopt, "no usable Z score: 'nan'", ""};
  const std::vector<Line> want =
      Looked("S11", {"16.291170671998824", "0.00003019246228672481", "-0.8127390312654433"}, "7", "11", cv,
             {"12", "0", "35", "0"}) +
      Looked("S12", {"0.6718", "-1.2053", "0.0022250738585072014"}, "3.5", "7.5", cv, {"13", "5", "37", "3"}) +
      s13;
  const ProgramRun run = RunProgram({"--from", "wisecondorx", "--samples", kData + "/samples-wisecondorx.tsv",
                                     "--settings", kData + "/lab.toml", "--tables", kTables,
                                     kData + "/S11_statistics.txt", kData + "/S12_chr_statistics.txt",
                                     kData + "/S13_statistics.txt"});
  EXPECT_EQ(run.out, Expected(want));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("line 5: 'S14' is in none of the pipeline's files\n"), std::string::npos) << run.err;
}

TEST(PipelineRun, FluffyExample) {
  const std::array<std::string, 3> cv = {"0.45", "0.6", "0.5"};
  const std::string qc = "QCFlag: MappedReads; QCFlag: GC_Dropout";
  std::vector<Line> f03 = Looked("F03", {"", "0.11", "0.52"}, "4.0", "8.0", cv, {"11", "0", "28", "0"});
  f03[0] = {"F03", "T21", "", "4.0", "8.0", "0.45", "", "", {}, std::nullopt, "no usable Z score: 'NA'", ""};
  const std::string low = "QCFlag: Bin2BinVariance; fetal fraction 3.9% below the minimum of 4%";
  std::vector<Line> f05 = Looked("F05", {"0.71", "0.22", "-1.5"}, "1.9", "5.9", cv, {"12", "6", "39", "0"}, low);
  f05[2].table = "";
  f05[2].priorN = "5000";
  f05[2].ages = {};
  const std::vector<Line> want =
      Looked("F01", {"2.35", "0.3342", "-0.8812"}, "5.3", "9.3", cv, {"12", "0", "35", "0"}) +
      Looked("F02", {"-1.1985", "-0.207", "1.044"}, "8.12", "12.12", cv, {"16", "3", "40", "9"}, qc) + f03 +
      Looked("F04", {"1.03", "-0.61", "0.25"}, "6", "10", cv, {"13", "2", "34", "1"}) + f05 +
      Failed("F06", {"0.3", "0.2", "0.1"}, cv, "not in the sample sheet");
  for (const char* threads : {"1", "4"}) {
    const ProgramRun run = RunProgram({"--from", "fluffy", "--samples", kData + "/samples-fluffy.tsv", "--settings",
                                       kData + "/lab.toml", "--tables", kTables, "--threads", threads,
                                       kData + "/run42.csv"});
    EXPECT_EQ(run.out, Expected(want)) << threads << " threads";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("line 7: 'F07' is in none of the pipeline's files\n"), std::string::npos) << run.err;
  }
}

// A FluFFy file of one sample against a sample sheet of one line: the
// statuses that the join itself gives.
TEST(PipelineRun, WhatTheJoinRefuses) {
  const std::string header = "\"SampleID\",\"Zscore_21\",\"Zscore_18\",\"Zscore_13\",\"FF_Formatted\",\"QCFlag\"\n";
  const struct {
    const char* name;
    std::string row, sheet, t21;  // t21: the status of the T21 line
  } cases[] = {
      {"range from the sheet wins over the estimate", "\"A\",\"1\",\"1\",\"1\",\"3\",\"\"",
       "sample\tff_lower\tff_upper\tprior_n_T21\tprior_n_T18\tprior_n_T13\nA\t7\t12\t200\t200\t200\n", "ok"},
      {"only one limit", "\"A\",\"1\",\"1\",\"1\",\"8\",\"\"",
       "sample\tff_lower\tff_upper\tprior_n_T21\tprior_n_T18\tprior_n_T13\nA\t7\t\t200\t200\t200\n",
       "the sample sheet gives ff_lower but no ff_upper (sample sheet '{sheet}' line 2)"},
      {"the sheet's estimate is no number", "\"A\",\"1\",\"1\",\"1\",\"NA\",\"\"",
       "sample\tff\tprior_n_T21\tprior_n_T18\tprior_n_T13\nA\t8,5\t200\t200\t200\n",
       "sample sheet ff '8,5' is not a number (sample sheet '{sheet}' line 2, column ff)"},
      {"no estimate anywhere", "\"A\",\"NA\",\"1\",\"1\",\"\",\"\"",
       "sample\tff\tprior_n_T21\tprior_n_T18\tprior_n_T13\nA\t\t200\t200\t200\n",
       "no usable fetal fraction: '' and none in the sample sheet; no usable Z score: 'NA'"},
      {"no prior and no ages", "\"A\",\"1\",\"1\",\"1\",\"8\",\"\"",
       "sample\tprior_n_T18\tprior_n_T13\nA\t200\t200\n",
       "neither prior_n_T21 nor the four age columns in the sample sheet (sample sheet '{sheet}' line 2)"},
      {"the window's own rules", "\"A\",\"4,0\",\"1\",\"1\",\"8\",\"\"",
       "sample\tprior_n_T21\tprior_n_T18\tprior_n_T13\nA\t200\t200\t200\n",
       "format error in datafield ('{file}' line 2, column z_score: '4,0')"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string file = dir.Write("f.csv", header + c.row + "\n");
    const std::string sheet = dir.Write("s.tsv", c.sheet);
    const ProgramRun run = RunProgram(
        {"--from", "fluffy", "--samples", sheet, "--settings", kData + "/lab.toml", "--tables", "/nonexistent", file});
    const std::vector<std::string> lines = testing::Split(run.out, "\n");
    ASSERT_EQ(lines.size(), 5u) << c.name << "\n" << run.out << run.err;
    const std::vector<std::string> t21 = testing::Split(lines[1], "\t");
    ASSERT_EQ(t21.size(), 21u) << c.name;
    // A failure of the window's own names the file the text came from.
    std::string want = c.t21;
    if (const std::size_t at = want.find("{file}"); at != std::string::npos) want.replace(at, 6, file);
    if (const std::size_t at = want.find("{sheet}"); at != std::string::npos) want.replace(at, 7, sheet);
    EXPECT_EQ(t21[19], want) << c.name;
  }
}

// A field the window finds at fault is reported with its column and text,
// against the file its text came from: the sheet's line for the sheet's
// ages and priors, the pipeline's line for its Z scores.
TEST(PipelineRun, NotesNameTheFileTheFaultyTextCameFrom) {
  const std::string header = "\"SampleID\",\"Zscore_21\",\"Zscore_18\",\"Zscore_13\",\"FF_Formatted\",\"QCFlag\"\n";
  const std::string ages = "sample\tgest_weeks\tgest_days\tmat_years\tmat_months\n";
  const struct {
    const char* name;
    std::string row, sheet;
    std::string sheetNote;  // the T21 note, the sheet's place being "SHEET"
    std::string fileNote;   // ... or the pipeline file's being "FILE"
  } cases[] = {
      {"comma in the sheet's gest_weeks", "\"A\",\"1\",\"1\",\"1\",\"8\",\"\"", ages + "\nA\t12,5\t0\t35\t0\n",
       "SHEET line 3: A T21: format error in datafield (column gest_weeks: '12,5')", ""},
      {"letter in the sheet's mat_years", "\"A\",\"1\",\"1\",\"1\",\"8\",\"\"", ages + "A\t12\t0\t3S\t0\n",
       "SHEET line 2: A T21: format error in datafield (column mat_years: '3S')", ""},
      {"letter in the sheet's prior", "\"A\",\"1\",\"1\",\"1\",\"8\",\"\"",
       "sample\tprior_n_T21\tprior_n_T18\tprior_n_T13\nA\t2OO\t200\t200\n",
       "SHEET line 2: A T21: format error in datafield (column prior_n_T21: '2OO')", ""},
      {"letter in the sheet's egg donor age", "\"A\",\"1\",\"1\",\"1\",\"8\",\"\"",
       "sample\tgest_weeks\tgest_days\tmat_years\tmat_months\tegg_donor_years\tegg_donor_months\n"
       "A\t12\t0\t44\t0\t2B\t0\n",
       "SHEET line 2: A T21: format error in datafield (column egg_donor_years: '2B')", ""},
      {"comma in the sheet's ff_lower", "\"A\",\"1\",\"1\",\"1\",\"8\",\"\"",
       "sample\tff_lower\tff_upper\tprior_n_T21\tprior_n_T18\tprior_n_T13\nA\t7,5\t12\t200\t200\t200\n",
       "SHEET line 2: A T21: format error in datafield (column ff_lower: '7,5')", ""},
      {"comma in the pipeline's Z", "\"A\",\"4,0\",\"1\",\"1\",\"8\",\"\"",
       "sample\tprior_n_T21\tprior_n_T18\tprior_n_T13\nA\t200\t200\t200\n", "",
       "FILE line 2: A T21: format error in datafield (column z_score: '4,0')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string sheet = dir.Write("s.tsv", c.sheet), file = dir.Write("f.csv", header + c.row + "\n");
    const ProgramRun run = RunProgram({"--from", "fluffy", "--samples", sheet, "--settings", kData + "/lab.toml",
                                       "--tables", kTables, file});
    EXPECT_NE(run.exitCode, 0) << run.err;  // 2 when no line computes
    std::string note = c.sheetNote.empty() ? c.fileNote : c.sheetNote;
    const std::string place = c.sheetNote.empty() ? "FILE" : "SHEET";
    note.replace(0, place.size(), c.sheetNote.empty() ? "'" + file + "'" : "sample sheet '" + sheet + "'");
    EXPECT_NE(run.err.find(note + "\n"), std::string::npos) << note << "\nin:\n" << run.err;
    // The status column names the same place after the window's text.
    const std::size_t placeEnd = note.find(": A T21: ");
    const std::string where = note.substr(0, placeEnd);
    const std::string field = note.substr(note.find("(column ") + 1);
    const std::vector<std::string> lines = testing::Split(run.out, "\n");
    ASSERT_GE(lines.size(), 2u) << run.out;
    const std::vector<std::string> t21 = testing::Split(lines[1], "\t");
    ASSERT_EQ(t21.size(), 21u);
    EXPECT_EQ(t21[19], "format error in datafield (" + where + ", " + field);
  }
}

// A fetal fraction that the pipeline's file gives but that is no number
// fails its sample; only a field without a value lets the sheet's ff serve.
TEST(PipelineRun, AFaultyPipelineFetalFractionIsNeverReplacedByTheSheets) {
  const std::string header = "\"SampleID\",\"Zscore_21\",\"Zscore_18\",\"Zscore_13\",\"FF_Formatted\",\"QCFlag\"\n";
  const std::string sheet = "sample\tff\tprior_n_T21\tprior_n_T18\tprior_n_T13\nA\t12\t200\t200\t200\nB\t12\t200\t200\t200\n";
  const struct {
    const char *ff, *t21, *range;
  } cases[] = {
      {"8,5", "FF_Formatted '8,5' is not a number", "\t\t"},
      {"8 %", "FF_Formatted '8 %' is not a number", "\t\t"},
      {"-1.2.3", "FF_Formatted '-1.2.3' is not a number", "\t\t"},
      {"NA", "ok", "\t10\t14\t"},
      {"", "ok", "\t10\t14\t"},
      {"8.5", "ok", "\t6.5\t10.5\t"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const ProgramRun run = RunProgram(
        {"--from", "fluffy", "--samples", dir.Write("s.tsv", sheet), "--settings", kData + "/lab.toml",
         dir.Write("f.csv", header + "\"A\",\"2.1\",\"1\",\"1\",\"" + c.ff + "\",\"\"\n\"B\",\"1\",\"1\",\"1\",\"8\",\"\"\n")});
    const std::vector<std::string> lines = testing::Split(run.out, "\n");
    ASSERT_EQ(lines.size(), 8u) << c.ff << "\n" << run.out << run.err;
    const std::vector<std::string> t21 = testing::Split(lines[1], "\t");
    ASSERT_EQ(t21.size(), 21u);
    EXPECT_EQ(t21[19], c.t21) << c.ff;
    EXPECT_NE(lines[1].find(std::string("\t2.1") + c.range), std::string::npos) << lines[1];
    EXPECT_EQ(run.exitCode, std::string(c.t21) == "ok" ? 0 : 1) << c.ff;
  }
}

// A VeriSeq run whose sheet lists its control, a sample measured below 1 %
// and a sample whose ID begins with "#".
TEST(PipelineRun, VeriSeqBoundsHashNamesAndListedControls) {
  TempDir dir;
  const std::string results = dir.Write(
      "r_NIPT_RESULTS.csv",
      "\"SampleID\",\"SampleType\",\"QCFailure\",\"QCWarning\",\"FF_Formatted\",\"NCV_21\",\"NCV_18\",\"NCV_13\"\n"
      "\"S1\",\"Test\",\"\",\"\",\"<1%\",\"2.5\",\"0.1\",\"0.2\"\n"
      "\"#17\",\"Test\",\"\",\"\",\"9%\",\"0.5\",\"0.1\",\"0.2\"\n"
      "\"NTC-1\",\"Control\",\"\",\"\",\"NA\",\"NA\",\"NA\",\"NA\"\n"
      "\"# Software version: 1.1.1\",,,,\n");
  const std::string sheet = dir.Write("s.tsv",
                                      "sample\tff\tprior_n_T21\tprior_n_T18\tprior_n_T13\n"
                                      "S1\t12\t200\t200\t200\n#17\t\t200\t200\t200\nNTC-1\t\t\t\t\n");
  const ProgramRun run =
      RunProgram({"--from", "veriseq", "--samples", sheet, "--settings", kData + "/lab.toml", results});
  // Each sample's T21 line, by name.
  std::map<std::string, std::vector<std::string>> t21;
  for (const std::string& line : testing::Split(run.out, "\n")) {
    const std::vector<std::string> fields = testing::Split(line, "\t");
    if (fields.size() == 21 && fields[1] == "T21") t21[fields[0]] = fields;
  }
  ASSERT_EQ(t21.count("S1"), 1u) << run.out;
  // Measured below 1 %: the sheet's ff serves, and the line says so.
  EXPECT_EQ(t21["S1"][3] + ".." + t21["S1"][4] + " " + t21["S1"][19], "10..14 ok");
  EXPECT_EQ(t21["S1"][20], "pipeline fetal fraction <1%; fetal fraction <1% below the minimum of 4%");
  // A sample whose ID begins with "#" is no trailer.
  ASSERT_EQ(t21.count("#17"), 1u) << run.out;
  EXPECT_EQ(t21["#17"][19], "ok");
  // The control the sheet lists: left out, and not missing.
  EXPECT_EQ(run.err, "nipt_batch: '" + results + "' line 4: 'NTC-1' left out: SampleType 'Control'\n");
  EXPECT_EQ(run.exitCode, 0);
}

// The pregnancy columns of the sheet: an egg donor's age for the lookup, a
// twin pregnancy not computed, a vanished twin flagged; any other value
// stops the run before anything is written.
TEST(PipelineRun, PregnancyDetailsOfTheSheet) {
  TempDir dir;
  const std::string results =
      dir.Write("f.csv", "\"SampleID\",\"Zscore_21\",\"Zscore_18\",\"Zscore_13\",\"FF_Formatted\",\"QCFlag\"\n"
                         "\"D\",\"1\",\"1\",\"1\",\"8\",\"\"\n\"T\",\"1\",\"1\",\"1\",\"8\",\"\"\n"
                         "\"V\",\"1\",\"1\",\"1\",\"8\",\"\"\n");
  const std::string sheet = dir.Write(
      "s.tsv", "sample\tgest_weeks\tgest_days\tmat_years\tmat_months\tegg_donor_years\tegg_donor_months\tpregnancy\n"
               "D\t12\t0\t44\t0\t28\t0\t\nT\t12\t0\t30\t0\t\t\ttwins\nV\t12\t0\t30\t0\t\t\tvanished twin\n");
  const ProgramRun run = RunProgram(
      {"--from", "fluffy", "--samples", sheet, "--settings", kData + "/lab.toml", "--tables", kTables, results});
  std::map<std::string, std::vector<std::string>> t21;
  for (const std::string& line : testing::Split(run.out, "\n")) {
    const std::vector<std::string> f = testing::Split(line, "\t");
    if (f.size() == 21 && f[1] == "T21") t21[f[0]] = f;
  }
  ASSERT_EQ(t21.size(), 3u) << run.out << run.err;
  // The record's maternal age is the donor's: 28 years, as the lookup used it.
  EXPECT_EQ(t21["D"][15] + " " + t21["D"][19] + " " + t21["D"][20], "  28.0 ok prior from the egg donor's age");
  EXPECT_EQ(t21["T"][19], "twin pregnancy: the model and the prior tables are for a singleton pregnancy (sample sheet '" +
                              sheet + "' line 3)");
  EXPECT_EQ(t21["V"][19] + " " + t21["V"][20], "ok vanished twin: a known cause of discordant results");
  EXPECT_EQ(run.exitCode, 1);

  const std::string other = dir.Write("o.tsv", "sample\tprior_n_T21\tprior_n_T18\tprior_n_T13\tpregnancy\n"
                                               "D\t200\t200\t200\ttriplets\n");
  const ProgramRun refused =
      RunProgram({"--from", "fluffy", "--samples", other, "--settings", kData + "/lab.toml", results});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "nipt_batch: sample sheet '" + other +
                             "' line 2: pregnancy 'triplets': write singleton, twins or vanished twin\n");
}

// A sample given twice: no occurrence is computed, the first one neither,
// and each names another, in every form and from standard input too.
TEST(PipelineRun, SamplesTwiceInARun) {
  TempDir dir;
  const std::string fluffyHeader = "\"SampleID\",\"Zscore_21\",\"Zscore_18\",\"Zscore_13\",\"FF_Formatted\",\"QCFlag\"\n";
  const std::string fluffy = dir.Write("r.csv", fluffyHeader + "\"A\",\"1\",\"1\",\"1\",\"8\",\"\"\n"
                                                "\"B\",\"1\",\"1\",\"1\",\"8\",\"\"\n"
                                                "\"A\",\"2\",\"2\",\"2\",\"8\",\"\"\n");
  const std::string second = dir.Write("s.csv", fluffyHeader + "\"B\",\"3\",\"3\",\"3\",\"8\",\"\"\n"
                                                                "\"C\",\"3\",\"3\",\"3\",\"8\",\"\"\n");
  const std::string sheet =
      dir.Write("s.tsv", "sample\tprior_n_T21\tprior_n_T18\tprior_n_T13\nA\t200\t200\t200\nB\t200\t200\t200\nC\t200\t200\t200\n");
  std::filesystem::create_directories(dir.File("a"));
  std::filesystem::create_directories(dir.File("b"));
  const std::string s11a = dir.File("a/S11_statistics.txt"), s11b = dir.File("b/S11_statistics.txt");
  std::filesystem::copy_file(kData + "/S11_statistics.txt", s11a);
  std::filesystem::copy_file(kData + "/S11_statistics.txt", s11b);
  const std::string lab = kData + "/lab.toml";
  const std::string twice = "sample given 2 times in this run, also ";
  // The VeriSeq example with its first sample once more, after its trailers.
  const std::string example = testing::ReadBytes(kVeriSeq);
  const std::string veriseq =
      dir.Write("v.csv", example + testing::Split(example, "\n").at(1) + "\n");
  const std::string lastLine = std::to_string(std::count(example.begin(), example.end(), '\n') + 1);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;  // standard input
    std::map<std::string, std::vector<std::string>> want;  // T21 statuses of these samples, in order
  } cases[] = {
      {"in one file", {"--from", "fluffy", "--samples", sheet, "--settings", lab, fluffy}, "/dev/null",
       {{"A", {twice + "'" + fluffy + "' line 4", twice + "'" + fluffy + "' line 2"}}, {"B", {"ok"}}}},
      {"across two files", {"--from", "fluffy", "--samples", sheet, "--settings", lab, fluffy, second}, "/dev/null",
       {{"A", {twice + "'" + fluffy + "' line 4", twice + "'" + fluffy + "' line 2"}},
        {"B", {twice + "'" + second + "' line 2", twice + "'" + fluffy + "' line 3"}}, {"C", {"ok"}}}},
      {"from standard input", {"--from", "fluffy", "--samples", sheet, "--settings", lab, "-"}, fluffy,
       {{"A", {twice + "'-' line 4", twice + "'-' line 2"}}, {"B", {"ok"}}}},
      {"after a VeriSeq file's trailers",
       {"--from", "veriseq", "--samples", kData + "/samples-veriseq.tsv", "--settings", kData + "/lab-veriseq.toml",
        "--tables", kTables, veriseq},
       "/dev/null",
       {{"S01", {twice + "'" + veriseq + "' line " + lastLine, twice + "'" + veriseq + "' line 2"}},
        {"S02", {"ok"}}}},
      {"one sample a file", {"--from", "wisecondorx", "--samples", kData + "/samples-wisecondorx.tsv", "--settings",
                             lab, "--tables", kTables, s11a, s11b, kData + "/S12_chr_statistics.txt"},
       "/dev/null", {{"S11", {twice + "'" + s11b + "'", twice + "'" + s11a + "'"}}, {"S12", {"ok"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--no-provenance");
    const ProgramRun run = testing::RunProgram(args, c.input);
    std::map<std::string, std::vector<std::string>> got;
    for (const std::string& line : testing::Split(run.out, "\n")) {
      const std::vector<std::string> f = testing::Split(line, "\t");
      if (f.size() == 21 && f[1] == "T21" && c.want.count(f[0])) got[f[0]].push_back(f[19]);
    }
    EXPECT_EQ(got, c.want) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
  }
}

TEST(PipelineRun, ProvenanceNamesEveryFileRead) {
  const std::string sheet = kData + "/samples-wisecondorx.tsv", lab = kData + "/lab.toml";
  const std::vector<std::string> files = {kData + "/S11_statistics.txt", kData + "/S12_chr_statistics.txt"};
  const ProgramRun run = RunProgram({"--from", "wisecondorx", "--samples", sheet, "--settings", lab, "--tables",
                                     kTables, files[0], files[1]},
                                    true);
  const auto sum = [](const std::string& path) {
    return provenance::Sha256SumLine(provenance::Sha256Hex(testing::ReadBytes(path)), path);
  };
  std::vector<std::string> want = {"# input: " + sum(files[0]), "# input: " + sum(files[1]),
                                   "# samples: " + sum(sheet), "# settings: " + sum(lab)};
  for (const char* table : {"T21risk.txt", "T18risk.txt", "T13risk.txt"}) {
    want.push_back("# table shipped: " + sum(kTables + "/" + table));
  }
  std::vector<std::string> got;
  for (const std::string& line : testing::Split(run.out, "\n")) {
    if (line.starts_with("# input") || line.starts_with("# samples") || line.starts_with("# settings") ||
        line.starts_with("# table")) {
      got.push_back(line);
    }
  }
  EXPECT_EQ(got, want);
  EXPECT_NE(run.out.find("# command: " NIPT_BATCH_EXE " --from wisecondorx --samples "), std::string::npos);
  // Then the header and the same lines as without the provenance.
  const ProgramRun bare = RunProgram({"--from", "wisecondorx", "--samples", sheet, "--settings", lab, "--tables",
                                      kTables, files[0], files[1]});
  EXPECT_TRUE(run.out.ends_with(bare.out));
  EXPECT_EQ(run.out.find(replay::OutputHeader()), run.out.size() - bare.out.size());
}

// A file replaced or written over in place after the run named it, and a
// run of more files than it may have open: pipeline_run_posix_test.cpp
// (Windows renames over no open file, wine does not give a time stamp back
// as it was set, and there is no setrlimit).

TEST(PipelineRun, RunsThatCannotStart) {
  TempDir dir;
  const std::string sheet = kData + "/samples-fluffy.tsv";
  const std::string summary = kData + "/run42.csv";
  const std::string lab = kData + "/lab.toml";
  const std::string badToml = dir.Write("bad.toml", "[fetal_fraction]\nbelow = 2\nabove = \n");
  const std::string noBelow = dir.Write("nobelow.toml", "[fetal_fraction]\nabove = 2\nminimum = 4\n");
  const std::string otherSheet = dir.Write("other.tsv", "sample\tprior_n_T21\tprior_n_T18\tprior_n_T13\nZ\t1\t1\t1\n");
  const std::string headerOnly = dir.Write("empty.csv", "\"SampleID\",\"Zscore_21\",\"Zscore_18\",\"Zscore_13\",\"FF_Formatted\",\"QCFlag\"\n");
  const std::string badName = dir.Write("S11.txt", "chr\tzscore\n");
  const struct {
    std::vector<std::string> args;
    std::string error;  // a line of standard error
    bool header;        // the output has its header (the run itself started)
  } cases[] = {
      {{"--from", "fluffy", "--samples", sheet, "--settings", badToml, summary},
       "nipt_batch: settings '" + badToml + "' line 3, column 9: the key has no value: 'above = '", false},
      {{"--from", "fluffy", "--samples", sheet, "--settings", noBelow, summary},
       "nipt_batch: settings '" + noBelow + "': [fetal_fraction] below is missing", false},
      {{"--from", "fluffy", "--samples", sheet, "--settings", kData + "/lab-veriseq.toml", summary},
       "nipt_batch: settings '" + kData + "/lab-veriseq.toml': [variation_coefficient] T21 is missing", false},
      {{"--from", "fluffy", "--samples", dir.File("none.tsv"), "--settings", lab, summary},
       "nipt_batch: cannot read '" + dir.File("none.tsv") + "': File not found", false},
      {{"--from", "fluffy", "--samples", sheet, "--settings", lab, "--tables", dir.File("x"), summary},
       "nipt_batch: table file '" + dir.File("x") + "/T21risk.txt': File not found", false},
      {{"--from", "wisecondorx", "--samples", sheet, "--settings", lab, badName},
       "nipt_batch: '" + badName + "': a WisecondorX file is named <sample>_statistics.txt or <sample>_chr_statistics.txt",
       false},
      {{"--from", "fluffy", "--samples", sheet, "--settings", lab, "--tables", kTables, kData + "/S11_statistics.txt"},
       "nipt_batch: '" + kData + "/S11_statistics.txt' line 1: no column SampleID, FF_Formatted, QCFlag, Zscore_21, "
       "Zscore_18, Zscore_13", true},
      {{"--from", "fluffy", "--samples", sheet, "--settings", lab, "--tables", kTables, headerOnly},
       "nipt_batch: no test sample in the pipeline's files", true},
      {{"--from", "fluffy", "--samples", otherSheet, "--settings", lab, "--tables", kTables, summary},
       "nipt_batch: no line could be computed", true},
      {{"--from", "fluffy", "--settings", lab, summary}, "nipt_batch: --from fluffy needs --samples SHEET", false},
      {{"--from", "fluffy", "--samples", sheet, summary}, "nipt_batch: --from fluffy needs --settings LAB.toml", false},
      {{"--from", "fluffy", "--samples", sheet, "--settings", lab}, "nipt_batch: --from fluffy needs the pipeline's files",
       false},
      {{"--from", "preface", "--samples", sheet, "--settings", lab, summary},
       "nipt_batch: --from needs veriseq, wisecondorx, fluffy or tsv, not 'preface'", false},
      {{"--settings", badToml, dir.Write("in.tsv", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\nA\t4\t2\t30\t0.5\t200\n")},
       "nipt_batch: settings '" + badToml + "' line 3, column 9: the key has no value: 'above = '", false},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunProgram(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.error;
    EXPECT_NE(run.err.find(c.error + "\n"), std::string::npos) << c.error << "\nin:\n" << run.err;
    EXPECT_EQ(run.out.starts_with(replay::OutputHeader() + "\n"), c.header) << c.error << "\n" << run.out;
  }
  // The TSV form with good settings: they change nothing.
  const std::string tsv = dir.Write("ok.tsv", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\nA\t4\t2\t30\t0.5\t200\n");
  const ProgramRun plain = RunProgram({tsv});
  const ProgramRun withSettings = RunProgram({"--settings", lab, tsv});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(withSettings.exitCode, 0);
  EXPECT_EQ(withSettings.out, plain.out);
  // ... but the provenance names them.
  const ProgramRun named = RunProgram({"--settings", lab, tsv}, true);
  EXPECT_NE(named.out.find("# settings: " + provenance::Sha256SumLine(
                                                provenance::Sha256Hex(testing::ReadBytes(lab)), lab) + "\n"),
            std::string::npos)
      << named.out;
}

}  // namespace
}  // namespace nipt::batch
