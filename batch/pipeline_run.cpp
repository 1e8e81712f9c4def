#include "batch/pipeline_run.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "batch/batch_run.h"
#include "core/errors.h"
#include "io/line_reader.h"
#include "io/output_file.h"
#include "io/repeated_names.h"
#include "io/scratch_file.h"
#include "parallel/ordered_chunks.h"
#include "pipeline/sample_join.h"
#include "pipeline/sample_sheet.h"
#include "pipeline/settings.h"
#include "platform/file_status.h"
#include "provenance/provenance_lines.h"
#include "provenance/read_digest.h"
#include "provenance/sha256.h"
#include "provenance/table_load.h"
#include "replay/output_layout.h"
#include "replay/sample_calculator.h"

namespace nipt::batch {

namespace {

using pipeline::kTrisomies;
using pipeline::kTrisomyCount;
using pipeline::PipelineFormat;
using pipeline::PipelineSample;
using pipeline::SettingKey;


std::string JoinTexts(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& t : texts) joined += (joined.empty() ? "" : "; ") + t;
  return joined;
}

// Every file the run reads, for refusing an output that is one of them:
// taken before any is read. A name that cannot be opened is reported when
// the run comes to read it.
std::vector<io::FileIdentity> FilesRead(const PipelineOptions& options) {
  std::vector<io::FileIdentity> files;
  platform::FileStatus status;
  auto add = [&](const std::string& path) {
    if (path.empty() || path == "-") {
      if (platform::StatusOfDescriptor(0, status) == 0 && status.kind == platform::FileKind::Regular) {
        files.push_back(io::IdentityOf("standard input", status));
      }
    } else if (platform::StatusOfPath(path, status) == 0) {
      files.push_back(io::IdentityOf(path, status));
    }
  };
  for (const std::string& input : options.inputs) add(input);
  add(options.samples);
  add(options.settings);
  for (const std::string& table : provenance::TablePaths(options.tablesDir)) {
    if (platform::StatusOfPath(table, status) == 0) files.push_back(io::IdentityOf(table, status));
  }
  return files;
}

replay::SampleRequest RequestOf(const pipeline::TrisomyRequest& j) {
  replay::SampleRequest r;
  r.zScore = j.z;
  r.ffLower = j.ffLower;
  r.ffUpper = j.ffUpper;
  r.cv = j.cv;
  r.table = j.table;
  r.priorN = j.priorN;
  r.gestWeeks = j.gestWeeks;
  r.gestDays = j.gestDays;
  r.matYears = j.matYears;
  r.matMonths = j.matMonths;
  if (j.additionalRisk) r.additionalRisk = *j.additionalRisk;
  return r;
}

// A sample of the input, as the reading thread passes it on: the raw line
// of a CSV file (parsed by the computing thread), or a sample already read
// (WisecondorX); and what only the reading, in order, can tell about it.
struct Item {
  std::size_t file = 0;
  long line = 0;
  io::LineReader::Status status = io::LineReader::Status::Ok;
  std::size_t offset = 0, length = 0;  // of the raw line in the chunk's text
  bool parsed = false;
  PipelineSample sample;
  std::string repeated;  // why the sample is not computed when its name comes more than once
  const pipeline::SheetSample* row = nullptr;
};

// Samples, what they type into the window and what computing them gave. A chunk is used again
// and again, so that its strings keep their memory.
struct Chunk {
  const pipeline::CsvResultsTable* table = nullptr;  // for raw lines: their file's header
  std::string text;
  std::vector<Item> items;
  std::size_t itemCount = 0;
  std::vector<pipeline::JoinedSample> joined;  // by item
  std::string out, errors;
  long computed = 0, failed = 0;

  Item& NextItem() {
    if (itemCount == items.size()) items.emplace_back();
    Item& item = items[itemCount++];
    item.parsed = false;
    item.repeated.clear();
    item.row = nullptr;
    return item;
  }
  void Reset() {
    table = nullptr;
    text.clear();
    itemCount = 0;
    out.clear();
    errors.clear();
    computed = failed = 0;
  }
};

// Small chunks, few in flight: a VeriSeq line is kilobytes wide, and the
// whole run stays within its memory bound whatever the thread count.
// How many of the pipeline's files stay open from their naming to their
// reading, far below any system's limit of open files.
constexpr long kHeldOpen = 64;
constexpr std::size_t kChunkSamples = 128;
constexpr std::size_t kChunkBytes = 64 * 1024;

std::string Where(const std::vector<std::string>& files, std::size_t file, long line) {
  return Quoted(files[file]) + (line > 0 ? " line " + std::to_string(line) : std::string());
}

// Calculators for the computing threads, each used by one at a time.
class CalculatorPool {
 public:
  CalculatorPool(const AppState& tables, const replay::DiscordanceRule& rule) : tables_(tables), rule_(rule) {}
  std::unique_ptr<replay::SampleCalculator> Take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return std::make_unique<replay::SampleCalculator>(tables_, rule_);
    auto calculator = std::move(free_.back());
    free_.pop_back();
    return calculator;
  }
  void Give(std::unique_ptr<replay::SampleCalculator> calculator) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(calculator));
  }

 private:
  const AppState& tables_;
  replay::DiscordanceRule rule_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<replay::SampleCalculator>> free_;
};

void Compute(CalculatorPool& pool, const pipeline::Settings& settings, bool sheetHasAges,
             const std::vector<std::string>& files, const std::string& sheet, Chunk& chunk) {
  // The raw lines are read here, each by the rules of its file's header.
  std::unique_ptr<pipeline::CsvResultsTable> table = chunk.table ? chunk.table->Clone() : nullptr;
  const std::string sheetName = Quoted(sheet);
  if (chunk.joined.size() < chunk.itemCount) chunk.joined.resize(chunk.itemCount);
  for (std::size_t i = 0; i < chunk.itemCount; ++i) {
    Item& item = chunk.items[i];
    if (!item.parsed) {
      const io::LineReader::Line line{std::string_view(chunk.text).substr(item.offset, item.length),
                                            item.line, item.status};
      if (!table->Read(line, item.sample) || !item.sample.leftOut.empty()) {
        throw std::logic_error("a line read two ways");
      }
    }
    pipeline::JoinSample(item.sample, {item.row, sheetHasAges, item.repeated, sheetName}, settings,
                         chunk.joined[i]);
  }

  std::unique_ptr<replay::SampleCalculator> calculator = pool.Take();
  replay::SampleOutcome outcome;
  for (std::size_t i = 0; i < chunk.itemCount; ++i) {
    const Item& item = chunk.items[i];
    const pipeline::JoinedSample& joined = chunk.joined[i];
    for (std::size_t t = 0; t < kTrisomyCount; ++t) {
      const pipeline::TrisomyRequest& job = joined.requests[t];
      const replay::SampleRequest request = RequestOf(job);
      const std::string_view chromosome = kTrisomies[t];
      std::string status;
      std::string where = Where(files, item.file, item.sample.line);
      if (!job.failures.empty()) {
        status = JoinTexts(job.failures);
        replay::AppendFailedLine(chunk.out, item.sample.name, chromosome, request, status, job.flags);
      } else {
        calculator->Run(request, outcome);
        outcome.place.clear();
        if (!outcome.computed) {
          // A field at fault typed from the sheet is the sheet's: its line, and its column by
          // the sheet's own name.
          const char* column = outcome.faulty && item.row ? pipeline::SheetColumnOf(*outcome.faulty, t, job) : nullptr;
          if (column) {
            where = "sample sheet " + sheetName + " line " + std::to_string(item.row->line);
            if (outcome.field.starts_with("column ")) {
              outcome.field = "column " + std::string(column) + outcome.field.substr(outcome.field.find(':'));
            }
          }
          outcome.place = where;  // the status column names it, as in the TSV form
        }
        replay::AppendOutputLine(chunk.out, item.sample.name, chromosome, request, outcome, job.flags);
        if (outcome.computed) {
          ++chunk.computed;
          continue;
        }
        // The note starts with the place: the status after it without it.
        outcome.place.clear();
        status = outcome.Status();
        if (!outcome.field.empty()) status += " (" + outcome.field + ")";
      }
      ++chunk.failed;
      chunk.errors += where + ": " +
                      (item.sample.name.empty() ? "" : Quote(item.sample.name) + " ") +
                      std::string(chromosome) + ": " + status + '\n';
    }
  }
  pool.Give(std::move(calculator));
}

class PipelineRun {
 public:
  PipelineRun(const PipelineOptions& options, std::FILE* err) : options_(options), err_(err) {}
  int Execute();

 private:
  void Prepare();
  // What the whole run tells about a sample: its sheet line, or why it has
  // none (its name comes more than once).
  void Place(Item& item, const std::string& name, io::RepeatedNames::Place at);
  // The first reading of every file, for the sheet's samples that come more
  // than once: then every occurrence fails, the first one too, although the
  // lines go out in order.
  void FindRepeats();
  void AddCsvSamples(std::size_t file);
  // The header of a CSV file, read by reader; raises InputError naming it.
  std::unique_ptr<pipeline::CsvResultsTable> ReadCsvHeader(std::size_t file, io::LineReader& reader);
  void ReadCsvFile(std::size_t file);
  void ReadWisecondorFile(std::size_t file, pipeline::PipelineReader& reader);
  // Hands the chunk on to be computed, and writes what is computed, in order.
  void Submit();
  void Emit(Chunk& chunk);
  // A note for standard error and the report.
  void Note(const std::string& text);
  // Hands the lines of text to the one who watches the output.
  void Observe(std::string_view text) const;
  // What the provenance names a file by, with its digest when it is one;
  // gives that digest, or "" when none is taken.
  std::string Name(const std::string& role, const std::string& path, const io::InputFile& file);
  // The pipeline's file, opened when it was named: the one descriptor its
  // digest was taken through is the one it is read from.
  io::InputFile& InputFileOf(std::size_t file);

  const PipelineOptions& options_;
  provenance::RunFacts facts_;
  std::FILE* err_;
  pipeline::Settings settings_;
  pipeline::SampleSheet sheet_;
  std::array<bool, kTrisomyCount> cvFromFile_{};
  std::unique_ptr<CalculatorPool> pool_;
  std::vector<bool> inPipeline_;  // by sheet sample
  io::RepeatedNames repeats_;
  std::vector<std::string> firstDigests_;                 // by input: of its first reading; "" for none
  std::vector<std::unique_ptr<io::ScratchFile>> copies_;  // of standard input, as first read
  std::vector<std::unique_ptr<pipeline::CsvResultsTable>> headers_;     // of the files read
  std::unique_ptr<AppState> tables_;
  std::unique_ptr<io::OutputFile> out_;
  std::vector<std::unique_ptr<io::InputFile>> inputFiles_;  // by input, until read
  std::vector<bool> heldOpen_;  // by input: open from its naming to its reading
  std::vector<std::string> inputDigests_;                   // by input; "" when none
  long computed_ = 0, failed_ = 0, samples_ = 0;
  // Last, so that its workers have stopped before what they read goes.
  std::unique_ptr<parallel::OrderedChunks<Chunk>> chunks_;
  Chunk* chunk_ = nullptr;  // being filled
};

std::string PipelineRun::Name(const std::string& role, const std::string& path, const io::InputFile& file) {
  // A digest costs a read of the file: taken when the output or the report names it.
  if (!options_.provenance && !options_.onOutputLine) return "";
  if (file.IsStandardInput()) {
    facts_.files.push_back({role, "-", std::nullopt});
    return "";
  }
  try {
    facts_.files.push_back({role, path, provenance::Sha256HexOfDescriptor(file.Descriptor(), Quoted(path))});
  } catch (const Error& e) {
    throw io::InputError(e.what());
  }
  return *facts_.files.back().sha256;
}

io::InputFile& PipelineRun::InputFileOf(std::size_t file) {
  if (!inputFiles_[file]) inputFiles_[file] = std::make_unique<io::InputFile>(options_.inputs[file]);
  return *inputFiles_[file];
}

void PipelineRun::Note(const std::string& text) {
  std::fprintf(err_, "nipt_batch: %s\n", text.c_str());
  if (options_.onNote) options_.onNote(text);
}

void PipelineRun::Observe(std::string_view text) const {
  if (options_.onOutputLine) replay::ForEachLine(text, options_.onOutputLine);
}

void PipelineRun::Prepare() {
  facts_.command = options_.command;
  std::size_t standardInputs = 0;
  for (const std::string& input : options_.inputs) standardInputs += input.empty() || input == "-";
  for (const std::string* path : {&options_.samples, &options_.settings}) {
    standardInputs += path->empty() || *path == "-";
  }
  if (standardInputs > 1) throw io::InputError("standard input can be read only once");
  if (options_.format == PipelineFormat::WisecondorX) {
    for (const std::string& input : options_.inputs) {
      if (input.empty() || input == "-") {
        throw io::InputError("WisecondorX files are named after their sample: no standard input");
      }
      pipeline::WisecondorTable::SampleName(input);
    }
  }
  // The pipeline's files are read later, one by one; named first, as
  // they come on the command line. The first kHeldOpen stay open until
  // they are read, so that one replaced meanwhile is still read as the
  // file named; the others (a run of thousands would run out of
  // descriptors) are opened again to be read, and one of them replaced
  // meanwhile fails the run. Either way its digest is taken again from the
  // bytes read, which must be the same.
  long held = 0;
  for (const std::string& input : options_.inputs) {
    inputFiles_.emplace_back();
    heldOpen_.push_back(false);
    if (input.empty() || input == "-") {
      facts_.files.push_back({"input", "-", std::nullopt});
      inputDigests_.emplace_back();
      continue;
    }
    auto file = std::make_unique<io::InputFile>(input);
    inputDigests_.push_back(Name("input", input, *file));
    if (held < kHeldOpen) {
      inputFiles_.back() = std::move(file);
      heldOpen_.back() = true;
      ++held;
    }
  }

  {
    io::InputFile file(options_.samples);
    const std::string digest = Name("samples", options_.samples, file);
    provenance::ReadDigest read(file);
    sheet_ = pipeline::SampleSheet::Read(file);
    if (!digest.empty()) read.Check(digest, "sample sheet " + Quoted(options_.samples));
  }
  {
    io::InputFile file(options_.settings);
    const std::string digest = Name("settings", options_.settings, file);
    provenance::ReadDigest read(file);
    settings_ = pipeline::ReadSettings(file);
    if (!digest.empty()) read.Check(digest, "settings " + Quoted(options_.settings));
  }
  for (const SettingKey key : {SettingKey::FfBelow, SettingKey::FfAbove, SettingKey::FfMinimum}) {
    settings_.Need(key);
  }
  // VeriSeq's results give what the variation coefficient is computed from.
  if (options_.format != PipelineFormat::VeriSeq) {
    for (std::size_t t = 0; t < kTrisomyCount; ++t) settings_.Need(pipeline::CvKey(t));
  }
  if (options_.onSettings) options_.onSettings(settings_);
  if (options_.onSheet) options_.onSheet(sheet_);

  inPipeline_.assign(sheet_.Samples().size(), false);
  if (!sheet_.IgnoredColumns().empty()) {
    std::string names;
    for (const std::string& name : sheet_.IgnoredColumns()) names += (names.empty() ? "" : ", ") + name;
    Note("sample sheet " + Quoted(options_.samples) + ": columns not used: " + names);
  }

  for (std::size_t t = 0; t < kTrisomyCount; ++t) cvFromFile_[t] = !settings_.Get(pipeline::CvKey(t));

  tables_ = std::make_unique<AppState>();
  // Without the four ages no sample is looked up, whatever priors it lacks.
  bool lookups = false;
  for (const pipeline::SheetSample& s : sheet_.Samples()) {
    for (const std::string& prior : s.priorN) lookups |= prior.empty() && sheet_.HasAges();
  }
  if (lookups) {
    try {
      provenance::LoadTables(*tables_, options_.tablesDir, &facts_.tables);
    } catch (const Error& e) {
      throw io::InputError(e.what());
    }
  }
  try {
    pool_ = std::make_unique<CalculatorPool>(
        *tables_, replay::DiscordanceRule(settings_.Get(SettingKey::ZCutoff).value_or("3"),
                                          settings_.Get(SettingKey::HighRiskPercent).value_or("1")));
  } catch (const Error& e) {
    throw io::InputError("settings " + settings_.name + ": " + e.what());
  }
}

void PipelineRun::Place(Item& item, const std::string& name, io::RepeatedNames::Place at) {
  ++samples_;
  // A sample the pipeline failed is still in the run: the sheet does not miss it.
  if (name.empty()) return;
  // Only a sheet's sample can be computed, so only its samples are looked
  // for. Any other fails as not in the sheet, each time it comes.
  const pipeline::SheetSample* row = sheet_.Find(name);
  if (!row) return;
  inPipeline_[static_cast<std::size_t>(row - sheet_.Samples().data())] = true;
  if (const std::optional<io::RepeatedNames::Repeat> repeat = repeats_.Find(name, at)) {
    item.repeated = io::RepeatedText("sample", repeat->count,
                                     Where(options_.inputs, repeat->other.input, static_cast<long>(repeat->other.line)));
    return;
  }
  item.row = row;
}

void PipelineRun::FindRepeats() {
  firstDigests_.assign(options_.inputs.size(), "");
  copies_.resize(options_.inputs.size());
  for (std::size_t file = 0; file < options_.inputs.size(); ++file) {
    if (options_.format == PipelineFormat::WisecondorX) {
      // One sample a file, named after it.
      const std::string name = pipeline::WisecondorTable::SampleName(options_.inputs[file]);
      if (sheet_.Find(name)) repeats_.Add(name, {static_cast<std::uint32_t>(file), 0});
    } else {
      AddCsvSamples(file);
    }
  }
  repeats_.Finish();
}

void PipelineRun::AddCsvSamples(std::size_t file) {
  io::InputFile& input = InputFileOf(file);
  std::optional<provenance::ReadDigest> digest;
  if (input.IsStandardInput()) {
    copies_[file] = std::make_unique<io::ScratchFile>("standard input");
    io::CopyReads(input, *copies_[file]);
  } else {
    digest.emplace(input);
  }
  {
    io::LineReader reader(input);
    const std::unique_ptr<pipeline::CsvResultsTable> identifier = ReadCsvHeader(file, reader);
    io::LineReader::Line line;
    std::string sample, leftOut;
    while (reader.Next(line)) {
      if (line.status == io::LineReader::Status::TooLong) continue;
      if (identifier->Identify(line.text, sample, leftOut) != pipeline::RowKind::Sample) continue;
      if (sheet_.Find(sample)) {
        repeats_.Add(sample, {static_cast<std::uint32_t>(file), static_cast<std::uint64_t>(line.number)});
      }
    }
  }
  if (copies_[file]) {
    input.ObserveReads(nullptr);
    input.ReadFromCopy(copies_[file]->Descriptor());
  } else {
    firstDigests_[file] = digest->Hex();
    digest.reset();
    // The second reading must give these bytes: from the same descriptor,
    // or from the file opened again.
    if (heldOpen_[file]) {
      input.Rewind();
    } else {
      inputFiles_[file].reset();
    }
  }
}

std::unique_ptr<pipeline::CsvResultsTable> PipelineRun::ReadCsvHeader(std::size_t file, io::LineReader& reader) {
  io::InputFile& input = InputFileOf(file);
  const std::string name = input.IsStandardInput() ? input.Name() : Quoted(options_.inputs[file]);
  io::LineReader::Line line = io::ReadHeaderLine(reader, name, name + " line 1: ");
  std::unique_ptr<pipeline::CsvResultsTable> table = pipeline::MakeCsvTable(options_.format, cvFromFile_);
  try {
    table->Header(line.text);
  } catch (const pipeline::LineError& e) {
    throw io::InputError(name + " line 1: " + e.what());
  }
  return table;
}

void PipelineRun::ReadCsvFile(std::size_t file) {
  const std::string& path = options_.inputs[file];
  io::InputFile& input = InputFileOf(file);
  provenance::ReadDigest digest(input);
  io::LineReader reader(input);
  const std::string name = input.IsStandardInput() ? input.Name() : Quoted(path);
  headers_.push_back(ReadCsvHeader(file, reader));
  pipeline::CsvResultsTable& table = *headers_.back();
  io::LineReader::Line line;
  // A chunk of raw lines holds lines of one file: one header reads them.
  // The computing threads copy that table as it stands after the header;
  // this thread tells the lines' samples with a copy of its own.
  const std::unique_ptr<pipeline::CsvResultsTable> identifier = table.Clone();
  Submit();
  chunk_->table = &table;
  chunk_->text.reserve(kChunkBytes + io::kMaxLineBytes);
  std::string sample, leftOut;
  pipeline::ControlLine control;
  while (reader.Next(line)) {
    if (line.status != io::LineReader::Status::TooLong) {
      const pipeline::RowKind kind = identifier->Identify(line.text, sample, leftOut);
      if (kind == pipeline::RowKind::NotASample) continue;
      if (kind == pipeline::RowKind::LeftOut) {
        Note(Where(options_.inputs, file, line.number) + ": " + Quoted(sample) + " left out: " + leftOut);
        if (options_.onControl && identifier->Control(line.text, control)) options_.onControl(control);
        // A control the sheet lists is not missing from the run.
        if (const pipeline::SheetSample* row = sheet_.Find(sample)) {
          inPipeline_[static_cast<std::size_t>(row - sheet_.Samples().data())] = true;
        }
        continue;
      }
    } else {
      sample.clear();  // the line is not read at all
    }
    Item& item = chunk_->NextItem();
    item.file = file;
    item.line = line.number;
    item.status = line.status;
    item.offset = chunk_->text.size();
    item.length = line.text.size();
    chunk_->text += line.text;
    Place(item, sample, {static_cast<std::uint32_t>(file), static_cast<std::uint64_t>(line.number)});
    if (chunk_->itemCount >= kChunkSamples || chunk_->text.size() >= kChunkBytes) {
      Submit();
      chunk_->table = &table;
      chunk_->text.reserve(kChunkBytes + io::kMaxLineBytes);
    }
  }
  // What the repeats were found in, and what the provenance names, is what was computed.
  if (!firstDigests_[file].empty()) digest.Check(firstDigests_[file], name);
  if (!inputDigests_[file].empty()) digest.Check(inputDigests_[file], name);
  Submit();
}

void PipelineRun::ReadWisecondorFile(std::size_t file, pipeline::PipelineReader& reader) {
  io::InputFile& input = InputFileOf(file);
  provenance::ReadDigest digest(input);
  reader.Read(input, options_.inputs[file], [&](PipelineSample& sample) {
    Item& item = chunk_->NextItem();
    item.file = file;
    item.line = sample.line;
    item.parsed = true;
    item.sample = sample;
    Place(item, sample.name, {static_cast<std::uint32_t>(file), 0});
  });
  if (!inputDigests_[file].empty()) digest.Check(inputDigests_[file], Quoted(options_.inputs[file]));
  if (chunk_->itemCount >= kChunkSamples) Submit();
}

void PipelineRun::Emit(Chunk& chunk) {
  computed_ += chunk.computed;
  failed_ += chunk.failed;
  std::fputs(chunk.errors.c_str(), err_);
  Observe(chunk.out);
  out_->Write(chunk.out);
}

void PipelineRun::Submit() {
  if (chunk_->itemCount > 0) {
    chunks_->Submit();
    chunk_ = &chunks_->Next();
  }
  chunk_->Reset();
}

int PipelineRun::Execute() {
  // Before anything is read: the earlier output stays as it was until the
  // run has ended normally.
  out_ = std::make_unique<io::OutputFile>(options_.output, FilesRead(options_));
  Prepare();
  const std::string provenanceLines = provenance::Lines(facts_);
  out_->Write((options_.provenance ? provenanceLines : std::string()) + replay::OutputHeader() + '\n');
  // A report without its provenance could not be traced: it gets the lines
  // also when the output leaves them out.
  Observe(provenanceLines);
  Observe(replay::OutputHeader());

  // One chunk a thread computing and one being read, written by this
  // thread in input order; one thread or none: computed as it is read.
  // What is already computing finishes before an error stops the run.
  const int workers = options_.threads <= 1 ? 0 : options_.threads;
  chunks_ = std::make_unique<parallel::OrderedChunks<Chunk>>(
      workers, static_cast<std::size_t>(workers) + 1, parallel::EmitOn::Caller,
      [this](std::size_t, Chunk& chunk) {
        Compute(*pool_, settings_, sheet_.HasAges(), options_.inputs, options_.samples, chunk);
      },
      [this](Chunk& chunk) { Emit(chunk); });
  chunk_ = &chunks_->Next();
  chunk_->Reset();
  FindRepeats();
  pipeline::PipelineReader wisecondor(PipelineFormat::WisecondorX, cvFromFile_);
  for (std::size_t file = 0; file < options_.inputs.size(); ++file) {
    if (options_.format == PipelineFormat::WisecondorX) {
      ReadWisecondorFile(file, wisecondor);
    } else {
      ReadCsvFile(file);
    }
    inputFiles_[file].reset();  // read: its descriptor is no longer needed
  }
  Submit();
  chunks_->Finish();
  chunks_.reset();

  long missing = 0;
  for (std::size_t i = 0; i < inPipeline_.size(); ++i) {
    if (inPipeline_[i]) continue;
    const pipeline::SheetSample& s = sheet_.Samples()[i];
    Note("sample sheet " + Quoted(options_.samples) + " line " + std::to_string(s.line) + ": " +
         Quoted(s.name) + " is in none of the pipeline's files");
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
  out_->Complete();
  if (options_.beforeCommit) options_.beforeCommit();
  out_->Commit();
  return failed_ || missing ? kSomeFailed : kAllComputed;
}

}  // namespace

int RunPipeline(const PipelineOptions& options, std::FILE* err) {
  try {
    return PipelineRun(options, err).Execute();
  } catch (const io::InputError& e) {
    std::fprintf(err, "nipt_batch: %s\n", e.what());
    return kUnusable;
  }
}

}  // namespace nipt::batch
