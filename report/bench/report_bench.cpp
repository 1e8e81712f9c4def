// Times the run report for a full sequencing plate: 384 samples x 3
// trisomies. Prints the figures; the target is below 2 s a report.
//
//   report_bench [OUTPUT.pdf]     (also keeps the last report there)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "report/run_report.h"
#include "report/tests/run_fixture.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const std::string output = argc > 1 ? argv[1] : "report_bench.pdf";
  const nipt::report::RunReportData data = nipt::report::testing::MakeRun(384, "1");
  const nipt::report::RunCounts counts = nipt::report::CountRows(data);

  // The first report also starts Qt (its own GUI application, fonts), as
  // in nipt_batch, which writes one report a run: that is the figure that
  // counts. The later ones show the drawing alone.
  std::vector<double> seconds;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    nipt::report::WriteRunReport(data, output);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double first = seconds.front();
  const double best = *std::min_element(seconds.begin() + 1, seconds.end());
  std::FILE* f = std::fopen(output.c_str(), "rb");
  long size = 0;
  if (f != nullptr) {
    std::fseek(f, 0, SEEK_END);
    size = std::ftell(f);
    std::fclose(f);
  }
  std::printf("run report, %zu samples, %zu lines, %zu highlighted: %ld bytes\n", counts.samples,
              counts.lines, counts.highlighted, size);
  std::printf("  first report (Qt start-up included): %.3f s\n", first);
  std::printf("  best of 4 more:                      %.3f s\n", best);
  std::printf("  target: below 2 s: %s\n", first < 2.0 ? "met" : "NOT MET");
  return first < 2.0 ? 0 : 1;
}
