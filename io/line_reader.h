#pragma once
// Text input files read line by line with bounded memory. Whatever the
// bytes (a line of gigabytes, NUL bytes, /dev/zero on standard input), no
// more than one read buffer and one line of at most kMaxLineBytes is held.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/quote.h"
#include "platform/file_status.h"

namespace nipt::io {

// The longest line kept, without its line end: plenty for any sample line.
inline constexpr std::size_t kMaxLineBytes = 65536;
// An input that cannot be used at all; the text names it and says why.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file opened for reading. "" or "-" is standard input, which may be a
// pipe or a terminal; any other path is opened without blocking and must be
// a regular file, so that a FIFO, a device or a directory is refused at
// once instead of blocking or never ending.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The path, or "standard input".
  const std::string& Name() const { return name_; }
  bool IsStandardInput() const { return standardInput_; }
  int Descriptor() const { return fd_; }
  // As the system gave it at open: its identity tells whether an output
  // would overwrite this input.
  const platform::FileStatus& Status() const { return status_; }

  // Up to size bytes; 0 only at the end. Raises InputError when reading fails.
  std::size_t Read(char* buffer, std::size_t size);
  // Every byte Read gives also goes to observe, as it is read: a digest
  // taken so is the digest of the very bytes read. Empty: none.
  void ObserveReads(std::function<void(std::string_view)> observe) { observe_ = std::move(observe); }
  // Back to the first byte, for a second reading of a regular file. Raises
  // InputError when the system refuses.
  void Rewind();
  // From now on the bytes come from fd, from its start: a copy of what was
  // read of standard input, which cannot be read twice. The name stays; fd
  // stays the caller's.
  void ReadFromCopy(int fd);
  // Raises InputError when a regular file's size or modification time is no
  // longer what it was at open: what was read may be neither the old file
  // nor the new one.
  void CheckUnchanged() const;

  // A second reading of this regular file from its first byte, on another
  // thread beside this one's: through the same descriptor (the file read is
  // the file opened, whatever its name has come to), by reads at an offset
  // of its own, so that neither reading moves the other's place. Only where
  // ReadsBesideOthers(); it must not outlive this one.
  std::unique_ptr<InputFile> ReadingBeside() const;
  // Whether the system reads at an offset without moving the descriptor's
  // own: not on Windows, where such a read would move it for the while.
  static bool ReadsBesideOthers();

 private:
  struct Beside {};
  InputFile(const InputFile& of, Beside);

  std::string name_;
  bool standardInput_ = false;
  int fd_ = -1;
  // A reading beside another's: its place in the file; the descriptor is
  // the other's.
  bool beside_ = false;
  std::uint64_t offset_ = 0;
  platform::FileStatus status_;
  std::function<void(std::string_view)> observe_;
};

class LineReader {
 public:
  enum class Status {
    Ok,         // ended by LF (or CR LF)
    // The last line, cut off before its LF: never to be used. Also when it
    // is too long; then text holds its first kMaxQuotedChars bytes.
    NoLineEnd,
    TooLong,    // longer than kMaxLineBytes: text holds its first kMaxQuotedChars bytes
  };
  struct Line {
    std::string_view text;  // without the line end; valid until the next call
    long number = 0;        // from 1, counting every line
    Status status = Status::Ok;
  };

  // What is read at a time, at most.
  static constexpr std::size_t kReadBuffer = 1 << 20;
  explicit LineReader(InputFile& file);
  // With a buffer of bufferSize bytes (at least 4): for a reading beside
  // another, whose buffer adds to the run's memory.
  LineReader(InputFile& file, std::size_t bufferSize);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line, or false at the end, where the file is checked to be
  // unchanged. A UTF-8 byte order mark at the very start is skipped; a UTF-16
  // one (FF FE or FE FF) raises InputError. Raises InputError when reading
  // fails.
  //
  // With LongLine::Stop, a line found longer than kMaxLineBytes is given as
  // TooLong at once, without reading on to its end: for a line whose length
  // ends the reading anyway (a header, a sample sheet's line), so that an
  // endless one (/dev/zero on standard input) is not read for ever. The
  // reader is not to be read on after such a line.
  enum class LongLine { ReadToItsEnd, Stop };
  bool Next(Line& line, LongLine longLine = LongLine::ReadToItsEnd);

 private:
  bool Fill();  // reads more after end_; false at the end of the file
  void Start();

  InputFile& file_;
  std::size_t bufferSize_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool atEnd_ = false;
  bool started_ = false;
  long number_ = 0;
  std::string carry_;  // a line that runs over the end of the buffer
};

// A line that cannot be used, as every message says it ("" for Ok):
//   TooLong    "line longer than 65536 bytes"
//   NoLineEnd  "no line end: the file may be cut off"
inline constexpr std::string_view kTooLongText = "line longer than 65536 bytes";
inline constexpr std::string_view kNoLineEndText = "no line end: the file may be cut off";
static_assert(kMaxLineBytes == 65536, "kTooLongText names the limit");
constexpr std::string_view StatusText(LineReader::Status status) {
  switch (status) {
    case LineReader::Status::TooLong: return kTooLongText;
    case LineReader::Status::NoLineEnd: return kNoLineEndText;
    case LineReader::Status::Ok: break;
  }
  return "";
}

// The first line of a file, its header, read with LongLine::Stop. Raises
// InputError "<name> is empty: no header line" for a file without lines,
// and where + StatusText for a header too long or cut off; where is how
// the caller's messages place the header:
//   "header of 'in.tsv': "   "'run.csv' line 1: "
LineReader::Line ReadHeaderLine(LineReader& reader, const std::string& name,
                                const std::string& where);
// The same rule for lines that next(line) gives as LineReader::Next does:
// lines held in memory, say.
LineReader::Line ReadHeaderLine(const std::function<bool(LineReader::Line&)>& next,
                                const std::string& name, const std::string& where);

}  // namespace nipt::io
