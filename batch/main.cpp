// nipt_batch: the window's post-test computation for every sample of a
// tab-separated file, or of a sequencing pipeline's files joined with a
// sample sheet. See the README, "Batch calculation".

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_run.h"
#include "batch/pipeline_run.h"
#include "pipeline/line_reader.h"
#include "pipeline/settings.h"

namespace {

constexpr const char* kUsage =
    "usage: nipt_batch [--settings LAB.toml] [--tables DIR] [--threads N] [-o OUTPUT] [INPUT]\n"
    "       nipt_batch --from veriseq|wisecondorx|fluffy --samples SHEET --settings LAB.toml\n"
    "                  [--tables DIR] [--threads N] [-o OUTPUT] FILE...\n"
    "  INPUT      tab-separated samples with a header line (default or '-': standard input)\n"
    "  --from F   read the sequencing pipeline's files instead: veriseq (*_NIPT_RESULTS.csv),\n"
    "             wisecondorx (<sample>_statistics.txt, one per sample), fluffy (summary CSV);\n"
    "             tsv (the default) is the tab-separated form\n"
    "  --samples SHEET  tab-separated sample sheet: the ages and priors of each sample\n"
    "  --settings LAB.toml  the laboratory's settings (fetal-fraction range, variation\n"
    "             coefficients); needed with --from, checked when given with a TSV input\n"
    "  -o OUTPUT  where the results go (default or '-': standard output)\n"
    "  --tables DIR  directory of T21risk.txt, T18risk.txt, T13risk.txt\n"
    "             (default: the current directory); read only when a lookup needs them\n"
    "  --threads N   computing threads, 1 to 16 (default 2)\n"
    "exit status: 0 every line computed, 1 some lines failed, 2 nothing usable\n";

int Usage(const char* problem) {
  std::fprintf(stderr, "nipt_batch: %s\n%s", problem, kUsage);
  return nipt::batch::kUnusable;
}

}  // namespace

int main(int argc, char** argv) {
  // The window runs under the user's locale; so does this, with the same
  // number text, which never depends on it.
  std::setlocale(LC_ALL, "");

  nipt::batch::Options options;
  options.threads = 2;
  std::string from = "tsv", samples, settings;
  bool haveSettings = false;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--tables" || arg == "-o" || arg == "--output" || arg == "--threads" ||
               arg == "--from" || arg == "--samples" || arg == "--settings") {
      if (!hasValue) return Usage(("option " + std::string(arg) + " needs a value").c_str());
      const char* value = argv[++i];
      if (arg == "--tables") {
        options.tablesDir = value;
      } else if (arg == "--threads") {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (*value == '\0' || *end != '\0' || n < 1 || n > 16) {
          return Usage("--threads needs a number from 1 to 16");
        }
        options.threads = static_cast<int>(n);
      } else if (arg == "--from") {
        from = value;
      } else if (arg == "--samples") {
        samples = value;
      } else if (arg == "--settings") {
        settings = value;
        haveSettings = true;
      } else {
        options.output = value;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + std::string(arg)).c_str());
    } else {
      inputs.emplace_back(arg);
    }
  }

  try {
    if (from == "tsv") {
      if (!samples.empty()) return Usage("--samples goes with --from veriseq, wisecondorx or fluffy");
      if (inputs.size() > 1) return Usage("only one input file");
      if (!inputs.empty()) options.input = inputs.front();
      // The TSV form takes nothing from the settings, but a file given is one
      // the laboratory means to be right.
      if (haveSettings) nipt::pipeline::ReadSettings(settings);
      return nipt::batch::RunBatch(options, stderr);
    }
    nipt::batch::PipelineOptions run;
    if (!nipt::pipeline::ParsePipelineFormat(from, run.format)) {
      return Usage(("--from needs veriseq, wisecondorx, fluffy or tsv, not '" + from + "'").c_str());
    }
    if (samples.empty()) return Usage(("--from " + from + " needs --samples SHEET").c_str());
    if (!haveSettings) return Usage(("--from " + from + " needs --settings LAB.toml").c_str());
    if (inputs.empty()) return Usage(("--from " + from + " needs the pipeline's files").c_str());
    run.inputs = inputs;
    run.samples = samples;
    run.settings = settings;
    run.output = options.output;
    run.tablesDir = options.tablesDir;
    run.threads = options.threads;
    return nipt::batch::RunPipeline(run, stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nipt_batch: %s\n", e.what());
    return nipt::batch::kUnusable;
  }
}
