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
#include "batch/sample_calculator.h"
#include "core/errors.h"
#include "provenance/provenance_lines.h"
#include "provenance/sha256.h"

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
  // Writes a computed chunk; false when the output fails.
  bool Emit(const Chunk& chunk);

  const Options& options_;
  std::FILE* err_;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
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

bool Run::Emit(const Chunk& chunk) {
  if (chunk.failure) std::rethrow_exception(chunk.failure);
  failed_ += chunk.failed;
  std::fputs(chunk.errors.c_str(), err_);
  return std::fwrite(chunk.out.data(), 1, chunk.out.size(), out_) == chunk.out.size();
}

int Run::Execute() {
  FilePtr inFile, outFile;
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
  provenance::RunFacts facts;
  facts.command = options_.command;
  if (options_.provenance) {
    if (in_ == stdin) {
      facts.files.push_back({"input", "-", std::nullopt});
    } else {
      try {
        facts.files.push_back({"input", options_.input,
                               provenance::Sha256HexOfDescriptor(fileno(in_), options_.input)});
      } catch (const Error& e) {
        return Fail(e.what());
      }
    }
  }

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
      LoadTables(*tables, options_.tablesDir, &facts.tables);
    } catch (const Error& e) {
      return Fail(e.what());
    }
  }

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
  const std::string head =
      (options_.provenance ? provenance::Lines(facts) : std::string()) + std::string(kOutputHeader) + "\n";
  bool written = std::fwrite(head.data(), 1, head.size(), out_) == head.size();

  if (options_.threads <= 1) {
    SampleCalculator calculator(layout, *tables);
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

  if (std::ferror(in_)) return Fail("cannot read " + InputName() + " after line " +
                                    std::to_string(lineNumber_));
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

int RunBatch(const Options& options, std::FILE* err) { return Run(options, err).Execute(); }

}  // namespace nipt::batch
