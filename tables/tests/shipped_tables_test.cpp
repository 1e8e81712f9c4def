// The reference tables shipped in tables/data: reproducible from their
// generator, loadable whole, and holding the numbers the documented
// formulas give, recomputed here independently of the generator.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tables/risk_table_file.h"
#include "tables/tests/test_files.h"

namespace nipt {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// Both strings come from macros the build must define; an empty kPython skips the generator test.
const std::string kDataDir = NIPT_TABLE_DATA_DIR;
const std::string kPython = NIPT_PYTHON3;

// rows and columns include the header row and header column, so weeks holds columns - 1 entries
// and the ages end at firstAge + rows - 2: 20 + 26 - 2 = 44 for T21risk.txt.
struct Shipped {
  const char* file;
  int rows;
  int columns;
  std::vector<int> weeks;
  int firstAge;
};

const Shipped kShipped[] = {
    {"T21risk.txt", 26, 9, {10, 11, 12, 13, 14, 16, 20, 40}, 20},
    {"T18risk.txt", 26, 11, {10, 11, 12, 13, 14, 15, 16, 18, 20, 40}, 20},
    {"T13risk.txt", 18, 7, {10, 12, 14, 16, 20, 40}, 28},
};

// Halves go up, so 2.5 gives 3, where rounding half to even would give 2.
std::int32_t RoundHalfUp(double x) { return static_cast<std::int32_t>(std::floor(x + 0.5)); }

// Morris 2002 at term, times the Snijders 1999 ratio to 40 weeks.
std::int32_t T21Risk(int age, int weeks) {
  // term is a probability. At 35 years it is about 1 in 353.7; at 12 weeks the ratio is about
  // 1.43, and 353.7 / 1.43 rounds to 247.
  const double term = 1 / (1 + std::exp(7.330 - 4.211 / (1 + std::exp(-0.282 * (age - 37.23)))));
  const double lg = std::log10(static_cast<double>(weeks));
  const double ratio = std::pow(10.0, 0.2718 * lg * lg - 1.023 * lg + 0.9425);
  return RoundHalfUp(1 / (term * ratio));
}

// N at 12, 16 and 40 weeks as published; log N linear in log weeks between
// them, the 12-16 week line continued below 12 weeks.
std::int32_t LogLogRisk(const int (&n)[3], int weeks) {
  // Week 16 already belongs to the second line, where weeks / w0 is 1 and the result is n[1]
  // itself. Week 14 lies on the first: with 2510 and 3135 the slope is about 0.773, and 2510 * (14
  // / 12)^0.773 rounds to 2828.
  const double w0 = weeks < 16 ? 12 : 16;
  const double w1 = weeks < 16 ? 16 : 40;
  // Held as double so that n1 / n0 below is not an integer division.
  const double n0 = weeks < 16 ? n[0] : n[1];
  const double n1 = weeks < 16 ? n[1] : n[2];
  const double slope = std::log(n1 / n0) / std::log(w1 / w0);
  return RoundHalfUp(n0 * std::pow(weeks / w0, slope));
}

TEST(ShippedTables, GeneratorReproducesThemByteForByte) {
  if (kPython.empty()) GTEST_SKIP() << "no Python 3 interpreter found at configure time";
  TempDir dir;
  const std::string command = "\"" + kPython + "\" \"" + kDataDir + "/generate_tables.py\" \"" +
                              dir.path().string() + "\"";
  // A failed generator ends the test here, before its output is compared.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const Shipped& s : kShipped) {
    SCOPED_TRACE(s.file);
    EXPECT_EQ(ReadBytes(dir.File(s.file)), ReadBytes(kDataDir + "/" + s.file));
  }
}

TEST(ShippedTables, LoadWholeWithAscendingGrids) {
  for (const Shipped& s : kShipped) {
    SCOPED_TRACE(s.file);
    RiskTable table;
    LoadRiskTable(kDataDir + "/" + s.file, table, s.rows, s.columns);
    for (int c = 2; c <= s.columns; ++c) EXPECT_EQ(table.at(1, c), s.weeks[c - 2]) << c;
    for (int r = 2; r <= s.rows; ++r) EXPECT_EQ(table.at(r, 1), s.firstAge + r - 2) << r;
    for (int r = 1; r <= RiskTable::kRows; ++r) {
      for (int c = 1; c <= RiskTable::kColumns; ++c) {
        // Cells beyond the file's grid, and the corner, must keep the 0 they had before the load.
        if (r > s.rows || c > s.columns || (r == 1 && c == 1)) {
          EXPECT_EQ(table.at(r, c), 0) << r << "," << c;
        } else if (r > 1 && c > 1) {
          // Risk rises with maternal age and falls with gestation.
          EXPECT_GT(table.at(r, c), 0);
          // Row 2 has only the weeks above it, and column 2 only the ages to its left, so neither
          // is compared that way.
          if (r > 2) {
            EXPECT_LT(table.at(r, c), table.at(r - 1, c)) << r << "," << c;
          }
          if (c > 2) {
            // Cells hold N of "1 in N", so a falling risk is a growing N; equal neighbours are
            // accepted here, but not between ages.
            EXPECT_GE(table.at(r, c), table.at(r, c - 1)) << r << "," << c;
          }
        }
      }
    }
  }
}

TEST(ShippedTables, T21CellsFollowTheTwoFormulas) {
  RiskTable table;
  LoadRiskTable(kDataDir + "/T21risk.txt", table, 26, 9);
  for (int r = 2; r <= 26; ++r) {
    for (int c = 2; c <= 9; ++c) {
      // The ages and weeks are taken from the loaded table itself; the test above checks those
      // against fixed values.
      EXPECT_EQ(table.at(r, c), T21Risk(table.at(r, 1), table.at(1, c))) << r << "," << c;
    }
  }
  // About 1 in 250 at 35 years and 12 weeks, 30% lower at term.
  EXPECT_EQ(table.at(17, 4), 247);
  // Row 17 is 20 + 17 - 2 = 35 years; columns 4 and 9 are 12 and 40 weeks.
  EXPECT_EQ(table.at(17, 9), 353);
}

TEST(ShippedTables, T18AndT13CellsInterpolateThePublishedFigures) {
  // A few rows of the published 12 / 16 / 40-week figures.
  struct Spot {
    const char* file;
    int rows;
    int columns;
    int age;
    int n[3];
  };
  const Spot spots[] = {
      {"T18risk.txt", 26, 11, 20, {2510, 3135, 8960}},
      {"T18risk.txt", 26, 11, 35, {990, 1235, 3530}},
      {"T18risk.txt", 26, 11, 44, {70, 88, 250}},
      {"T13risk.txt", 18, 7, 28, {6145, 6990, 12050}},
      {"T13risk.txt", 18, 7, 40, {730, 830, 1430}},
      {"T13risk.txt", 18, 7, 44, {380, 435, 745}},
  };
  for (const Spot& s : spots) {
    SCOPED_TRACE(std::string(s.file) + " age " + std::to_string(s.age));
    RiskTable table;
    LoadRiskTable(kDataDir + "/" + s.file, table, s.rows, s.columns);
    // An age that is not found leaves row at s.rows + 1, which the assertion catches before the
    // row is read.
    int row = 2;
    while (row <= s.rows && table.at(row, 1) != s.age) ++row;
    ASSERT_LE(row, s.rows);
    for (int c = 2; c <= s.columns; ++c) {
      const int weeks = table.at(1, c);
      const std::map<int, int> published = {{12, s.n[0]}, {16, s.n[1]}, {40, s.n[2]}};
      // Published weeks must match their figure exactly; only the weeks between or below them go
      // through the formula.
      const auto exact = published.find(weeks);
      EXPECT_EQ(table.at(row, c), exact != published.end() ? exact->second : LogLogRisk(s.n, weeks))
          << weeks << " weeks";
    }
  }
}

}  // namespace
}  // namespace nipt
