#pragma once
// What the output-field tests share: the example files and the output's
// rows and columns.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/batch_program.h"

namespace nipt::batch {

using testing::Split;

inline const std::string kData = NIPT_PIPELINE_TEST_DATA;
inline const std::string kTables = NIPT_TABLE_DATA_DIR;

// The output's lines after its '#' lines: every one with the header's
// number of fields, none holding a CR; the rows cut into fields.
inline std::vector<std::vector<std::string>> Rows(const std::string& out) {
  std::vector<std::string> lines = Split(out, "\n");
  EXPECT_EQ(lines.back(), "") << "no LF at the end";
  lines.pop_back();
  std::size_t width = 0;
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find('\r'), std::string::npos) << lines[i];
    if (lines[i].rfind("# ", 0) == 0) continue;  // provenance and summary
    if (width == 0) width = Split(lines[i], "\t").size();
    rows.push_back(Split(lines[i], "\t"));
    EXPECT_EQ(rows.back().size(), width) << "line " << i + 1 << ": " << lines[i];
  }
  if (!rows.empty()) rows.erase(rows.begin());
  return rows;
}

inline std::vector<std::string> Column(const std::vector<std::vector<std::string>>& rows, std::size_t c) {
  std::vector<std::string> texts;
  for (const auto& row : rows) texts.push_back(c < row.size() ? row[c] : "(none)");
  return texts;
}

inline constexpr std::size_t kSample = 0, kZ = 2, kPosterior = 18, kStatus = 19;

}  // namespace nipt::batch
