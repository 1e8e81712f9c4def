// Times the run report for a full sequencing plate: 384 samples x 3
// trisomies. Prints the figures; the target is below 2 s a report.
//
//   report_bench [OUTPUT.pdf [NIPT_BATCH TABLE_DIR]]
//
// In-process: WriteRunReport on a run computed by the window's Compute.
// With the program and the shipped tables: nipt_batch on the same plate as
// a TSV of table lookups, with and without --report; the difference is
// what the report costs the user.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "report/run_report.h"
#include "report/tests/run_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (const char c : s) {
    if (c == '\'') q += "'\\''"; else q += c;
  }
  return q + "'";
}

// Best of three runs of a shell command, or a negative time when it fails
// (exit status 1, some lines failed, counts as run).
double TimeCommand(const std::string& command) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double took = Seconds(start);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    best = std::min(best, took);
  }
  return best;
}

int ThroughBatch(const std::string& batch, const std::string& tables, const std::string& pdf) {
  const std::string input = pdf + ".input.tsv";
  {
    std::ofstream out(input);
    out << "sample\ttable\tgest_weeks\tgest_days\tmat_years\tmat_months\tz_score\tff_lower\tff_upper\tcv\n";
    const char* trisomies[] = {"T21", "T18", "T13"};
    for (int s = 0; s < 384; ++s) {
      for (int t = 0; t < 3; ++t) {
        const int z = (s * 37 + t * 11) % 600 - 300;
        out << "S" << 1000 + s << '\t' << trisomies[t] << '\t' << 10 + s % 8 << '\t' << s % 7 << '\t'
            << 30 + s % 14 << '\t' << s % 12 << '\t' << (z < 0 ? "-" : "") << std::abs(z) / 100 << '.'
            << std::abs(z) % 100 / 10 << std::abs(z) % 10 << '\t' << 4 + s % 10 << '\t'
            << 8 + s % 10 << '\t' << (t == 0 ? "0.45" : t == 1 ? "0.6" : "0.5") << '\n';
      }
    }
  }
  const std::string base = Quote(batch) + " --tables " + Quote(tables) + " -o " + Quote(pdf + ".tsv") +
                           " " + Quote(input) + " 2>/dev/null";
  const double plain = TimeCommand(base);
  const double withReport = TimeCommand(base + " --report " + Quote(pdf + ".batch.pdf"));
  std::remove(input.c_str());
  std::remove((pdf + ".tsv").c_str());
  if (plain < 0 || withReport < 0) {
    std::printf("nipt_batch failed\n");
    return 1;
  }
  std::printf("nipt_batch, 384 x 3 lines, best of 3:\n");
  std::printf("  without --report: %.3f s\n", plain);
  std::printf("  with --report:    %.3f s (the report: %.3f s)\n", withReport, withReport - plain);
  return withReport - plain < 2.0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string output = argc > 1 ? argv[1] : "report_bench.pdf";
  const nipt::report::RunReportData data = nipt::report::testing::MakeRun(384, "1");
  const nipt::report::RunCounts counts = nipt::report::CountRows(data);

  // The first report also starts Qt (a GUI application of its own, the
  // fonts), as nipt_batch does for its one report a run: that figure is
  // the one that counts. The later ones show the drawing alone.
  std::vector<double> seconds;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    nipt::report::WriteRunReport(data, output);
    seconds.push_back(Seconds(start));
  }
  const double first = seconds.front();
  const double best = *std::min_element(seconds.begin() + 1, seconds.end());
  std::ifstream written(output, std::ios::binary | std::ios::ate);
  std::printf("run report, %zu samples, %zu lines, %zu highlighted: %lld bytes\n", counts.samples,
              counts.lines, counts.highlighted, static_cast<long long>(written.tellg()));
  std::printf("  first report (Qt start-up included): %.3f s\n", first);
  std::printf("  best of 4 more:                      %.3f s\n", best);
  int status = first < 2.0 ? 0 : 1;
  if (argc > 3) status |= ThroughBatch(argv[2], argv[3], output);
  std::printf("target, below 2 s a report: %s\n", status == 0 ? "met" : "NOT MET");
  return status;
}
