// The batch program against the window: the same inputs through the
// window's actions (in-memory window, real results file) and through the
// batch program (a child process) give the same bytes; the validation cases;
// every kind of bad line and unusable input.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/compute.h"
#include "core/errors.h"
#include "log/results_log.h"
#include "pipeline/decimal_text.h"
#include "tables/prior_risk.h"
#include "tables/risk_table_file.h"
#include "testing/batch_program.h"
#include "testing/fake_window.h"
#include "testing/worked_cases.h"

namespace nipt::batch {
namespace {

using nipt::testing::FakeWindow;
using testing::ProgramRun;
using testing::ReadBytes;
using testing::RunProgram;
using testing::Split;
using testing::TempDir;

constexpr const char* kOutputHeader =
    "sample\tchromosome\tz_score\tff_lower\tff_upper\tcv\tprior_n\t"
    "lower_limit\tupper_limit\tvariation_coefficient\ta_priori_risk_p\t"
    "Observed_Z_score\tPtrisomy_p\ttable$\tgest_age\tmat_age\t"
    "risk_used_1_in_N\trisk_used_p\tposterior_p\tstatus\tflags";

// Columns of an output line.
enum : std::size_t { kChromosome = 1, kZ, kFfLower, kFfUpper, kCv, kPriorN, kRecord,
                     kPriorPercent = kRecord + 3, kLabel = kRecord + 6, kGestAge, kMatAge };

// One output line, cut into its 21 columns.
struct OutputLine {
  std::string sample;
  std::string record;               // the nine record columns joined by TAB, as in the results file
  std::array<std::string, 3> texts;  // Edit12, Edit13, Edit5
  std::string status;
  std::string flags;
  std::vector<std::string> columns;
};

OutputLine ParseOutputLine(const std::string& line) {
  OutputLine o;
  o.columns = Split(line, "\t");
  if (o.columns.size() != 21) {
    ADD_FAILURE() << "output line with " << o.columns.size() << " columns: " << line;
    return o;
  }
  o.sample = o.columns[0];
  for (std::size_t i = kRecord; i < kRecord + 9; ++i) o.record += (i > kRecord ? "\t" : "") + o.columns[i];
  o.texts = {o.columns[16], o.columns[17], o.columns[18]};
  o.status = o.columns[19];
  o.flags = o.columns[20];
  return o;
}

// Everything after the output header, one entry per line; every line must
// end in LF alone.
std::vector<OutputLine> ParseOutput(const std::string& out) {
  std::vector<std::string> lines = Split(out, "\n");
  EXPECT_EQ(lines.back(), "") << "output does not end in LF";
  lines.pop_back();
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return {};
  EXPECT_EQ(lines[0], kOutputHeader);
  std::vector<OutputLine> parsed;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find('\r'), std::string::npos) << lines[i];
    parsed.push_back(ParseOutputLine(lines[i]));
  }
  return parsed;
}

// What the window shows and logs for one sample, when a user types the
// line's texts into a freshly started window with "output to file" ticked,
// presses the prior-risk button the line names (or types the prior), then
// Compute, then unticks the box.
struct WindowOutcome {
  std::string record;  // the record line of the results file, without CR LF
  std::array<std::string, 3> texts;
  std::vector<std::string> shown;  // message and error texts, in order
};

WindowOutcome RunWindow(const std::vector<std::string>& header,
                        const std::vector<std::string>& values, const TempDir& tableDir) {
  auto value = [&](const std::string& column) -> const std::string* {
    const auto at = std::find(header.begin(), header.end(), column);
    return at == header.end() ? nullptr : &values[static_cast<std::size_t>(at - header.begin())];
  };
  AppState state;
  FakeWindow window;
  window.onEdit6Change = [&] { Edit6Change(window); };
  WindowOutcome outcome;
  if (value("table")) {
    // The window's start-up load, from the current directory.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(tableDir.File(""));
    LoadStartupTables(state);
    std::filesystem::current_path(previous);
  }
  TempDir logDir;
  const std::string logFile = logDir.File("results.txt");
  ResultsLog log(state, window);
  window.SetChecked(CheckBox::CheckBox1, true);
  log.CheckBox1Click();
  window.dialogAnswers.push_back(logFile);

  window.Set(Field::Edit4, *value("z_score"));
  window.Set(Field::Edit1, *value("ff_lower"));
  window.Set(Field::Edit2, *value("ff_upper"));
  window.Set(Field::Edit10, *value("cv"));
  if (const std::string* additional = value("additional_risk")) {
    window.Set(Field::Edit11, *additional);
    window.SetChecked(CheckBox::CheckBox2, !additional->empty());
  }
  bool lookedUp = true;
  try {
    if (const std::string* table = value("table")) {
      window.Set(Field::Edit3, *value("gest_weeks"));
      window.Set(Field::Edit8, *value("gest_days"));
      window.Set(Field::Edit7, *value("mat_years"));
      window.Set(Field::Edit9, *value("mat_months"));
      if (*table == "T21") Button3Click(state, window);
      if (*table == "T18") Button4Click(state, window);
      if (*table == "T13") Button5Click(state, window);
      lookedUp = std::find(window.messages.begin(), window.messages.end(),
                           kOutsideTableMessage) == window.messages.end();
    } else {
      // Select all, type the prior: Edit6 changes.
      window.WriteField(Field::Edit6, "");
      window.WriteField(Field::Edit6, *value("prior_n"));
    }
    if (lookedUp) Button2Click(state, window, log);
  } catch (const Error& e) {
    window.messages.push_back(e.what());
  }
  log.CloseResultsFile();
  outcome.shown = window.messages;
  outcome.texts = {window.Text(Field::Edit12), window.Text(Field::Edit13),
                   window.Text(Field::Edit5)};
  if (std::filesystem::exists(logFile)) {
    const std::vector<std::string> lines = Split(ReadBytes(logFile), "\r\n");
    if (lines.size() >= 3) outcome.record = lines[2];
  }
  return outcome;
}

// The shown texts as a status: each once, in order, joined by "; ".
std::string AsStatus(const std::vector<std::string>& shown) {
  std::vector<std::string> once;
  for (const std::string& s : shown) {
    if (std::find(once.begin(), once.end(), s) == once.end()) once.push_back(s);
  }
  std::string status;
  for (const std::string& s : once) status += (status.empty() ? "" : "; ") + s;
  return status;
}

// Whether status is the window's status with the place added after its
// first text: " (PLACE)" or, for a field at fault, " (PLACE, column NAME: 'TEXT')".
bool IsPlaced(const std::string& status, const std::string& window, const std::string& place) {
  const std::size_t cut = window.find("; ");
  const std::string first = window.substr(0, cut);
  const std::string rest = cut == std::string::npos ? "" : window.substr(cut);
  if (status == first + " (" + place + ")" + rest) return true;
  const std::string head = first + " (" + place + ", column ";
  if (status.size() > head.size() + rest.size() + 2 && status.starts_with(head) && status.ends_with("')" + rest)) {
    return true;
  }
  // A lookup outside the grid: the ages asked and the table's range.
  const std::string outside = first + " (" + place + ", maternal age ";
  return status.starts_with(outside) && status.ends_with(" weeks)" + rest) &&
         status.find(" table covers maternal ages ") != std::string::npos;
}

std::string Join(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
  return line;
}

struct Row {
  std::string name;
  std::vector<std::string> values;  // in the order of the group's header, the sample first
};

struct Group {
  std::string name;
  std::vector<std::string> header;
  std::vector<Row> rows;
};

std::string InputFile(const Group& group) {
  std::string text = Join(group.header) + "\n";
  for (const Row& row : group.rows) text += Join(row.values) + "\n";
  return text;
}

const std::string k255 = "4.0" + std::string(252, '0');

std::vector<Group> EquivalenceGroups() {
  const std::vector<std::string> typed = {"sample", "z_score", "ff_lower", "ff_upper", "cv",
                                          "prior_n"};
  Group typedPrior{"typed prior", typed, {
      {"initial texts", {"S1", "4.0", "2", "30", "0.5", "200"}},
      {"Z 2", {"S2", "2.0", "2", "30", "0.5", "200"}},
      {"Z 0", {"S3", "0", "2", "30", "0.5", "200"}},
      {"Z 6", {"S4", "6", "2", "30", "0.5", "200"}},
      {"Z -3", {"S5", "-3", "2", "30", "0.5", "200"}},
      {"Z 67", {"S6", "67", "2", "30", "0.5", "200"}},
      {"Z 68", {"S7", "68", "2", "30", "0.5", "200"}},
      {"Z 150", {"S8", "150", "2", "30", "0.5", "200"}},
      {"reversed limits", {"S9", "4.0", "30", "2", "0.5", "200"}},
      {"equal limits", {"S10", "4.0", "4", "4", "0.5", "200"}},
      {"width exactly 0.002", {"S11", "4.0", "2", "2.002", "0.5", "200"}},
      {"width below 0.002", {"S12", "4.0", "2", "2.0019", "0.5", "200"}},
      {"zero fractions", {"S13", "4.0", "0", "0", "0.5", "200"}},
      {"negative cv", {"S14", "4.0", "2", "30", "-0.5", "200"}},
      {"N in exponent form", {"S15", "4.0", "2", "30", "0.5", "1234567"}},
      {"N 999999", {"S16", "4.0", "2", "30", "0.5", "999999"}},
      {"N 1000000", {"S17", "4.0", "2", "30", "0.5", "1000000"}},
      {"negative N", {"S18", "4.0", "2", "30", "0.5", "-200"}},
      {"N 1, a field that grows", {"S19", "4.0", "2", "30", "0.5", "1"}},
      {"odd number texts", {"S20", "-.5", ".5", "5.", "007", "200."}},
      {"negative zero Z", {"S21", "-0", "2", "30", "0.5", "200"}},
      {"255 characters, as many as a field holds", {"S22", k255, "2", "30", "0.5", "200"}},
      {"sample name with blanks and bytes", {" a b\xC3\xA9 ", "4.0", "2", "30", "0.5", "200"}},
      {"bad character", {"E1", "4,0", "2", "30", "0.5", "200"}},
      {"three bad characters", {"E2", "abc", "2", "30", "0.5", "200"}},
      {"bad character in the prior", {"E3", "4.0", "2", "30", "0.5", "1:200"}},
      {"bad character, then division by zero", {"E4", "4.0", "2", "30", "0.5x", "200"}},
      {"empty field", {"E5", "", "2", "30", "0.5", "200"}},
      {"misplaced minus", {"E6", "4.0", "5-", "30", "0.5", "200"}},
      {"two points", {"E7", "4.0", "2", "1.2.3", "0.5", "200"}},
      {"N 0", {"E8", "4.0", "2", "30", "0.5", "0"}},
      {"cv 0", {"E9", "4.0", "2", "30", "0", "200"}},
      {"cv and fraction 0", {"E10", "4.0", "0", "30", "0", "200"}},
      {"Z 152", {"E11", "152", "2", "30", "0.5", "200"}},
      {"moved limits meet", {"E12", "4.0", "2.002", "2", "0.5", "200"}},
  }};
  std::vector<std::string> withAdditional = typed;
  withAdditional.push_back("additional_risk");
  Group additional{"additional risk", withAdditional, {
      {"one percent more", {"A1", "4.0", "2", "30", "0.5", "200", "1"}},
      {"empty: box unticked", {"A2", "4.0", "2", "30", "0.5", "200", ""}},
      {"zero", {"A3", "4.0", "2", "30", "0.5", "200", "0"}},
      {"bad character, box ticked", {"A4", "4.0", "2", "30", "0.5", "200", "1,5"}},
      {"cancels the prior", {"A5", "4.0", "2", "30", "0.5", "200", "-0.5"}},
      {"not a number", {"A6", "4.0", "2", "30", "0.5", "200", "-"}},
  }};
  const std::vector<std::string> byTable = {"mat_months", "sample", "table", "gest_weeks",
                                            "gest_days", "mat_years", "z_score", "ff_lower",
                                            "ff_upper", "cv", "additional_risk"};
  Group lookup{"table lookup", byTable, {
      {"T21 interior", {"6", "L1", "T21", "11", "2", "31", "4.0", "2", "30", "0.5", ""}},
      {"T21 second pair", {"9", "L2", "T21", "13", "3", "37", "4.0", "2", "30", "0.5", ""}},
      {"T21 grid point", {"0", "L3", "T21", "12", "0", "35", "4.0", "2", "30", "0.5", ""}},
      {"T21 first grid ages", {"0", "L4", "T21", "10", "0", "30", "4.0", "2", "30", "0.5", ""}},
      {"T21 last grid ages", {"0", "L5", "T21", "24", "0", "150", "4.0", "2", "30", "0.5", ""}},
      {"T18 interior", {"6", "L6", "T18", "11", "2", "31", "2.5", "3", "20", "0.6", ""}},
      {"T13 grid point", {"0", "L7", "T13", "12", "0", "35", "4.0", "2", "30", "0.5", "0.1"}},
      {"days of 14", {"0", "L8", "T21", "11", "14", "37", "4.0", "2", "30", "0.5", ""}},
      {"result 200, no change of Edit6", {"0", "L9", "T21", "10", "0", "90", "4.0", "2", "30", "0.5", ""}},
      {"below the grid", {"0", "E20", "T21", "9", "6", "31", "4.0", "2", "30", "0.5", ""}},
      {"past the last column", {"0", "E21", "T21", "24", "1", "31", "4.0", "2", "30", "0.5", ""}},
      {"T13 past its last row", {"0", "E22", "T13", "12", "0", "116", "4.0", "2", "30", "0.5", ""}},
      {"weeks with a trailing blank", {"0", "E23", "T21", "12 ", "0", "35", "4.0", "2", "30", "0.5", ""}},
      {"empty years", {"0", "E24", "T21", "12", "0", "", "4.0", "2", "30", "0.5", ""}},
      {"bad month, still inside", {"x6", "E25", "T21", "11", "2", "31", "4.0", "2", "30", "0.5", ""}},
      {"lookup fine, Z faulty", {"0", "E26", "T21", "12", "0", "35", "4.0x", "2", "30", "0.5", ""}},
  }};
  return {typedPrior, additional, lookup};
}

struct BatchFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override { testing::WriteTestTables(dir); }
  ProgramRun RunOn(const std::string& input, std::vector<std::string> extra = {}) {
    const std::string in = dir.Write("input.tsv", input);
    std::vector<std::string> args = {"--no-provenance", "--tables", dir.File("")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(in);
    return RunProgram(args);
  }
};

TEST_F(BatchFixture, SameBytesAsTheWindow) {
  for (const Group& group : EquivalenceGroups()) {
    SCOPED_TRACE(group.name);
    const ProgramRun run = RunOn(InputFile(group));
    const std::vector<OutputLine> out = ParseOutput(run.out);
    ASSERT_EQ(out.size(), group.rows.size());
    bool anyFailed = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const Row& row = group.rows[i];
      SCOPED_TRACE(row.name);
      const WindowOutcome window = RunWindow(group.header, row.values, dir);
      const std::size_t samplePosition = static_cast<std::size_t>(
          std::find(group.header.begin(), group.header.end(), "sample") - group.header.begin());
      EXPECT_EQ(out[i].sample, row.values[samplePosition]);
      auto value = [&](const char* column) {
        const auto at = std::find(group.header.begin(), group.header.end(), column);
        return at == group.header.end() ? std::string()
                                        : row.values[static_cast<std::size_t>(at - group.header.begin())];
      };
      // The texts the fields were given.
      EXPECT_EQ(out[i].columns[kChromosome], value("table"));
      EXPECT_EQ(out[i].columns[kZ], value("z_score"));
      EXPECT_EQ(out[i].columns[kFfLower], value("ff_lower"));
      EXPECT_EQ(out[i].columns[kFfUpper], value("ff_upper"));
      EXPECT_EQ(out[i].columns[kCv], value("cv"));
      if (value("table").empty()) {
        EXPECT_EQ(out[i].columns[kPriorN], value("prior_n"));
      }
      // A raised Z with a posterior the window shows below 1 %: flagged,
      // with the numbers unchanged.
      const std::string z = value("z_score");
      const bool discordant = window.shown.empty() && pipeline::IsPlainDecimal(z) &&
                              pipeline::DecimalCompare(z, "3") >= 0 &&
                              pipeline::DecimalCompare(window.texts[2], "1") < 0;
      if (discordant) {
        EXPECT_EQ(out[i].flags.rfind("discordant: Z " + z + " at or above the cut-off 3, posterior " +
                                         window.texts[2] + " % below 1 %, fetal fraction " + value("ff_lower"),
                                     0),
                  0u)
            << out[i].flags;
      } else {
        EXPECT_EQ(out[i].flags, "");
      }
      if (window.shown.empty()) {
        ASSERT_FALSE(window.record.empty());
        EXPECT_EQ(out[i].status, "ok");
        EXPECT_EQ(out[i].record, window.record);
        EXPECT_EQ(out[i].texts, window.texts);
      } else {
        anyFailed = true;
        EXPECT_TRUE(IsPlaced(out[i].status, AsStatus(window.shown), dir.File("input.tsv") + " line " + std::to_string(i + 2)))
            << out[i].status;
        EXPECT_EQ(out[i].record, "\t\t\t\t\t\t\t\t");
        EXPECT_EQ(out[i].texts, (std::array<std::string, 3>{}));
        // The note is the status, which names the place.
        EXPECT_NE(run.err.find(out[i].status + "\n"), std::string::npos) << run.err;
      }
    }
    EXPECT_EQ(run.exitCode, anyFailed ? 1 : 0);
  }
}

// Every validation case through the program, its inputs in an order of
// columns of their own: each output column is the case's text for it.
TEST_F(BatchFixture, EveryValidationCase) {
  const std::vector<std::string> inputs = {"sample", "cv", "z_score", "ff_lower", "ff_upper", "prior_n",
                                           "additional_risk"};
  const std::vector<std::string> outputs = Split(kOutputHeader, "\t");
  std::string input, want = std::string(kOutputHeader) + "\n";
  for (std::size_t i = 0; i < inputs.size(); ++i) input += (i ? "\t" : "") + inputs[i];
  input += "\n";
  for (const nipt::testing::WorkedCase& c : nipt::testing::WorkedCases::All()) {
    for (std::size_t i = 0; i < inputs.size(); ++i) input += (i ? "\t" : "") + c[inputs[i]];
    input += "\n";
    for (std::size_t i = 0; i < outputs.size(); ++i) want += (i ? "\t" : "") + c[outputs[i]];
    want += "\n";
  }
  const ProgramRun run = RunOn(input);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, want);
}

// The lookup's worked examples on the invented table corner: the prior in
// Edit12, the table's name and the ages in the record.
// A raised Z with a posterior below review is flagged in the TSV form, by
// the defaults without --settings and by the settings' keys with them.
TEST_F(BatchFixture, DiscordantLinesAreFlaggedByTheSettingsRule) {
  const std::string input =
      "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n"
      "A\t6.20\t7\t11\t0.29\t400\nB\t4.60\t14\t18\t0.45\t200\nC\t2.99\t14\t18\t0.45\t200\n";
  const struct {
    const char* settings;  // nullptr: no --settings
    std::array<bool, 3> flagged;
  } cases[] = {
      {nullptr, {true, true, false}},
      {"[report]\nhigh_risk_percent = 1\n", {true, true, false}},
      {"[flags]\nz_cutoff = 5\n", {true, false, false}},
      {"[flags]\nz_cutoff = 2.99\n", {true, true, true}},
      {"[report]\nhigh_risk_percent = 0.0444\n", {false, true, false}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> extra;
    if (c.settings) extra = {"--settings", dir.Write("lab.toml", c.settings)};
    const ProgramRun run = RunOn(input, extra);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<OutputLine> out = ParseOutput(run.out);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(out[i].flags.rfind("discordant: Z ", 0) == 0, c.flagged[i])
          << (c.settings ? c.settings : "no settings") << out[i].sample << ": " << out[i].flags;
    }
  }
  const std::vector<OutputLine> out = ParseOutput(RunOn(input).out);
  EXPECT_EQ(out[0].flags,
            "discordant: Z 6.20 at or above the cut-off 3, posterior 0.0444 % below 1 %, fetal fraction 7 to 11 %: "
            "possible mosaicism, a maternal copy-number change or a wrong fetal fraction");
  EXPECT_EQ(out[0].texts[2], "0.0444");
}

TEST_F(BatchFixture, LookupWorkedExamples) {
  const ProgramRun run = RunOn(
      "sample\ttable\tgest_weeks\tgest_days\tmat_years\tmat_months\tz_score\tff_lower\t"
      "ff_upper\tcv\n"
      "interior\tT21\t11\t2\t31\t6\t4.0\t2\t30\t0.5\n"
      "second pair\tT21\t13\t3\t37\t9\t4.0\t2\t30\t0.5\n"
      "grid point\tT21\t12\t0\t35\t0\t4.0\t2\t30\t0.5\n"
      "T13 grid point\tT13\t12\t0\t35\t0\t4.0\t2\t30\t0.5\n"
      "below\tT21\t9\t6\t35\t0\t4.0\t2\t30\t0.5\n"
      "T13 too young\tT13\t12\t0\t25\t0\t4.0\t2\t30\t0.5\n");
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<OutputLine> out = ParseOutput(run.out);
  ASSERT_EQ(out.size(), 6u);
  struct Want { std::string edit12, prior, label, gest, mat; };
  const Want want[] = {
      {"805", " 0.124", "T21 table", " 11.3", "  31.5"},   // 804.642857...
      {"320", " 0.313", "T21 table", " 13.4", "  37.8"},   // 319.928571...; 37.75 rounds up
      {"450", " 0.222", "T21 table", " 12.0", "  35.0"},
      {"1350", " 0.074", "T13 table", " 12.0", "  35.0"},  // three times cell [3,3]
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(out[i].sample);
    EXPECT_EQ(out[i].status, "ok");
    EXPECT_EQ(out[i].texts[0], want[i].edit12);
    EXPECT_EQ(out[i].columns[kPriorN], want[i].edit12);  // what the lookup wrote into Edit6
    EXPECT_EQ(out[i].columns[kPriorPercent], want[i].prior);
    EXPECT_EQ(out[i].columns[kLabel], want[i].label);
    EXPECT_EQ(out[i].columns[kGestAge], want[i].gest);
    EXPECT_EQ(out[i].columns[kMatAge], want[i].mat);
  }
  // The window's own text first, then where, what was asked and what the table holds.
  const std::string outside = "no extrapolation possible, data outside table (" + dir.File("input.tsv") +
                              " line 6, maternal age 35 years 0 months, gestational age 9 weeks 6 days: the T21 "
                              "table covers maternal ages 30 to 150 years and gestational ages 10 to 24 weeks)";
  const std::string young = "no extrapolation possible, data outside table (" + dir.File("input.tsv") +
                            " line 7, maternal age 25 years 0 months, gestational age 12 weeks 0 days: the T13 "
                            "table covers maternal ages 30 to 110 years and gestational ages 10 to 20 weeks)";
  EXPECT_EQ(out[4].status, outside);
  EXPECT_EQ(out[4].columns[kPriorN], "");  // Edit6 holds no prior of this sample
  EXPECT_EQ(out[5].status, young);
  EXPECT_EQ(run.err, outside + "\n" + young + "\n");
}

// Lines the window has no counterpart for, amid good ones that are still
// computed; line numbers count the header and skipped empty lines.
TEST_F(BatchFixture, BadLinesOfTheFileItself) {
  const ProgramRun run = RunOn(
      "sample\ttable\tgest_weeks\tgest_days\tmat_years\tmat_months\tz_score\tff_lower\t"
      "ff_upper\tcv\n"
      "good\tT21\t12\t0\t35\t0\t4.0\t2\t30\t0.5\n"
      "unknown table\tT22\t12\t0\t35\t0\t4.0\t2\t30\t0.5\n"
      "\n"
      "lower case\tt21\t12\t0\t35\t0\t4.0\t2\t30\t0.5\n"
      "short\tT21\t12\n"
      "long\tT21\t12\t0\t35\t0\t4.0\t2\t30\t0.5\t\n"
      "\r\n"
      "good again\tT18\t12\t0\t35\t0\t4.0\t2\t30\t0.5\r\n");
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<OutputLine> out = ParseOutput(run.out);
  ASSERT_EQ(out.size(), 6u);
  const std::string at = " (" + dir.File("input.tsv") + " line ";
  const std::string statuses[] = {
      "ok",
      "unknown table 'T22' (T21, T18 or T13)" + at + "3)",
      "unknown table 't21' (T21, T18 or T13)" + at + "5)",
      "too few fields (3 of 10)" + at + "6)",
      "too many fields (11 of 10)" + at + "7)",
      "ok",
  };
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(out[i].status, statuses[i]) << out[i].sample;
  EXPECT_EQ(out[3].sample, "short");
  EXPECT_EQ(out[5].columns[kLabel], "T18 table");
  EXPECT_EQ(run.err, statuses[1] + "\n" + statuses[2] + "\n" + statuses[3] + "\n" + statuses[4] + "\n");
}

// A field keeps the first 255 characters of a text: "000…03.9" would be
// read as 3 and computed ok. Such a line fails; one of 255 computes.
TEST_F(BatchFixture, TextsLongerThanAFieldFailTheirLine) {
  const std::string zeros(253, '0');
  const ProgramRun run = RunOn(
      "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\tadditional_risk\n"
      "cut\t" + zeros + "3.9\t2\t30\t0.5\t200\t\n"
      "fits\t" + zeros.substr(1) + "3.9\t2\t30\t0.5\t200\t\n"
      "prior\t3.9\t2\t30\t0.5\t" + zeros + "200\t\n"
      "additional\t3.9\t2\t30\t0.5\t200\t" + zeros + "1.5\n"
      "bad past the cut\t4.0" + zeros + "x\t2\t30\t0.5\t200\t\n");
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<OutputLine> out = ParseOutput(run.out);
  ASSERT_EQ(out.size(), 5u);
  const std::string at = " (" + dir.File("input.tsv") + " line ";
  EXPECT_EQ(out[0].status, "z_score longer than 255 characters" + at + "2)");
  EXPECT_EQ(out[4].status, "z_score longer than 255 characters" + at + "6)");
  EXPECT_EQ(out[0].texts[2], "");
  EXPECT_EQ(out[1].status, "ok");
  EXPECT_EQ(out[1].texts[2], "46.7370");
  EXPECT_EQ(out[2].status, "prior_n longer than 255 characters" + at + "4)");
  EXPECT_EQ(out[3].status, "additional_risk longer than 255 characters" + at + "5)");
  EXPECT_EQ(run.err, out[0].status + "\n" + out[2].status + "\n" + out[3].status + "\n" + out[4].status + "\n");
}

// Whatever bytes a bad table name holds, its status quotes at most 200
// characters of it, shown, and no report after it is lost.
TEST_F(BatchFixture, BadTableNamesAreQuoted) {
  const std::string header =
      "sample\ttable\tgest_weeks\tgest_days\tmat_years\tmat_months\tz_score\tff_lower\t"
      "ff_upper\tcv\n";
  const std::string ages = "\t12\t0\t35\t0\t4.0\t2\t30\t0.5\n";
  const ProgramRun run = RunOn(header + "nul\tT2" + std::string(1, '\0') + ages +
                               "long\t" + std::string(250, 'x') + ages + "after\tT22" + ages);
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<OutputLine> out = ParseOutput(run.out);
  ASSERT_EQ(out.size(), 3u);
  const std::string at = " (" + dir.File("input.tsv") + " line ";
  const std::string statuses[] = {
      "unknown table 'T2\\x00' (T21, T18 or T13)" + at + "2)",
      "unknown table '" + std::string(200, 'x') + "...' (T21, T18 or T13)" + at + "3)",
      "unknown table 'T22' (T21, T18 or T13)" + at + "4)",
  };
  std::string reports;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].status, statuses[i]);
    reports += statuses[i] + "\n";
  }
  EXPECT_EQ(run.err, reports);
}

// A line too short to hold its sample still gets a line of its own.
TEST_F(BatchFixture, ShortLineWithoutItsSample) {
  const ProgramRun run = RunOn("z_score\tff_lower\tff_upper\tcv\tprior_n\tsample\n4.0\t2\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, std::string(kOutputHeader) + "\n" + std::string(19, '\t') +
                         "too few fields (2 of 6) (" + dir.File("input.tsv") + " line 2)\t\n");
}

// Inputs the program cannot use at all: exit 2, a message naming the
// fault, and no output file.
TEST_F(BatchFixture, UnusableInput) {
  struct Case { std::string name, input; std::vector<std::string> args; std::string message; };
  const std::string good = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\nS\t4\t2\t30\t0.5\t200\n";
  const std::string byTable =
      "sample\ttable\tgest_weeks\tgest_days\tmat_years\tmat_months\tz_score\tff_lower\t"
      "ff_upper\tcv\nS\tT21\t12\t0\t35\t0\t4.0\t2\t30\t0.5\n";
  TempDir partial;  // only the T21 file
  partial.Write("T21risk.txt", ReadBytes(dir.File("T21risk.txt")));
  TempDir badToken;  // a letter O for a zero in T21's first row of risks
  testing::WriteTestTables(badToken);
  std::string t21 = ReadBytes(badToken.File("T21risk.txt"));
  t21.replace(t21.find("\t1000\t"), 6, "\t1O0\t");
  badToken.Write("T21risk.txt", t21);
  const Case cases[] = {
      {"unknown columns", "sample\tzscore\tff_lower\tff_upper\tcv\tprior_n\tnote\n", {},
       "unknown columns 'zscore', 'note'"},
      {"unknown column", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\tZ_score\n", {},
       "unknown column 'Z_score'"},
      {"repeated column", "sample\tz_score\tcv\tff_lower\tff_upper\tcv\tprior_n\n", {},
       "repeated column 'cv'"},
      {"missing columns", "sample\tz_score\tprior_n\n", {},
       "missing columns 'ff_lower', 'ff_upper', 'cv'"},
      {"no prior", "sample\tz_score\tff_lower\tff_upper\tcv\n", {},
       "missing column 'prior_n' or 'table'"},
      {"both priors, no ages", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\ttable\n", {},
       "missing columns 'gest_weeks', 'gest_days', 'mat_years', 'mat_months'"},
      {"table without ages", "sample\tz_score\tff_lower\tff_upper\tcv\ttable\tgest_weeks\n", {},
       "missing columns 'gest_days', 'mat_years', 'mat_months'"},
      {"ages without table", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\tmat_years\n", {},
       "column 'table' missing for column 'mat_years'"},
      {"empty file", "", {}, "is empty: no header line"},
      {"missing table file", byTable, {"--tables", partial.File("")},
       "table file '" + partial.File("T18risk.txt") + "': File not found"},
      {"bad table token", byTable, {"--tables", badToken.File("")},
       "table file '" + badToken.File("T21risk.txt") + "': '1O0' is not a valid integer value"},
      {"unknown option", good, {"--no-such-option"}, "unknown option --no-such-option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.Write("input.tsv", c.input);
    const std::string outFile = dir.File("out.tsv");
    std::filesystem::remove(outFile);
    std::vector<std::string> args = c.args;
    if (args.empty()) args = {"--tables", dir.File("")};
    args.insert(args.end(), {"-o", outFile, in});
    const ProgramRun run = RunProgram(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(outFile));
  }
  const ProgramRun missing = RunProgram({dir.File("no-such-file.tsv")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "nipt_batch: cannot read '" + dir.File("no-such-file.tsv") +
                             "': File not found\n");
  // Table files are read only for a column 'table'.
  const std::string in = dir.Write("input.tsv", good);
  EXPECT_EQ(RunProgram({"--tables", partial.File("no-such-dir"), in}).exitCode, 0);
}

// Lines whose output and statuses are many times their own length (a Z of
// bytes that each message quotes as \xNN, among lines that compute): the
// chunks emit their output in parts as it outgrows them, and every line
// still comes once, in input order, on either stream, at every thread count.
TEST_F(BatchFixture, OutputMuchLongerThanItsInputKeepsItsOrder) {
  std::string input = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";
  const int lines = 6000;
  for (int i = 0; i < lines; ++i) {
    const std::string z = i % 3 == 0 ? "1.5" : std::string(150, '\xFF');
    input += "S" + std::to_string(i) + "\t" + z + "\t2\t30\t0.5\t200\n";
  }
  ProgramRun first;
  for (const std::string threads : {"1", "2", "5"}) {
    SCOPED_TRACE(threads + " threads");
    const ProgramRun run = RunOn(input, {"--threads", threads});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<OutputLine> out = ParseOutput(run.out);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i) {
      ASSERT_EQ(out[static_cast<std::size_t>(i)].sample, "S" + std::to_string(i));
      ASSERT_EQ(out[static_cast<std::size_t>(i)].status == "ok", i % 3 == 0) << i;
    }
    std::vector<std::string> err = Split(run.err, "\n");
    err.pop_back();
    std::size_t e = 0;
    for (int i = 0; i < lines; ++i) {
      if (i % 3 == 0) continue;
      ASSERT_LT(e, err.size());
      ASSERT_NE(err[e++].find(" line " + std::to_string(i + 2) + ", column z_score"), std::string::npos) << i;
    }
    EXPECT_EQ(e, err.size());
    if (threads == "1") {
      first = run;
    } else {
      EXPECT_EQ(run.out, first.out);
      EXPECT_EQ(run.err, first.err);
    }
  }
}

// Standard input to standard output, CR LF lines, and several computing
// threads all give the bytes of the plain run.
TEST_F(BatchFixture, StreamsAndLineEnds) {
  std::string lf = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";
  for (int i = 0; i < 10000; ++i) {
    const std::string z = i % 97 == 5 ? "4,0" : std::to_string(i % 13 - 3) + "." + std::to_string(i % 10);
    lf += "S" + std::to_string(i) + "\t" + z + "\t" + std::to_string(2 + i % 5) + "\t30\t0.5\t" +
          std::to_string(100 + i) + "\n";
  }
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);

  const ProgramRun plain = RunOn(lf, {"--threads", "1"});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(ParseOutput(plain.out).size(), 10000u);
  EXPECT_NE(plain.err.find("format error in datafield (" + dir.File("input.tsv") + " line 7, column z_score: '4,0')\n"),
            std::string::npos);

  for (const std::string threads : {"2", "5"}) {
    const ProgramRun threaded = RunOn(crlf, {"--threads", threads});
    EXPECT_EQ(threaded.exitCode, 1);
    EXPECT_EQ(threaded.out, plain.out) << threads << " threads";
    EXPECT_EQ(threaded.err, plain.err) << threads << " threads";
  }
  const ProgramRun piped = RunProgram({"--no-provenance", "-", "-o", "-"}, dir.Write("stdin.tsv", lf));
  // The same, but for the input's name in the places.
  const auto fromStandardInput = [&](std::string text) {
    const std::string file = "(" + dir.File("input.tsv") + " line ";
    for (std::size_t at = text.find(file); at != std::string::npos; at = text.find(file, at)) {
      text.replace(at, file.size(), "(standard input line ");
    }
    return text;
  };
  EXPECT_EQ(piped.out, fromStandardInput(plain.out));
  EXPECT_EQ(piped.err, fromStandardInput(plain.err));
  EXPECT_NE(piped.err.find("format error in datafield (standard input line 7, column z_score: '4,0')\n"),
            std::string::npos);
}

// With both prior columns, each line uses the one it fills.
TEST_F(BatchFixture, PriorLineByLine) {
  const ProgramRun run = RunOn(
      "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\ttable\tgest_weeks\tgest_days\t"
      "mat_years\tmat_months\n"
      "typed\t4.0\t2\t30\t0.5\t200\t\t\t\t\t\n"
      "looked up\t4.0\t2\t30\t0.5\t\tT21\t12\t0\t35\t0\n"
      "both\t4.0\t2\t30\t0.5\t200\tT21\t12\t0\t35\t0\n"
      "neither\t4.0\t2\t30\t0.5\t\t\t12\t0\t35\t0\n");
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<OutputLine> out = ParseOutput(run.out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].status, "ok");
  EXPECT_EQ(out[0].columns[kLabel], "manual");
  EXPECT_EQ(out[0].texts[2], nipt::testing::WorkedCases::Get("worked-a-initial-texts")["posterior_p"]);
  EXPECT_EQ(out[1].status, "ok");
  EXPECT_EQ(out[1].columns[kChromosome], "T21");
  EXPECT_EQ(out[1].columns[kPriorN], "450");
  EXPECT_EQ(out[1].columns[kLabel], "T21 table");
  const std::string at = " (" + dir.File("input.tsv") + " line ";
  EXPECT_EQ(out[2].status, "both prior_n and table given: fill only one of them" + at + "4)");
  EXPECT_EQ(out[3].status, "neither prior_n nor table given: fill one of them" + at + "5)");
  EXPECT_EQ(out[2].record, "\t\t\t\t\t\t\t\t");
}

// Input that must never pass as computed: a last line cut off (the prior
// "200" cut to "2"), over-long lines, and text encodings.
TEST_F(BatchFixture, CutAndOverlongInput) {
  const std::string header = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";
  const ProgramRun cut = RunOn(header + "a\t4.0\t2\t30\t0.5\t200\nc\t4.0\t2\t30\t0.5\t2");
  EXPECT_EQ(cut.exitCode, 1);
  std::vector<OutputLine> out = ParseOutput(cut.out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].status, "ok");
  EXPECT_EQ(out[1].sample, "c");
  const std::string at = " (" + dir.File("input.tsv") + " line ";
  EXPECT_EQ(out[1].status, "no line end: the file may be cut off" + at + "3)");
  EXPECT_EQ(out[1].record, "\t\t\t\t\t\t\t\t");
  EXPECT_EQ(cut.err, out[1].status + "\n");

  // 3 MB of TABs between two good lines: failed on its own, not held, not echoed.
  const ProgramRun tabs = RunOn(header + "a\t4.0\t2\t30\t0.5\t200\n" + std::string(3'000'000, '\t') +
                                "\nb\t4.0\t2\t30\t0.5\t200\n");
  EXPECT_EQ(tabs.exitCode, 1);
  out = ParseOutput(tabs.out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].status, "line longer than 65536 bytes" + at + "3)");
  EXPECT_EQ(out[2].status, "ok");
  EXPECT_EQ(tabs.err, out[1].status + "\n");

  // Too long and without a line end (the fuzzer's find): the file may be
  // cut off, which matters more.
  const ProgramRun both = RunOn(header + "d\t4.0\t2\t30\t0.5\t" + std::string(67'000, '2'));
  EXPECT_EQ(both.exitCode, 1);
  out = ParseOutput(both.out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].status, "no line end: the file may be cut off" + at + "2)");
  EXPECT_EQ(both.err, out[0].status + "\n");

  // A spreadsheet's byte order mark before the header is no part of it.
  const ProgramRun bom = RunOn("\xEF\xBB\xBF" + header + "a\t4.0\t2\t30\t0.5\t200\n");
  EXPECT_EQ(bom.exitCode, 0) << bom.err;
  EXPECT_EQ(ParseOutput(bom.out).size(), 1u);

  struct Unusable { std::string name, input, message; };
  std::string utf16 = "\xFF\xFE";
  for (char c : header) utf16 += std::string{c, '\0'};
  const Unusable cases[] = {
      {"UTF-16", utf16, "is UTF-16 text: save it as UTF-8"},
      {"header cut off", "sample\tz_score", "header of '" + dir.File("input.tsv") +
                                                "': no line end: the file may be cut off"},
      {"header too long", std::string(100'000, 'x') + "\n",
       "header of '" + dir.File("input.tsv") + "': line longer than 65536 bytes"},
  };
  for (const Unusable& c : cases) {
    const ProgramRun run = RunOn(c.input);
    EXPECT_EQ(run.exitCode, 2) << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
  }
  // A long header of unknown names is quoted in a message of readable size.
  std::string names = "sample";
  for (int i = 0; i < 5000; ++i) names += "\tcolumn" + std::to_string(i);
  const ProgramRun wide = RunOn(names + "\n");
  EXPECT_EQ(wide.exitCode, 2);
  EXPECT_LT(wide.err.size(), 500u) << wide.err;
  EXPECT_NE(wide.err.find("unknown columns 'column0', 'column1'"), std::string::npos) << wide.err;
  EXPECT_NE(wide.err.find(" more\n"), std::string::npos) << wide.err;
}

// /dev/zero on standard input: a header or a sheet line over the limit ends
// the run anyway, so the reading stops there instead of going on for ever.
TEST_F(BatchFixture, EndlessStandardInputStopsAtTheLineLimit) {
  const std::string data = NIPT_PIPELINE_TEST_DATA;
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "nipt_batch: header of standard input: line longer than 65536 bytes\n"},
      {{"--no-provenance", "-"}, "nipt_batch: header of standard input: line longer than 65536 bytes\n"},
      {{"--from", "fluffy", "--samples", data + "/samples-fluffy.tsv", "--settings", data + "/lab.toml", "-"},
       "nipt_batch: standard input line 1: line longer than 65536 bytes\n"},
      {{"--from", "fluffy", "--samples", "-", "--settings", data + "/lab.toml", data + "/run42.csv"},
       "nipt_batch: sample sheet standard input line 1: line longer than 65536 bytes\n"},
      // The shipped cases ran; the laboratory's header once was read for ever.
      {{"--validate", "--cases", "-"}, "nipt_batch: header of standard input: line longer than 65536 bytes\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--tables", dir.File("")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = RunProgram(args, "/dev/zero");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err, c.message);
  }
}

// A sample given twice (for the same table, or twice without one): no
// occurrence is computed, the first one neither, and each names another;
// from a file and from standard input. Its three trisomies are no repeat.
TEST_F(BatchFixture, SampleGivenTwice) {
  const std::string typed = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";
  const std::string byTable = "sample\ttable\tgest_weeks\tgest_days\tmat_years\tmat_months\tz_score\tff_lower"
                              "\tff_upper\tcv\n";
  const std::string ages = "\t12\t0\t35\t0\t4.0\t2\t30\t0.5\n";
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> statuses;  // of the output lines, in order; SOURCE: where the input is
    int exitCode = 1;
  } cases[] = {
      {"typed priors", typed + "A\t4.0\t2\t30\t0.5\t200\nB\t4.0\t2\t30\t0.5\t200\nA\t2.0\t2\t30\t0.5\t200\n"
                                   "A\t1.0\t2\t30\t0.5\t200\n",
       {"sample given 3 times in this run, also line 4 (SOURCE line 2)", "ok",
        "sample given 3 times in this run, also line 2 (SOURCE line 4)",
        "sample given 3 times in this run, also line 2 (SOURCE line 5)"}},
      {"one sample's three tables, and one of them again",
       byTable + "A\tT21" + ages + "A\tT18" + ages + "\nA\tT13" + ages + "A\tT18" + ages,
       {"ok", "sample and table given 2 times in this run, also line 6 (SOURCE line 3)", "ok",
        "sample and table given 2 times in this run, also line 3 (SOURCE line 6)"}},
      {"names told apart byte for byte", typed + "A\t4.0\t2\t30\t0.5\t200\na\t4.0\t2\t30\t0.5\t200\n"
                                                 "A \t4.0\t2\t30\t0.5\t200\n",
       {"ok", "ok", "ok"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.Write("input.tsv", c.input);
    for (const bool fromStandardInput : {false, true}) {
      const ProgramRun run =
          fromStandardInput ? RunProgram({"--no-provenance", "--tables", dir.File("")}, in)
                            : RunProgram({"--no-provenance", "--tables", dir.File(""), in});
      std::vector<std::string> statuses;
      for (const std::string& line : testing::Split(run.out, "\n")) {
        const std::vector<std::string> f = testing::Split(line, "\t");
        if (f.size() == 21 && f[0] != "sample") statuses.push_back(f[19]);
      }
      std::vector<std::string> want = c.statuses;
      for (std::string& status : want) {
        if (const std::size_t at = status.find("SOURCE"); at != std::string::npos) {
          status.replace(at, 6, fromStandardInput ? "standard input" : in);
        }
      }
      EXPECT_EQ(statuses, want) << run.err;
      EXPECT_EQ(run.exitCode, c.exitCode);
    }
  }
}

// The first reading is shared by the threads, in chunks of lines: a
// repeat far apart, in chunks that different threads hash, is found alike
// at every thread count.
TEST_F(BatchFixture, SampleGivenTwiceFarApart) {
  std::string input = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\nA\t4.0\t2\t30\t0.5\t200\n";
  const int lines = 30000;
  for (int i = 1; i < lines - 1; ++i) input += "S" + std::to_string(i) + "\t4.0\t2\t30\t0.5\t200\n";
  input += "A\t1.0\t2\t30\t0.5\t200\n";
  ProgramRun first;
  for (const std::string threads : {"1", "4"}) {
    SCOPED_TRACE(threads + " threads");
    const ProgramRun run = RunOn(input, {"--threads", threads});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<OutputLine> out = ParseOutput(run.out);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(lines));
    EXPECT_EQ(out.front().status, "sample given 2 times in this run, also line " + std::to_string(lines + 1) +
                                      " (" + dir.File("input.tsv") + " line 2)");
    EXPECT_EQ(out.back().status, "sample given 2 times in this run, also line 2 (" + dir.File("input.tsv") +
                                     " line " + std::to_string(lines + 1) + ")");
    EXPECT_EQ(out[static_cast<std::size_t>(lines / 2)].status, "ok");
    if (threads == "1") {
      first = run;
    } else {
      EXPECT_EQ(run.out, first.out);
      EXPECT_EQ(run.err, first.err);
    }
  }
}

// The lines are computed as if no sample came twice and taken back when
// one does: here only the last line says so, after many chunks were
// written. Every form gives the lines of a run that knew it from the
// start, and each failed line's status once, in order: from a file and from
// standard input, to a file and to standard output, on one and on several
// threads.
TEST_F(BatchFixture, ARepeatOnTheLastLineTakesBackWhatWasWritten) {
  std::string input = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";
  const int lines = 30000;
  std::vector<int> faulty;  // line numbers of the lines with a faulty Z
  for (int i = 1; i < lines; ++i) {
    const bool fault = i % 997 == 0;
    if (fault) faulty.push_back(i + 1);
    input += "S" + std::to_string(i) + (fault ? "\t4,0" : "\t4.0") + "\t2\t30\t0.5\t200\n";
  }
  input += "S1\t1.0\t2\t30\t0.5\t200\n";
  const std::string in = dir.Write("input.tsv", input);
  const std::string last = std::to_string(lines + 1);
  std::string once;  // the lines after the header, the same in every form
  for (const bool fromStandardInput : {false, true}) {
    const std::string source = fromStandardInput ? "standard input" : in;
    std::string statuses = "sample given 2 times in this run, also line " + last + " (" + source + " line 2)\n";
    for (const int line : faulty) {
      statuses += "format error in datafield (" + source + " line " + std::to_string(line) +
                  ", column z_score: '4,0')\n";
    }
    statuses += "sample given 2 times in this run, also line 2 (" + source + " line " + last + ")\n";
    for (const bool toFile : {false, true}) {
      for (const std::string threads : {"1", "8"}) {
        SCOPED_TRACE(source + (toFile ? " to a file, " : " to standard output, ") + threads + " threads");
        std::vector<std::string> args = {"--no-provenance", "--tables", dir.File(""), "--threads", threads};
        if (toFile) args.insert(args.end(), {"-o", dir.File("out.tsv")});
        if (!fromStandardInput) args.push_back(in);
        const ProgramRun run = RunProgram(args, fromStandardInput ? in : "");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, statuses);
        const std::string out = toFile ? ReadBytes(dir.File("out.tsv")) : run.out;
        if (toFile) {
          EXPECT_EQ(run.out, "");
        }
        const std::vector<OutputLine> parsed = ParseOutput(out);
        ASSERT_EQ(parsed.size(), static_cast<std::size_t>(lines));
        EXPECT_EQ(parsed.front().status, "sample given 2 times in this run, also line " + last + " (" + source +
                                             " line 2)");
        EXPECT_EQ(parsed[1].status, "ok");
        const std::string body = out.substr(out.find('\n') + 1);
        if (once.empty()) {
          once = body;
        } else if (!fromStandardInput) {
          EXPECT_TRUE(body == once) << "the lines differ from the first run's";
        }
      }
    }
  }
}

// nipt_batch at 4 threads on in, with the descriptors actions gives it
// (which it destroys): its process, or 0 when it could not start.
pid_t SpawnAtFourThreads(posix_spawn_file_actions_t& actions, const std::string& in, bool provenance) {
  std::string exe = NIPT_BATCH_EXE, noProvenance = "--no-provenance", threads = "--threads", four = "4",
              input = in;
  std::vector<char*> argv = {exe.data()};
  if (!provenance) argv.push_back(noProvenance.data());
  argv.insert(argv.end(), {threads.data(), four.data(), input.data(), nullptr});
  pid_t pid = 0;
  if (::posix_spawn(&pid, NIPT_BATCH_EXE, &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code of a process that ended normally, or -1.
int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Everything read from fd until its end, which it then closes; a failed
// read fails the test and ends the reading.
std::string ReadToEnd(int fd) {
  std::string got;
  char piece[1 << 16];
  for (ssize_t n; (n = ::read(fd, piece, sizeof piece)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ADD_FAILURE() << "read: " << std::strerror(errno);
      break;
    }
    got.append(piece, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return got;
}

// When standard output's reader has gone before the first line, none of
// them, nor the statuses of the failed lines, is told as written: the
// first write, the header's, fails.
TEST_F(BatchFixture, AReaderGoneBeforeTheCopyGetsNoStatuses) {
  std::string input = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";
  for (int i = 1; i <= 20000; ++i) input += "S" + std::to_string(i) + "\t4,0\t2\t30\t0.5\t200\n";
  const std::string in = dir.Write("input.tsv", input);
  const std::string errFile = dir.File("stderr");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = SpawnAtFourThreads(actions, in, true);
  ::close(out[1]);
  ASSERT_NE(pid, 0);
  EXPECT_EQ(ExitCodeOf(pid), 2);
  EXPECT_EQ(ReadBytes(errFile),
            "nipt_batch: cannot write standard output: I/O error 32 (broken pipe: the reading end was closed)\n");
}

// Standard output's lines are moved from their temporary file into a pipe
// by the system: a reader that takes them a little at a time gets every
// byte a file gets, also from a pipe left non-blocking by whoever opened it.
TEST_F(BatchFixture, StandardOutputIntoAPipeAsIntoAFile) {
  std::string input = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";
  for (int i = 1; i <= 30000; ++i) {
    input += "S" + std::to_string(i) + (i % 1000 == 0 ? "\tx" : "\t4.0") + "\t2\t30\t0.5\t200\n";
  }
  const std::string in = dir.Write("input.tsv", input);
  const ProgramRun toFile = RunProgram({"--no-provenance", "--threads", "4", "-o", dir.File("out.tsv"), in});
  ASSERT_EQ(toFile.exitCode, 1);
  const std::string want = ReadBytes(dir.File("out.tsv"));
  for (const bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    if (nonBlocking) {
      ASSERT_EQ(::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir.File("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = SpawnAtFourThreads(actions, in, false);
    ::close(out[1]);
    ASSERT_NE(pid, 0);
    const std::string got = ReadToEnd(out[0]);
    EXPECT_EQ(ExitCodeOf(pid), 1);
    EXPECT_TRUE(got == want) << got.size() << " bytes against " << want.size();
    EXPECT_EQ(ReadBytes(dir.File("stderr")), toFile.err);
  }
}

// With standard output and standard error in one file, as "2>&1" makes
// them, each chunk's statuses come just before its lines, as when the lines
// streamed: every status before its own line, and not all of them first.
TEST_F(BatchFixture, StatusesBeforeTheirLinesInOneFile) {
  std::string input = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";
  const int lines = 30000;
  for (int i = 1; i <= lines; ++i) {
    input += "S" + std::to_string(i) + (i % 1500 == 0 ? "\tx" : "\t4.0") + "\t2\t30\t0.5\t200\n";
  }
  const std::string in = dir.Write("input.tsv", input);
  const std::string both = dir.File("both");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, both.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const pid_t pid = SpawnAtFourThreads(actions, in, false);
  ASSERT_NE(pid, 0);
  EXPECT_EQ(ExitCodeOf(pid), 1);
  const std::vector<std::string> text = Split(ReadBytes(both), "\n");
  ASSERT_EQ(text.size(), static_cast<std::size_t>(1 + lines + lines / 1500 + 1));
  EXPECT_EQ(text[0], kOutputHeader);
  int sample = 0, told = 0;  // the last sample line seen; the statuses seen
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i].starts_with("S")) {
      ++sample;
      ASSERT_TRUE(text[i].starts_with("S" + std::to_string(sample) + "\t")) << text[i];
      // Its status came before it, when it failed.
      if (sample % 1500 == 0) {
        ASSERT_GE(told, sample / 1500) << text[i];
      }
    } else {
      ++told;
      ASSERT_TRUE(text[i].starts_with("format error in datafield (" + in + " line " +
                                      std::to_string(told * 1500 + 1) + ","))
          << text[i];
      ASSERT_LT(sample, told * 1500) << text[i];
      if (told == lines / 1500) {
        EXPECT_GT(sample, lines / 2) << "the last status came with the first chunks";
      }
    }
  }
  EXPECT_EQ(sample, lines);
  EXPECT_EQ(told, lines / 1500);
}

// An input that is no regular file is refused at once instead of blocking.
TEST_F(BatchFixture, InputThatIsNoRegularFile) {
  const std::string fifo = dir.File("fifo.tsv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ProgramRun run = RunProgram({fifo});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "nipt_batch: cannot read '" + fifo + "': it is a FIFO, not a regular file\n");
}

}  // namespace
}  // namespace nipt::batch

// ---- table files that are not regular files, and a reader that goes away ----

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "testing/within_time.h"

namespace nipt::batch {
namespace {

// The program once waited for ever on a named pipe without a writer, and
// read /dev/zero without end. Under a time limit: the exit code and what
// went to standard error.
TEST_F(BatchFixture, TableFileThatIsNotRegularStopsTheRunAtOnce) {
  const std::string in = dir.Write(
      "input.tsv",
      "sample\ttable\tgest_weeks\tgest_days\tmat_years\tmat_months\tz_score\tff_lower\t"
      "ff_upper\tcv\nS\tT21\t12\t0\t35\t0\t4.0\t2\t30\t0.5\n");
  const struct {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> make;
    const char* problem;
  } cases[] = {
      {"named pipe", "T21risk.txt", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
       "is a named pipe, not a regular file"},
      {"link to /dev/zero", "T13risk.txt",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
       "is a character device, not a regular file"},
      {"larger than 1 MiB", "T18risk.txt",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << std::string(kTableFileLimit + 1, '\r');
       },
       "is larger than 1 MiB, too large for a table file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tables;
    testing::WriteTestTables(tables);
    std::filesystem::remove(tables.File(c.file));
    c.make(tables.File(c.file));
    const std::string result = nipt::testing::RunWithin(nipt::testing::kHangLimit, [&] {
      const ProgramRun run = RunProgram({"--tables", tables.File(""), in});
      return std::to_string(run.exitCode) + " " + run.err;
    });
    EXPECT_EQ(result, "2 nipt_batch: table file '" + tables.File(c.file) + "' " + c.problem + "\n");
  }
}

// Standard output into a pipe whose reader has gone: the write fails and
// the run ends as for any output it cannot write, not by SIGPIPE.
TEST_F(BatchFixture, ReaderThatWentAwayIsAFailedWrite) {
  const std::string in = dir.Write(
      "input.tsv", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\nS\t4\t2\t30\t0.5\t200\n");
  const std::string errFile = dir.File("stderr");
  const std::string result = nipt::testing::RunWithin(nipt::testing::kHangLimit, [&] {
    int out[2];
    if (::pipe(out) != 0) return std::string("pipe failed");
    ::close(out[0]);  // no one will ever read
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string exe = NIPT_BATCH_EXE, input = in;
    char* argv[] = {exe.data(), input.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, NIPT_BATCH_EXE, &actions, nullptr, argv, environ) != 0) {
      return std::string("cannot start");
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                               : "exit " + std::to_string(WEXITSTATUS(status));
  });
  EXPECT_EQ(result, "exit 2");
  // In words after the number.
  EXPECT_EQ(ReadBytes(errFile),
            "nipt_batch: cannot write standard output: I/O error 32 (broken pipe: the reading end was "
            "closed)\n");
}

// A line's status and note name the place of its fault: the file and line,
// and the column and its text for a number the window cannot read, after
// the window's own text; a pipeline's own file given as the TSV form says
// which --from it needs.
TEST_F(BatchFixture, NotesSayWhere) {
  const std::string typed = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";
  const struct {
    const char* name;
    std::string input;
    std::string note;    // a line of standard error
    bool isStatus;       // the note is also the first line's status
  } cases[] = {
      {"comma in cv", typed + "A\t4.0\t2\t30\t0,5\t200\n",
       "format error in datafield (standard input line 2, column cv: '0,5')", true},
      {"second point in ff_upper", typed + "A\t4.0\t2\t3.0.1\t0.5\t200\n",
       "format error in datafield (standard input line 2, column ff_upper: '3.0.1')", true},
      {"letter in prior", typed + "A\t4.0\t2\t30\t0.5\t2OO\n",
       "format error in datafield (standard input line 2, column prior_n: '2OO')", true},
      {"two faults: the first field read is named", typed + "\nA\t4,0\t2\t30\t0.5\t2OO\n",
       "format error in datafield (standard input line 3, column z_score: '4,0')", true},
      {"a fault and a conversion", typed + "A\t4.0\t2\t30\t0.5x\t200\n",
       "format error in datafield (standard input line 2, column cv: '0.5x'); Floating point division by zero",
       true},
      {"no field at fault", typed + "A\t4.0\t2\t30\t\t200\n",
       "'' is not a valid floating point value (standard input line 2)", true},
      {"short line", typed + "A\t4.0\n", "too few fields (2 of 6) (standard input line 2)", true},
      {"VeriSeq file", "\"SampleID\",\"SampleType\",\"NCV_13\",\"NCV_18\",\"NCV_21\"\n",
       "this looks like a VeriSeq results file: use --from veriseq", false},
      {"WisecondorX file", "chr\tratio.mean\tratio.median\tzscore\n1\t0.1\t0.1\t0.5\n",
       "this looks like a WisecondorX statistics file: use --from wisecondorx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = RunProgram({"--no-provenance", "-"}, dir.Write("input.tsv", c.input));
    EXPECT_NE(run.err.find(c.note + "\n"), std::string::npos) << run.err;
    if (c.isStatus) {
      const std::vector<OutputLine> out = ParseOutput(run.out);
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out[0].status, c.note);
    }
  }
}

// Started with standard error (or input, or output) closed: the output's
// temporary file would take descriptor 2, and the run's notes would end up
// inside the output.
TEST_F(BatchFixture, ClosedStandardDescriptorsTakeNoFile) {
  const std::string in = dir.Write(
      "input.tsv", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\nA\t4,0\t2\t30\t0.5\t200\n"
                   "B\t4.0\t2\t30\t0.5\t200\n");
  const ProgramRun open = RunProgram({"--no-provenance", "-"}, in);
  ASSERT_EQ(open.exitCode, 1) << open.err;
  ASSERT_EQ(open.err, "format error in datafield (standard input line 2, column z_score: '4,0')\n");
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    const std::string out = dir.File("out.tsv");
    std::filesystem::remove(out);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (closed != 0) posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, closed);
    std::string exe = NIPT_BATCH_EXE, noProvenance = "--no-provenance", o = "-o", target = out,
                input = closed == 0 ? in : "-";
    char* argv[] = {exe.data(), noProvenance.data(), o.data(), target.data(), input.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, NIPT_BATCH_EXE, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // With standard input closed the input is named by its file, and so is its place.
    std::string expected = open.out;
    if (closed == 0) {
      const std::string from = "(standard input line ";
      expected.replace(expected.find(from), from.size(), "(" + in + " line ");
    }
    EXPECT_EQ(ReadBytes(out), expected);
  }
}

}  // namespace
}  // namespace nipt::batch

// ---- standard output streamed while a file input is computed ----

#include <sys/time.h>

#include "batch/batch_run.h"

namespace nipt::batch {
namespace {

// count lines of samples S1.. from line 2 on; every every-th has a Z that
// is no number. The first sample whose name the table repeats
// (repeat[i] = j: line i gives the sample of line j) comes again there.
std::string Samples(int count, int every, const std::vector<std::pair<int, int>>& repeat = {}) {
  std::string text = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n";
  for (int line = 2; line <= count + 1; ++line) {
    int name = line - 1;
    for (const auto& [at, of] : repeat) {
      if (at == line) name = of - 1;
    }
    text += "S" + std::to_string(name) + (line % every == 0 ? "\tx" : "\t4.0") + "\t2\t30\t0.5\t" +
            std::to_string(100 + line % 900) + "\n";
  }
  return text;
}

// A sample given twice makes every line of it fail, the first one too, also
// when the repeats are found by the second reading beside the computing one
// (standard output) instead of by the computing threads (-o FILE): the same
// lines and statuses either way, wherever the repeat lies.
TEST_F(BatchFixture, RepeatsFoundBesideTheComputationAsByIt) {
  const int lines = 40000;
  const struct {
    const char* where;
    std::vector<std::pair<int, int>> repeat;
  } cases[] = {
      {"in the first chunk", {{3, 2}}},
      {"far apart", {{lines + 1, 2}}},
      {"the last line of many repeated", {{lines + 1, lines}, {20000, 7}, {20001, 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string in = dir.Write("input.tsv", Samples(lines, 1499, c.repeat));
    for (const std::string threads : {"1", "4"}) {
      SCOPED_TRACE(threads + " threads");
      const std::vector<std::string> args = {"--no-provenance", "--tables", dir.File(""), "--threads", threads};
      std::vector<std::string> toFile = args, toStandardOutput = args;
      toFile.insert(toFile.end(), {"-o", dir.File("out.tsv"), in});
      toStandardOutput.push_back(in);
      const ProgramRun file = RunProgram(toFile), streamed = RunProgram(toStandardOutput);
      ASSERT_EQ(file.exitCode, 1);
      const std::string want = ReadBytes(dir.File("out.tsv"));
      ASSERT_NE(want.find("given 2 times in this run"), std::string::npos);
      EXPECT_EQ(streamed.exitCode, 1);
      EXPECT_TRUE(streamed.out == want) << streamed.out.size() << " bytes against " << want.size();
      EXPECT_EQ(streamed.err, file.err);
    }
  }
}

// Standard output and standard error into one pipe, as "2>&1 |" makes
// them, while the lines stream: each chunk's statuses just before its
// lines, the same bytes as into one file.
TEST_F(BatchFixture, StatusesBeforeTheirLinesInOnePipe) {
  const int lines = 120000, every = 1500;
  const std::string in = dir.Write("input.tsv", Samples(lines, every));
  const std::string both = dir.File("both");
  posix_spawn_file_actions_t toFile;
  posix_spawn_file_actions_init(&toFile);
  posix_spawn_file_actions_addopen(&toFile, STDOUT_FILENO, both.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&toFile, STDOUT_FILENO, STDERR_FILENO);
  const pid_t first = SpawnAtFourThreads(toFile, in, false);
  ASSERT_NE(first, 0);
  ASSERT_EQ(ExitCodeOf(first), 1);
  const std::string want = ReadBytes(both);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t toPipe;
  posix_spawn_file_actions_init(&toPipe);
  posix_spawn_file_actions_adddup2(&toPipe, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&toPipe, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&toPipe, pipeFds[0]);
  const pid_t pid = SpawnAtFourThreads(toPipe, in, false);
  ::close(pipeFds[1]);
  ASSERT_NE(pid, 0);
  const std::string got = ReadToEnd(pipeFds[0]);
  EXPECT_EQ(ExitCodeOf(pid), 1);
  EXPECT_TRUE(got == want) << got.size() << " bytes against " << want.size();
  // Not all the statuses first: the first line's comes after the first
  // chunk's lines, the last after most of them.
  const std::string firstStatus = "format error in datafield (" + in + " line " + std::to_string(every) + ",";
  const std::string lastStatus =
      "format error in datafield (" + in + " line " + std::to_string(lines / every * every) + ",";
  ASSERT_NE(got.find(firstStatus), std::string::npos);
  EXPECT_LT(got.find(firstStatus), got.find("\nS" + std::to_string(every - 1) + "\t"));
  EXPECT_GT(got.find(lastStatus), got.find("\nS" + std::to_string(lines / 2) + "\t"));
}

// A reader that leaves while the lines stream: the run ends with the
// output's error, exit 2, having told the statuses of the lines written
// before and of no later line; what the reader got is the output's start.
TEST_F(BatchFixture, AReaderGoneWhileTheLinesStream) {
  const int lines = 200000, every = 1000;
  const std::string in = dir.Write("input.tsv", Samples(lines, every));
  const ProgramRun whole =
      RunProgram({"--no-provenance", "--threads", "4", "-o", dir.File("out.tsv"), in});
  ASSERT_EQ(whole.exitCode, 1);
  const std::string want = ReadBytes(dir.File("out.tsv"));
  const std::string errFile = dir.File("stderr");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = SpawnAtFourThreads(actions, in, false);
  ::close(out[1]);
  ASSERT_NE(pid, 0);
  std::string got;
  char piece[1 << 14];
  while (got.size() < 300000) {
    const ssize_t n = ::read(out[0], piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    got.append(piece, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  EXPECT_EQ(ExitCodeOf(pid), 2);
  EXPECT_TRUE(want.starts_with(got));
  std::vector<std::string> told = Split(ReadBytes(errFile), "\n");
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told.back(), "");
  told.pop_back();
  EXPECT_EQ(told.back(), "nipt_batch: cannot write standard output: I/O error 32 (broken pipe: the reading end was closed)");
  told.pop_back();
  const std::vector<std::string> all = Split(whole.err, "\n");
  // The pipe holds a few MB at most: far from every line went out.
  EXPECT_LT(told.size(), all.size() / 2);
  for (std::size_t i = 0; i < told.size(); ++i) {
    ASSERT_EQ(told[i], all[i]);
  }
}

// The file is read twice at once when standard output streams; when it
// changes between the readings, with its size and time kept, the run fails
// as an input that changed while it was read, exit 2, once its lines (of
// the computing reading) have gone out. When the second reading then finds
// a sample twice, the lines are computed again from a third, which is what
// the second read: the run is the one of the changed file.
TEST_F(BatchFixture, AFileChangedBetweenItsTwoReadings) {
  const int lines = 3000;  // more than is computed without threads, less than one read
  const std::string original = Samples(lines, 1000);
  const struct {
    const char* what;
    std::string from, to;  // the change, of the same length
    bool repeat;
  } cases[] = {
      {"a Z", "\nS1500\t4.0\t", "\nS1500\t5.0\t", false},
      {"a sample made a repeat", "\nS1500\t", "\nS1499\t", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir.Write("input.tsv", original);
    std::string changed = original;
    ASSERT_EQ(c.from.size(), c.to.size());
    const std::size_t at = changed.find(c.from);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, c.from.size(), c.to);
    struct stat before {};
    ASSERT_EQ(::stat(in.c_str(), &before), 0);
    const std::string outFile = dir.File("out.tsv"), errFile = dir.File("err.txt");
    const std::string result = nipt::testing::RunWithin(nipt::testing::kHangLimit, [&]() -> std::string {
      const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return "no standard output";
      std::FILE* err = std::fopen(errFile.c_str(), "w");
      if (!err) return "no standard error";
      Options options;
      options.input = in;
      options.threads = 4;
      options.tablesDir = dir.File("");
      options.provenance = false;
      options.beforeSecondReading = [&] {
        // In place, through the same file, its time put back.
        const int w = ::open(in.c_str(), O_WRONLY);
        if (w < 0 || ::pwrite(w, changed.data(), changed.size(), 0) != static_cast<ssize_t>(changed.size())) {
          std::abort();
        }
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        if (::futimens(w, times) != 0) std::abort();
        ::close(w);
      };
      const int code = RunBatch(options, err);
      std::fclose(err);
      return "exit " + std::to_string(code);
    });
    const std::string out = ReadBytes(outFile), err = ReadBytes(errFile);
    if (c.repeat) {
      ASSERT_EQ(ReadBytes(in), changed);
      const ProgramRun again = RunProgram({"--no-provenance", "--threads", "4", in});
      EXPECT_EQ(again.exitCode, 1);
      EXPECT_EQ(result, "exit 1");
      EXPECT_TRUE(out == again.out);
      EXPECT_EQ(err, again.err);
      EXPECT_NE(err.find("sample given 2 times in this run, also line 1501 (" + in + " line 1500)"),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(result, "exit 2");
    std::string statuses;  // of the lines that went out
    for (int line = 1000; line <= lines; line += 1000) {
      statuses += "format error in datafield (" + in + " line " + std::to_string(line) + ", column z_score: 'x')\n";
    }
    EXPECT_EQ(err, statuses + "nipt_batch: '" + in +
                       "' changed while the run read it: the SHA-256 taken before is not that of "
                       "the bytes read; run again once it is complete\n");
    // Computed from the bytes read first.
    EXPECT_NE(out.find("\nS1500\t\t4.0\t"), std::string::npos) << out.substr(0, 2000);
    EXPECT_EQ(ParseOutput(out).size(), static_cast<std::size_t>(lines));
  }
}

}  // namespace
}  // namespace nipt::batch
