/*
 * Runs each case line through the batch program's own calculator and compares the output columns
 * it writes, as text, with the expected ones in the same line. Execute opens the laboratory's
 * file, loads the tables, checks the shipped set and gathers notes; then RunFile takes the intact
 * shipped files and last the laboratory's. For each file a CaseLayout sorts the header's columns
 * into inputs and expected values. Results meet in the tally and in report_, which Flush passes on
 * behind head_, so head_ must be complete before the first case line. Commit comes after summary
 * and result.
 */
#include "validation/validate.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/errors.h"
#include "io/line_reader.h"
#include "io/output_file.h"
#include "provenance/provenance_lines.h"
#include "provenance/sha256.h"
#include "provenance/shipped_tables.h"
#include "provenance/table_load.h"
#include "replay/output_layout.h"
#include "replay/sample_calculator.h"
#include "replay/tsv_columns.h"
#include "replay/tsv_field.h"
#include "replay/tsv_line.h"
#include "tables/trisomies.h"

namespace nipt::validation {

namespace {

using replay::Column;
using replay::kColumnNames;
using replay::kOutputColumns;
using io::LineReader;

constexpr std::string_view kReportHeader = "result\tcase\tsource\tdetail";

// The table file a lookup case reads, or "" for a table name that has none.
std::string_view TableFileOf(std::string_view table) {
  // An unknown table name gives "" just as no table does, so such a case is neither skipped nor
  // failed over its table file; it runs, and the calculator's answer is compared.
  const Trisomy* trisomy = FindTrisomy(table);
  return trisomy ? trisomy->fileName : "";
}

template <std::size_t N>
int IndexIn(const std::array<std::string_view, N>& names, std::string_view name) {
  const auto at = std::find(names.begin(), names.end(), name);
  return at == names.end() ? -1 : static_cast<int>(at - names.begin());
}

// What a case file's header says: which columns go to the batch program as
// its input, and which output columns are compared with what.
class CaseLayout {
 public:
  // names_ keeps views into header, so the text must outlive this object. Throws HeaderError for
  // unknown columns and for what ParseHeader refuses.
  explicit CaseLayout(std::string_view header) {
    replay::SplitTabs(header, names_);
    std::string inputHeader, unknown;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const std::string_view name = names_[i];
      // A name may be in both lists, prior_n for one: it is then passed on as an input and also
      // compared with what the output has in that column.
      const int input = IndexIn(kColumnNames, name);
      const int output = IndexIn(kOutputColumns, name);
      if (input < 0 && output < 0) {
        unknown += (unknown.empty() ? "'" : ", '") + Quote(name) + "'";
        continue;
      }
      if (input >= 0) {
        if (!inputHeader.empty()) inputHeader += '\t';
        inputHeader += name;
        // inputs_ grows in step with inputHeader, so the fields that Inputs picks stand in the
        // order layout_ is parsed from. The calculator is given that layout and needs them in this
        // order.
        inputs_.push_back(i);
        if (static_cast<Column>(input) == Column::PriorN) priorN_ = i;
        if (static_cast<Column>(input) == Column::Table) table_ = i;
        if (static_cast<Column>(input) == Column::Sample) sample_ = i;
      }
      if (output >= 0) {
        compared_.push_back({i, static_cast<std::size_t>(output)});
        // A column that is also an input does not count, since a match there would test no
        // computed result.
        if (input < 0) ++expectedOnly_;
      }
    }
    if (!unknown.empty()) {
      throw replay::HeaderError("columns that are neither input nor output: " + unknown);
    }
    // The batch program's own rules for its input columns.
    layout_ = replay::ParseHeader(inputHeader);
  }

  std::size_t FieldCount() const { return names_.size(); }
  const replay::ColumnLayout& InputLayout() const { return layout_; }
  bool ComparesAnyOutput() const { return expectedOnly_ > 0; }
  // The case's name: its sample.
  std::string_view NameOf(const std::vector<std::string_view>& fields) const {
    // Called before the field count is checked, so it tests the count itself. TableOf does not:
    // with a short line its index could run past the end, so call it, Inputs and Differences only
    // after the check in RunFile.
    return sample_ && fields.size() == names_.size() ? fields[*sample_] : std::string_view();
  }
  std::string_view TableOf(const std::vector<std::string_view>& fields) const {
    return table_ ? fields[*table_] : std::string_view();
  }

  // The input fields of a case line, in the order of the input header.
  void Inputs(const std::vector<std::string_view>& fields,
              std::vector<std::string_view>& inputs) const {
    inputs.clear();
    const bool lookup = !TableOf(fields).empty();
    for (std::size_t i : inputs_) {
      // With a table named, prior_n is the expected result of the lookup and must not reach the
      // calculator: for T21 and 951 it gets an empty prior_n, and 951 is compared later.
      inputs.push_back(lookup && priorN_ && i == *priorN_ ? std::string_view() : fields[i]);
    }
  }

  // How an input column's text is written into the output; none for the
  // output's own columns.
  static std::optional<replay::TsvText> InputColumnKind(std::string_view name) {
    if (name == "sample" || name == "chromosome") return replay::TsvText::Free;
    for (std::string_view number : {"z_score", "ff_lower", "ff_upper", "cv", "prior_n"}) {
      if (name == number) return replay::TsvText::Number;
    }
    return std::nullopt;
  }

  // Every compared column that differs: "name: expected '...', actual '...'".
  std::string Differences(const std::vector<std::string_view>& fields,
                          const std::vector<std::string_view>& actual) const {
    const bool lookup = !TableOf(fields).empty();
    std::string differences;
    for (const auto& [field, output] : compared_) {
      const std::string_view given = fields[field];
      // A lookup line's prior_n column holds what the lookup should write,
      // when it holds anything.
      if (lookup && priorN_ && field == *priorN_ && given.empty()) continue;
      // An input column is written back out as every text is.
      const std::string written = InputColumnKind(names_[field])
                                      ? replay::TsvField(given, *InputColumnKind(names_[field]))
                                      : std::string(given);
      const std::string_view expected = written;
      // An output line with too few columns reads as empty text here, so it shows up as a
      // difference and not as a read past the end.
      const std::string_view got = output < actual.size() ? actual[output] : std::string_view();
      if (expected == got) continue;
      if (!differences.empty()) differences += "; ";
      differences += std::string(names_[field]) + ": expected '" + Quote(expected) +
                     "', actual '" + Quote(got) + "'";
    }
    return differences;
  }

 private:
  std::vector<std::string_view> names_;
  std::vector<std::size_t> inputs_;                              // field indices
  std::vector<std::pair<std::size_t, std::size_t>> compared_;    // field, output column
  std::optional<std::size_t> priorN_, table_, sample_;
  std::size_t expectedOnly_ = 0;
  replay::ColumnLayout layout_;
};

// Counts case lines only. The fail line of a damaged file is not in failed; Execute counts those
// files in damaged.
struct Tally {
  long passed = 0, failed = 0, skipped = 0;
  std::vector<std::string> skippedFiles;  // laboratory tables whose shipped cases were skipped
};

class Validation {
 public:
  Validation(const Options& options, std::FILE* err) : options_(options), err_(err) {}

  int Execute(const CaseSet& shipped);

 private:
  // Tables: loaded once; a failure is kept, and fails every case that needs them.
  void LoadAllTables();
  // The case lines of one file after its header. next(line) as LineReader::Next.
  void RunFile(const std::string& source, bool shippedCases, const std::string& headerText,
               const std::function<bool(LineReader::Line&)>& next);
  void Line(std::string_view result, std::string_view name, const std::string& source,
            long number, std::string_view detail) {
    report_ += std::string(result) + '\t' + replay::TsvField(Quote(name)) + '\t' +
               replay::TsvField(source + (number > 0 ? ":" + std::to_string(number) : std::string())) +
               '\t' + replay::TsvField(detail) + '\n';
    if (report_.size() >= kHeldReportBytes) Flush();
  }
  // The report's lines so far go on to its file, after its head the first
  // time: memory stays flat however many cases a laboratory's file holds.
  // Only after the shipped cases and the first lines of a laboratory's
  // file, so a file refused by its header still leaves nothing written.
  void Flush() {
    if (!headWritten_) out_->Write(head_);
    headWritten_ = true;
    out_->Write(report_);
    report_.clear();
  }
  // False for a table that was not loaded, as it has no entry in facts_. RunFile has dealt with a
  // failed load before it asks.
  bool IsLaboratoryTable(std::string_view fileName) const {
    for (const provenance::TableFact& table : facts_.tables) {
      if (table.fileName == fileName) return !provenance::IsShippedTable(table.fileName, table.sha256);
    }
    return false;
  }

  const Options& options_;
  std::FILE* err_;
  provenance::RunFacts facts_;
  std::unique_ptr<AppState> tables_ = std::make_unique<AppState>();
  std::string tableError_;  // why the tables could not be loaded, or ""
  static constexpr std::size_t kHeldReportBytes = 1 << 20;
  std::unique_ptr<io::OutputFile> out_;
  std::string head_;  // the provenance and the notes
  bool headWritten_ = false;
  std::string report_;  // the lines not yet written
  Tally tally_;
};

void Validation::LoadAllTables() {
  try {
    provenance::LoadTables(*tables_, options_.tablesDir, &facts_.tables);
  } catch (const Error& e) {
    // Kept and not passed on, because cases without a table can still run. Exceptions other than
    // Error do leave this function.
    tableError_ = e.what();
  }
}

// A bad line becomes a fail line and the run goes on. A file that is unusable as a whole, by its
// header or for want of cases, throws Error and ends the entire run.
void Validation::RunFile(const std::string& source, bool shippedCases, const std::string& headerText,
                         const std::function<bool(LineReader::Line&)>& next) {
  LineReader::Line line;
  std::unique_ptr<CaseLayout> layout;
  try {
    layout = std::make_unique<CaseLayout>(headerText);
  } catch (const replay::HeaderError& e) {
    throw Error("header of " + source + ": " + e.what());
  }
  if (!layout->ComparesAnyOutput()) {
    throw Error("header of " + source + ": no output column to compare; add the expected "
                "values as output columns (status, posterior_p, ...)");
  }
  replay::TsvLineCalculator calculator(layout->InputLayout(), *tables_);
  std::vector<std::string_view> fields, inputs, actual;
  std::string out, status;
  long cases = 0;
  while (next(line)) {
    // Only a blank line that was read whole is passed over, and it still advances the line number.
    // A last line in memory that is a lone CR without LF has empty text too, but its status makes
    // it a failure.
    if (line.text.empty() && line.status == LineReader::Status::Ok) continue;
    ++cases;
    replay::SplitTabs(line.text, fields);
    const std::string_view name = layout->NameOf(fields);
    // Comes before any comparison: a last line without its line end may have lost characters, 56.7
    // for 56.7195, and must not be judged by what is left.
    if (line.status != LineReader::Status::Ok) {
      ++tally_.failed;
      Line("fail", name, source, line.number,
           "case line not usable: " +
               std::string(io::StatusText(line.status)));
      continue;
    }
    // Past this check the fields match the header's columns one to one, which TableOf, Inputs and
    // Differences need. The name is left empty here, as no field can be assigned to a column.
    if (fields.size() != layout->FieldCount()) {
      ++tally_.failed;
      Line("fail", "", source, line.number,
           "case line not usable: " + std::to_string(fields.size()) + " fields, the header has " +
               std::to_string(layout->FieldCount()));
      continue;
    }
    const std::string_view tableFile = TableFileOf(layout->TableOf(fields));
    if (!tableFile.empty() && !tableError_.empty()) {
      ++tally_.failed;
      Line("fail", name, source, line.number, "tables not loaded: " + Quote(tableError_));
      continue;
    }
    if (shippedCases && !tableFile.empty() && IsLaboratoryTable(tableFile)) {
      ++tally_.skipped;
      Line("skip", name, source, line.number,
           "laboratory table " + std::string(tableFile) + ": shipped lookup case not run");
      continue;
    }
    layout->Inputs(fields, inputs);
    out.clear();
    calculator.Calculate(inputs, "", out, status);
    // The last column must not keep the line feed, or its text, such as ok, would never equal the
    // expected one.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    replay::SplitTabs(out, actual);
    const std::string differences = layout->Differences(fields, actual);
    if (differences.empty()) {
      ++tally_.passed;
      Line("pass", name, source, line.number, "");
    } else {
      ++tally_.failed;
      Line("fail", name, source, line.number, differences);
    }
  }
  // A file with no cases cannot fail, and would pass.
  if (cases == 0) {
    throw Error(source + " holds no case, only its header: a file of no cases cannot fail");
  }
}

// The lines of a text held in memory, as LineReader gives those of a file.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : rest_(text) {}
  bool operator()(LineReader::Line& line) {
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find('\n');
    std::string_view text = rest_.substr(0, end);
    line.status = end == std::string_view::npos ? LineReader::Status::NoLineEnd
                                                : LineReader::Status::Ok;
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line.text = text;
    line.number = ++number_;
    return true;
  }

 private:
  std::string_view rest_;
  long number_ = 0;
};

int Validation::Execute(const CaseSet& shipped) {
  facts_.command = options_.command;
  std::string notes;
  std::unique_ptr<io::InputFile> casesFile;
  if (!options_.casesFile.empty()) {
    casesFile = std::make_unique<io::InputFile>(options_.casesFile);
    // Standard input gets no digest, since reading it for one would use it up. For a file the
    // digest is of the open descriptor that LineReader reads later, not of the path opened again,
    // so another file renamed over the path meanwhile cannot come between the two.
    if (casesFile->IsStandardInput()) {
      facts_.files.push_back({"cases", "-", std::nullopt});
    } else {
      facts_.files.push_back({"cases", options_.casesFile,
                              provenance::Sha256HexOfDescriptor(casesFile->Descriptor(),
                                                                options_.casesFile)});
    }
  }
  LoadAllTables();

  long damaged = 0;
  const std::vector<CaseFileCheck> checks = CheckCaseSet(shipped);
  notes += "# cases: shipped (SHA256SUMS " + provenance::Sha256Hex(shipped.sums) + ")" +
           (casesFile ? ", then the laboratory's own" : "") + "\n";
  for (const CaseFileCheck& check : checks) {
    if (check.Intact()) continue;
    ++damaged;
    // The order of the questions matters: no digest means the file is missing, whatever SHA256SUMS
    // says; then no expected digest means it is not listed; only with both can the two differ.
    notes += "# DAMAGED CASE FILE: " + check.name + ": " +
             (check.sha256.empty() ? std::string("missing")
              : check.expected.empty() ? "not listed in SHA256SUMS"
                                       : "SHA-256 " + check.sha256 + ", SHA256SUMS says " +
                                             check.expected) +
             "; none of its cases ran\n";
  }
  if (!tableError_.empty()) {
    notes += "# TABLES NOT LOADED: " + Quote(tableError_) + "; every lookup case fails\n";
  }
  for (const provenance::TableFact& table : facts_.tables) {
    if (provenance::IsShippedTable(table.fileName, table.sha256)) continue;
    notes += "# LABORATORY TABLE: " + provenance::Sha256SumLine(table.sha256, table.path) +
             " is not the shipped " + table.fileName +
             ": the shipped lookup cases for it did NOT run; " +
             (casesFile ? "the laboratory's own cases ran on it\n"
                        : "validate it with the laboratory's own cases (--cases)\n");
  }

  out_ = std::make_unique<io::OutputFile>(options_.report, std::span<const io::FileIdentity>{},
                                         "validation report");
  // Written once, by the first Flush, which can come within any call of Line, so all notes must be
  // gathered before the cases run.
  head_ = provenance::Lines(facts_) + notes;
  report_ = std::string(kReportHeader) + "\n";
  for (const CaseFileCheck& check : checks) {
    if (!check.Intact()) {
      Line("fail", "", check.name, 0, "damaged case file: not run");
      continue;
    }
    const auto file = std::find_if(shipped.files.begin(), shipped.files.end(),
                                   [&](const CaseFile& f) { return f.name == check.name; });
    TextLines lines(file->text);
    // std::ref keeps one reading position for both calls: if a copy read the header, lines would
    // still stand before it and RunFile would take it for a case. The header is copied into a
    // string because CaseLayout views it while further lines are read.
    const std::string header(io::ReadHeaderLine(std::ref(lines), check.name, "header of " + check.name + ": ").text);
    RunFile(check.name, true, header, std::ref(lines));
  }
  if (casesFile) {
    LineReader reader(*casesFile);
    const std::string source = Quote(casesFile->Name());
    const std::string header(io::ReadHeaderLine(reader, source, "header of " + source + ": ").text);
    RunFile(source, false, header, [&](LineReader::Line& line) { return reader.Next(line); });
  }

  const long ran = tally_.passed + tally_.failed;
  std::string summary = std::to_string(ran + tally_.skipped) + " cases: " +
                        std::to_string(tally_.passed) + " passed, " +
                        std::to_string(tally_.failed) + " failed, " +
                        std::to_string(tally_.skipped) + " skipped";
  if (damaged) summary += "; " + std::to_string(damaged) + " damaged case files not run";
  int exit = kAllPassed;
  std::string result;
  // Asked first, so a set in which every file is damaged gives NOTHING RAN and not FAILED; the
  // same holds when every case was skipped.
  if (ran == 0) {
    exit = kNothingRan;
    result = "NOTHING RAN";
  } else if (tally_.failed || damaged) {
    exit = kSomeFailed;
    result = "FAILED";
  } else {
    result = "PASSED";
    if (tally_.skipped) {
      result += ", but " + std::to_string(tally_.skipped) +
                " shipped lookup cases were SKIPPED: laboratory tables in use";
    }
  }
  report_ += "# summary: " + summary + "\n# result: " + result + "\n";
  Flush();
  // Reached only when no Error was thrown on the way. The verdict goes to the terminal after it,
  // so PASSED is not printed for a report that could not be finished.
  out_->Commit();
  std::string warnings;
  for (std::string_view rest = notes; !rest.empty();) {
    // Each note ends in a line feed and must: without one, end would be npos, end + 1 would wrap
    // to 0 and rest would never get shorter.
    const std::size_t end = rest.find('\n');
    const std::string_view note = rest.substr(0, end);
    rest = rest.substr(end + 1);
    if (note.rfind("# cases:", 0) != 0) warnings += "nipt_batch: " + std::string(note.substr(2)) + "\n";
  }
  std::fprintf(err_, "%snipt_batch: validation %s: %s\n", warnings.c_str(), result.c_str(),
               summary.c_str());
  return exit;
}

}  // namespace

int RunValidation(const Options& options, const CaseSet& shipped, std::FILE* err) {
  return Validation(options, err).Execute(shipped);
}

}  // namespace nipt::validation
