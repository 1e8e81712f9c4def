#include "batch/pipeline_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "batch/batch_run.h"
#include "batch/output_layout.h"
#include "batch/sample_calculator.h"
#include "core/errors.h"
#include "core/field_text.h"
#include "pipeline/decimal_text.h"
#include "pipeline/line_reader.h"
#include "pipeline/sample_sheet.h"
#include "pipeline/settings.h"

namespace nipt::batch {

namespace {

using pipeline::kTrisomies;
using pipeline::kTrisomyCount;
using pipeline::PipelineFormat;
using pipeline::PipelineSample;
using pipeline::SettingKey;

constexpr std::size_t kChunkJobs = 1536;  // a multiple of the three lines of a sample

std::string Quoted(std::string_view text) { return "'" + pipeline::Quote(text) + "'"; }

std::string JoinTexts(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& t : texts) joined += (joined.empty() ? "" : "; ") + t;
  return joined;
}

// The output: standard output, or the file, created only once the inputs
// have been read and checked.
class Output {
 public:
  explicit Output(const std::string& path) {
    if (path.empty() || path == "-") {
      file_ = stdout;
      name_ = "standard output";
      return;
    }
    name_ = Quoted(path);
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
      throw pipeline::InputError("cannot create " + name_ + ": " +
                                 FileErrorText(FileErrorCode(errno, FileAccess::Create)));
    }
    own_ = true;
  }
  ~Output() {
    if (own_) std::fclose(file_);
  }
  void Write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      throw pipeline::InputError("cannot write " + name_);
    }
  }
  void Commit() {
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = !own_ || std::fclose(file_) == 0;
    own_ = false;
    if (!flushed || !closed) throw pipeline::InputError("cannot write " + name_);
  }

 private:
  std::FILE* file_ = nullptr;
  bool own_ = false;
  std::string name_;
};

// One output line to be: the texts of the window's fields, or why the
// sample never reaches them.
struct Job {
  std::string sample, where;
  std::size_t trisomy = 0;
  std::string z, ffLower, ffUpper, cv, priorN, table;
  std::string gestWeeks, gestDays, matYears, matMonths;
  std::optional<std::string> additionalRisk;
  std::vector<std::string> failures;  // any: never computed, and these are its status
  std::string flags;

  SampleRequest Request() const {
    SampleRequest r;
    r.zScore = z;
    r.ffLower = ffLower;
    r.ffUpper = ffUpper;
    r.cv = cv;
    r.table = table;
    r.priorN = priorN;
    r.gestWeeks = gestWeeks;
    r.gestDays = gestDays;
    r.matYears = matYears;
    r.matMonths = matMonths;
    if (additionalRisk) r.additionalRisk = *additionalRisk;
    return r;
  }
};

struct Chunk {
  std::vector<Job> jobs;
  std::string out, errors;
  long computed = 0, failed = 0;
};

// Calculators for the computing threads, each used by one at a time.
class CalculatorPool {
 public:
  explicit CalculatorPool(const AppState& tables) : tables_(tables) {}
  std::unique_ptr<SampleCalculator> Take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return std::make_unique<SampleCalculator>(tables_);
    auto calculator = std::move(free_.back());
    free_.pop_back();
    return calculator;
  }
  void Give(std::unique_ptr<SampleCalculator> calculator) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(calculator));
  }

 private:
  const AppState& tables_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SampleCalculator>> free_;
};

void Compute(CalculatorPool& pool, Chunk& chunk) {
  std::unique_ptr<SampleCalculator> calculator = pool.Take();
  SampleOutcome outcome;
  for (const Job& job : chunk.jobs) {
    const SampleRequest request = job.Request();
    const std::string_view chromosome = kTrisomies[job.trisomy];
    std::string status;
    if (!job.failures.empty()) {
      status = JoinTexts(job.failures);
      AppendFailedLine(chunk.out, job.sample, chromosome, request, status, job.flags);
    } else {
      calculator->Run(request, outcome);
      AppendOutputLine(chunk.out, job.sample, chromosome, request, outcome, job.flags);
      if (outcome.computed) {
        ++chunk.computed;
        continue;
      }
      status = outcome.Status();
    }
    ++chunk.failed;
    chunk.errors += job.where + ": " + (job.sample.empty() ? "" : pipeline::Quote(job.sample) + " ") +
                    std::string(chromosome) + ": " + status + '\n';
  }
  pool.Give(std::move(calculator));
}

class PipelineRun {
 public:
  PipelineRun(const PipelineOptions& options, std::FILE* err) : options_(options), err_(err) {}
  int Execute();

 private:
  void Prepare();
  // The three jobs of a sample, appended to jobs.
  void AddJobs(const PipelineSample& sample, const std::string& file, std::vector<Job>& jobs);
  void Emit(Chunk& chunk);

  const PipelineOptions& options_;
  std::FILE* err_;
  pipeline::Settings settings_;
  pipeline::SampleSheet sheet_;
  std::vector<bool> inPipeline_;  // by sheet sample
  std::unordered_map<std::string, std::string> seen_;  // sample -> where it was
  std::unique_ptr<AppState> tables_;
  std::unique_ptr<Output> out_;
  long computed_ = 0, failed_ = 0, samples_ = 0;
};

void PipelineRun::Prepare() {
  settings_ = pipeline::ReadSettings(options_.settings);
  for (const SettingKey key : {SettingKey::FfBelow, SettingKey::FfAbove, SettingKey::FfMinimum}) {
    settings_.Need(key);
  }
  // VeriSeq's results give what the variation coefficient is computed from.
  if (options_.format != PipelineFormat::VeriSeq) {
    for (std::size_t t = 0; t < kTrisomyCount; ++t) settings_.Need(pipeline::CvKey(t));
  }

  sheet_ = pipeline::SampleSheet::Read(options_.samples);
  inPipeline_.assign(sheet_.Samples().size(), false);
  if (!sheet_.IgnoredColumns().empty()) {
    std::string names;
    for (const std::string& name : sheet_.IgnoredColumns()) names += (names.empty() ? "" : ", ") + name;
    std::fprintf(err_, "nipt_batch: sample sheet %s: columns not used: %s\n",
                 Quoted(options_.samples).c_str(), names.c_str());
  }

  if (options_.format == PipelineFormat::WisecondorX) {
    for (const std::string& input : options_.inputs) {
      if (input.empty() || input == "-") {
        throw pipeline::InputError("WisecondorX files are named after their sample: no standard input");
      }
      pipeline::WisecondorTable::SampleName(input);
    }
  }
  std::size_t standardInputs = 0;
  for (const std::string& input : options_.inputs) standardInputs += input.empty() || input == "-";
  if (standardInputs > 1) throw pipeline::InputError("standard input can be read only once");

  tables_ = std::make_unique<AppState>();
  // Without the four ages no sample is looked up, whatever priors it lacks.
  bool lookups = false;
  for (const pipeline::SheetSample& s : sheet_.Samples()) {
    for (const std::string& prior : s.priorN) lookups |= prior.empty() && sheet_.HasAges();
  }
  if (lookups) {
    try {
      LoadTables(*tables_, options_.tablesDir);
    } catch (const Error& e) {
      throw pipeline::InputError(e.what());
    }
  }
}

void PipelineRun::AddJobs(const PipelineSample& sample, const std::string& file, std::vector<Job>& jobs) {
  const std::string where =
      Quoted(file) + (sample.line > 0 ? " line " + std::to_string(sample.line) : std::string());
  ++samples_;
  std::vector<std::string> flags = sample.flags;
  std::vector<std::string> common;  // what keeps every trisomy of the sample from a value
  const pipeline::SheetSample* row = nullptr;
  if (!sample.failure.empty()) common.push_back(sample.failure);
  // A sample the pipeline failed is still in the run: the sheet does not miss it.
  if (!sample.name.empty()) {
    if (const auto [it, fresh] = seen_.emplace(sample.name, where); !fresh) {
      common.push_back("sample already in this run (" + it->second + ")");
    } else if (row = sheet_.Find(sample.name); !row) {
      common.push_back("not in the sample sheet");
    } else {
      inPipeline_[static_cast<std::size_t>(row - sheet_.Samples().data())] = true;
    }
  }
  if (!sample.failure.empty()) row = nullptr;

  // The fetal-fraction range: the sheet's own, or around the estimate.
  std::string ffLower, ffUpper;
  if (row) {
    std::optional<std::string> estimate;
    if (sample.ff.usable) {
      estimate = sample.ff.text;
    } else if (!row->ff.empty()) {
      if (pipeline::IsPlainDecimal(row->ff)) estimate = row->ff;
      else common.push_back("sample sheet ff " + Quoted(row->ff) + " is not a number");
    }
    const std::string& minimum = settings_.Need(SettingKey::FfMinimum);
    if (estimate && pipeline::DecimalCompare(*estimate, minimum) < 0) {
      flags.push_back("fetal fraction " + *estimate + "% below the minimum of " + minimum + "%");
    }
    if (!row->ffLower.empty() || !row->ffUpper.empty()) {
      if (row->ffLower.empty() || row->ffUpper.empty()) {
        common.push_back(std::string("the sample sheet gives ") +
                         (row->ffLower.empty() ? "ff_upper but no ff_lower" : "ff_lower but no ff_upper"));
      } else {
        ffLower = row->ffLower;
        ffUpper = row->ffUpper;
      }
    } else if (estimate) {
      ffLower = pipeline::DecimalSubtract(*estimate, settings_.Need(SettingKey::FfBelow));
      if (pipeline::DecimalCompare(ffLower, "0") < 0) ffLower = "0";
      ffUpper = pipeline::DecimalAdd(*estimate, settings_.Need(SettingKey::FfAbove));
      if (ffLower.size() > kFieldTextMax || ffUpper.size() > kFieldTextMax) {
        common.push_back("the fetal-fraction range is longer than a field holds");
        ffLower.clear();
        ffUpper.clear();
      }
    } else if (row->ff.empty()) {
      common.push_back("no usable fetal fraction: " + sample.ff.why + " and none in the sample sheet");
    }
  }

  for (std::size_t t = 0; t < kTrisomyCount; ++t) {
    Job& job = jobs.emplace_back();
    job.sample = sample.name;
    job.where = where;
    job.trisomy = t;
    job.flags = JoinTexts(flags);
    job.failures = common;
    if (!sample.failure.empty()) continue;
    if (sample.z[t].usable) {
      job.z = sample.z[t].text;
    } else {
      job.failures.push_back("no usable Z score: " + sample.z[t].why);
    }
    if (const auto& cv = settings_.Get(pipeline::CvKey(t))) {
      job.cv = *cv;
    } else if (!sample.cvProblem[t].empty()) {
      job.failures.push_back("no variation coefficient: " + sample.cvProblem[t]);
    } else {
      job.cv = sample.cv[t];
    }
    job.ffLower = ffLower;
    job.ffUpper = ffUpper;
    if (!row) continue;
    if (!row->priorN[t].empty()) {
      job.priorN = row->priorN[t];
    } else if (!sheet_.HasAges()) {
      job.failures.push_back("neither prior_n_" + std::string(kTrisomies[t]) +
                             " nor the four age columns in the sample sheet");
    } else {
      job.table = kTrisomies[t];
      job.gestWeeks = row->gestWeeks;
      job.gestDays = row->gestDays;
      job.matYears = row->matYears;
      job.matMonths = row->matMonths;
    }
    if (!row->additionalRisk[t].empty()) job.additionalRisk = row->additionalRisk[t];
  }
}

void PipelineRun::Emit(Chunk& chunk) {
  computed_ += chunk.computed;
  failed_ += chunk.failed;
  std::fputs(chunk.errors.c_str(), err_);
  out_->Write(chunk.out);
}

int PipelineRun::Execute() {
  Prepare();
  out_ = std::make_unique<Output>(options_.output);
  out_->Write(OutputHeader() + '\n');

  CalculatorPool pool(*tables_);
  // Chunks computed in order of reading, on up to threads threads at a time.
  std::deque<std::pair<std::unique_ptr<Chunk>, std::future<void>>> computing;
  const std::size_t inFlight = 2 * static_cast<std::size_t>(std::max(options_.threads, 1));
  auto chunk = std::make_unique<Chunk>();
  const auto submit = [&] {
    if (chunk->jobs.empty()) return;
    if (options_.threads <= 1) {
      Compute(pool, *chunk);
      Emit(*chunk);
      *chunk = Chunk();
      return;
    }
    Chunk& c = *chunk;
    computing.emplace_back(std::move(chunk), std::async(std::launch::async, [&pool, &c] { Compute(pool, c); }));
    chunk = std::make_unique<Chunk>();
    while (computing.size() >= inFlight) {
      computing.front().second.get();
      Emit(*computing.front().first);
      computing.pop_front();
    }
  };

  pipeline::PipelineReader reader(options_.format, [&] {
    std::array<bool, kTrisomyCount> fromFile{};
    for (std::size_t t = 0; t < kTrisomyCount; ++t) fromFile[t] = !settings_.Get(pipeline::CvKey(t));
    return fromFile;
  }());
  try {
    for (const std::string& input : options_.inputs) {
      reader.Read(input, [&](PipelineSample& sample) {
        if (!sample.leftOut.empty()) {
          std::fprintf(err_, "nipt_batch: %s line %ld: %s left out: %s\n", Quoted(input).c_str(),
                       sample.line, Quoted(sample.name).c_str(), sample.leftOut.c_str());
          return;
        }
        AddJobs(sample, input, chunk->jobs);
        if (chunk->jobs.size() >= kChunkJobs) submit();
      });
    }
    submit();
  } catch (...) {
    // What is already computing finishes before the error stops the run.
    for (auto& c : computing) c.second.wait();
    throw;
  }
  for (auto& [c, done] : computing) {
    done.get();
    Emit(*c);
  }
  out_->Commit();

  long missing = 0;
  for (std::size_t i = 0; i < inPipeline_.size(); ++i) {
    if (inPipeline_[i]) continue;
    const pipeline::SheetSample& s = sheet_.Samples()[i];
    std::fprintf(err_, "nipt_batch: sample sheet %s line %ld: %s is in none of the pipeline's files\n",
                 Quoted(options_.samples).c_str(), s.line, Quoted(s.name).c_str());
    ++missing;
  }
  if (samples_ == 0) {
    std::fprintf(err_, "nipt_batch: no test sample in the pipeline's files\n");
    return kUnusable;
  }
  if (computed_ == 0) {
    std::fprintf(err_, "nipt_batch: no line could be computed\n");
    return kUnusable;
  }
  return failed_ || missing ? kSomeFailed : kAllComputed;
}

}  // namespace

int RunPipeline(const PipelineOptions& options, std::FILE* err) {
  try {
    return PipelineRun(options, err).Execute();
  } catch (const pipeline::InputError& e) {
    std::fprintf(err, "nipt_batch: %s\n", e.what());
    return kUnusable;
  }
}

}  // namespace nipt::batch
