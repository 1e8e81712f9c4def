// nipt_batch --validate: passes on the shipped tables; names a changed table
// by its new SHA-256 and calls it a laboratory table; fails, naming the
// case, on a wrong expected value; reports a damaged shipped case file as
// such; the laboratory's own cases and what makes them unusable.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "provenance/provenance_lines.h"
#include "provenance/sha256.h"
#include "testing/batch_program.h"
#include "validation/case_set.h"
#include "validation/validate.h"

namespace nipt::validation {
namespace {

using batch::testing::ProgramRun;
using batch::testing::ReadBytes;
using batch::testing::RunProgram;
using batch::testing::Split;
using batch::testing::TempDir;

// Drives nipt_batch --validate and reads its exit code, terminal text and report, so that wording,
// counts and codes are checked together. RunProgram yields these, Parse sorts the report's case
// lines by result, and From and HasComment pick out what a test asks for. Expected counts are
// taken from the case files in the sources, not written as numbers, so they follow those files.
// The last test calls RunValidation directly, since only that way can it hand over a damaged case
// set. What a test writes goes into a TempDir of its own.
const std::string kShippedTables = NIPT_TABLE_DATA_DIR;
const std::string kCases = NIPT_CASES_DIR;

// The report's case lines by their first column, and its comment lines.
struct Report {
  // Each line is held as its four columns: [0] result, [1] case name, [2] source as file:line, [3]
  // detail. The tests index them without a size check, so Parse reports a line of another width.
  std::vector<std::vector<std::string>> pass, fail, skip;
  std::vector<std::string> comments;
  std::string summary, result;
};

// EXPECT_ is used here and not ASSERT_, which returns without a value and so works only in void
// functions. A bad report can therefore give several failures, and parsing goes on.
Report Parse(const std::string& text) {
  Report r;
  std::vector<std::string> lines = Split(text, "\n");
  EXPECT_EQ(lines.back(), "") << "the report does not end in LF";
  lines.pop_back();
  bool header = false;
  for (const std::string& line : lines) {
    if (line.rfind("# summary: ", 0) == 0) r.summary = line.substr(11);
    if (line.rfind("# result: ", 0) == 0) r.result = line.substr(10);
    // Comment lines are taken out before the header is looked for, because they stand on both
    // sides of the table: provenance and notes above it, summary and result below. The first line
    // without '#' must be the header.
    if (line.rfind("#", 0) == 0) {
      r.comments.push_back(line);
      continue;
    }
    if (!header) {
      EXPECT_EQ(line, "result\tcase\tsource\tdetail");
      header = true;
      continue;
    }
    // A passed case has an empty detail, so its line ends in a tab. Split must keep that last
    // empty field for the count to come out at 4.
    std::vector<std::string> columns = Split(line, "\t");
    EXPECT_EQ(columns.size(), 4u) << line;
    if (columns[0] == "pass") r.pass.push_back(columns);
    else if (columns[0] == "fail") r.fail.push_back(columns);
    else if (columns[0] == "skip") r.skip.push_back(columns);
    else ADD_FAILURE() << "a case line that is neither pass, fail nor skip: " << line;
  }
  EXPECT_TRUE(header) << text;
  return r;
}

// The case lines of one source file.
std::vector<std::vector<std::string>> From(const std::vector<std::vector<std::string>>& lines,
                                           const std::string& file) {
  std::vector<std::vector<std::string>> from;
  for (const auto& line : lines) {
    // The colon keeps the match to this file's numbered lines: errors.tsv finds errors.tsv:7, but
    // not the line of a damaged file, whose source is the bare name.
    if (line[2].rfind(file + ":", 0) == 0) from.push_back(line);
  }
  return from;
}

bool HasComment(const Report& r, const std::string& text) {
  return std::any_of(r.comments.begin(), r.comments.end(),
                     [&](const std::string& c) { return c == text; });
}

// The cases of a shipped file: (name, line) of every case line.
long CaseCount(const std::string& file) {
  // Split gives one element per line and an empty one after the last LF: a header and two cases
  // make 4, less 2 is 2. This holds as long as the file ends in LF and has no blank lines, which
  // the program passes over and this count would not.
  return static_cast<long>(Split(ReadBytes(kCases + "/" + file), "\n").size()) - 2;
}
long ShippedCaseCount() {
  return CaseCount("computation.tsv") + CaseCount("errors.tsv") + CaseCount("lookup.tsv");
}
long LookupCasesFor(const std::string& table) {
  long n = 0;
  for (const std::string& line : Split(ReadBytes(kCases + "/lookup.tsv"), "\n")) {
    // The tabs on both sides keep T21 from matching a longer text such as "T21 table", and a line
    // is counted once even when the same name also stands in its chromosome column.
    if (line.find("\t" + table + "\t") != std::string::npos) ++n;
  }
  return n;
}

// The copies must keep every byte, since a table counts as shipped by its name and SHA-256 and not
// by its folder. A test can then change one table and leave the other two shipped.
std::string CopyOfShippedTables(const TempDir& dir) {
  for (const char* name : {"T21risk.txt", "T18risk.txt", "T13risk.txt"}) {
    dir.Write(name, ReadBytes(kShippedTables + "/" + name));
  }
  return dir.path().string();
}

TEST(Validate, PassesOnTheShippedTables) {
  TempDir out;
  const std::string report = out.File("report.tsv");
  const ProgramRun run = RunProgram({"--validate", "--tables", kShippedTables, "-o", report});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const Report r = Parse(ReadBytes(report));
  // front() on an empty vector is undefined, but the streamed message is evaluated only when the
  // expectation fails, and then fail has a first line.
  EXPECT_TRUE(r.fail.empty()) << r.fail.front()[1] << ": " << r.fail.front()[3];
  EXPECT_TRUE(r.skip.empty());
  // A shipped case that silently stopped running would leave fail and skip empty; only this count
  // would show it.
  EXPECT_EQ(static_cast<long>(r.pass.size()), ShippedCaseCount());
  EXPECT_EQ(r.result, "PASSED");
  EXPECT_EQ(r.summary, std::to_string(ShippedCaseCount()) + " cases: " +
                           std::to_string(ShippedCaseCount()) + " passed, 0 failed, 0 skipped");
  for (const char* name : {"T21risk.txt", "T18risk.txt", "T13risk.txt"}) {
    const std::string path = kShippedTables + "/" + name;
    EXPECT_TRUE(HasComment(r, "# table shipped: " + provenance::Sha256Hex(ReadBytes(path)) +
                                  "  " + path))
        << name;
  }
  EXPECT_NE(run.err.find("validation PASSED"), std::string::npos) << run.err;
  // The report's provenance opens it, as it opens a batch output.
  EXPECT_EQ(ReadBytes(report).rfind("# nipt_batch ", 0), 0u);
}

TEST(Validate, ChangedTableCellIsALaboratoryTable) {
  TempDir tables;
  CopyOfShippedTables(tables);
  std::string t21 = ReadBytes(tables.File("T21risk.txt"));
  // The tabs make this a whole cell, so 951 inside a longer number is not hit. The replacement has
  // the same 5 characters, tab, three digits and tab, so one digit of the file differs and its
  // length stays the same.
  const std::size_t cell = t21.find("\t951\t");
  ASSERT_NE(cell, std::string::npos);
  t21.replace(cell, 5, "\t950\t");
  tables.Write("T21risk.txt", t21);
  // As the program names it: the folder given, "/" and the file's name.
  const std::string path = tables.path().string() + "/T21risk.txt";
  const std::string digest = provenance::Sha256Hex(t21);

  const ProgramRun run = RunProgram({"--validate", "--tables", tables.path().string()});
  // A changed table is not a failure: its shipped lookups are skipped, the rest pass, and the exit
  // code stays 0. That the check is incomplete is told by the result line and the notes, tested
  // below.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Report r = Parse(run.out);
  // In sha256sum's form: a Windows name's backslashes are escaped.
  const std::string sumLine = provenance::Sha256SumLine(digest, path);
  EXPECT_TRUE(HasComment(r, "# table laboratory: " + sumLine)) << run.out;
  EXPECT_TRUE(HasComment(r, "# LABORATORY TABLE: " + sumLine +
                                " is not the shipped T21risk.txt: the shipped lookup cases for it"
                                " did NOT run; validate it with the laboratory's own cases (--cases)"))
      << run.out;
  EXPECT_TRUE(HasComment(r, "# table shipped: " +
                                provenance::Sha256SumLine(provenance::Sha256Hex(ReadBytes(tables.File("T18risk.txt"))),
                                                          tables.path().string() + "/T18risk.txt")));
  EXPECT_EQ(static_cast<long>(r.skip.size()), LookupCasesFor("T21"));
  for (const auto& line : r.skip) {
    EXPECT_EQ(line[3], "laboratory table T21risk.txt: shipped lookup case not run") << line[1];
  }
  EXPECT_TRUE(r.fail.empty());
  EXPECT_NE(r.result.find("SKIPPED: laboratory tables in use"), std::string::npos) << r.result;
  // Also on the terminal, when the report goes to a file.
  EXPECT_NE(run.err.find("nipt_batch: LABORATORY TABLE: " + sumLine), std::string::npos) << run.err;
}

TEST(Validate, WrongExpectedValueFailsNamingTheCase) {
  TempDir dir;
  std::string cases = ReadBytes(kCases + "/computation.tsv");
  const std::string line = "\n" + Split(cases, "\n")[1] + "\n";  // worked-a-initial-texts
  ASSERT_NE(line.find("\t56.7195\t"), std::string::npos);
  std::string wrong = line;
  // The 9 characters are a tab, the 7 of 56.7195 and a tab. Raising the last digit by one shows
  // that the comparison is of text, with no tolerance.
  wrong.replace(wrong.find("\t56.7195\t"), 9, "\t56.7196\t");
  cases.replace(cases.find(line), line.size(), wrong);
  const std::string file = dir.Write("lab cases.tsv", cases);

  const ProgramRun run = RunProgram({"--validate", "--tables", kShippedTables, "--cases", file});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const Report r = Parse(run.out);
  ASSERT_EQ(r.fail.size(), 1u) << run.out;
  EXPECT_EQ(r.fail[0][1], "worked-a-initial-texts");
  EXPECT_EQ(r.fail[0][2], file + ":2");
  EXPECT_EQ(r.fail[0][3], "posterior_p: expected '56.7196', actual '56.7195'");
  // The shipped cases ran first, then the laboratory's.
  EXPECT_EQ(static_cast<long>(r.pass.size()), ShippedCaseCount() + CaseCount("computation.tsv") - 1);
  EXPECT_EQ(static_cast<long>(From(r.pass, file).size()), CaseCount("computation.tsv") - 1);
  EXPECT_EQ(r.pass.front()[2], "computation.tsv:2");
  EXPECT_EQ(r.result, "FAILED");
  EXPECT_TRUE(HasComment(r, "# cases: " + provenance::Sha256SumLine(provenance::Sha256Hex(cases), file))) << run.out;
  EXPECT_NE(run.err.find("validation FAILED"), std::string::npos);
}

// The report over the laboratory's own cases would destroy them.
TEST(Validate, ReportNeverOverTheCasesFile) {
  TempDir dir;
  const std::string cases = ReadBytes(kCases + "/computation.tsv");
  const std::string file = dir.Write("lab cases.tsv", cases);
  const ProgramRun run =
      RunProgram({"--validate", "--tables", kShippedTables, "--cases", file, "-o", file});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("is the input '" + file + "'"), std::string::npos) << run.err;
  // The exit code alone would not show whether the file had been touched, so its bytes are
  // compared as well.
  EXPECT_EQ(ReadBytes(file), cases);
}

// A laboratory's cases on its own table: they run, lookups included, with
// the lookup's prior as an expected value; every given column counts.
TEST(Validate, LaboratoryCasesOnALaboratoryTable) {
  TempDir tables;
  CopyOfShippedTables(tables);
  std::string t21 = ReadBytes(tables.File("T21risk.txt"));
  t21.replace(t21.find("\t951\t"), 5, "\t900\t");  // age 20, 10 weeks
  tables.Write("T21risk.txt", t21);
  TempDir dir;
  // With a table named, prior_n is an expected value: "own cell" wants 900 and gets it from the
  // changed table, "wrong prior" wants 951 and fails. An empty prior_n is not compared. Without a
  // table, as in "typed", 200 is the input. "outside" asks for 9 weeks and expects the error text
  // as its status, so a right refusal passes. "too short" has 3 of 14 fields. Four lines pass and
  // two fail.
  const std::string file = dir.Write(
      "cases.tsv",
      "sample\ttable\tgest_weeks\tgest_days\tmat_years\tmat_months\tz_score\tff_lower\tff_upper\t"
      "cv\tprior_n\tchromosome\ttable$\tstatus\n"
      "own cell\tT21\t10\t0\t20\t0\t4.0\t2\t30\t0.5\t900\tT21\tT21 table\tok\n"
      "typed\t\t\t\t\t\t4.0\t2\t30\t0.5\t200\t\tmanual\tok\n"
      "wrong prior\tT21\t10\t0\t20\t0\t4.0\t2\t30\t0.5\t951\tT21\tT21 table\tok\n"
      "not compared when empty\tT21\t10\t0\t20\t0\t4.0\t2\t30\t0.5\t\tT21\tT21 table\tok\n"
      "outside\tT21\t9\t0\t20\t0\t4.0\t2\t30\t0.5\t\tT21\t\tno extrapolation possible, data outside table\n"
      "too short\tT21\t10\n");
  const ProgramRun run = RunProgram({"--validate", "--tables", tables.path().string(), "--cases", file});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const Report r = Parse(run.out);
  const auto pass = From(r.pass, file), fail = From(r.fail, file);
  ASSERT_EQ(pass.size(), 4u) << run.out;
  EXPECT_EQ(pass[0][1], "own cell");
  EXPECT_EQ(pass[3][1], "outside");
  ASSERT_EQ(fail.size(), 2u) << run.out;
  EXPECT_EQ(fail[0][1], "wrong prior");
  EXPECT_EQ(fail[0][3], "prior_n: expected '951', actual '900'");
  EXPECT_EQ(fail[1][3], "case line not usable: 3 fields, the header has 14");
  EXPECT_EQ(r.fail.size(), fail.size());  // every shipped case that ran passed
  // The shipped T21 lookups were skipped; the laboratory's are never.
  EXPECT_EQ(static_cast<long>(r.skip.size()), LookupCasesFor("T21"));
  EXPECT_TRUE(From(r.skip, file).empty());
  EXPECT_NE(run.out.find("# LABORATORY TABLE: "), std::string::npos);
  EXPECT_NE(run.out.find("the laboratory's own cases ran on it"), std::string::npos);
}

// A cases file that cannot be used runs nothing: exit 2, and why.
TEST(Validate, UnusableCasesFile) {
  TempDir dir;
  struct Case { std::string name, text, message; };
  // Each text breaks one rule: something to compare, known names, all inputs, a header, at least
  // one case. In the last, the blank second line is passed over and does not count as a case.
  const std::vector<Case> cases = {
      {"no output column", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\nA\t4\t2\t30\t0.5\t200\n",
       "no output column to compare"},
      {"unknown column", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\tposterior\nA\t4\t2\t30\t0.5\t200\t1\n",
       "columns that are neither input nor output: 'posterior'"},
      {"missing input", "sample\tz_score\tff_lower\tcv\tprior_n\tstatus\nA\t4\t2\t0.5\t200\tok\n",
       "missing column 'ff_upper'"},
      {"empty", "", "is empty: no header line"},
      {"only a header", "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\tstatus\n\n",
       "holds no case, only its header: a file of no cases cannot fail"},
  };
  for (const Case& c : cases) {
    const ProgramRun run =
        RunProgram({"--validate", "--tables", kShippedTables, "--cases", dir.Write("c.tsv", c.text)});
    EXPECT_EQ(run.exitCode, 2) << c.name;
    // The shipped cases have already run when the laboratory's header is read, but their lines are
    // held in memory and not yet written, so standard output must still be empty.
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
  }
  // The cases file is opened before the tables are loaded, so the message names none.tsv though no
  // --tables is given.
  const ProgramRun missing = RunProgram({"--validate", "--cases", dir.File("none.tsv")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("none.tsv"), std::string::npos) << missing.err;
  // Options that do not go together.
  EXPECT_EQ(RunProgram({"--cases", dir.File("c.tsv")}).exitCode, 2);
  EXPECT_EQ(RunProgram({"--validate", dir.File("c.tsv")}).exitCode, 2);
  EXPECT_EQ(RunProgram({"--validate", "--no-provenance"}).exitCode, 2);
}

// The header of a laboratory's cases file: what is accepted, and what runs
// no case of it (exit 2, nothing written).
TEST(Validate, HeaderRulesOfACasesFile) {
  TempDir dir;
  const std::string header = "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\tstatus";
  const std::string line = "A\t4.0\t2\t30\t0.5\t200\tok";
  const std::string longHeader = header + "\t" + std::string(70000, 'x');
  struct Case {
    std::string name, text;
    std::string message;  // c.tsv standing for its path; "": accepted, and its case passes
  };
  const std::vector<Case> cases = {
      {"a UTF-8 byte order mark", "\xEF\xBB\xBF" + header + "\n" + line + "\n", ""},
      {"CR LF", header + "\r\n" + line + "\r\n", ""},
      {"an output column twice", header + "\tstatus\n" + line + "\tok\n", ""},
      {"an input column twice", "sample\t" + header + "\nA\t" + line + "\n",
       "header of c.tsv: repeated column 'sample'"},
      // An empty first line is the header, not a line passed over.
      {"an empty header", "\n" + header + "\n" + line + "\n",
       "header of c.tsv: columns that are neither input nor output: ''"},
      {"a header too long", longHeader + "\n" + line + "\n", "header of c.tsv: line longer than 65536 bytes"},
      // Too long is said first: the reading stops at the limit.
      {"a header too long and cut off", longHeader, "header of c.tsv: line longer than 65536 bytes"},
      {"a header cut off", header, "header of c.tsv: no line end: the file may be cut off"},
      {"empty", "", "c.tsv is empty: no header line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cases = dir.Write("c.tsv", c.text);
    const ProgramRun run = RunProgram({"--validate", "--tables", kShippedTables, "--cases", cases});
    if (c.message.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(Parse(run.out).fail.size(), 0u);
      EXPECT_NE(run.out.find("\npass\tA\t" + cases + ":2\t\n"), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_EQ(run.out, "");
      std::string message = c.message;
      message.replace(message.find("c.tsv"), 5, cases);
      EXPECT_EQ(run.err, "nipt_batch: " + message + "\n");
    }
  }
}

// Missing tables: the shipped lookup cases fail, the rest still run.
TEST(Validate, TablesThatCannotBeLoadedFailTheLookups) {
  TempDir empty;
  const ProgramRun run = RunProgram({"--validate", "--tables", empty.path().string()});
  EXPECT_EQ(run.exitCode, 1);
  const Report r = Parse(run.out);
  // Summed over the three tables, since one failed load makes every lookup fail, not only those of
  // the table that is missing.
  EXPECT_EQ(static_cast<long>(r.fail.size()),
            LookupCasesFor("T21") + LookupCasesFor("T18") + LookupCasesFor("T13"));
  for (const auto& line : r.fail) {
    EXPECT_EQ(line[3].rfind("tables not loaded: table file '", 0), 0u) << line[3];
  }
  EXPECT_EQ(static_cast<long>(r.pass.size()),
            CaseCount("computation.tsv") + CaseCount("errors.tsv") + CaseCount("lookup.tsv") -
                static_cast<long>(r.fail.size()));
  EXPECT_NE(run.out.find("\n# TABLES NOT LOADED: table file '"), std::string::npos);
}

// The report replaces an earlier one whole, or stays as it was.
TEST(Validate, ReportFile) {
  TempDir dir;
  const std::string report = dir.Write("report.tsv", "an earlier report\n");
  EXPECT_EQ(RunProgram({"--validate", "--tables", kShippedTables, "-o", report}).exitCode, 0);
  EXPECT_EQ(Parse(ReadBytes(report)).result, "PASSED");
  const ProgramRun nowhere =
      RunProgram({"--validate", "--tables", kShippedTables, "-o", dir.File("no/such/report.tsv")});
  EXPECT_EQ(nowhere.exitCode, 2);
  EXPECT_NE(nowhere.err.find("nipt_batch: cannot create the validation report '" +
                             dir.File("no/such/report.tsv") + "': the folder '" + dir.File("no/such") + "' does not exist\n"),
            std::string::npos)
      << nowhere.err;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    left.push_back(entry.path().filename().string());
  }
  // Equality with a list of one element shows both that no temporary file stayed behind after
  // either run and that the folder "no" was not made.
  EXPECT_EQ(left, std::vector<std::string>{"report.tsv"});
}

// The runner over a copy of the compiled-in set, damaged in the ways a file
// can be: a changed byte, cut short, left out, or SHA256SUMS itself.
TEST(Validate, DamagedShippedCaseFile) {
  const CaseSet& shipped = ShippedCases();
  // The damages below edit or erase files[1], which is errors.tsv in this order, so the size must
  // be right before they are applied.
  ASSERT_EQ(shipped.files.size(), 3u);
  for (const CaseFileCheck& check : CheckCaseSet(shipped)) EXPECT_TRUE(check.Intact()) << check.name;
  // The compiled-in files are the ones in the sources.
  for (const CaseFile& file : shipped.files) EXPECT_EQ(file.text, ReadBytes(kCases + "/" + file.name));

  struct Damage { std::string name; std::function<void(CaseSet&)> apply; int exit; std::string note; };
  // The exit is 1 as long as another file still runs. In "every file" SHA256SUMS lists none of the
  // three, so no case runs at all and the exit is 2. In "not listed" the first line of SHA256SUMS
  // is dropped, which is the one for computation.tsv, so errors.tsv still runs. "changed byte"
  // flips the lowest bit of the middle byte and leaves the length as it was.
  const std::vector<Damage> damages = {
      {"changed byte", [](CaseSet& s) { s.files[1].text[s.files[1].text.size() / 2] ^= 1; }, 1,
       "# DAMAGED CASE FILE: errors.tsv: SHA-256 "},
      {"cut short", [](CaseSet& s) { s.files[1].text.resize(s.files[1].text.size() - 40); }, 1,
       "# DAMAGED CASE FILE: errors.tsv: SHA-256 "},
      {"left out", [](CaseSet& s) { s.files.erase(s.files.begin() + 1); }, 1,
       "# DAMAGED CASE FILE: errors.tsv: missing; none of its cases ran"},
      {"not listed", [](CaseSet& s) { s.sums = s.sums.substr(s.sums.find('\n') + 1); }, 1,
       "# DAMAGED CASE FILE: computation.tsv: not listed in SHA256SUMS; none of its cases ran"},
      {"every file", [](CaseSet& s) { s.sums = "damaged\n"; }, 2,
       "# DAMAGED CASE FILE: lookup.tsv: not listed in SHA256SUMS; none of its cases ran"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    CaseSet copy = shipped;
    damage.apply(copy);
    TempDir dir;
    Options options;
    options.tablesDir = kShippedTables;
    options.report = dir.File("report.tsv");
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(RunValidation(options, copy, err), damage.exit);
    std::fclose(err);
    const Report r = Parse(ReadBytes(options.report));
    EXPECT_NE(r.result, "PASSED");
    bool noted = false;
    for (const std::string& c : r.comments) noted = noted || c.rfind(damage.note, 0) == 0;
    EXPECT_TRUE(noted) << ReadBytes(options.report);
    // None of a damaged file's cases passes.
    for (const auto& line : r.pass) {
      // In these two damages errors.tsv itself is unchanged. With "not listed" it runs and its
      // cases pass, so this check would fail without cause.
      if (damage.name != "not listed" && damage.name != "every file") {
        EXPECT_EQ(line[2].rfind("errors.tsv", 0), std::string::npos) << line[1];
      }
    }
    EXPECT_FALSE(r.fail.empty());
  }
}

}  // namespace
}  // namespace nipt::validation
