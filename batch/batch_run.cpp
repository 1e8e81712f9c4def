#include "batch/batch_run.h"

#include <sys/stat.h>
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
#include "batch/sample_calculator.h"
#include "core/errors.h"
#include "pipeline/output_file.h"

namespace nipt::batch {

namespace {

constexpr std::size_t kIoBufferSize = 1 << 20;
constexpr std::size_t kChunkLines = 4096;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Takes the line end off: LF, and a CR before it.
std::string_view TrimLineEnd(const char* data, ssize_t length) {
  std::string_view line(data, static_cast<std::size_t>(length));
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A run of input lines, and what computing them gave.
struct Chunk {
  struct Line {
    std::size_t offset, length;
    long number;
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

void Compute(SampleCalculator& calculator, Chunk& chunk) {
  std::vector<std::string_view> fields;
  std::string status;
  for (const Chunk::Line& line : chunk.lines) {
    SplitTabs(std::string_view(chunk.text).substr(line.offset, line.length), fields);
    if (!calculator.Calculate(fields, chunk.out, status)) {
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
      workers_.emplace_back([this, calculator = std::make_shared<SampleCalculator>(layout, tables)] {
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

  void Work(SampleCalculator& calculator) {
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
  ~Run() { std::free(line_); }

  int Execute();

 private:
  int Fail(const std::string& what) {
    std::fprintf(err_, "nipt_batch: %s\n", what.c_str());
    return kUnusable;
  }
  std::string InputName() const {
    return options_.input.empty() || options_.input == "-" ? "standard input" : options_.input;
  }
  // Reads up to kChunkLines non-empty lines into chunk; false at the end.
  bool Fill(Chunk& chunk);
  // Writes a computed chunk; raises OutputError when the output fails.
  void Emit(const Chunk& chunk);
  // Every file the run reads, for refusing an output that is one of them.
  std::vector<pipeline::FileIdentity> FilesRead() const;

  const Options& options_;
  std::FILE* err_;
  std::FILE* in_ = nullptr;
  std::unique_ptr<pipeline::OutputFile> out_;
  char* line_ = nullptr;
  std::size_t capacity_ = 0;
  long lineNumber_ = 0;
  long failed_ = 0;
};

bool Run::Fill(Chunk& chunk) {
  chunk.Clear();
  while (chunk.lines.size() < kChunkLines) {
    const ssize_t length = getline(&line_, &capacity_, in_);
    if (length < 0) break;
    ++lineNumber_;
    const std::string_view line = TrimLineEnd(line_, length);
    if (line.empty()) continue;
    chunk.lines.push_back({chunk.text.size(), line.size(), lineNumber_});
    chunk.text += line;
  }
  return !chunk.lines.empty();
}

void Run::Emit(const Chunk& chunk) {
  if (chunk.failure) std::rethrow_exception(chunk.failure);
  failed_ += chunk.failed;
  std::fputs(chunk.errors.c_str(), err_);
  out_->Write(chunk.out);
}

std::vector<pipeline::FileIdentity> Run::FilesRead() const {
  std::vector<pipeline::FileIdentity> files;
  struct stat status {};
  if (::fstat(fileno(in_), &status) == 0 && S_ISREG(status.st_mode)) {
    files.push_back(pipeline::IdentityOf(InputName(), status));
  }
  // Whether the tables are read is known only from the header; they are
  // never to be written over either way.
  for (const std::string& table : TablePaths(options_.tablesDir)) {
    if (::stat(table.c_str(), &status) == 0) files.push_back(pipeline::IdentityOf(table, status));
  }
  return files;
}

int Run::Execute() {
  FilePtr inFile;
  if (options_.input.empty() || options_.input == "-") {
    in_ = stdin;
  } else {
    inFile.reset(std::fopen(options_.input.c_str(), "rb"));
    if (!inFile) {
      return Fail("cannot read '" + options_.input +
                  "': " + FileErrorText(FileErrorCode(errno, FileAccess::Open)));
    }
    in_ = inFile.get();
  }
  std::setvbuf(in_, nullptr, _IOFBF, kIoBufferSize);
  // Before anything is read: the earlier output stays as it was until the
  // run has ended normally.
  out_ = std::make_unique<pipeline::OutputFile>(options_.output, FilesRead());

  const ssize_t headerLength = getline(&line_, &capacity_, in_);
  if (headerLength < 0) {
    if (std::ferror(in_)) return Fail("cannot read " + InputName());
    return Fail(InputName() + " is empty: no header line");
  }
  ++lineNumber_;
  ColumnLayout layout;
  try {
    layout = ParseHeader(TrimLineEnd(line_, headerLength));
  } catch (const HeaderError& e) {
    return Fail("header of " + InputName() + ": " + e.what());
  }

  // AppState holds the tables by value; it is large, so not on the stack of
  // every caller.
  auto tables = std::make_unique<AppState>();
  if (layout.UsesTables()) {
    try {
      LoadTables(*tables, options_.tablesDir);
    } catch (const Error& e) {
      return Fail(e.what());
    }
  }

  out_->Write(std::string(kOutputHeader) + '\n');

  if (options_.threads <= 1) {
    SampleCalculator calculator(layout, *tables);
    Chunk chunk;
    while (Fill(chunk)) {
      Compute(calculator, chunk);
      Emit(chunk);
    }
  } else {
    Pipeline pipeline(options_.threads, layout, *tables);
    std::size_t seq = 0;
    std::size_t firstUnwritten = 0;
    for (;; ++seq) {
      Chunk& chunk = pipeline.Acquire(seq);
      if (seq >= pipeline.size()) {
        // The slot still holds chunk seq - size, the oldest not yet written.
        Emit(chunk);
        ++firstUnwritten;
      }
      if (!Fill(chunk)) break;
      pipeline.Submit(seq);
    }
    for (; firstUnwritten < seq; ++firstUnwritten) Emit(pipeline.Acquire(firstUnwritten));
  }

  if (std::ferror(in_)) return Fail("cannot read " + InputName() + " after line " +
                                    std::to_string(lineNumber_));
  out_->Commit();
  return failed_ ? kSomeFailed : kAllComputed;
}

}  // namespace

int RunBatch(const Options& options, std::FILE* err) { return Run(options, err).Execute(); }

}  // namespace nipt::batch
