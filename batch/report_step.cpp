#include "batch/report_step.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batch/files_named.h"
#include "core/errors.h"
#include "io/output_file.h"
#ifdef NIPT_WITH_REPORT
#include "batch/run_report_output.h"
#include "report/report_module.h"
#include "report/run_settings.h"
#endif

namespace nipt::batch {

#ifdef NIPT_WITH_REPORT


struct ReportStep::Report {
  explicit Report(const std::string& path) : output(path) {}
  RunReportOutput output;
  // Written whole once the run's output is complete; both go into place
  // only then, so a failed report leaves the earlier output too.
  std::unique_ptr<io::OutputFile> file;
  void BeforeOutputCommit() { file = output.WriteUncommitted(); }
};

ReportStep::ReportStep(const CommandLine& line) {
  if (line.report.empty()) return;
  if (!line.output.empty() && line.output != "-" && io::SameFile(line.report, line.output)) {
    throw UsageError("--report and -o name the same file");
  }
  report_ = std::make_unique<Report>(line.report);
  std::vector<std::string> read = line.inputs.empty() ? std::vector<std::string>{"-"} : line.inputs;
  if (!line.samples.empty()) read.push_back(line.samples);
  if (line.haveSettings) read.push_back(line.settings);
  io::RefuseOutputOverInput(line.report, FilesNamed(read, line.tablesDir));
  // The run's time, or SOURCE_DATE_EPOCH for a reproducible file; a bad
  // one stops the run before anything is computed.
  // The module, and Qt, are loaded here: one that cannot be stops the run
  // before anything is computed as well.
  report_->output.data().createdUnixSeconds = report::LoadReportModule().creationTime();
  report_->output.data().runName = RunName(line);
}

void ReportStep::Attach(Options& run) {
  if (!report_) return;
  run.onOutputLine = [this](std::string_view line) { report_->output.Line(line); };
  run.beforeCommit = [this] { report_->BeforeOutputCommit(); };
}

void ReportStep::Attach(PipelineOptions& run) {
  if (!report_) return;
  run.onOutputLine = [this](std::string_view line) { report_->output.Line(line); };
  run.onSettings = [this](const pipeline::Settings& read) {
    report_->output.data().settings = report::SettingsOf(read);
    report_->output.data().laboratory = read.laboratoryName.value_or("");
  };
  run.onNote = [this](std::string_view note) { report_->output.data().notes.emplace_back(note); };
  run.onSheet = [this](const pipeline::SampleSheet& sheet) {
    std::unordered_map<std::string, std::pair<std::string, std::string>> ids;
    for (const pipeline::SheetSample& sample : sheet.Samples()) {
      if (!sample.patientId.empty() || !sample.specimenId.empty()) {
        ids.emplace(sample.name, std::make_pair(sample.patientId, sample.specimenId));
      }
    }
    report_->output.Identifiers(std::move(ids));
  };
  run.onControl = [this](const pipeline::ControlLine& control) {
    report_->output.data().controls.push_back({control.sample, control.type, control.fields});
  };
  run.beforeCommit = [this] { report_->BeforeOutputCommit(); };
}

void ReportStep::Settings(const pipeline::Settings& settings) {
  // The TSV form: its lines give their own ranges and variation
  // coefficients, so the summary states only the rule the run applied.
  if (!report_) return;
  report_->output.data().settings = {};
  report_->output.data().settings.highRiskPercent = settings.Get(pipeline::SettingKey::HighRiskPercent);
  report_->output.data().laboratory = settings.laboratoryName.value_or("");
}

int ReportStep::Finish(int status) {
  if (!report_) return status;
  // A report of a run that did not complete would show less than the
  // output, or other lines than it.
  if (status == kUnusable) {
    std::fprintf(stderr, "nipt_batch: no report written: the run did not complete\n");
    return status;
  }
  if (!report_->file) throw std::logic_error("the run ended without its report");
  report_->file->Commit();
  report_->file.reset();
  return status;
}

#else

struct ReportStep::Report {};

ReportStep::ReportStep(const CommandLine& line) {
  if (!line.report.empty()) {
    throw Error("--report '" + line.report + "': the run report is not in this build");
  }
}
void ReportStep::Attach(Options&) {}
void ReportStep::Attach(PipelineOptions&) {}
void ReportStep::Settings(const pipeline::Settings&) {}
int ReportStep::Finish(int status) { return status; }

#endif

ReportStep::~ReportStep() = default;

}  // namespace nipt::batch
