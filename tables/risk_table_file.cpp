#include "tables/risk_table_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/errors.h"
#include "core/number_text.h"
#include "platform/file_status.h"
#include "platform/open_file.h"

namespace nipt {

namespace {

constexpr std::size_t kReadBlock = 16 * 1024;
constexpr std::size_t kQuotedNameMax = 200;

// The name as messages show it: quoted, and no longer than a line.
std::string Quoted(const std::string& name) {
  if (name.size() <= kQuotedNameMax) return "'" + name + "'";
  return "'..." + name.substr(name.size() - (kQuotedNameMax - 3)) + "'";
}

UnusableFileError TooLargeError(const std::string& name) {
  return UnusableFileError(Quoted(name) + " is larger than 1 MiB, too large for a table file");
}
static_assert(kTableFileLimit == 1024 * 1024, "the message names the limit");

// The table file handle: open only while one load runs, closed on every way
// out of it. Only a regular file of at most kTableFileLimit bytes is read.
class TableFile : public TableByteSource {
 public:
  explicit TableFile(const std::string& fileName) : name_(fileName) {
    // Without blocking: a named pipe without a writer would otherwise hold
    // the open for ever. A NUL would end the name early, at another file.
    if (fileName.find('\0') != std::string::npos) ThrowFileError(ENOENT, FileAccess::Open);
    fd_ = platform::OpenForReading(fileName);
    if (fd_ < 0) {
      const int error = errno;
      // A socket (a folder on Windows) cannot be opened at all; say what it
      // is rather than the errno.
      platform::FileStatus status;
      if (platform::StatusOfPath(fileName, status) == 0 && status.kind != platform::FileKind::Regular) {
        throw NotRegularFileError(Quoted(name_), status.mode);
      }
      ThrowFileError(error, FileAccess::Open);
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
      const int error = errno;
      ::close(fd_);
      ThrowFileError(error, FileAccess::Open);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd_);
      throw NotRegularFileError(Quoted(name_), info.st_mode);
    }
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > kTableFileLimit) {
      ::close(fd_);
      throw TooLargeError(name_);
    }
  }
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;
  ~TableFile() override {
    if (fd_ >= 0) ::close(fd_);  // a failure is already on its way out
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    // The size was checked at the open, but a file may grow while it is
    // read, and some (in /proc) give no size at all. One byte past the limit
    // is asked for to tell a file that ends at the limit from a longer one.
    size = std::min(size, kTableFileLimit + 1 - consumed_);
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) {
        consumed_ += static_cast<std::size_t>(n);
        if (consumed_ > kTableFileLimit) throw TooLargeError(name_);
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) ThrowFileError(errno, FileAccess::ReadWrite);
    }
  }

  int Descriptor() const { return fd_; }

  void Close() {
    const int fd = fd_;
    fd_ = -1;
    // After EINTR the descriptor is released on Linux; retrying could close
    // another one.
    if (::close(fd) != 0 && errno != EINTR) ThrowFileError(errno, FileAccess::ReadWrite);
  }

 private:
  std::string name_;
  int fd_ = -1;
  std::size_t consumed_ = 0;  // bytes read so far
};

bool IsSeparator(char c) { return c == '\t' || c == ' ' || c == ',' || c == '\n'; }

void CheckShape(int rows, int columns) {
  if (rows < 1 || rows > RiskTable::kRows || columns < 1 || columns > RiskTable::kColumns) {
    throw std::invalid_argument("risk table shape outside the grid");
  }
}

}  // namespace

TableTextReader::TableTextReader(std::string_view text)
    : next_(text.data()), end_(text.data() + text.size()), sourceEnded_(true) {}

TableTextReader::TableTextReader(TableByteSource& source)
    : source_(&source), buffer_(std::make_unique_for_overwrite<char[]>(kReadBlock)) {}

bool TableTextReader::Refill() {
  // Once the source has said "end", it is not asked again: every later read
  // at the end costs nothing.
  if (sourceEnded_) return false;
  const std::size_t n = source_->Read(buffer_.get(), kReadBlock);
  if (n == 0) {
    sourceEnded_ = true;
    return false;
  }
  next_ = buffer_.get();
  end_ = next_ + n;
  return true;
}

void TableTextReader::SkipLine() {
  while (!AtEof()) {
    if (ReadChar() == '\r') {
      if (!AtEof() && *next_ == '\n') ReadChar();
      return;
    }
  }
}

FieldText ReadTableToken(TableTextReader& reader) {
  FieldText token;
  for (;;) {
    const char c = reader.ReadChar();
    if (!IsSeparator(c) && c != '\r' && token.size() < kFieldTextMax) token.push_back(c);
    if (IsSeparator(c) || reader.AtEof()) return token;
  }
}

namespace {

// tokenLine, when given, is kept at the line of the token being converted:
// the one a bad token stands on.
void LoadTokens(TableTextReader& reader, RiskTable& table, int rows, int columns, long* tokenLine) {
  CheckShape(rows, columns);
  reader.SkipLine();
  reader.SkipLine();
  ReadTableToken(reader);  // the corner, any text
  table.at(1, 1) = 0;
  const auto next = [&] {
    if (tokenLine) *tokenLine = reader.Line();
    return ParseInteger(ReadTableToken(reader));
  };
  for (int column = 2; column <= columns; ++column) table.at(1, column) = next();
  for (int row = 2; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) table.at(row, column) = next();
  }
  if (tokenLine) *tokenLine = 0;
}

void LoadFile(const std::string& fileName, RiskTable& table, int rows, int columns,
              const std::function<void(int fd)>& opened, long* tokenLine) {
  CheckShape(rows, columns);
  TableFile file(fileName);
  if (opened) opened(file.Descriptor());
  TableTextReader reader(file);
  LoadTokens(reader, table, rows, columns, tokenLine);
  file.Close();
}

}  // namespace

void LoadRiskTable(TableTextReader& reader, RiskTable& table, int rows, int columns) {
  LoadTokens(reader, table, rows, columns, nullptr);
}

void LoadRiskTable(const std::string& fileName, RiskTable& table, int rows, int columns) {
  LoadFile(fileName, table, rows, columns, nullptr, nullptr);
}

void LoadRiskTable(const std::string& fileName, RiskTable& table, int rows, int columns,
                   const std::function<void(int fd)>& opened) {
  LoadFile(fileName, table, rows, columns, opened, nullptr);
}

void LoadRiskTableNamingTheLine(const std::string& fileName, RiskTable& table, int rows, int columns) {
  long line = 0;
  try {
    LoadFile(fileName, table, rows, columns, nullptr, &line);
  } catch (const UnusableFileError& e) {
    throw TableLoadError("table file " + std::string(e.what()));  // its text names the file already
  } catch (const Error& e) {
    throw TableLoadError("table file '" + fileName + "'" +
                         (line > 0 ? " line " + std::to_string(line) : std::string()) + ": " + e.what());
  }
}

void LoadStartupTables(AppState& state) {
  for (const Trisomy& file : kTrisomyTable) {
    try {
      LoadRiskTableNamingTheLine(file.fileName, state.*file.table, file.rows, file.columns);
    } catch (const TableLoadError& e) {
      // What failed, and what was never reached, is not searched.
      bool later = false;
      for (const Trisomy& other : kTrisomyTable) {
        if (&other == &file) {
          (state.*other.table).unusable = e.what();
          later = true;
        } else if (later) {
          (state.*other.table).unusable = "table file '" + std::string(other.fileName) +
                                          "' was not loaded: the start-up stopped at '" + file.fileName + "'";
        }
      }
      throw;
    }
  }
}

}  // namespace nipt
