#pragma once
// What the fault tests share: a scratch folder, the session of Computes
// whose records they look for, and the check that a results file holds
// those records, each whole.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "core/compute.h"
#include "core/errors.h"
#include "log/results_log.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"

namespace nipt::faults {

namespace fs = std::filesystem;

using testing::ReadBytes;
using testing::TempDir;

// The session types a new Z score before each Compute, so that every record
// can be told apart: Compute number i (from 0) types "1.000" + i thousandths.
inline std::string ZText(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%03d", 1 + i / 1000, i % 1000);
  return text;
}

// The record lines of a results file, after checking its two header lines
// and that it ends with a line end: no torn line.
inline std::vector<std::string> RecordLines(const std::string& bytes) {
  const std::string header =
      std::string(kResultsTitleLine) + "\r\n" + kResultsColumnLine + "\r\n";
  std::vector<std::string> lines;
  EXPECT_EQ(bytes.substr(0, header.size()), header) << "the header lines";
  if (bytes.size() < header.size()) return lines;
  std::string rest = bytes.substr(header.size());
  EXPECT_TRUE(rest.empty() || rest.ends_with("\r\n")) << "a torn last line: " << rest.substr(rest.rfind('\n') + 1);
  for (std::size_t start = 0; start < rest.size();) {
    const auto end = rest.find("\r\n", start);
    if (end == std::string::npos) break;
    lines.push_back(rest.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Record i of a session on the initial texts but for the Z score: all nine
// fields, each in its file format, the Z score the one typed.
inline void ExpectSessionRecord(const std::string& line, int i) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  ASSERT_EQ(fields.size(), 9u) << "record " << i << ": " << line;
  EXPECT_EQ(fields[0], "  2.00");
  EXPECT_EQ(fields[1], " 30.00");
  EXPECT_EQ(fields[2], " 0.500");
  EXPECT_EQ(fields[3], " 0.500");
  const std::string z = ZText(i);
  EXPECT_EQ(fields[4], std::string(z.size() < 6 ? 6 - z.size() : 0, ' ') + z)
      << "record " << i << " is not Compute " << i << "'s";
  EXPECT_GE(fields[5].size(), 6u);
  const std::string digits = fields[5].substr(std::min(fields[5].find_first_not_of(' '), fields[5].size()));
  EXPECT_TRUE(digits.size() >= 5 && digits[digits.size() - 4] == '.' &&
              digits.find_first_not_of("0123456789.") == std::string::npos &&
              digits.find('.') == digits.size() - 4)
      << "Ptrisomy_p " << fields[5];
  EXPECT_EQ(fields[6], "Table used");
  EXPECT_EQ(fields[7], "  0.0");
  EXPECT_EQ(fields[8], "   0.0");
}

// The real Compute and results log in this process, on an in-memory window.
struct Session {
  Session() : log(state, window) {}

  // Ticks "output to file"; the next Compute creates path.
  void RequestFile(const std::string& path) {
    window.SetChecked(CheckBox::CheckBox1, true);
    log.CheckBox1Click();
    window.dialogAnswers.push_back(path);
  }
  // Compute number i: "" when it returned, else the text of its error.
  std::string Compute(int i) {
    window.Set(Field::Edit4, ZText(i));
    try {
      Button2Click(state, window, log);
      return "";
    } catch (const Error& error) {
      return error.what();
    }
  }

  AppState state;
  testing::FakeWindow window;
  ResultsLog log;
};

}  // namespace nipt::faults
