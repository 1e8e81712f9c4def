// nipt_batch: the window's post-test computation for every sample of a
// tab-separated file. See the README, "Batch calculation".

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "batch/batch_run.h"
#include "provenance/build_info.h"
#include "validation/validate.h"
#ifdef NIPT_WITH_REPORT
#include "batch/run_report_output.h"
#endif

#ifdef NIPT_BATCH_LINKS_QT
#include <QtCore/QtGlobal>
#endif

namespace {

// The Qt library this program runs with, or "" when none is linked.
std::string LinkedQtVersion() {
#ifdef NIPT_BATCH_LINKS_QT
  return std::string(qVersion()) + " (built with " QT_VERSION_STR ")";
#else
  return "";
#endif
}

constexpr const char* kUsage =
    "usage: nipt_batch [--tables DIR] [--threads N] [--no-provenance] [-o OUTPUT]\n"
    "                  [--report RUN.pdf] [INPUT]\n"
    "       nipt_batch --validate [--tables DIR] [--cases FILE.tsv] [-o REPORT.tsv]\n"
    "       nipt_batch --version\n"
    "  INPUT      tab-separated samples with a header line (default or '-': standard input)\n"
    "  -o OUTPUT  where the results go (default or '-': standard output)\n"
    "  --report RUN.pdf  also the run report (PDF) of the output's lines, written after the run\n"
    "  --tables DIR  directory of T21risk.txt, T18risk.txt, T13risk.txt\n"
    "             (default: the current directory); read only for a column 'table'\n"
    "  --threads N   computing threads, 1 to 16 (default 2)\n"
    "  --no-provenance  no '#' lines (program, date, command, files and their\n"
    "             SHA-256) before the header line\n"
    "  --version  the version, the commit and the build, then exit\n"
    "  --validate    run the shipped validation cases on this installation and\n"
    "             its tables (--tables), and report each case; lookup cases on a\n"
    "             laboratory's own table are skipped, and the report says so\n"
    "  --cases FILE  with --validate: also the laboratory's own cases, in the\n"
    "             input format with output columns added as expected values\n"
    "exit status: 0 every line computed, 1 some lines failed, 2 nothing usable\n"
    "  --validate: 0 every case that ran passed, 1 some failed, 2 none could run\n";

int Usage(const char* problem) {
  std::fprintf(stderr, "nipt_batch: %s\n%s", problem, kUsage);
  return nipt::batch::kUnusable;
}

// The same file by two names, also when neither exists yet.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const auto x = std::filesystem::weakly_canonical(a, error);
  if (error) return a == b;
  const auto y = std::filesystem::weakly_canonical(b, error);
  return error ? a == b : x == y;
}

}  // namespace

int main(int argc, char** argv) {
  // The window runs under the user's locale; so does this, with the same
  // number text, which never depends on it.
  std::setlocale(LC_ALL, "");
  std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away is a failed write (EPIPE), not an end

  nipt::batch::Options options;
  options.threads = 2;
  options.command.assign(argv, argv + argc);
  bool haveInput = false;
  bool validate = false;
  std::string cases;
  std::string reportPath;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      const std::string text = nipt::provenance::VersionText("nipt_batch", LinkedQtVersion());
      std::fputs(text.c_str(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : nipt::batch::kUnusable;
    } else if (arg == "--no-provenance") {
      options.provenance = false;
    } else if (arg == "--validate") {
      validate = true;
    } else if (arg == "--cases") {
      if (!hasValue) return Usage("option --cases needs a value");
      cases = argv[++i];
      if (cases.empty()) return Usage("--cases needs a file name");
    } else if (arg == "--tables" || arg == "-o" || arg == "--output" || arg == "--threads" ||
               arg == "--report") {
      if (!hasValue) return Usage(("option " + std::string(arg) + " needs a value").c_str());
      const char* value = argv[++i];
      if (arg == "--report") {
        if (*value == '\0') return Usage("--report needs a file name");
        reportPath = value;
      } else if (arg == "--tables") {
        options.tablesDir = value;
      } else if (arg == "--threads") {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (*value == '\0' || *end != '\0' || n < 1 || n > 16) {
          return Usage("--threads needs a number from 1 to 16");
        }
        options.threads = static_cast<int>(n);
      } else {
        options.output = value;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + std::string(arg)).c_str());
    } else if (haveInput) {
      return Usage("only one input file");
    } else {
      options.input = arg;
      haveInput = true;
    }
  }

  if (!cases.empty() && !validate) return Usage("--cases goes with --validate");
  if (validate && haveInput) return Usage("--validate reads no INPUT (its cases: --cases FILE)");
  if (validate && !options.provenance) return Usage("--validate always names its provenance");
  if (validate && !reportPath.empty()) return Usage("--report goes with a run, not with --validate");

  if (validate) {
    try {
      nipt::validation::Options check;
      check.tablesDir = options.tablesDir;
      check.casesFile = cases;
      check.report = options.output;
      check.command = options.command;
      return nipt::validation::RunValidation(check, nipt::validation::ShippedCases(), stderr);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "nipt_batch: %s\n", e.what());
      return nipt::batch::kUnusable;
    }
  }

#ifdef NIPT_WITH_REPORT
  std::optional<nipt::batch::RunReportOutput> report;
  if (!reportPath.empty()) {
    if (!options.output.empty() && options.output != "-" && SameFile(reportPath, options.output)) {
      return Usage("--report and -o name the same file");
    }
    report.emplace(reportPath);
    try {
      // The run's time, or SOURCE_DATE_EPOCH for a reproducible file; a bad
      // one stops the run before anything is computed.
      report->data().createdUnixSeconds = nipt::report::CreationTime();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "nipt_batch: %s\n", e.what());
      return nipt::batch::kUnusable;
    }
    options.onOutputLine = [&report](std::string_view line) { report->Line(line); };
  }
#else
  if (!reportPath.empty()) return Usage("this nipt_batch was built without --report");
#endif

  int status = nipt::batch::kUnusable;
  try {
    status = nipt::batch::RunBatch(options, stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nipt_batch: %s\n", e.what());
    return nipt::batch::kUnusable;
  }

#ifdef NIPT_WITH_REPORT
  if (report) {
    // A report of a run that did not complete would show less than the
    // output, or other lines than it.
    if (status == nipt::batch::kUnusable) {
      std::fprintf(stderr, "nipt_batch: no report written: the run did not complete\n");
      return status;
    }
    try {
      report->Write();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "nipt_batch: %s\n", e.what());
      return nipt::batch::kUnusable;
    }
  }
#endif
  return status;
}
