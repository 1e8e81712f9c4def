#include "batch/command_line.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "pipeline/pipeline_readers.h"
#include "platform/file_names.h"

namespace nipt::batch {
namespace {

// One option: its names as CLI11 takes them, the value it needs (none for
// a flag), its lines of the usage text, and where its value goes.
struct OptionRow {
  const char* names;
  const char* value;  // nullptr: a flag
  const char* help;   // the option's lines of the usage text
  void (*take)(CommandLine& line, const std::string& value);
};

// -h ends the reading where it stands, as --version does.
struct StopReading {};

constexpr const char* kSynopsis =
    "usage: nipt_batch [--settings LAB.toml] [--tables DIR] [--threads N] [--no-provenance]\n"
    "                  [-o OUTPUT] [--report RUN.pdf] [--run NAME] [--archive DB] [INPUT]\n"
    "       nipt_batch --from veriseq|wisecondorx|fluffy --samples SHEET --settings LAB.toml\n"
    "                  [--tables DIR] [--threads N] [--no-provenance] [-o OUTPUT]\n"
    "                  [--report RUN.pdf] [--run NAME] [--archive DB] FILE...\n"
    "       nipt_batch --validate [--tables DIR] [--cases FILE.tsv] [-o REPORT.tsv]\n"
    "       nipt_batch --version\n"
    "  --         ends the options: every word after it is an INPUT or FILE\n"
    "  INPUT      tab-separated samples with a header line (default or '-': standard input)\n";

constexpr const char* kExitStatus =
    "exit status: 0 every line computed, 1 some lines failed, 2 nothing usable\n"
    "  --validate: 0 every case that ran passed, 1 some failed, 2 none could run\n";

// In the order of the usage text.
const OptionRow kOptions[] = {
    {"--from", "F",
     "  --from F   read the sequencing pipeline's files instead: veriseq (*_NIPT_RESULTS.csv),\n"
     "             wisecondorx (<sample>_statistics.txt, one per sample), fluffy (summary CSV);\n"
     "             tsv (the default) is the tab-separated form\n",
     [](CommandLine& l, const std::string& v) { l.from = v; }},
    {"--samples", "SHEET",
     "  --samples SHEET  tab-separated sample sheet: the ages and priors of each sample\n",
     [](CommandLine& l, const std::string& v) { l.samples = v; }},
    {"--settings", "LAB.toml",
     "  --settings LAB.toml  the laboratory's settings (fetal-fraction range, variation\n"
     "             coefficients); needed with --from, checked when given with a TSV input\n",
     [](CommandLine& l, const std::string& v) {
       l.settings = v;
       l.haveSettings = true;
     }},
    {"-o,--output", "OUTPUT",
     "  -o OUTPUT  where the results go (default or '-': standard output)\n",
     [](CommandLine& l, const std::string& v) { l.output = v; }},
    {"--report", "RUN.pdf",
     "  --report RUN.pdf  also the run report (PDF) of the output's lines, written after the run\n",
     [](CommandLine& l, const std::string& v) {
       if (v.empty()) throw UsageError("--report needs a file name");
       l.report = v;
     }},
    {"--run", "NAME",
     "  --run NAME  the run's name in the report and the archive (default: the run\n"
     "             identifier of a VeriSeq file's name, else the first input's file name\n"
     "             without its extension)\n",
     [](CommandLine& l, const std::string& v) {
       if (v.empty()) throw UsageError("--run needs a name");
       if (v.size() > 255) throw UsageError("--run takes a name of at most 255 characters");
       for (const char c : v) {
         if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
           throw UsageError("--run takes a name without control characters");
         }
       }
       l.run = v;
     }},
    {"--archive", "DB",
     "  --archive DB  also store the run in the archive: a SQLite file (created when\n"
     "             missing) or a postgresql:// URI (default: $NIPT_ARCHIVE)\n",
     [](CommandLine& l, const std::string& v) {
       if (v.empty()) throw UsageError("--archive needs a file or a postgresql:// URI");
       l.archive = v;
     }},
    {"--tables", "DIR",
     "  --tables DIR  directory of T21risk.txt, T18risk.txt, T13risk.txt\n"
     "             (default: the current directory); read only when a lookup needs them\n",
     [](CommandLine& l, const std::string& v) { l.tablesDir = v; }},
    {"--threads", "N",
     "  --threads N   computing threads, 1 to 16 (default 2)\n",
     [](CommandLine& l, const std::string& v) {
       char* end = nullptr;
       const long n = std::strtol(v.c_str(), &end, 10);
       if (v.empty() || *end != '\0' || n < 1 || n > 16) {
         throw UsageError("--threads needs a number from 1 to 16");
       }
       l.threads = static_cast<int>(n);
     }},
    {"--no-provenance", nullptr,
     "  --no-provenance  no '#' lines (program, date, command, files and their\n"
     "             SHA-256) before the header line\n",
     [](CommandLine& l, const std::string&) { l.provenance = false; }},
    {"--version", nullptr,
     "  --version  the version, the commit and the build, then exit\n",
     [](CommandLine& l, const std::string&) {
       l.mode = Mode::Version;
       throw StopReading{};
     }},
    {"--validate", nullptr,
     "  --validate    run the shipped validation cases on this installation and\n"
     "             its tables (--tables), and report each case; lookup cases on a\n"
     "             laboratory's own table are skipped, and the report says so\n",
     [](CommandLine& l, const std::string&) { l.validate = true; }},
    {"--cases", "FILE",
     "  --cases FILE  with --validate: also the laboratory's own cases, in the\n"
     "             input format with output columns added as expected values\n",
     [](CommandLine& l, const std::string& v) {
       if (v.empty()) throw UsageError("--cases needs a file name");
       l.cases = v;
     }},
    {"-h,--help", nullptr, "  -h, --help  this text, then exit\n",
     [](CommandLine& l, const std::string&) {
       l.mode = Mode::Help;
       throw StopReading{};
     }},
};

// CLI11 would also read "--threads=3", "-oFILE" and "--validate=0"; this
// program's options take their value as the next argument only, and such a
// word is an unknown option, as it always was. Such words, and any word
// that could be taken for one, are given to CLI11 behind a mark that no
// option name starts with, and taken back as they were.
constexpr char kMark = '\x01';

bool JoinsItsValue(std::string_view arg) {
  if (arg.size() > 2 && arg.substr(0, 2) == "--") return arg.find('=') != std::string_view::npos;
  return arg.size() > 2 && arg[0] == '-' && arg[1] != '-';
}

std::string Marked(std::string_view arg) {
  if (JoinsItsValue(arg) || (!arg.empty() && arg.front() == kMark)) return kMark + std::string(arg);
  return std::string(arg);
}

std::string Unmarked(const std::string& arg) {
  return !arg.empty() && arg.front() == kMark ? arg.substr(1) : arg;
}

// The checks of options that do not go together, and the mode they give.
Mode ModeOf(const CommandLine& l) {
  const bool haveInput = !l.inputs.empty();
  if (!l.cases.empty() && !l.validate) throw UsageError("--cases goes with --validate");
  if (l.validate && haveInput) {
    throw UsageError("--validate reads no INPUT (its cases: --cases FILE)");
  }
  if (l.validate && (l.from != "tsv" || !l.samples.empty() || l.haveSettings)) {
    throw UsageError("--validate runs its own cases: no --from, --samples or --settings");
  }
  if (l.from != "tsv") {
    pipeline::PipelineFormat format;
    if (!pipeline::ParsePipelineFormat(l.from, format)) {
      throw UsageError("--from needs veriseq, wisecondorx, fluffy or tsv, not '" + l.from + "'");
    }
    if (l.samples.empty()) throw UsageError("--from " + l.from + " needs --samples SHEET");
    if (!l.haveSettings) throw UsageError("--from " + l.from + " needs --settings LAB.toml");
    if (!haveInput) throw UsageError("--from " + l.from + " needs the pipeline's files");
  }
  if (l.validate && !l.provenance) throw UsageError("--validate always names its provenance");
  if (l.validate && !l.report.empty()) {
    throw UsageError("--report goes with a run, not with --validate");
  }
  if (l.validate && !l.archive.empty()) {
    throw UsageError("--archive goes with a run, not with --validate");
  }
  if (l.validate) return Mode::Validate;
  return l.from == "tsv" ? Mode::Tsv : Mode::Pipeline;
}

}  // namespace

std::string RunName(const CommandLine& line) {
  if (!line.run.empty()) return line.run;
  if (line.inputs.empty() || line.inputs.front() == "-") return "standard input";
  std::string name = platform::OwnNameOf(line.inputs.front());
  constexpr std::string_view kVeriSeq = "_NIPT_RESULTS.csv";
  if (line.from == "veriseq" && name.size() > kVeriSeq.size() && name.ends_with(kVeriSeq)) {
    return name.substr(0, name.size() - kVeriSeq.size());
  }
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

const std::string& UsageText() {
  static const std::string text = [] {
    std::string t = kSynopsis;
    for (const OptionRow& row : kOptions) t += row.help;
    return t + kExitStatus;
  }();
  return text;
}

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  line.command.assign(argv, argv + argc);

  CLI::App app("nipt_batch");
  app.set_help_flag();      // -h is a row of its own, with the usage text above
  app.allow_extras();       // an unknown option is told apart below, by its text
  // CLI11 on Windows takes "/x" for an option; here it is a file name.
  app.allow_windows_style_options(false);
  for (const OptionRow& row : kOptions) {
    CLI::Option* option;
    if (row.value) {
      option = app.add_option_function<std::string>(
          row.names, [&line, &row](const std::string& value) { row.take(line, Unmarked(value)); });
      option->type_name(row.value);
    } else {
      option = app.add_flag_callback(row.names, [&line, &row] { row.take(line, ""); });
    }
    // Each value is taken where it stands, the last of a repeated option
    // winning, so that the first fault of the line is the one reported.
    option->trigger_on_parse()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // CLI11 takes "-5" for a number; here every "-..." but "-" is an option.
  app.add_option_function<std::vector<std::string>>(
         "INPUT",
         [&line](const std::vector<std::string>& inputs) {
           for (const std::string& marked : inputs) {
             std::string input = Unmarked(marked);
             if (input.size() > 1 && input.front() == '-') throw UsageError("unknown option " + input);
             line.inputs.push_back(std::move(input));
           }
         })
      ->trigger_on_parse();

  // CLI11 keeps unknown options aside as it reads on; one that came before
  // whatever stopped the reading is the first fault of the line.
  const auto firstUnknown = [&app]() -> std::optional<UsageError> {
    const std::vector<std::string> unknown = app.remaining();
    if (unknown.empty()) return std::nullopt;
    return UsageError("unknown option " + Unmarked(unknown.front()));
  };
  // "--" ends the options: every word after it is an input, "-x" too.
  int optionsEnd = argc;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") {
      optionsEnd = i;
      break;
    }
  }
  std::vector<std::string> args;  // last first, as CLI11 takes them
  for (int i = optionsEnd - 1; i >= 1; --i) args.push_back(Marked(argv[i]));
  try {
    app.parse(args);
  } catch (const StopReading&) {
    if (auto unknown = firstUnknown()) throw *unknown;
    return line;
  } catch (const UsageError&) {
    if (auto unknown = firstUnknown()) throw *unknown;
    throw;
  } catch (const CLI::ArgumentMismatch&) {
    if (auto unknown = firstUnknown()) throw *unknown;
    // Only the last argument can run out of values.
    throw UsageError("option " + std::string(argv[argc - 1]) + " needs a value");
  } catch (const CLI::ParseError& e) {
    if (auto unknown = firstUnknown()) throw *unknown;
    throw UsageError(e.what());
  }
  if (auto unknown = firstUnknown()) throw *unknown;
  for (int i = optionsEnd + 1; i < argc; ++i) line.inputs.emplace_back(argv[i]);
  line.mode = ModeOf(line);
  if (line.archive.empty() && line.mode != Mode::Validate) {
    if (const char* fromEnvironment = std::getenv("NIPT_ARCHIVE")) line.archive = fromEnvironment;
  }
  return line;
}

}  // namespace nipt::batch
