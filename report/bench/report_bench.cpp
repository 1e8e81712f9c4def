// Times the run report and measures its memory. Prints the figures and
// their ratios to the targets:
//   - a full plate, 384 samples x 3 trisomies, below 2 s a report;
//   - 10,000 samples x 3 trisomies, below 1.5 s and 60 MiB.
//
//   report_bench [--pin] [OUTPUT.pdf [NIPT_BATCH TABLE_DIR]]
//
// The machine may be shared: the load average is printed, each report's
// CPU time beside its wall time, and --pin keeps the process (and the
// programs it starts) on the core that was the least busy at the start.
//
// In-process: WriteRunReport on runs computed by the window's Compute.
// With the program and the shipped tables: nipt_batch on the same sizes as
// a TSV of table lookups, with and without --report; the difference in
// time is what the report costs the user, and the peak resident memory of
// the run with --report is the figure the memory target holds.

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/run_report.h"
#include "report/tests/run_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Busy and total ticks of each CPU, from /proc/stat.
std::vector<std::pair<long long, long long>> CpuTicks() {
  std::vector<std::pair<long long, long long>> ticks;
  std::ifstream in("/proc/stat");
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    long long value = 0, total = 0, idle = 0;
    for (int k = 0; k < 8 && fields >> value; ++k) {
      total += value;
      if (k == 3 || k == 4) idle += value;
    }
    const std::size_t cpu = std::stoul(name.substr(3));
    if (ticks.size() <= cpu) ticks.resize(cpu + 1);
    ticks[cpu] = {total - idle, total};
  }
  return ticks;
}

// Pins the process to the allowed CPU that was the least busy over a
// moment; -1 when it cannot.
int PinToIdlestCpu() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  const auto before = CpuTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto after = CpuTicks();
  int best = -1;
  double bestBusy = 2;
  for (std::size_t cpu = 0; cpu < after.size() && cpu < before.size(); ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    const long long total = after[cpu].second - before[cpu].second;
    const double busy = total > 0 ? static_cast<double>(after[cpu].first - before[cpu].first) / total : 0;
    if (busy < bestBusy) {
      bestBusy = busy;
      best = static_cast<int>(cpu);
    }
  }
  if (best < 0) return -1;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(best, &one);
  return ::sched_setaffinity(0, sizeof one, &one) == 0 ? best : -1;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (const char c : s) {
    if (c == '\'') q += "'\\''"; else q += c;
  }
  return q + "'";
}

struct Measured {
  double seconds = -1;  // best of three; negative when the command failed
  double peakMiB = 0;   // the largest of the three
};

// A shell command three times: its best time and its peak resident memory,
// from the kernel's account of the child (exit status 1, some lines failed,
// counts as run).
Measured RunMeasured(const std::string& command) {
  Measured m;
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) return {};
    const double took = Seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return {};
    best = std::min(best, took);
    m.peakMiB = std::max(m.peakMiB, usage.ru_maxrss / 1024.0);
  }
  m.seconds = best;
  return m;
}

void WriteInput(const std::string& path, int samples) {
  std::ofstream out(path);
  out << "sample\ttable\tgest_weeks\tgest_days\tmat_years\tmat_months\tz_score\tff_lower\tff_upper\tcv\n";
  const char* trisomies[] = {"T21", "T18", "T13"};
  for (int s = 0; s < samples; ++s) {
    for (int t = 0; t < 3; ++t) {
      int z = (s * 37 + t * 11) % 600 - 300;
      if (t == 0 && s % 50 == 7) z = 900 + s % 300;  // a positive every 50th sample
      out << "S" << 100000 + s << '\t' << trisomies[t] << '\t' << 10 + s % 8 << '\t' << s % 7 << '\t'
          << 30 + s % 14 << '\t' << s % 12 << '\t' << (z < 0 ? "-" : "") << std::abs(z) / 100 << '.'
          << std::abs(z) % 100 / 10 << std::abs(z) % 10 << '\t' << 4 + s % 10 << '\t'
          << 8 + s % 10 << '\t' << (t == 0 ? "0.45" : t == 1 ? "0.6" : "0.5") << '\n';
    }
  }
}

// Through nipt_batch: 0 when the targets are met.
int ThroughBatch(const std::string& batch, const std::string& tables, const std::string& pdf,
                 int samples, double secondsTarget, double mibTarget) {
  const std::string input = pdf + ".input.tsv";
  const std::string settings = pdf + ".lab.toml";
  WriteInput(input, samples);
  std::ofstream(settings) << "[report]\nhigh_risk_percent = 1\n";
  const std::string base = Quote(batch) + " --tables " + Quote(tables) + " --settings " +
                           Quote(settings) + " -o " + Quote(pdf + ".tsv") + " " + Quote(input) +
                           " 2>/dev/null";
  const Measured plain = RunMeasured(base);
  const Measured withReport = RunMeasured(base + " --report " + Quote(pdf + ".batch.pdf"));
  std::ifstream written(pdf + ".batch.pdf", std::ios::binary | std::ios::ate);
  const long long bytes = written ? static_cast<long long>(written.tellg()) : -1;
  for (const std::string& f : {input, settings, pdf + ".tsv", pdf + ".batch.pdf"}) std::remove(f.c_str());
  if (plain.seconds < 0 || withReport.seconds < 0) {
    std::printf("nipt_batch failed\n");
    return 1;
  }
  const double report = withReport.seconds - plain.seconds;
  std::printf("nipt_batch, %d x 3 lines, best of 3 (report of %lld bytes):\n", samples, bytes);
  std::printf("  without --report: %.3f s, peak %.1f MiB\n", plain.seconds, plain.peakMiB);
  std::printf("  with --report:    %.3f s, peak %.1f MiB\n", withReport.seconds, withReport.peakMiB);
  std::printf("  the report:       %.3f s, %.2f of the %.1f s target\n", report, report / secondsTarget,
              secondsTarget);
  int status = report < secondsTarget ? 0 : 1;
  if (mibTarget > 0) {
    std::printf("  peak memory:      %.1f MiB, %.2f of the %.0f MiB target\n", withReport.peakMiB,
                withReport.peakMiB / mibTarget, mibTarget);
    if (withReport.peakMiB > mibTarget) status = 1;
  }
  return status;
}

// In-process: 0 when the first report is within the target.
int InProcess(const std::string& output, int samples, double secondsTarget) {
  const nipt::report::RunReportData data = nipt::report::testing::MakeRun(samples, "1");
  const nipt::report::RunCounts counts = nipt::report::CountRows(data);
  // The first report also starts Qt (a GUI application of its own, the
  // fonts), as nipt_batch does for its one report a run: that figure is
  // the one that counts. The later ones show the drawing alone.
  std::vector<double> seconds, cpu;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    nipt::report::WriteRunReport(data, output);
    seconds.push_back(Seconds(start));
    cpu.push_back(CpuSeconds() - cpuStart);
  }
  const double first = seconds.front();
  const double best = *std::min_element(seconds.begin() + 1, seconds.end());
  const double bestCpu = *std::min_element(cpu.begin() + 1, cpu.end());
  std::ifstream written(output, std::ios::binary | std::ios::ate);
  std::printf("run report, %zu samples, %zu lines, %zu highlighted: %lld bytes\n", counts.samples,
              counts.lines, counts.highlighted, static_cast<long long>(written.tellg()));
  std::printf("  first report:   %.3f s, %.2f of the %.1f s target (CPU %.3f s)\n", first,
              first / secondsTarget, secondsTarget, cpu.front());
  std::printf("  best of 2 more: %.3f s (CPU %.3f s)\n", best, bestCpu);
  return first < secondsTarget ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  bool pin = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--pin") pin = true; else args.emplace_back(argv[i]);
  }
  const std::string output = !args.empty() ? args[0] : "report_bench.pdf";
  std::printf("load average: %s\n", LoadAverage().c_str());
  if (pin) {
    const int cpu = PinToIdlestCpu();
    if (cpu >= 0) std::printf("pinned to CPU %d, the least busy\n", cpu); else std::printf("not pinned\n");
  }
  int status = 0;
  // The programs first, while this process is small: a child's peak
  // memory counts the pages it shares with its parent at the fork.
  if (args.size() > 2) {
    status |= ThroughBatch(args[1], args[2], output, 384, 2.0, 0);
    status |= ThroughBatch(args[1], args[2], output, 10000, 1.5, 60);
  }
  status |= InProcess(output, 384, 2.0);
  status |= InProcess(output, 10000, 1.5);
  std::printf("targets (384 x 3 below 2 s; 10,000 x 3 below 1.5 s and 60 MiB): %s\n",
              status == 0 ? "met" : "NOT MET");
  std::printf("load average: %s\n", LoadAverage().c_str());
  return status;
}
