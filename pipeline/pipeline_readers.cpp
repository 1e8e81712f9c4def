#include "pipeline/pipeline_readers.h"

#include "core/field_text.h"

#include <algorithm>
#include <stdexcept>

#include "core/errors.h"
#include "core/extended_real.h"
#include "core/number_text.h"
#include "io/line_reader.h"
#include "pipeline/csv.h"
#include "platform/file_names.h"

namespace nipt::pipeline {

namespace {

// The header's column indices of the needed names (-1 for the others);
// LineError naming the missing ones, or one that is there twice.
std::vector<int> NeedColumns(const std::vector<std::string_view>& header,
                             const std::vector<std::string_view>& names,
                             const std::vector<bool>& needed) {
  std::vector<std::string_view> wanted;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (needed[i]) wanted.push_back(names[i]);
  }
  const std::vector<int> found = FindColumns(header, wanted);
  std::vector<int> at(names.size(), -1);
  std::string missing;
  for (std::size_t i = 0, w = 0; i < names.size(); ++i) {
    if (!needed[i]) continue;
    at[i] = found[w++];
    if (at[i] < 0) missing += (missing.empty() ? "" : ", ") + std::string(names[i]);
  }
  if (!missing.empty()) throw LineError("no column " + missing);
  return at;
}

void CheckFieldCount(std::size_t n, std::size_t columns) {
  if (n != columns) {
    throw LineError(std::to_string(n) + (n == 1 ? " field" : " fields") + ", the header has " +
                    std::to_string(columns));
  }
}

// A VeriSeq trailer: "# " in the first field and nothing in the others.
bool IsTrailer(const std::vector<std::string_view>& fields) {
  if (fields.empty() || !fields[0].starts_with("# ")) return false;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    if (!fields[i].empty()) return false;
  }
  return true;
}

// VeriSeq columns, in this order in VeriSeqTable::at_.
enum VeriSeqColumn {
  kSampleId, kSampleType, kQcFailure, kQcWarning, kFfFormatted,
  kNcv, kMedian = kNcv + kTrisomyCount, kStdev = kMedian + kTrisomyCount,
  kVeriSeqColumns = kStdev + kTrisomyCount
};
const std::vector<std::string_view> kVeriSeqNames = {
    "SampleID", "SampleType", "QCFailure", "QCWarning", "FF_Formatted",
    "NCV_21",   "NCV_18",     "NCV_13",    "Median_21", "Median_18",
    "Median_13", "Stdev_21",  "Stdev_18",  "Stdev_13"};

enum FluffyColumn { kFluffyId, kFluffyFf, kFluffyQc, kFluffyZ, kFluffyColumns = kFluffyZ + kTrisomyCount };
const std::vector<std::string_view> kFluffyNames = {"SampleID", "FF_Formatted", "QCFlag",
                                                     "Zscore_21", "Zscore_18", "Zscore_13"};

}  // namespace

bool ParsePipelineFormat(std::string_view name, PipelineFormat& format) {
  if (name == "veriseq") format = PipelineFormat::VeriSeq;
  else if (name == "wisecondorx") format = PipelineFormat::WisecondorX;
  else if (name == "fluffy") format = PipelineFormat::FluFFy;
  else return false;
  return true;
}

FetalFraction ReadFetalFraction(std::string_view raw, std::string_view column) {
  FetalFraction ff;
  ff.written = raw;
  const auto notANumber = [&] {
    ff.usable = false;
    ff.text.clear();
    ff.kind = FfKind::NotANumber;
    ff.why = std::string(column) + " " + Quoted(raw) + " is not a number";
    return ff;
  };
  if (!raw.empty() && (raw.front() == '<' || raw.front() == '>')) {
    std::string_view bound = raw.substr(1);
    if (!bound.empty() && bound.back() == '%') bound.remove_suffix(1);
    if (!IsPlainDecimal(bound) || bound.front() == '-' || bound.size() > kFieldTextMax) return notANumber();
    ff.kind = raw.front() == '<' ? FfKind::Below : FfKind::Above;
    ff.bound = bound;
    ff.why = Quoted(raw);
    return ff;
  }
  std::string_view number = raw;
  if (!number.empty() && number.back() == '%') number.remove_suffix(1);
  static_cast<FileNumber&>(ff) = ReadFileNumber(number);
  if (ff.usable) {
    // The estimate is computed with (the range around it), so it must be a number as it stands.
    if (!IsPlainDecimal(ff.text)) return notANumber();
    ff.kind = FfKind::Estimate;
  } else if (!HoldsNoValue(number)) {
    return notANumber();  // too long for a field
  }
  return ff;
}

void AddQcFlags(std::string_view column, std::string_view codes, std::vector<std::string>& flags) {
  // Each code is a flag of every output line: a field that a window field
  // would not hold fails its line, so that flags stay bounded.
  if (codes.size() > kFieldTextMax) {
    throw LineError(std::string(column) + " longer than " + std::to_string(kFieldTextMax) + " characters");
  }
  while (!codes.empty()) {
    const std::size_t semicolon = std::min(codes.find(';'), codes.size());
    const std::string_view code = codes.substr(0, semicolon);
    if (!code.empty()) flags.push_back(std::string(column) + ": " + Quote(code));
    codes.remove_prefix(std::min(semicolon + 1, codes.size()));
  }
}

// ---------------------------------------------------------------------------

VeriSeqTable::VeriSeqTable(std::array<bool, kTrisomyCount> cvFromFile) : cvFromFile_(cvFromFile) {}

void VeriSeqTable::Header(std::string_view line) {
  SplitCsv(line, fields_, unquoted_);
  std::vector<bool> needed(kVeriSeqColumns, true);
  for (std::size_t t = 0; t < kTrisomyCount; ++t) {
    needed[kMedian + t] = needed[kStdev + t] = cvFromFile_[t];
  }
  at_ = NeedColumns(fields_, kVeriSeqNames, needed);
  columns_ = fields_.size();
}

RowKind VeriSeqTable::Identify(std::string_view line, std::string& name, std::string& leftOut) {
  name.clear();
  leftOut.clear();
  if (line.empty()) return RowKind::NotASample;
  const auto id = static_cast<std::size_t>(at_[kSampleId]);
  const auto type = static_cast<std::size_t>(at_[kSampleType]);
  try {
    SplitCsv(line, fields_, unquoted_, std::max(id, type) + 1);
  } catch (const LineError&) {
    // The fields before the fault still tell what they can.
  }
  if (!fields_.empty() && fields_[0].starts_with("# ")) {
    std::vector<std::string_view> all;
    std::string unquoted;
    try {
      SplitCsv(line, all, unquoted);
      if (IsTrailer(all)) return RowKind::NotASample;
    } catch (const LineError&) {
      // Not a trailer: the line is read as a sample, and fails as one.
    }
  }
  if (id < fields_.size()) name = fields_[id];
  if (type < fields_.size() && fields_[type] != "Test") {
    leftOut = "SampleType " + Quoted(fields_[type]);
    return RowKind::LeftOut;
  }
  return RowKind::Sample;
}

bool VeriSeqTable::Row(std::string_view line, PipelineSample& sample) {
  const RowKind kind = Identify(line, sample.name, sample.leftOut);
  if (kind != RowKind::Sample) return kind == RowKind::LeftOut;
  SplitCsv(line, fields_, unquoted_);
  CheckFieldCount(fields_.size(), columns_);
  const auto field = [&](int column) { return fields_[static_cast<std::size_t>(at_[column])]; };

  AddQcFlags("QCWarning", field(kQcWarning), sample.flags);
  if (!field(kQcFailure).empty()) {
    std::vector<std::string> codes;
    AddQcFlags("QCFailure", field(kQcFailure), codes);
    for (const std::string& code : codes) sample.failure += (sample.failure.empty() ? "" : "; ") + code;
    if (sample.failure.empty()) sample.failure = "QCFailure: " + Quote(field(kQcFailure));
    return true;
  }
  for (std::size_t t = 0; t < kTrisomyCount; ++t) {
    ReadFileNumber(field(kNcv + static_cast<int>(t)), sample.z[t]);
    if (cvFromFile_[t]) {
      ComputeCv(t, field(kMedian + static_cast<int>(t)), field(kStdev + static_cast<int>(t)), sample);
    }
  }
  sample.ff = ReadFetalFraction(field(kFfFormatted));
  return true;
}

bool VeriSeqTable::Control(std::string_view line, ControlLine& control) {
  std::string name, leftOut;
  if (Identify(line, name, leftOut) != RowKind::LeftOut) return false;
  try {
    SplitCsv(line, fields_, unquoted_);
  } catch (const LineError&) {
    return false;
  }
  if (fields_.size() != columns_) return false;
  const auto field = [&](int column) { return std::string(fields_[static_cast<std::size_t>(at_[column])]); };
  control.sample = std::move(name);
  control.type = field(kSampleType);
  control.fields.clear();
  for (const int column : {static_cast<int>(kQcFailure), static_cast<int>(kQcWarning), static_cast<int>(kFfFormatted),
                           kNcv + 0, kNcv + 1, kNcv + 2}) {
    control.fields.emplace_back(kVeriSeqNames[static_cast<std::size_t>(column)], field(column));
  }
  return true;
}

void VeriSeqTable::ComputeCv(std::size_t t, std::string_view median, std::string_view stdev,
                             PipelineSample& sample) {
  Cv& cv = lastCv_[t];
  if (cv.median != median || cv.stdev != stdev || (cv.text.empty() && cv.problem.empty())) {
    cv.median = median;
    cv.stdev = stdev;
    cv.text.clear();
    cv.problem.clear();
    const std::string chromosome(kChromosomes[t]);
    const FileNumber m = ReadFileNumber(median), s = ReadFileNumber(stdev);
    if (!m.usable) {
      cv.problem = "Median_" + chromosome + " " + m.why;
    } else if (!s.usable) {
      cv.problem = "Stdev_" + chromosome + " " + s.why;
    } else {
      try {
        cv.text = RoundTripText(Div(Mul(100, ParseReal(s.text)), ParseReal(m.text)));
      } catch (const Error& e) {
        cv.problem = "100 * Stdev_" + chromosome + " / Median_" + chromosome + ": " + e.what();
      } catch (const std::length_error& e) {
        cv.problem = "100 * Stdev_" + chromosome + " / Median_" + chromosome + ": " + e.what();
      }
    }
  }
  sample.cv[t] = cv.text;
  sample.cvProblem[t] = cv.problem;
}

// ---------------------------------------------------------------------------

void FluffyTable::Header(std::string_view line) {
  SplitCsv(line, fields_, unquoted_);
  at_ = NeedColumns(fields_, kFluffyNames, std::vector<bool>(kFluffyColumns, true));
  columns_ = fields_.size();
}

RowKind FluffyTable::Identify(std::string_view line, std::string& name, std::string& leftOut) {
  name.clear();
  leftOut.clear();
  if (line.empty()) return RowKind::NotASample;
  const auto id = static_cast<std::size_t>(at_[kFluffyId]);
  try {
    SplitCsv(line, fields_, unquoted_, id + 1);
  } catch (const LineError&) {
    // The fields before the fault still tell what they can.
  }
  if (id < fields_.size()) name = fields_[id];
  return RowKind::Sample;
}

bool FluffyTable::Row(std::string_view line, PipelineSample& sample) {
  if (Identify(line, sample.name, sample.leftOut) == RowKind::NotASample) return false;
  SplitCsv(line, fields_, unquoted_);
  CheckFieldCount(fields_.size(), columns_);
  const auto field = [&](int column) { return fields_[static_cast<std::size_t>(at_[column])]; };
  AddQcFlags("QCFlag", field(kFluffyQc), sample.flags);
  for (std::size_t t = 0; t < kTrisomyCount; ++t) {
    ReadFileNumber(field(kFluffyZ + static_cast<int>(t)), sample.z[t]);
  }
  sample.ff = ReadFetalFraction(field(kFluffyFf));
  return true;
}

// ---------------------------------------------------------------------------

std::string WisecondorTable::SampleName(const std::string& path) {
  // The file's own name, whatever the folders ("C:\runs\S11_statistics.txt").
  const std::string file = platform::OwnNameOf(path);
  for (const std::string_view ending : {"_chr_statistics.txt", "_statistics.txt"}) {
    if (file.size() > ending.size() && file.ends_with(ending)) {
      return std::string(file.substr(0, file.size() - ending.size()));
    }
  }
  throw io::InputError(Quoted(path) +
                   ": a WisecondorX file is named <sample>_statistics.txt or "
                   "<sample>_chr_statistics.txt");
}

void WisecondorTable::Header(std::string_view line) {
  SplitTabs(line, fields_);
  const std::vector<int> at = NeedColumns(fields_, {"chr", "zscore"}, {true, true});
  chr_ = at[0];
  zscore_ = at[1];
  columns_ = fields_.size();
}

bool WisecondorTable::Row(std::string_view line) {
  SplitTabs(line, fields_);
  if (fields_.size() != columns_) return false;
  const std::string_view chr = fields_[static_cast<std::size_t>(chr_)];
  const bool autosome = chr.size() <= 2 && !chr.empty() && chr[0] != '0' &&
                        std::all_of(chr.begin(), chr.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                        std::stoi(std::string(chr)) <= 22;
  if (!autosome && chr != "X" && chr != "Y") return false;
  for (std::size_t t = 0; t < kTrisomyCount; ++t) {
    if (chr != kChromosomes[t]) continue;
    if (seen_[t]) throw LineError("a second row for chromosome " + std::string(chr));
    seen_[t] = true;
    ReadFileNumber(fields_[static_cast<std::size_t>(zscore_)], z_[t]);
  }
  return true;
}

void WisecondorTable::Finish(PipelineSample& sample) const {
  for (std::size_t t = 0; t < kTrisomyCount; ++t) {
    if (seen_[t]) {
      sample.z[t] = z_[t];
    } else {
      sample.z[t] = FileNumber();
      sample.z[t].why = "no row for chromosome " + std::string(kChromosomes[t]);
    }
  }
  sample.ff.why = "none in the file";
}

// ---------------------------------------------------------------------------

namespace {

std::string LinePrefix(long number) { return "line " + std::to_string(number) + ": "; }

std::string LineProblem(io::LineReader::Status status) { return std::string(io::StatusText(status)); }


}  // namespace

bool CsvResultsTable::Read(const io::LineReader::Line& line, PipelineSample& sample) {
  sample.Clear();
  sample.line = line.number;
  try {
    if (line.status == io::LineReader::Status::TooLong) throw LineError(LineProblem(line.status));
    try {
      if (!Row(line.text, sample)) return false;
    } catch (const LineError&) {
      // What a line cut off lacks is no fault of its own.
      if (line.status == io::LineReader::Status::NoLineEnd) throw LineError(LineProblem(line.status));
      throw;
    }
    // A sample cut off is never computed; a trailer or a control cut off does no harm.
    if (sample.leftOut.empty() && line.status == io::LineReader::Status::NoLineEnd) {
      throw LineError(LineProblem(line.status));
    }
  } catch (const LineError& e) {
    sample.failure = LinePrefix(line.number) + e.what();
    sample.leftOut.clear();
  }
  return true;
}

std::unique_ptr<CsvResultsTable> MakeCsvTable(PipelineFormat format,
                                              std::array<bool, kTrisomyCount> cvFromFile) {
  if (format == PipelineFormat::VeriSeq) return std::make_unique<VeriSeqTable>(cvFromFile);
  if (format == PipelineFormat::FluFFy) return std::make_unique<FluffyTable>();
  throw std::logic_error("WisecondorX files are no CSV");
}

void PipelineReader::Read(const std::string& path,
                          const std::function<void(PipelineSample&)>& each) {
  io::InputFile file(path);
  Read(file, path, each);
}

void PipelineReader::Read(io::InputFile& file, const std::string& path,
                          const std::function<void(PipelineSample&)>& each) {
  io::LineReader reader(file);
  io::LineReader::Line header;
  const std::string name = Quoted(path);

  if (format_ == PipelineFormat::WisecondorX) {
    sample_.Clear();
    sample_.name = WisecondorTable::SampleName(path);
    WisecondorTable table;
    try {
      if (!reader.Next(header, io::LineReader::LongLine::Stop)) throw LineError("the file is empty");
      if (header.status != io::LineReader::Status::Ok) {
        throw LineError(LinePrefix(1) + LineProblem(header.status));
      }
      try {
        table.Header(header.text);
      } catch (const LineError& e) {
        throw LineError(LinePrefix(1) + e.what());
      }
      io::LineReader::Line line;
      while (reader.Next(line)) {
        if (line.status == io::LineReader::Status::TooLong || !table.Row(line.text)) break;
        if (line.status == io::LineReader::Status::NoLineEnd) {
          throw LineError(LinePrefix(line.number) + LineProblem(line.status));
        }
      }
      // The free text after the table is not read, but the file must still
      // be whole: a file being written is not a result.
      file.CheckUnchanged();
      table.Finish(sample_);
    } catch (const LineError& e) {
      sample_.failure = e.what();
    }
    each(sample_);
    return;
  }

  header = io::ReadHeaderLine(reader, name, name + " line 1: ");
  const std::unique_ptr<CsvResultsTable> table = MakeCsvTable(format_, cvFromFile_);
  try {
    table->Header(header.text);
  } catch (const LineError& e) {
    // Only the header's problems make the whole file unusable.
    throw io::InputError(name + " line 1: " + e.what());
  }
  io::LineReader::Line line;
  while (reader.Next(line)) {
    if (table->Read(line, sample_)) each(sample_);
  }
}

}  // namespace nipt::pipeline
