#include "batch/batch_run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/errors.h"
#include "core/field_number.h"
#include "core/number_text.h"
#include "core/window_port.h"
#include "io/line_reader.h"
#include "io/output_file.h"
#include "io/repeated_names.h"
#include "io/scratch_file.h"
#include "parallel/ordered_chunks.h"
#include "platform/file_status.h"
#include "provenance/provenance_lines.h"
#include "provenance/read_digest.h"
#include "provenance/sha256.h"
#include "provenance/table_load.h"
#include "replay/output_layout.h"
#include "replay/sample_calculator.h"
#include "replay/tsv_columns.h"
#include "replay/tsv_line.h"

namespace nipt::batch {

namespace {

using io::LineReader;

// What the chunks in flight may hold, all together, shared evenly by the
// slots that share it (up to four more hold a share each besides; see
// Slots). Of a slot's share, a third is for the input lines it is filled
// with (their text and their places) and two thirds for their output and
// their statuses: an output line echoes its input's texts, so this is room
// for one and a half times their length besides; a chunk whose output
// outgrows it emits what it has so far, once it is the oldest, before it
// goes on. Each holds at most one line more, whose output stays below
// 2 * kMaxLineBytes; with the reader's buffer, the names of the first
// reading and the libraries the run stays below 20 MB whatever the input
// and the number of threads (12.6 MiB at 8 threads on 64 KiB lines that
// all fail; 17.4 MiB at 16 threads on 2,000,000 lines whose samples all
// come twice). Chunks of some thousand lines keep the hand-overs between
// the threads rare: at 8 threads they were most of the threads' waits.
constexpr std::size_t kChunksBudget = 3 << 20;
// Nor more for one chunk than this: some thousand lines, for few threads,
// keep the threads' hand-overs rare enough.
constexpr std::size_t kMostForOneChunk = 512 << 10;

// The largest input file computed without threads.
constexpr std::uint64_t kComputedAlone = 16 << 10;

// Two slots more than there are computing threads share kChunksBudget: one
// being filled, one for each thread, and one done early.
std::size_t SharingSlots(int threads) { return static_cast<std::size_t>(threads) + 2; }
// What one chunk may hold.
std::size_t Share(int threads) { return std::min(kChunksBudget / SharingSlots(threads), kMostForOneChunk); }
// Up to four slots more, each with a share beyond the budget, for chunks
// done early: a chunk that takes longer than its neighbours then holds up
// fewer threads (at 8 threads, 6 % of the run), and the chunks are cut
// where they always were.
std::size_t Slots(int threads) {
  return SharingSlots(threads) + std::min<std::size_t>(static_cast<std::size_t>(threads), 4);
}

// A run of input lines, and what computing them gave. On cache lines of its
// own: the workers change their chunks' strings at every line, and a line
// shared with the next slot's chunk would go back and forth between them.
struct alignas(64) Chunk {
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
  std::size_t outRoom = 0;  // what out and errors may hold before they are emitted
  std::vector<io::RepeatedNames::Record> samples;  // the first reading's, of the whole lines

  std::size_t InputCost() const { return text.size() + lines.size() * sizeof(Line); }
  void Clear() {
    text.clear();
    lines.clear();
    samples.clear();
    ClearOutput();
  }
  void ClearOutput() {
    out.clear();
    errors.clear();
    failed = 0;
  }
};

// A pipeline's own file given as the TSV form: which --from it needs, by
// the columns that only that pipeline's header has.
std::string PipelineFormHint(std::string_view header) {
  const auto has = [&](std::string_view column) { return header.find(column) != std::string_view::npos; };
  if (has("SampleID") && has("NCV_21")) return "; this looks like a VeriSeq results file: use --from veriseq";
  if (has("SampleID") && has("Zscore_21")) return "; this looks like a FluFFy summary file: use --from fluffy";
  if (has("ratio.mean") && has("zscore")) {
    return "; this looks like a WisecondorX statistics file: use --from wisecondorx";
  }
  return "";
}

// Whether a line is one whose sample is told from others: a whole line.
bool HasSample(const LineReader::Line& line, const std::vector<std::string_view>& fields,
               const replay::ColumnLayout& layout) {
  return line.status == LineReader::Status::Ok && !line.text.empty() &&
         static_cast<int>(fields.size()) == layout.fieldCount;
}

// source: what the places in the statuses call the input; repeats: the
// samples that come more than once, none of which is computed (null: none
// known yet). collect: the records of the samples go into the chunk, for
// finding the repeats in the same reading. emitSoFar: emits what the
// chunk's output holds, for an output outgrowing its room.
void Compute(replay::TsvLineCalculator& calculator, const std::string& source, const io::RepeatedNames* repeats,
             bool collect, const replay::ColumnLayout& layout, Chunk& chunk,
             const std::function<void(Chunk&)>& emitSoFar) {
  std::vector<std::string_view> fields;
  std::string status, key;  // their room kept from line to line
  std::string place = source + " line ";
  const std::size_t placeStem = place.size();
  for (const Chunk::Line& line : chunk.lines) {
    const std::string_view text = std::string_view(chunk.text).substr(line.offset, line.length);
    replay::SplitTabs(text, fields);
    place.resize(placeStem);
    place += std::to_string(line.number);
    bool computed = false;
    std::optional<io::RepeatedNames::Repeat> repeat;
    if ((repeats || collect) && HasSample({text, line.number, line.status}, fields, layout)) {
      replay::SampleKey(fields, layout, key);
      const io::RepeatedNames::Place at{0, static_cast<std::uint64_t>(line.number)};
      if (collect) chunk.samples.push_back(io::RepeatedNames::RecordOf(key, at));
      if (repeats) repeat = repeats->Find(key, at);
    }
    if (repeat) {
      status = io::TsvRepeatedText(layout.Has(replay::Column::Table), *repeat, "line");
      calculator.AppendRefused(fields, place, status, chunk.out);
    } else if (line.status == LineReader::Status::Ok) {
      computed = calculator.Calculate(fields, place, chunk.out, status);
    } else {
      status = io::StatusText(line.status);
      calculator.AppendUnusable(fields, place, status, chunk.out);
    }
    if (!computed) {
      // The status names the place already.
      ++chunk.failed;
      chunk.errors += status;
      chunk.errors += '\n';
    }
    if (chunk.out.size() + chunk.errors.size() >= chunk.outRoom) {
      emitSoFar(chunk);
      chunk.ClearOutput();
    }
  }
}

// Raised by Emit to end a computation whose output is taken back anyway.
struct TakenBack {};

class Run {
 public:
  Run(const Options& options, std::FILE* err) : options_(options), err_(err) {}

  int Execute();

 private:
  int Fail(const std::string& what) {
    std::fprintf(err_, "nipt_batch: %s\n", what.c_str());
    return kUnusable;
  }
  // Reads non-empty lines into chunk until it holds its share of
  // kChunksBudget (share); false at the end.
  bool Fill(Chunk& chunk, std::size_t share);
  // Writes a computed chunk, and adds its samples to collect_; raises
  // OutputError when the output fails. Runs on one computing thread at a
  // time, in input order.
  void Emit(Chunk& chunk);
  // The rest of the first reading, after the header: the samples of the
  // whole lines, for the ones that come more than once. The names are
  // hashed by the computing threads.
  void AddSamples(const replay::ColumnLayout& layout, io::RepeatedNames& repeats);
  // The lines after the header, computed and emitted, their samples added
  // to collect_ when it is set. repeats: the samples known to come more
  // than once, or null (none known).
  void ComputeLines(const std::string& source, const replay::ColumnLayout& layout, const AppState& tables,
                    const replay::DiscordanceRule& rule, const io::RepeatedNames* repeats);

  // Hands each line of text to the options' observer, if any.
  void Observe(std::string_view text) const;
  // The output's bytes: to the output, or to the spool of standard output.
  void Write(std::string_view bytes);
  // A chunk's statuses, spooled until the run's end.
  void SpoolStatuses(std::string_view errors);
  // The statuses spooled and not yet written, to err_.
  void WriteStatuses();
  // size bytes of statuses_ at at, to err_.
  void CopyStatuses(std::uint64_t at, std::uint64_t size, std::string& block);
  // The spool of standard output, to standard output, each chunk's
  // statuses to err_ before its lines.
  void CopySpool();
  // Of spool from copied and of statuses_ from statusesAt, what lies before
  // spoolEnd and statusesEnd, to standard output and err_: each chunk's
  // statuses just before its lines, as when they streamed. Moves copied and
  // statusesAt on.
  void CopyOut(const io::ScratchFile& spool, std::uint64_t& copied, std::uint64_t spoolEnd,
               std::uint64_t& statusesAt, std::uint64_t statusesEnd, std::string& block);

  // Standard output streamed while a file is computed (see Execute): the
  // scout, the copier, and what they and Emit tell each other.
  struct Along {
    std::mutex mutex;
    std::condition_variable changed;
    bool scouted = false;  // the scout has read the whole file, and found its repeats
    bool repeated = false;  // some sample comes more than once
    std::string digest;     // of the bytes the scout read
    std::exception_ptr scoutFailure, copyFailure;
    std::uint64_t spoolEnd = 0, statusesEnd = 0;  // what Emit has written so far
    bool computed = false;  // every chunk has been emitted
    // The run ends without them: set under the mutex, read there by the
    // copier and without it by the scout's loop.
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};  // a failure above, for Emit to end the run with
    std::atomic<bool> takenBack{false};  // repeated, for Emit to end the computation with
    std::thread scout, copier;
  };
  // On the scout's thread: reads the input again from its start, beside the
  // computing reading, for its digest and for the samples that come more
  // than once, into names, as the computing reading would collect them.
  void Scout(const io::InputFile& input, const std::string& inputName, const replay::ColumnLayout& layout,
             io::RepeatedNames& names);
  // On the copier's thread: once the scout found no sample twice, head
  // (with the scout's digest at digestAt) then the spool as Emit fills it,
  // to standard output, with the statuses.
  void CopyAlong(const std::string& head, std::size_t digestAt);
  // The scout and the copier through, after the last chunk emitted; raises
  // what failed in either. Gives the scout's digest.
  std::string FinishAlong();
  // Both stopped and joined, for a run that ends otherwise.
  void StopAlong();

  const Options& options_;
  std::FILE* err_;
  std::unique_ptr<LineReader> reader_;
  std::unique_ptr<io::OutputFile> out_;
  int workers_ = 1;  // computing threads; 0: the reading thread computes
  long failed_ = 0;
  // A run read once, computed as if no sample came twice, is taken back when
  // one does: until its end, standard output's lines wait in spool_ and the
  // statuses of the failed lines in statuses_ (made with the first).
  bool speculative_ = false;
  std::unique_ptr<io::ScratchFile> spool_;
  // Each chunk's statuses in statuses_, after where its lines begin in
  // spool_ and their size.
  struct Told {
    std::uint64_t outputAt, size;
  };
  std::unique_ptr<io::ScratchFile> statuses_;
  std::uint64_t statusesAt_ = 0;  // of statuses_, what was written to err_
  io::RepeatedNames* collect_ = nullptr;
  std::unique_ptr<Along> along_;
};

bool Run::Fill(Chunk& chunk, std::size_t share) {
  const std::size_t inputRoom = share / 3;
  chunk.Clear();
  chunk.outRoom = share - inputRoom;
  if (chunk.text.capacity() == 0) {
    // Room for a whole chunk at once: growing step by step would leave the
    // smaller blocks behind in the heap.
    chunk.text.reserve(inputRoom + io::kMaxLineBytes);
    chunk.lines.reserve(inputRoom / sizeof(Chunk::Line) + 1);
    chunk.out.reserve(chunk.outRoom + 2 * io::kMaxLineBytes);
  }
  // The records of the samples, when they are collected, take their room
  // beside the lines, one at most for each: the chunks are cut as when they
  // are not, so that the statuses and the lines of a chunk go out together
  // as they always did.
  if (collect_ && chunk.samples.capacity() == 0) chunk.samples.reserve(chunk.lines.capacity());
  LineReader::Line line;
  while (chunk.InputCost() < inputRoom && reader_->Next(line)) {
    if (line.text.empty() && line.status == LineReader::Status::Ok) continue;
    chunk.lines.push_back({chunk.text.size(), line.text.size(), line.number, line.status});
    chunk.text += line.text;
  }
  return !chunk.lines.empty();
}

void Run::Observe(std::string_view text) const {
  if (options_.onOutputLine) replay::ForEachLine(text, options_.onOutputLine);
}

void Run::Emit(Chunk& chunk) {
  if (along_ && along_->failed.load(std::memory_order_acquire)) {
    // The computation ends soon after the copy or the scout failed: its
    // output would go nowhere.
    std::lock_guard lock(along_->mutex);
    std::rethrow_exception(along_->copyFailure ? along_->copyFailure : along_->scoutFailure);
  }
  // Whatever the computation would still write is to be taken back.
  if (along_ && along_->takenBack.load(std::memory_order_acquire)) throw TakenBack{};
  failed_ += chunk.failed;
  if (collect_) {
    // Once each: a chunk emitted in parts goes on collecting.
    for (const io::RepeatedNames::Record& sample : chunk.samples) collect_->Add(sample);
    chunk.samples.clear();
  }
  if (speculative_) {
    if (!chunk.errors.empty()) SpoolStatuses(chunk.errors);
  } else {
    // Every byte: a report is never cut short at a NUL.
    std::fwrite(chunk.errors.data(), 1, chunk.errors.size(), err_);
  }
  Observe(chunk.out);
  Write(chunk.out);
  if (along_) {
    {
      std::lock_guard lock(along_->mutex);
      along_->spoolEnd = spool_->Size();
      along_->statusesEnd = statuses_ ? statuses_->Size() : 0;
    }
    along_->changed.notify_all();
  }
}

void Run::Write(std::string_view bytes) {
  if (spool_) {
    spool_->Append(bytes);
  } else {
    out_->Write(bytes);
  }
}

void Run::SpoolStatuses(std::string_view errors) {
  if (!statuses_) statuses_ = std::make_unique<io::ScratchFile>("the statuses of the failed lines");
  const Told told{spool_ ? spool_->Size() : 0, errors.size()};
  statuses_->Append(&told, sizeof told);
  statuses_->Append(errors);
}

// What a spool is copied out in, at a time.
constexpr std::size_t kCopyBlock = 1 << 20;

void Run::CopyStatuses(std::uint64_t at, std::uint64_t size, std::string& block) {
  for (std::uint64_t done = 0; done < size; done += block.size()) {
    block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, size - done)));
    statuses_->ReadAt(at + done, block.data(), block.size());
    // Every byte: a report is never cut short at a NUL.
    std::fwrite(block.data(), 1, block.size(), err_);
  }
}

void Run::WriteStatuses() {
  std::string block;
  for (Told told; statuses_ && statusesAt_ < statuses_->Size(); statusesAt_ += sizeof told + told.size) {
    statuses_->ReadAt(statusesAt_, &told, sizeof told);
    CopyStatuses(statusesAt_ + sizeof told, told.size, block);
  }
  statuses_.reset();
  statusesAt_ = 0;
}

void Run::CopyOut(const io::ScratchFile& spool, std::uint64_t& copied, std::uint64_t spoolEnd,
                  std::uint64_t& statusesAt, std::uint64_t statusesEnd, std::string& block) {
  const auto copyTo = [&](std::uint64_t end) {
    copied += out_->MoveFromFile(spool.Descriptor(), copied, end - copied);
    while (copied < end) {
      block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, end - copied)));
      spool.ReadAt(copied, block.data(), block.size());
      out_->Write(block);
      copied += block.size();
    }
  };
  for (Told told; statusesAt < statusesEnd; statusesAt += sizeof told + told.size) {
    statuses_->ReadAt(statusesAt, &told, sizeof told);
    copyTo(told.outputAt);
    CopyStatuses(statusesAt + sizeof told, told.size, block);
  }
  copyTo(spoolEnd);
}

void Run::CopySpool() {
  const std::unique_ptr<io::ScratchFile> spool = std::move(spool_);
  std::string block;
  std::uint64_t copied = 0;
  try {
    CopyOut(*spool, copied, spool->Size(), statusesAt_, statuses_ ? statuses_->Size() : 0, block);
  } catch (const io::OutputError&) {
    // The later lines' statuses never went out, nor did their lines.
    statuses_.reset();
    throw;
  }
  statuses_.reset();
  statusesAt_ = 0;
}

void Run::Scout(const io::InputFile& input, const std::string& inputName, const replay::ColumnLayout& layout,
                io::RepeatedNames& names) {
  try {
    if (options_.beforeSecondReading) options_.beforeSecondReading();
    const std::unique_ptr<io::InputFile> file = input.ReadingBeside();
    std::string digest;
    {
      provenance::ReadDigest digestRead(*file);
      // A quarter of the computing reading's buffer: the digest's pieces
      // are as large as the reads, and both add to the run's memory.
      LineReader reader(*file, LineReader::kReadBuffer / 4);
      io::ReadHeaderLine(reader, inputName, "header of " + inputName + ": ");
      LineReader::Line line;
      std::vector<std::string_view> fields;
      std::string key;  // its room kept from line to line
      while (reader.Next(line)) {
        if (along_->stop.load(std::memory_order_relaxed)) return;
        // HasSample would refuse them: not worth their fields.
        if (line.status != LineReader::Status::Ok || line.text.empty()) continue;
        replay::SplitTabs(line.text, fields);
        if (HasSample(line, fields, layout)) {
          replay::SampleKey(fields, layout, key);
          names.Add(key, {0, static_cast<std::uint64_t>(line.number)});
        }
      }
      digest = digestRead.Hex();
    }
    // On this thread alone: merges on threads of their own would each take
    // their memory anew, beside the records' freed and the chunks still in
    // use.
    names.Finish(1);
    {
      std::lock_guard lock(along_->mutex);
      along_->scouted = true;
      along_->repeated = names.RepeatedCount() != 0;
      along_->takenBack.store(along_->repeated, std::memory_order_release);
      along_->digest = std::move(digest);
    }
  } catch (...) {
    std::lock_guard lock(along_->mutex);
    along_->scoutFailure = std::current_exception();
    along_->failed.store(true, std::memory_order_release);
  }
  along_->changed.notify_all();
}

void Run::CopyAlong(const std::string& head, std::size_t digestAt) {
  Along& along = *along_;
  try {
    std::unique_lock lock(along.mutex);
    along.changed.wait(lock, [&] { return along.scouted || along.scoutFailure || along.stop; });
    if (!along.scouted || along.repeated || along.stop) return;
    std::string first = head;
    if (digestAt != std::string::npos) first.replace(digestAt, along.digest.size(), along.digest);
    lock.unlock();
    // The spool's own head still holds the place of the digest.
    out_->Write(first);
    std::uint64_t copied = head.size(), statusesAt = 0;
    std::string block;
    for (;;) {
      lock.lock();
      along.changed.wait(lock, [&] {
        return along.stop || along.computed || along.spoolEnd > copied || along.statusesEnd > statusesAt;
      });
      if (along.stop) return;
      const std::uint64_t spoolEnd = along.spoolEnd, statusesEnd = along.statusesEnd;
      const bool last = along.computed;
      lock.unlock();
      CopyOut(*spool_, copied, std::max(spoolEnd, copied), statusesAt, statusesEnd, block);
      if (last) return;
    }
  } catch (...) {
    {
      std::lock_guard lock(along.mutex);
      along.copyFailure = std::current_exception();
      along.failed.store(true, std::memory_order_release);
    }
    along.changed.notify_all();
  }
}

std::string Run::FinishAlong() {
  {
    std::lock_guard lock(along_->mutex);
    along_->computed = true;
  }
  along_->changed.notify_all();
  along_->scout.join();
  along_->copier.join();
  const std::unique_ptr<Along> along = std::move(along_);
  if (along->scoutFailure) std::rethrow_exception(along->scoutFailure);
  if (along->copyFailure) std::rethrow_exception(along->copyFailure);
  return along->digest;
}

void Run::StopAlong() {
  if (!along_) return;
  {
    std::lock_guard lock(along_->mutex);
    along_->stop = true;
  }
  along_->changed.notify_all();
  if (along_->scout.joinable()) along_->scout.join();
  if (along_->copier.joinable()) along_->copier.join();
  along_.reset();
}

// Every file the run reads, for refusing an output that is one of them.
std::vector<io::FileIdentity> FilesRead(const io::InputFile& input,
                                              const std::string& tablesDir) {
  std::vector<io::FileIdentity> files;
  if (input.Status().kind == platform::FileKind::Regular) {
    files.push_back(io::IdentityOf(input.Name(), input.Status()));
  }
  // Whether the tables are read is known only from the header; they are
  // never to be written over either way.
  for (const std::string& table : provenance::TablePaths(tablesDir)) {
    platform::FileStatus status;
    if (platform::StatusOfPath(table, status) == 0) files.push_back(io::IdentityOf(table, status));
  }
  return files;
}

void Run::AddSamples(const replay::ColumnLayout& layout, io::RepeatedNames& repeats) {
  parallel::OrderedChunks<Chunk> chunks(
      workers_, SharingSlots(workers_), parallel::EmitOn::Workers,
      [&layout](std::size_t, Chunk& chunk) {
        std::vector<std::string_view> fields;
        for (const Chunk::Line& line : chunk.lines) {
          const std::string_view text = std::string_view(chunk.text).substr(line.offset, line.length);
          replay::SplitTabs(text, fields);
          if (HasSample({text, line.number, line.status}, fields, layout)) {
            chunk.samples.push_back(io::RepeatedNames::RecordOf(
                replay::SampleKey(fields, layout), {0, static_cast<std::uint64_t>(line.number)}));
          }
        }
      },
      [&repeats](Chunk& chunk) {
        for (const io::RepeatedNames::Record& sample : chunk.samples) repeats.Add(sample);
      });
  // Half the share: the names' records take their memory beside the chunks.
  const std::size_t share = Share(workers_) / 2;
  for (;;) {
    Chunk& chunk = chunks.Next();
    if (!Fill(chunk, share)) break;
    chunks.Submit();
  }
  chunks.Finish();
  repeats.Finish(static_cast<unsigned>(std::max(workers_, 1)));
}

void Run::ComputeLines(const std::string& source, const replay::ColumnLayout& layout, const AppState& tables,
                       const replay::DiscordanceRule& rule, const io::RepeatedNames* repeats) {
  // The reading thread only reads; the computing threads write, in input
  // order.
  std::vector<std::unique_ptr<replay::TsvLineCalculator>> calculators;
  for (int t = 0; t < std::max(workers_, 1); ++t) {
    calculators.push_back(std::make_unique<replay::TsvLineCalculator>(layout, tables, rule));
  }
  const bool collect = collect_ != nullptr;
  std::function<void(Chunk&)> emitSoFar;
  parallel::OrderedChunks<Chunk> chunks(
      workers_, Slots(workers_), parallel::EmitOn::Workers,
      [&](std::size_t worker, Chunk& chunk) {
        Compute(*calculators[worker], source, repeats, collect, layout, chunk, emitSoFar);
      },
      [this](Chunk& chunk) { Emit(chunk); });
  emitSoFar = [&chunks](Chunk& chunk) { chunks.EmitSoFar(chunk); };
  const std::size_t share = Share(workers_);
  for (;;) {
    Chunk& chunk = chunks.Next();
    if (!Fill(chunk, share)) break;
    chunks.Submit();
  }
  chunks.Finish();
}

// What stands where the input's digest goes until it is known: as long as
// a digest, and never a digest.
constexpr std::string_view kDigestPlace = "(the digest of the input, written here once it has been read)...";
static_assert(kDigestPlace.size() == 64);

// Where the digest of the "input" line of the provenance begins.
std::size_t InputDigestAt(std::string_view lines) {
  const std::string_view key = "# input: ";
  std::size_t at = lines.starts_with(key) ? 0 : lines.find("\n" + std::string(key));
  if (at == std::string_view::npos) throw std::logic_error("the provenance has no input line");
  at += (at == 0 ? 0 : 1) + key.size();
  if (lines.substr(at, 1) == "\\") ++at;  // sha256sum's mark of an escaped name
  if (lines.substr(at, kDigestPlace.size()) != kDigestPlace) {
    throw std::logic_error("the provenance's input line holds no place for its digest");
  }
  return at;
}

int Run::Execute() {
  io::InputFile input(options_.input);
  const std::string inputName =
      input.IsStandardInput() ? input.Name() : "'" + Quote(input.Name()) + "'";
  // A file of some hundred lines is computed by the reading thread alone,
  // sooner than threads would start.
  const bool small = input.Status().kind == platform::FileKind::Regular && input.Status().size <= kComputedAlone;
  workers_ = small ? 0 : std::max(options_.threads, 1);
  // Before anything is read: the earlier output stays as it was until the
  // run has ended normally.
  out_ = std::make_unique<io::OutputFile>(options_.output, FilesRead(input, options_.tablesDir));
  // Every line of a sample given twice fails, the first one too, although
  // the lines go out in order. The input is read once and computed as if
  // no sample came twice, its samples collected on the way; the output and
  // the statuses are taken back and the input read again, with the repeats
  // known, only when one does come twice. An observer of the lines as they
  // come (the report, the archive) cannot take them back: for it the input
  // is read first for its samples, then to compute them. Standard input,
  // which cannot be read twice, is copied as it is read, and read again
  // from the copy; a file is read again from its start, and must then give
  // the same bytes.
  speculative_ = !options_.onOutputLine;
  io::RepeatedNames repeats;
  std::unique_ptr<io::ScratchFile> copy;
  std::optional<provenance::ReadDigest> firstReading;
  if (input.IsStandardInput()) {
    copy = std::make_unique<io::ScratchFile>("standard input");
    io::CopyReads(input, *copy);
  } else {
    firstReading.emplace(input);
  }
  reader_ = std::make_unique<LineReader>(input);
  provenance::RunFacts facts;
  facts.command = options_.command;
  // The input's digest is taken from the bytes as they are read. With no
  // one watching the lines, it is written into its place in the provenance
  // once the input is read (standard output's lines wait in a spool until
  // then), so that nothing waits for it; for an observer the lines go out
  // as they come, so it is taken before, through the same descriptor, and
  // must then be that of the bytes read.
  std::optional<provenance::ReadDigest> asRead;
  std::string digestBefore;
  const bool digestAfter = options_.provenance && speculative_ && !input.IsStandardInput();
  if (options_.provenance || options_.onOutputLine) {
    if (input.IsStandardInput()) {
      facts.files.push_back({"input", "-", std::nullopt});
    } else if (digestAfter) {
      facts.files.push_back({"input", options_.input, std::string(kDigestPlace)});
    } else {
      digestBefore = provenance::Sha256HexOfDescriptor(input.Descriptor(), inputName);
      facts.files.push_back({"input", options_.input, digestBefore});
    }
    if (!options_.settings.empty()) {
      facts.files.push_back({"settings", options_.settings, options_.settingsSha256});
    }
  }

  const LineReader::Line header = io::ReadHeaderLine(*reader_, inputName, "header of " + inputName + ": ");
  replay::ColumnLayout layout;
  try {
    layout = replay::ParseHeader(header.text);
  } catch (const replay::HeaderError& e) {
    return Fail("header of " + inputName + ": " + e.what() + PipelineFormHint(header.text));
  }

  std::optional<replay::DiscordanceRule> rule;
  try {
    rule.emplace(options_.zCutoff, options_.highRiskPercent);
  } catch (const Error& e) {
    return Fail(e.what());
  }

  // AppState holds the tables by value; it is large, so not on the stack of
  // every caller.
  auto tables = std::make_unique<AppState>();
  if (layout.UsesTables()) {
    try {
      provenance::LoadTables(*tables, options_.tablesDir, &facts.tables);
    } catch (const Error& e) {
      return Fail(e.what());
    }
  }

  if (speculative_ && out_->IsStandardOutput()) spool_ = std::make_unique<io::ScratchFile>("standard output");
  const std::string provenanceLines = provenance::Lines(facts);
  const std::size_t digestAt = digestAfter ? InputDigestAt(provenanceLines) : std::string::npos;
  const std::string head = (options_.provenance ? provenanceLines : std::string()) + replay::OutputHeader() + "\n";
  Write(head);
  // A report without its provenance could not be traced: it gets the lines
  // also when the output leaves them out.
  Observe(provenanceLines);
  Observe(replay::OutputHeader());

  // Standard output need not wait for the whole run when the input is a
  // file: a scout reads it again beside the computing reading, for its
  // digest and its repeats, and once it has found none the spool goes to
  // standard output as the chunks come, while the rest is computed. The
  // computing reading must then have read the same bytes. The scout's
  // reading is its own; the computing threads collect nothing.
  const bool streamAlong = speculative_ && spool_ && !input.IsStandardInput() && workers_ > 0 &&
                           io::InputFile::ReadsBesideOthers();
  struct AlongStopped {
    Run& run;
    ~AlongStopped() { run.StopAlong(); }
  } alongStopped{*this};
  std::optional<std::string> scoutDigest;
  if (streamAlong) {
    along_ = std::make_unique<Along>();
    along_->spoolEnd = spool_->Size();
    along_->scout = std::thread([&] { Scout(input, inputName, layout, repeats); });
    along_->copier = std::thread([&] { CopyAlong(head, digestAt); });
  }

  const std::string source = input.IsStandardInput() ? input.Name() : Quote(input.Name());
  std::string firstDigest;
  bool readOnce = false;
  if (speculative_) {
    collect_ = along_ ? nullptr : &repeats;
    try {
      try {
        ComputeLines(source, layout, *tables, *rule, nullptr);
      } catch (const TakenBack&) {
        // The scout found a sample twice: the rest of this reading would be
        // computed for nothing.
      }
      if (along_) scoutDigest = FinishAlong();
    } catch (const io::OutputError&) {
      if (streamAlong) {
        // The copy failed: as for the spool's copy at the end, the later
        // lines' statuses never go out, nor do their lines.
        StopAlong();
        statuses_.reset();
      }
      // What was written before the output failed. An input that fails
      // fails in this first reading, before any status is told.
      WriteStatuses();
      throw;
    }
    collect_ = nullptr;
    // The disk writes the lines while the repeats are looked for.
    if (!spool_) out_->StartWriteback();
    if (!streamAlong) repeats.Finish(static_cast<unsigned>(std::max(workers_, 1)));
    readOnce = repeats.RepeatedCount() == 0;
    if (!readOnce) {
      // Taken back to the header: every line is computed again.
      statuses_.reset();
      statusesAt_ = 0;
      failed_ = 0;
      if (spool_) {
        spool_->TruncateTo(head.size());
      } else {
        out_->TruncateTo(head.size());
      }
    }
  } else {
    AddSamples(layout, repeats);
  }

  try {
    if (!readOnce) {
      if (copy) {
        input.ObserveReads(nullptr);
        input.ReadFromCopy(copy->Descriptor());
      } else {
        // What the repeats were found in: the scout's reading, when there
        // was one (the first computing reading, taken back, may have been
        // stopped halfway).
        firstDigest = scoutDigest ? *scoutDigest : firstReading->Hex();
        firstReading.reset();
        input.Rewind();
        asRead.emplace(input);
      }
      reader_ = std::make_unique<LineReader>(input);
      LineReader::Line again;
      reader_->Next(again);  // the header, read already
      ComputeLines(source, layout, *tables, *rule, &repeats);
    }
    std::string digest;
    const bool streamed = scoutDigest && readOnce;
    if (streamed) {
      // Every line and status went out already, under the scout's digest:
      // the computing reading must have read the same bytes.
      statuses_.reset();
      spool_.reset();
      firstReading->Check(*scoutDigest, inputName);
    } else if (asRead) {
      // What the repeats were found in, and what the provenance names, is
      // what was computed.
      asRead->Check(firstDigest, inputName);
      if (!digestBefore.empty()) asRead->Check(digestBefore, inputName);
      if (digestAt != std::string::npos) digest = asRead->Hex();
    } else if (digestAt != std::string::npos) {
      digest = firstReading->Hex();
    }
    if (digestAt != std::string::npos && !streamed) {
      if (spool_) {
        spool_->WriteAt(digestAt, digest);
      } else {
        out_->WriteAt(digestAt, digest);
      }
    }
    if (spool_) CopySpool();
  } catch (const io::OutputError&) {
    WriteStatuses();  // none left after a failed copy of the spool
    throw;
  } catch (const io::InputError&) {
    WriteStatuses();
    throw;
  }
  WriteStatuses();
  out_->Complete();
  if (options_.beforeCommit) options_.beforeCommit();
  out_->Commit();
  return failed_ ? kSomeFailed : kAllComputed;
}

}  // namespace

int RunBatch(const Options& options, std::FILE* err) {
  try {
    return Run(options, err).Execute();
  } catch (const io::InputError& e) {
    std::fprintf(err, "nipt_batch: %s\n", e.what());
    return kUnusable;
  }
}

}  // namespace nipt::batch
