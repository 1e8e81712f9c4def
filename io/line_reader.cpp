#include "io/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/errors.h"
#include "platform/open_file.h"
#include "platform/positioned_io.h"

namespace nipt::io {

namespace {

std::string QuotedName(const std::string& path) { return "'" + Quote(path) + "'"; }

std::string SystemText(int errnoValue) {
  return FileErrorText(FileErrorCode(errnoValue, FileAccess::Open));
}

const char* KindOf(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::Folder: return "a directory";
    case platform::FileKind::Fifo: return "a FIFO";
    case platform::FileKind::Device: return "a device";
    case platform::FileKind::Socket: return "a socket";
    case platform::FileKind::Regular:
    case platform::FileKind::Other: break;
  }
  return "not a regular file";
}

}  // namespace

InputFile::InputFile(const std::string& path) {
  if (path.empty() || path == "-") {
    name_ = "standard input";
    standardInput_ = true;
    fd_ = 0;
    if (const int error = platform::StatusOfDescriptor(fd_, status_); error != 0) {
      throw InputError("cannot read standard input: " + SystemText(error));
    }
    return;
  }
  name_ = path;
  // The system would end the name at a NUL, at another file.
  if (path.find('\0') != std::string::npos) {
    throw InputError("cannot read " + QuotedName(path) + ": a file name holds no NUL byte");
  }
  fd_ = platform::OpenForReading(path);
  if (fd_ < 0 && errno == EISDIR) {
    throw InputError("cannot read " + QuotedName(path) + ": it is a directory, not a regular file");
  }
  if (fd_ < 0) throw InputError("cannot read " + QuotedName(path) + ": " + SystemText(errno));
  if (const int error = platform::StatusOfDescriptor(fd_, status_); error != 0) {
    ::close(fd_);
    throw InputError("cannot read " + QuotedName(path) + ": " + SystemText(error));
  }
  if (status_.kind != platform::FileKind::Regular) {
    ::close(fd_);
    throw InputError("cannot read " + QuotedName(path) + ": it is " + KindOf(status_.kind) +
                     ", not a regular file");
  }
}

InputFile::InputFile(const InputFile& of, Beside)
    : name_(of.name_), standardInput_(of.standardInput_), fd_(of.fd_), beside_(true), status_(of.status_) {
  if (standardInput_ || status_.kind != platform::FileKind::Regular || !ReadsBesideOthers()) {
    throw std::logic_error("InputFile::ReadingBeside of no regular file");
  }
}

InputFile::~InputFile() {
  if (!standardInput_ && !beside_ && fd_ >= 0) ::close(fd_);
}

std::unique_ptr<InputFile> InputFile::ReadingBeside() const {
  return std::unique_ptr<InputFile>(new InputFile(*this, Beside{}));
}

bool InputFile::ReadsBesideOthers() { return platform::ReadAtKeepsOffset(); }

std::size_t InputFile::Read(char* buffer, std::size_t size) {
  for (;;) {
    // The runtime's count is an unsigned int on Windows.
    const std::size_t count = std::min<std::size_t>(size, 1 << 30);
    const long long n = beside_ ? platform::ReadAt(fd_, buffer, count, offset_)
                                : static_cast<long long>(::read(fd_, buffer, static_cast<unsigned int>(count)));
    if (n >= 0) {
      offset_ += static_cast<std::uint64_t>(n);
      if (observe_ && n > 0) observe_(std::string_view(buffer, static_cast<std::size_t>(n)));
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      throw InputError("cannot read " + (standardInput_ ? name_ : QuotedName(name_)) + ": " +
                       FileErrorText(FileErrorCode(errno, FileAccess::ReadWrite)));
    }
  }
}

void InputFile::Rewind() {
  if (beside_) {
    offset_ = 0;
    return;
  }
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    throw InputError("cannot read " + (standardInput_ ? name_ : QuotedName(name_)) + " again: " + SystemText(errno));
  }
}

void InputFile::ReadFromCopy(int fd) {
  if (!standardInput_) throw std::logic_error("InputFile::ReadFromCopy of a named file");
  fd_ = fd;
  if (const int error = platform::StatusOfDescriptor(fd_, status_); error != 0) {
    throw InputError("cannot read the copy of " + name_ + ": " + SystemText(error));
  }
  Rewind();
}

void InputFile::CheckUnchanged() const {
  if (status_.kind != platform::FileKind::Regular) return;
  platform::FileStatus now;
  const std::string name = standardInput_ ? name_ : QuotedName(name_);
  if (const int error = platform::StatusOfDescriptor(fd_, now); error != 0) {
    throw InputError("cannot read " + name + ": " + SystemText(error));
  }
  if (now.size != status_.size || now.modifiedNanoseconds != status_.modifiedNanoseconds) {
    throw InputError(name + " changed while it was read: run again once it is complete");
  }
}

LineReader::LineReader(InputFile& file)
    : LineReader(file, kReadBuffer) {}

LineReader::LineReader(InputFile& file, std::size_t bufferSize)
    : file_(file), bufferSize_(bufferSize), buffer_(std::make_unique_for_overwrite<char[]>(bufferSize)) {}

LineReader::~LineReader() = default;

bool LineReader::Fill() {
  if (atEnd_) return false;
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (end_ == bufferSize_) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t n = file_.Read(buffer_.get() + end_, bufferSize_ - end_);
  if (n == 0) {
    atEnd_ = true;
    return false;
  }
  end_ += n;
  return true;
}

void LineReader::Start() {
  started_ = true;
  while (end_ - begin_ < 3 && Fill()) {
  }
  const auto* b = reinterpret_cast<const unsigned char*>(buffer_.get() + begin_);
  const std::size_t n = end_ - begin_;
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    throw InputError((file_.IsStandardInput() ? file_.Name() : "'" + Quote(file_.Name()) + "'") +
                     " is UTF-16 text: save it as UTF-8");
  }
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) begin_ += 3;
}

bool LineReader::Next(Line& line, LongLine longLine) {
  if (!started_) Start();
  carry_.clear();
  std::size_t length = 0;  // of the whole line so far, LF excluded
  bool endsInCr = false;
  for (;;) {
    if (begin_ == end_ && !Fill()) {
      if (length == 0) {
        file_.CheckUnchanged();
        return false;
      }
      line.number = ++number_;
      // Too long as well: that the file may be cut off matters more.
      line.status = Status::NoLineEnd;
      if (length > kMaxLineBytes) carry_.resize(std::min(carry_.size(), kMaxQuotedChars));
      line.text = carry_;
      return true;
    }
    const char* start = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    const std::size_t take = lf ? static_cast<std::size_t>(lf - start) : available;
    begin_ += take + (lf ? 1 : 0);
    if (take > 0) endsInCr = start[take - 1] == '\r';

    if (lf && length == 0) {
      // The common case: the whole line lies in the buffer.
      std::string_view text(start, take);
      if (endsInCr) text.remove_suffix(1);
      line.number = ++number_;
      if (text.size() > kMaxLineBytes) {
        carry_.assign(text.substr(0, kMaxQuotedChars));
        line.text = carry_;
        line.status = Status::TooLong;
      } else {
        line.text = text;
        line.status = Status::Ok;
      }
      return true;
    }
    // One byte more than the limit is kept, for a CR before the LF.
    if (carry_.size() <= kMaxLineBytes) {
      carry_.append(start, std::min(take, kMaxLineBytes + 1 - carry_.size()));
    }
    length += take;
    if (lf) {
      if (endsInCr) --length;
      if (carry_.size() > length) carry_.resize(length);
      line.number = ++number_;
      if (length > kMaxLineBytes) {
        carry_.resize(std::min(carry_.size(), kMaxQuotedChars));
        line.status = Status::TooLong;
      } else {
        line.status = Status::Ok;
      }
      line.text = carry_;
      return true;
    }
    if (longLine == LongLine::Stop && length > kMaxLineBytes) {
      line.number = ++number_;
      carry_.resize(std::min(carry_.size(), kMaxQuotedChars));
      line.status = Status::TooLong;
      line.text = carry_;
      return true;
    }
  }
}

LineReader::Line ReadHeaderLine(LineReader& reader, const std::string& name,
                                const std::string& where) {
  return ReadHeaderLine([&](LineReader::Line& line) { return reader.Next(line, LineReader::LongLine::Stop); },
                        name, where);
}

LineReader::Line ReadHeaderLine(const std::function<bool(LineReader::Line&)>& next,
                                const std::string& name, const std::string& where) {
  LineReader::Line line;
  if (!next(line)) throw InputError(name + " is empty: no header line");
  if (line.status != LineReader::Status::Ok) throw InputError(where + std::string(StatusText(line.status)));
  return line;
}

}  // namespace nipt::io
