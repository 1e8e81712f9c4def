#pragma once
// What the table-file tests share: the small table, the comparison of
// grids, the texts of the refusals.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "core/errors.h"
#include "tables/risk_table_file.h"
#include "tables/tests/test_files.h"

namespace nipt::table_tests {

using testing::CurrentDirectory;
using testing::Raised;
using testing::ReadBytes;
using testing::TempDir;

inline const std::string kEof(1, '\x1a');
inline std::string IntegerMessage(const std::string& token) {
  return "'" + token + "' is not a valid integer value";
}

// A table with cell [1,1] = 0 and then the given values in the order the
// file holds them: row 1 from column 2, then every further row from column
// 1. Cells after the last value stay 0.
inline RiskTable Grid(int columns, const std::vector<std::int32_t>& values) {
  RiskTable table;
  int row = 1;
  int column = 2;
  for (std::int32_t v : values) {
    table.at(row, column) = v;
    if (++column > columns) {
      ++row;
      column = 1;
    }
  }
  return table;
}

// "" when equal, else the first cell that differs.
inline std::string Difference(const RiskTable& actual, const RiskTable& expected) {
  for (int r = 1; r <= RiskTable::kRows; ++r) {
    for (int c = 1; c <= RiskTable::kColumns; ++c) {
      if (actual.at(r, c) != expected.at(r, c)) {
        return "cell [" + std::to_string(r) + "," + std::to_string(c) + "] is " +
               std::to_string(actual.at(r, c)) + ", expected " + std::to_string(expected.at(r, c));
      }
    }
  }
  return "";
}

// Hands out the text a few bytes per read, so that every split of CR LF,
// of a token and of a code 26 across blocks is met; then, if asked, fails
// the way a broken disk does instead of reporting the end.
class ChunkedSource : public TableByteSource {
 public:
  ChunkedSource(std::string text, std::size_t chunk, bool failAtEnd = false)
      : text_(std::move(text)), chunk_(chunk), failAtEnd_(failAtEnd) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({chunk_, size, text_.size() - position_});
    if (n == 0 && failAtEnd_) ThrowFileError(EIO, FileAccess::ReadWrite);
    text_.copy(buffer, n, position_);
    position_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t chunk_;
  bool failAtEnd_;
  std::size_t position_ = 0;
};

inline const std::string kHeader = "Trisomy risk, 1 in N\r\nmaternal age by gestational age\r\n";
inline const std::vector<std::int32_t> kSmall = {10, 12, 30, 900, 1000, 35, 400, 450};

inline const std::string kSmallTable = kHeader + "c\t10\t12\r\n30\t900\t1000\r\n35\t400\t450\r\n";

inline std::string NotRegular(const std::string& name, const std::string& kind) {
  return "'" + name + "' is " + kind + ", not a regular file";
}
inline std::string TooLarge(const std::string& name) {
  return "'" + name + "' is larger than 1 MiB, too large for a table file";
}

// Loads the small table from name: the error text, and whether any cell
// was stored.
inline std::string LoadResult(const std::string& name) {
  RiskTable table;
  std::string result = Raised<UnusableFileError>([&] { LoadRiskTable(name, table, 3, 3); });
  if (Difference(table, RiskTable{}) != "") result += " (cells were stored)";
  return result;
}

// The usual layout for a whole table whose cells are all distinct.
struct FullTable {
  std::string bytes;
  RiskTable expected;
};

inline FullTable MakeFullTable(int rows, int columns, int base) {
  FullTable t;
  t.bytes = kHeader + "age/weeks";
  for (int c = 2; c <= columns; ++c) {
    t.expected.at(1, c) = 8 + c;
    t.bytes += "\t" + std::to_string(8 + c);
  }
  t.bytes += "\r\n";
  for (int r = 2; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const int v = c == 1 ? 18 + r : base + 100 * r + c;
      t.expected.at(r, c) = v;
      t.bytes += (c == 1 ? "" : "\t") + std::to_string(v);
    }
    t.bytes += "\r\n";
  }
  return t;
}

class StartupTables : public ::testing::Test {
 protected:
  TempDir dir;
  CurrentDirectory cwd{dir.path()};
  AppState state;
  const FullTable t21 = MakeFullTable(26, 9, 21000);
  const FullTable t18 = MakeFullTable(26, 11, 18000);
  const FullTable t13 = MakeFullTable(18, 7, 13000);
};

}  // namespace nipt::table_tests
