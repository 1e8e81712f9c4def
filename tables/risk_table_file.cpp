#include "tables/risk_table_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "core/errors.h"
#include "core/number_text.h"

namespace nipt {

namespace {

constexpr std::size_t kReadBlock = 16 * 1024;

// The table file handle: open only while one load runs, closed on every way
// out of it.
class TableFile : public TableByteSource {
 public:
  explicit TableFile(const std::string& fileName) {
    do {
      fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) ThrowFileError(errno, FileAccess::Open);
  }
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;
  ~TableFile() override {
    if (fd_ >= 0) ::close(fd_);  // a failure is already on its way out
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) ThrowFileError(errno, FileAccess::ReadWrite);
    }
  }

  void Close() {
    const int fd = fd_;
    fd_ = -1;
    // After EINTR the descriptor is released on Linux; retrying could close
    // another one.
    if (::close(fd) != 0 && errno != EINTR) ThrowFileError(errno, FileAccess::ReadWrite);
  }

 private:
  int fd_ = -1;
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
      if (!AtEof() && *next_ == '\n') ++next_;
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

void LoadRiskTable(TableTextReader& reader, RiskTable& table, int rows, int columns) {
  CheckShape(rows, columns);
  reader.SkipLine();
  reader.SkipLine();
  ReadTableToken(reader);  // the corner, any text
  table.at(1, 1) = 0;
  for (int column = 2; column <= columns; ++column) {
    table.at(1, column) = ParseInteger(ReadTableToken(reader));
  }
  for (int row = 2; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      table.at(row, column) = ParseInteger(ReadTableToken(reader));
    }
  }
}

void LoadRiskTable(const std::string& fileName, RiskTable& table, int rows, int columns) {
  CheckShape(rows, columns);
  TableFile file(fileName);
  TableTextReader reader(file);
  LoadRiskTable(reader, table, rows, columns);
  file.Close();
}

void LoadStartupTables(AppState& state) {
  for (const StartupTableFile& file : kStartupTableFiles) {
    LoadRiskTable(file.fileName, state.*file.table, file.rows, file.columns);
  }
}

}  // namespace nipt
