#pragma once
// The run report's drawing as a module of its own: the report links Qt GUI,
// and a program that writes a report only when asked (nipt_batch --report)
// loads it, and with it Qt, only then. Without Qt: a program includes this
// and links nipt_report_module_loader, never nipt_report itself.
//
// The module is a shared object installed under the library folder
// (<libdir>/niptrisk/modules/nipt_report.so; on Windows nipt_report.dll
// beside the program) and found relative to the running program, so an installed program and one in the build folder each load
// their own. It must come from the same build as the program: the same
// version, commit and compiler, and the same RunReportData.
//
// Where shared objects cannot be loaded (NIPT_MODULES off), the same
// functions are linked into the program instead.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/output_file.h"
#include "report/run_report.h"

namespace nipt::report {

struct ReportModuleFunctions {
  std::string_view build;             // ProgramLine + compiler + sizeof(RunReportData)
  std::int64_t (*creationTime)();     // CreationTime
  void (*writeRunReport)(const RunReportData&, const std::string&);  // WriteRunReport
  std::string (*qtVersion)();         // "6.4.2 (built with 6.4.2)"
  void (*addRow)(ReportRows&, std::string_view tabSeparated);  // ReportRows::AddLine
  std::unique_ptr<io::OutputFile> (*writeRunReportUncommitted)(const RunReportData&,
                                                               const std::string&);
};

// What the module's functions must say of their build: the same text in
// the program and in its module.
std::string ReportModuleBuild();

// The report's functions, the module loaded at the first call (from one
// thread at a time). Raises std::runtime_error naming the module's path
// and why it could not be used.
const ReportModuleFunctions& LoadReportModule();

}  // namespace nipt::report

// The module's one entry, by this name.
extern "C" const nipt::report::ReportModuleFunctions* nipt_report_module_functions();
