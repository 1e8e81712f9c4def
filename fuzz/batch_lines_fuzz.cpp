// The batch program's run on any bytes: the line reader, the chunks, the
// sample computation and the output, in this process as nipt_batch runs
// them (RunBatch, standard output caught in a memory file).
//
// Input: byte 0 picks one of the headers below, or none (the bytes bring
// their own); byte 1 the computing threads (1 to 3); the rest is the file.
// Checked against a plain reading of the same bytes, done here:
//   - nothing escapes but the exit status; 2 only for a header that cannot
//     be used or a UTF-16 file, and then no line is written;
//   - the provenance lines and the header come first; every line that is
//     not empty gets exactly one output line of 21 columns, in input order,
//     with its sample when the line is whole;
//   - its status is "ok" exactly for a computed line, never for a line
//     without a line end or one longer than the limit, which get their own
//     statuses; every other failure has a status naming its line, and the same report;
//   - a sample that comes more than once (its name and table, on whole
//     lines) is ok on none of its lines, the first one neither;
//   - the exit status is 0 exactly when every line is ok.
// Memory: run.sh gives -rss_limit_mb and -malloc_limit_mb.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_run.h"
#include "fuzz/fuzz_check.h"
#include "io/line_reader.h"
#include "replay/output_layout.h"
#include "replay/tsv_field.h"
#include "replay/tsv_line.h"

namespace {

using nipt::fuzz::Quoted;

// The checks read every byte of input and output; their own branches are no
// coverage worth guiding the fuzzer by, and counting them costs most of the time.
#define NOT_GUIDED __attribute__((no_sanitize("coverage")))

constexpr const char* kHeaders[] = {
    "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n",
    "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\tadditional_risk\n",
    "cv\tprior_n\tsample\tff_upper\tz_score\tff_lower\n",
    "sample\tz_score\tff_lower\tff_upper\tcv\ttable\tgest_weeks\tgest_days\tmat_years\t"
    "mat_months\n",
    "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\ttable\tgest_weeks\tgest_days\t"
    "mat_years\tmat_months\tadditional_risk\n",
    "\xEF\xBB\xBFsample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n",
};
constexpr std::size_t kHeaderChoices = sizeof kHeaders / sizeof kHeaders[0];

// A memory file behind a descriptor, emptied for each run.
struct MemoryFile {
  explicit MemoryFile(const char* name) : fd(::memfd_create(name, MFD_CLOEXEC)) {
    FUZZ_CHECK(fd >= 0, "memfd_create failed");
  }
  void Set(std::string_view bytes) const {
    FUZZ_CHECK(::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0, "cannot empty");
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      FUZZ_CHECK(n > 0, "cannot fill a memory file");
      done += static_cast<std::size_t>(n);
    }
  }
  std::string Get() const {
    std::string bytes;
    char block[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, block, sizeof block, at);
      FUZZ_CHECK(n >= 0, "cannot read a memory file");
      if (n == 0) return bytes;
      bytes.append(block, static_cast<std::size_t>(n));
      at += n;
    }
  }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd); }
  int fd;
};

struct InputLine {
  std::string_view text;  // without LF and a CR before it
  long number;
  bool hasLineEnd;
};

// The file's lines as a plain reading sees them: after a UTF-8 byte order
// mark, split at LF; the last piece, when not empty, has no line end.
NOT_GUIDED std::vector<InputLine> PlainLines(std::string_view file) {
  if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);
  std::vector<InputLine> lines;
  long number = 0;
  while (!file.empty()) {
    const std::size_t lf = file.find('\n');
    std::string_view text = file.substr(0, lf);
    const bool end = lf != std::string_view::npos;
    if (end && text.ends_with('\r')) text.remove_suffix(1);
    lines.push_back({text, ++number, end});
    file.remove_prefix(end ? lf + 1 : file.size());
  }
  return lines;
}

NOT_GUIDED std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

MemoryFile* gInput;
MemoryFile* gOutput;
MemoryFile* gErrors;
std::FILE* gErrorStream;

}  // namespace


// The checks, after the run.
NOT_GUIDED static void Check(const std::string& file, int exit, const std::string& out,
                             const std::string& errors);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  if (!gInput) {
    gInput = new MemoryFile("input");
    gOutput = new MemoryFile("output");
    gErrors = new MemoryFile("errors");
    // The program's standard output is the memory file.
    FUZZ_CHECK(::dup2(gOutput->fd, STDOUT_FILENO) == STDOUT_FILENO, "dup2 failed");
    gErrorStream = ::fdopen(::dup(gErrors->fd), "w");
    FUZZ_CHECK(gErrorStream != nullptr, "fdopen failed");
  }
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string file;
  if (data[0] % (kHeaderChoices + 2) < kHeaderChoices) file = kHeaders[data[0] % (kHeaderChoices + 2)];
  file += body;

  gInput->Set(file);
  gOutput->Set("");
  gErrors->Set("");
  std::rewind(gErrorStream);
  nipt::batch::Options options;
  options.input = gInput->Path();
  options.output = "-";
  options.tablesDir = NIPT_TABLE_DATA_DIR;
  options.threads = 1 + data[1] % 3;
  int exit = -1;
  try {
    exit = nipt::batch::RunBatch(options, gErrorStream);
  } catch (const std::exception& e) {
    FUZZ_CHECK(false, std::string("escaped RunBatch: ") + e.what());
  }
  std::fflush(gErrorStream);
  Check(file, exit, gOutput->Get(), gErrors->Get());
  return 0;
}

static void Check(const std::string& file, int exit, const std::string& out,
                  const std::string& errors) {

  const std::vector<InputLine> lines = PlainLines(file);
  const bool utf16 = file.starts_with("\xFF\xFE") || file.starts_with("\xFE\xFF");
  FUZZ_CHECK(exit >= 0 && exit <= 2, "exit status " + std::to_string(exit));
  if (exit == 2) {
    // Nothing usable: the header (or the encoding) was refused, or a
    // table file could not be read. Nothing else is reported.
    FUZZ_CHECK(out.empty(), "exit 2 after output " + Quoted(out.substr(0, 300)));
    FUZZ_CHECK(utf16 || lines.empty() || errors.find("header of") != std::string::npos ||
                   errors.find("table file") != std::string::npos,
               "exit 2: " + Quoted(errors.substr(0, 300)));
    return;
  }
  FUZZ_CHECK(!utf16, "a UTF-16 file was read");
  FUZZ_CHECK(!lines.empty() && lines[0].hasLineEnd, "a header without line end was used");

  const std::vector<std::string_view> outLines = Split(out, '\n');
  FUZZ_CHECK(outLines.back().empty(), "output does not end in LF");
  // The provenance lines, then the header.
  std::size_t next = 0;  // in outLines
  while (next + 1 < outLines.size() && outLines[next].starts_with("# ")) ++next;
  FUZZ_CHECK(next >= 1, "no provenance lines");
  FUZZ_CHECK(outLines[next] == nipt::replay::OutputHeader(),
             "output header " + Quoted(outLines[next]));
  ++next;
  const std::vector<std::string_view> header = Split(lines[0].text, '\t');
  std::size_t samplePosition = 0;
  while (header[samplePosition] != "sample") ++samplePosition;
  std::size_t tablePosition = 0;
  while (tablePosition < header.size() && header[tablePosition] != "table") ++tablePosition;
  // The whole lines' samples, by name and table: how often each comes.
  const auto whole = [&](const InputLine& in, const std::vector<std::string_view>& fields) {
    return in.hasLineEnd && !in.text.empty() && in.text.size() <= nipt::io::kMaxLineBytes &&
           fields.size() == header.size();
  };
  const auto key = [&](const std::vector<std::string_view>& fields) {
    return std::pair(fields[samplePosition], tablePosition < header.size() ? fields[tablePosition] : "");
  };
  std::map<std::pair<std::string_view, std::string_view>, int> occurrences;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> fields = Split(lines[i].text, '\t');
    if (whole(lines[i], fields)) ++occurrences[key(fields)];
  }

  long failed = 0;
  // The report of each failed line: "line N: " and its status, where a
  // message may name the column and text it stood in ("format error in
  // datafield (column z_score: '2,0')"): its first text at least.
  std::vector<std::string> expectedErrors, expectedPlaces;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const InputLine& in = lines[i];
    if (in.text.empty() && in.hasLineEnd) continue;  // skipped
    FUZZ_CHECK(next + 1 < outLines.size(), "no output line for line " + std::to_string(in.number));
    const std::string_view line = outLines[next++];
    const std::vector<std::string_view> columns = Split(line, '\t');
    FUZZ_CHECK(columns.size() == nipt::replay::kOutputColumns.size(),
               std::to_string(columns.size()) + " columns for line " + std::to_string(in.number) +
                   ": " + Quoted(line.substr(0, 300)));
    const std::string_view status = columns[nipt::replay::kStatusColumn];
    const bool tooLong = in.text.size() > nipt::io::kMaxLineBytes;
    // A failed line's status names its place after its first text.
    const std::string place = " line " + std::to_string(in.number);
    if (!in.hasLineEnd) {
      FUZZ_CHECK(status.starts_with(std::string(nipt::io::kNoLineEndText) + " (") &&
                     status.find(place) != std::string_view::npos,
                 "a line without line end has status " + Quoted(status));
    } else if (tooLong) {
      FUZZ_CHECK(status.starts_with(std::string(nipt::io::kTooLongText) + " (") &&
                     status.find(place) != std::string_view::npos,
                 "a long line has status " + Quoted(status));
    }
    FUZZ_CHECK(!status.empty(), "empty status for line " + std::to_string(in.number));
    const std::vector<std::string_view> fields = Split(in.text, '\t');
    if (!tooLong && fields.size() == header.size()) {
      FUZZ_CHECK(columns[0] == nipt::replay::TsvField(fields[samplePosition]),
                 "sample " + Quoted(columns[0]) + " for " + Quoted(fields[samplePosition]));
    }
    if (whole(in, fields) && occurrences[key(fields)] > 1) {
      FUZZ_CHECK(status != nipt::replay::kStatusOk,
                 "a sample given " + std::to_string(occurrences[key(fields)]) + " times is ok on line " +
                     std::to_string(in.number));
    }
    if (status == nipt::replay::kStatusOk) {
      for (std::size_t c = nipt::replay::kRecordColumn; c < nipt::replay::kStatusColumn; ++c) {
        FUZZ_CHECK(!columns[c].empty(), "an ok line with an empty value: " + Quoted(line));
      }
    } else {
      ++failed;
      FUZZ_CHECK(status.find(place + ")") != std::string_view::npos ||
                     status.find(place + ", ") != std::string_view::npos,
                 "a failed line's status without its place: " + Quoted(status.substr(0, 300)));
      // The report on standard error is the status: its first text, then its place.
      expectedErrors.emplace_back(status.substr(0, status.find(" (")));
      expectedPlaces.push_back(place);
      for (std::size_t c = nipt::replay::kRecordColumn; c < nipt::replay::kStatusColumn; ++c) {
        FUZZ_CHECK(columns[c].empty(), "a failed line with a value: " + Quoted(line));
      }
    }
  }
  FUZZ_CHECK(next + 1 == outLines.size(), "more output lines than input lines");
  FUZZ_CHECK(exit == (failed ? 1 : 0), "exit " + std::to_string(exit) + " with " +
                                           std::to_string(failed) + " failed lines");
  std::vector<std::string_view> reported = Split(errors, '\n');
  FUZZ_CHECK(reported.back().empty(), "reports do not end in LF: " + Quoted(errors.substr(0, 300)));
  reported.pop_back();
  FUZZ_CHECK(reported.size() == expectedErrors.size(),
             std::to_string(reported.size()) + " reports for " + std::to_string(expectedErrors.size()) +
                 " failed lines: " + Quoted(errors.substr(0, 300)));
  for (std::size_t i = 0; i < reported.size(); ++i) {
    FUZZ_CHECK(reported[i].starts_with(expectedErrors[i] + " (") &&
                   reported[i].find(expectedPlaces[i]) != std::string_view::npos,
               "report " + Quoted(reported[i].substr(0, 300)) + " for " + Quoted(expectedErrors[i].substr(0, 300)));
  }
}
