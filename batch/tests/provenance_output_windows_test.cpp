// The provenance lines of nipt_batch.exe: the date, the user and the host
// from the Windows calls (the byte comparison with the Linux build leaves
// these out), a Windows name in sha256sum's form, and --version.

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "provenance/provenance_lines.h"
#include "provenance/sha256.h"
#include "testing/batch_program.h"

namespace nipt::batch {
namespace {

using testing::ProgramRun;
using testing::ReadBytes;
using testing::RunProgram;
using testing::Split;
using testing::TempDir;

const std::string kShippedTables = NIPT_TABLE_DATA_DIR;
const std::string kInput = "sample\tz_score\tff_lower\tff_upper\tcv\ttable\tgest_weeks\tgest_days\t"
                           "mat_years\tmat_months\r\nA1\t4.0\t2\t30\t0.5\tT21\t12\t0\t35\t0\r\n";

// SHA-256 against a FIPS 180-4 example is in provenance's tests; here the
// line around it.
std::string SumLine(const std::string& path) {
  return provenance::Sha256SumLine(provenance::Sha256Hex(ReadBytes(path)), path);
}

TEST(ProvenanceOutput, WindowsRunPlaceAndNames) {
  TempDir dir;
  const std::string input = dir.Write("run 42's samples.tsv", kInput);
  const std::time_t before = std::time(nullptr);
  const ProgramRun run = RunProgram({"--tables", kShippedTables, "-o", dir.File("out.tsv"), input});
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = Split(ReadBytes(dir.File("out.tsv")), "\n");
  ASSERT_GE(lines.size(), 10u);
  std::smatch date;
  ASSERT_TRUE(std::regex_match(lines[1], date, std::regex(R"(# date: (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ))")))
      << lines[1];
  EXPECT_GE(date[1].str(), provenance::IsoUtc(before));
  EXPECT_LE(date[1].str(), provenance::IsoUtc(after));
  const provenance::RunPlace place = provenance::CurrentPlace();
  EXPECT_NE(place.user, "unknown");
  EXPECT_NE(place.host, "unknown");
  EXPECT_EQ(lines[2], "# user: " + place.user);
  EXPECT_EQ(lines[3], "# host: " + place.host);
  // A Windows name's backslashes, escaped as sha256sum escapes them.
  EXPECT_EQ(lines[5], "# input: " + SumLine(input));
  EXPECT_EQ(lines[5].rfind("# input: \\", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6], "# table shipped: " + SumLine(kShippedTables + "/T21risk.txt"));
  EXPECT_EQ(lines[9].rfind("sample\t", 0), 0u) << lines[9];
}

TEST(ProvenanceOutput, WindowsVersion) {
  const ProgramRun run = RunProgram({"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Split(run.out, "\n");
  ASSERT_GE(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[3], "Qt: not linked");
  EXPECT_EQ(lines[4], "ExtendedReal: 64-bit significand (x87 80-bit extended precision)");
}

}  // namespace
}  // namespace nipt::batch
