#include "batch/batch_run.h"

#include <sys/types.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "batch/batch_columns.h"
#include "batch/output_layout.h"
#include "batch/sample_calculator.h"
#include "batch/tsv_line.h"
#include "core/errors.h"
#include "pipeline/line_reader.h"
#include "provenance/provenance_lines.h"
#include "provenance/sha256.h"

namespace nipt::batch {

namespace {

using pipeline::LineReader;

constexpr std::size_t kIoBufferSize = 1 << 20;
// A chunk ends at whichever comes first, so that memory stays small also
// when every line is long.
constexpr std::size_t kChunkLines = 4096;
constexpr std::size_t kChunkBytes = 256 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A run of input lines, and what computing them gave.
struct Chunk {
  struct Line {
    std::size_t offset, length;
    long number;
    LineReader::Status status;
  };
  std::string text;
  std::vector<Line> lines;
  std::string out;
  std::string errors;
  long failed = 0;
  std::exception_ptr failure;  // what stopped a computing thread

  void Clear() {
    text.clear();
    lines.clear();
    out.clear();
    errors.clear();
    failed = 0;
    failure = nullptr;
  }
};

void Compute(TsvLineCalculator& calculator, Chunk& chunk) {
  std::vector<std::string_view> fields;
  std::string status;
  for (const Chunk::Line& line : chunk.lines) {
    SplitTabs(std::string_view(chunk.text).substr(line.offset, line.length), fields);
    bool computed = false;
    if (line.status == LineReader::Status::Ok) {
      computed = calculator.Calculate(fields, chunk.out, status);
    } else {
      status = line.status == LineReader::Status::NoLineEnd ? kNoLineEndStatus : kTooLongStatus;
      calculator.AppendUnusable(fields, status, chunk.out);
    }
    if (!computed) {
      ++chunk.failed;
      chunk.errors += "line " + std::to_string(line.number) + ": " + status + '\n';
    }
  }
}

// Chunks go round a ring of slots: the reading thread fills a free slot,
// a computing thread computes it, and the reading thread writes the slots
// out in the order it filled them before it fills them again.
class Pipeline {
 public:
  Pipeline(int threads, const ColumnLayout& layout, const AppState& tables)
      : slots_(2 * static_cast<std::size_t>(threads)) {
    for (int i = 0; i < threads; ++i) {
      workers_.emplace_back([this, calculator = std::make_shared<TsvLineCalculator>(layout, tables)] {
        Work(*calculator);
      });
    }
  }
  ~Pipeline() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  std::size_t size() const { return slots_.size(); }
  // The slot for chunk number seq, once it is free or, holding chunk
  // seq - size(), computed.
  Chunk& Acquire(std::size_t seq) {
    Slot& slot = slots_[seq % slots_.size()];
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return slot.state == Slot::Free || slot.state == Slot::Done; });
    return slot.chunk;
  }
  void Submit(std::size_t seq) {
    {
      std::lock_guard lock(mutex_);
      Slot& slot = slots_[seq % slots_.size()];
      slot.state = Slot::Ready;
      slot.seq = seq;
    }
    ready_.notify_one();
  }

 private:
  struct Slot {
    enum State { Free, Ready, Running, Done } state = Free;
    std::size_t seq = 0;
    Chunk chunk;
  };

  void Work(TsvLineCalculator& calculator) {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return stopping_ || FirstReady() != nullptr; });
      Slot* slot = FirstReady();
      if (!slot) return;
      slot->state = Slot::Running;
      lock.unlock();
      try {
        Compute(calculator, slot->chunk);
      } catch (...) {
        slot->chunk.failure = std::current_exception();
      }
      lock.lock();
      slot->state = Slot::Done;
      done_.notify_all();
    }
  }
  Slot* FirstReady() {
    Slot* first = nullptr;
    for (Slot& slot : slots_) {
      if (slot.state == Slot::Ready && (!first || slot.seq < first->seq)) first = &slot;
    }
    return first;
  }

  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable done_;
  bool stopping_ = false;
};

class Run {
 public:
  Run(const Options& options, std::FILE* err) : options_(options), err_(err) {}

  int Execute();

 private:
  int Fail(const std::string& what) {
    std::fprintf(err_, "nipt_batch: %s\n", what.c_str());
    return kUnusable;
  }
  // Reads up to kChunkLines non-empty lines into chunk; false at the end.
  bool Fill(Chunk& chunk);
  // Writes a computed chunk; false when the output fails.
  bool Emit(const Chunk& chunk);

  // Hands each line of text to the options' observer, if any.
  void Observe(std::string_view text) const;

  const Options& options_;
  std::FILE* err_;
  std::unique_ptr<LineReader> reader_;
  std::FILE* out_ = nullptr;
  long failed_ = 0;
};

bool Run::Fill(Chunk& chunk) {
  chunk.Clear();
  LineReader::Line line;
  while (chunk.lines.size() < kChunkLines && chunk.text.size() < kChunkBytes &&
         reader_->Next(line)) {
    if (line.text.empty() && line.status == LineReader::Status::Ok) continue;
    chunk.lines.push_back({chunk.text.size(), line.text.size(), line.number, line.status});
    chunk.text += line.text;
  }
  return !chunk.lines.empty();
}

void Run::Observe(std::string_view text) const {
  if (!options_.onOutputLine) return;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    options_.onOutputLine(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

bool Run::Emit(const Chunk& chunk) {
  if (chunk.failure) std::rethrow_exception(chunk.failure);
  failed_ += chunk.failed;
  std::fputs(chunk.errors.c_str(), err_);
  Observe(chunk.out);
  return std::fwrite(chunk.out.data(), 1, chunk.out.size(), out_) == chunk.out.size();
}

int Run::Execute() {
  pipeline::InputFile input(options_.input);
  const std::string inputName =
      input.IsStandardInput() ? input.Name() : "'" + pipeline::Quote(input.Name()) + "'";
  reader_ = std::make_unique<LineReader>(input);
  provenance::RunFacts facts;
  facts.command = options_.command;
  // The input's checksum costs a read of the file: taken when the output or
  // the report names it.
  if (options_.provenance || options_.onOutputLine) {
    if (input.IsStandardInput()) {
      facts.files.push_back({"input", "-", std::nullopt});
    } else {
      facts.files.push_back({"input", options_.input,
                             provenance::Sha256HexOfDescriptor(input.Descriptor(), inputName)});
    }
    if (!options_.settings.empty()) {
      pipeline::InputFile settings(options_.settings);
      facts.files.push_back({"settings", options_.settings,
                             provenance::Sha256HexOfDescriptor(settings.Descriptor(),
                                                               "'" + pipeline::Quote(options_.settings) + "'")});
    }
  }

  LineReader::Line header;
  if (!reader_->Next(header)) return Fail(inputName + " is empty: no header line");
  if (header.status == LineReader::Status::TooLong) {
    return Fail("header of " + inputName + ": " + std::string(kTooLongStatus));
  }
  if (header.status == LineReader::Status::NoLineEnd) {
    return Fail("header of " + inputName + ": " + std::string(kNoLineEndStatus));
  }
  ColumnLayout layout;
  try {
    layout = ParseHeader(header.text);
  } catch (const HeaderError& e) {
    return Fail("header of " + inputName + ": " + e.what());
  }

  // AppState holds the tables by value; it is large, so not on the stack of
  // every caller.
  auto tables = std::make_unique<AppState>();
  if (layout.UsesTables()) {
    try {
      LoadTables(*tables, options_.tablesDir, &facts.tables);
    } catch (const Error& e) {
      return Fail(e.what());
    }
  }

  FilePtr outFile;
  // Opened only now, so that a call that cannot work leaves an earlier
  // output file as it was.
  if (options_.output.empty() || options_.output == "-") {
    out_ = stdout;
  } else {
    outFile.reset(std::fopen(options_.output.c_str(), "wb"));
    if (!outFile) {
      return Fail("cannot create '" + options_.output +
                  "': " + FileErrorText(FileErrorCode(errno, FileAccess::Create)));
    }
    out_ = outFile.get();
  }
  std::setvbuf(out_, nullptr, _IOFBF, kIoBufferSize);
  const std::string provenanceLines = provenance::Lines(facts);
  const std::string head =
      (options_.provenance ? provenanceLines : std::string()) + OutputHeader() + "\n";
  bool written = std::fwrite(head.data(), 1, head.size(), out_) == head.size();
  // A report without its provenance could not be traced: it gets the lines
  // also when the output leaves them out.
  Observe(provenanceLines);
  Observe(OutputHeader());

  if (options_.threads <= 1) {
    TsvLineCalculator calculator(layout, *tables);
    Chunk chunk;
    while (written && Fill(chunk)) {
      Compute(calculator, chunk);
      written = Emit(chunk);
    }
  } else {
    Pipeline pipeline(options_.threads, layout, *tables);
    std::size_t seq = 0;
    std::size_t firstUnwritten = 0;
    for (; written; ++seq) {
      Chunk& chunk = pipeline.Acquire(seq);
      if (seq >= pipeline.size()) {
        // The slot still holds chunk seq - size, the oldest not yet written.
        written = Emit(chunk);
        ++firstUnwritten;
        if (!written) break;
      }
      if (!Fill(chunk)) break;
      pipeline.Submit(seq);
    }
    for (; written && firstUnwritten < seq; ++firstUnwritten) {
      written = Emit(pipeline.Acquire(firstUnwritten));
    }
  }

  if (std::fflush(out_) != 0 || !written || std::ferror(out_)) {
    return Fail("cannot write " + (out_ == stdout ? std::string("standard output")
                                                  : "'" + options_.output + "'"));
  }
  if (outFile && std::fclose(outFile.release()) != 0) {
    return Fail("cannot write '" + options_.output + "'");
  }
  return failed_ ? kSomeFailed : kAllComputed;
}

}  // namespace

int RunBatch(const Options& options, std::FILE* err) {
  try {
    return Run(options, err).Execute();
  } catch (const pipeline::InputError& e) {
    std::fprintf(err, "nipt_batch: %s\n", e.what());
    return kUnusable;
  }
}

}  // namespace nipt::batch
