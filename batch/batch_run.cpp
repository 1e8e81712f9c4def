#include "batch/batch_run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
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
// slots. Of a slot's share, a third is for the input lines it is filled
// with (their text and their places) and two thirds for their output and
// their statuses: an output line echoes its input's texts, so this is room
// for one and a half times their length besides; a chunk whose output
// outgrows it emits what it has so far, once it is the oldest, before it
// goes on. Each holds at most one line more, whose output stays below
// 2 * kMaxLineBytes; with the reader's buffer, the names of the first
// reading and the libraries the run stays below 20 MB whatever the input
// and the number of threads (15.0 MiB at 16 threads on 64 KiB lines that
// all fail; 17.9 MiB at 8 threads on 2,000,000 lines whose samples all
// come twice). Chunks of some thousand lines keep the hand-overs between
// the threads rare: at 8 threads they were most of the threads' waits.
constexpr std::size_t kChunksBudget = 3 << 20;
// Nor more for one chunk than this: some thousand lines, for few threads,
// keep the threads' hand-overs rare enough.
constexpr std::size_t kMostForOneChunk = 512 << 10;

// The largest input file computed without threads.
constexpr std::uint64_t kComputedAlone = 16 << 10;

// Two slots more than there are computing threads: one being filled, one
// for each thread, and one done early.
std::size_t Slots(int threads) { return static_cast<std::size_t>(threads) + 2; }
// What one chunk may hold.
std::size_t Share(std::size_t slots) { return std::min(kChunksBudget / slots, kMostForOneChunk); }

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
// samples that come more than once, none of which is computed. emitSoFar:
// emits what the chunk's output holds, for an output outgrowing its room.
void Compute(replay::TsvLineCalculator& calculator, const std::string& source, const io::RepeatedNames& repeats,
             const replay::ColumnLayout& layout, Chunk& chunk, const std::function<void(Chunk&)>& emitSoFar) {
  std::vector<std::string_view> fields;
  std::string status, place;
  for (const Chunk::Line& line : chunk.lines) {
    const std::string_view text = std::string_view(chunk.text).substr(line.offset, line.length);
    replay::SplitTabs(text, fields);
    place = source + " line " + std::to_string(line.number);
    bool computed = false;
    const std::optional<io::RepeatedNames::Repeat> repeat =
        HasSample({text, line.number, line.status}, fields, layout)
            ? repeats.Find(replay::SampleKey(fields, layout), {0, static_cast<std::uint64_t>(line.number)})
            : std::nullopt;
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
  // Writes a computed chunk; raises OutputError when the output fails. Runs
  // on one computing thread at a time, in input order.
  void Emit(const Chunk& chunk);
  // The rest of the first reading, after the header: the samples of the
  // whole lines, for the ones that come more than once. The names are
  // hashed by the computing threads.
  void AddSamples(const replay::ColumnLayout& layout, io::RepeatedNames& repeats);

  // Hands each line of text to the options' observer, if any.
  void Observe(std::string_view text) const;

  const Options& options_;
  std::FILE* err_;
  std::unique_ptr<LineReader> reader_;
  std::unique_ptr<io::OutputFile> out_;
  int workers_ = 1;  // computing threads; 0: the reading thread computes
  long failed_ = 0;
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

void Run::Emit(const Chunk& chunk) {
  failed_ += chunk.failed;
  // Every byte: a report is never cut short at a NUL.
  std::fwrite(chunk.errors.data(), 1, chunk.errors.size(), err_);
  Observe(chunk.out);
  out_->Write(chunk.out);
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
      workers_, Slots(workers_), parallel::EmitOn::Workers,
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
  const std::size_t share = Share(chunks.Slots()) / 2;
  for (;;) {
    Chunk& chunk = chunks.Next();
    if (!Fill(chunk, share)) break;
    chunks.Submit();
  }
  chunks.Finish();
  repeats.Finish();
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
  // the lines go out in order: the input is read twice, first for its
  // samples. Standard input, which cannot be read twice, is copied as it is
  // read, and read again from the copy; a file is read again from its start,
  // and must then give the same bytes.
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
  // The input's digest is taken from the bytes as they are read. Into a
  // file, with no one watching the lines, it is written into its place in
  // the provenance once the input is read, so that nothing waits for it;
  // otherwise (standard output, a report) the lines go out as they come,
  // so it is taken before, through the same descriptor, and must then be
  // that of the bytes read.
  std::optional<provenance::ReadDigest> asRead;
  std::string digestBefore;
  const bool digestAfter = options_.provenance && !options_.onOutputLine &&
                           !out_->IsStandardOutput() && !input.IsStandardInput();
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

  const std::string provenanceLines = provenance::Lines(facts);
  const std::size_t digestAt = digestAfter ? InputDigestAt(provenanceLines) : std::string::npos;
  out_->Write((options_.provenance ? provenanceLines : std::string()) + replay::OutputHeader() + "\n");
  // A report without its provenance could not be traced: it gets the lines
  // also when the output leaves them out.
  Observe(provenanceLines);
  Observe(replay::OutputHeader());

  AddSamples(layout, repeats);
  std::string firstDigest;
  if (copy) {
    input.ObserveReads(nullptr);
    input.ReadFromCopy(copy->Descriptor());
  } else {
    firstDigest = firstReading->Hex();
    firstReading.reset();
    input.Rewind();
    asRead.emplace(input);
  }
  reader_ = std::make_unique<LineReader>(input);
  LineReader::Line again;
  reader_->Next(again);  // the header, read already

  {
    // The reading thread only reads; the computing threads write, in input
    // order.
    const std::string source = input.IsStandardInput() ? input.Name() : Quote(input.Name());
    std::vector<std::unique_ptr<replay::TsvLineCalculator>> calculators;
    for (int t = 0; t < std::max(workers_, 1); ++t) {
      calculators.push_back(std::make_unique<replay::TsvLineCalculator>(layout, *tables, *rule));
    }
    std::function<void(Chunk&)> emitSoFar;
    parallel::OrderedChunks<Chunk> chunks(
        workers_, Slots(workers_), parallel::EmitOn::Workers,
        [&](std::size_t worker, Chunk& chunk) {
          Compute(*calculators[worker], source, repeats, layout, chunk, emitSoFar);
        },
        [this](Chunk& chunk) { Emit(chunk); });
    emitSoFar = [&chunks](Chunk& chunk) { chunks.EmitSoFar(chunk); };
    const std::size_t share = Share(chunks.Slots());
    for (;;) {
      Chunk& chunk = chunks.Next();
      if (!Fill(chunk, share)) break;
      chunks.Submit();
    }
    chunks.Finish();
  }

  if (asRead) {
    // What the repeats were found in, and what the provenance names, is
    // what was computed.
    asRead->Check(firstDigest, inputName);
    if (!digestBefore.empty()) asRead->Check(digestBefore, inputName);
    if (digestAt != std::string::npos) out_->WriteAt(digestAt, asRead->Hex());
  }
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
