#include "report/report_module.h"

#include <stdexcept>
#include <string>

#ifdef NIPT_REPORT_AS_MODULE
#include "io/shared_module.h"
#endif

namespace nipt::report {

#ifdef NIPT_REPORT_AS_MODULE

namespace {

const ReportModuleFunctions& Load() {
  using Entry = const ReportModuleFunctions* (*)();
  const auto entry = reinterpret_cast<Entry>(
      io::ModuleEntry("nipt_report", "nipt_report_module_functions", "report module"));
  const ReportModuleFunctions* functions = entry();
  if (functions->build != ReportModuleBuild()) {
    throw std::runtime_error("the report module is of another build: " + std::string(functions->build) +
                             "; this program: " + ReportModuleBuild());
  }
  return *functions;
}

}  // namespace

const ReportModuleFunctions& LoadReportModule() {
  static const ReportModuleFunctions& functions = Load();
  return functions;
}

#else

const ReportModuleFunctions& LoadReportModule() { return *nipt_report_module_functions(); }

#endif

}  // namespace nipt::report
