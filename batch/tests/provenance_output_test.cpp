// The provenance lines before the batch output's header: what they name,
// their checksums against sha256sum's for the same files, and
// --no-provenance, which leaves the header as the first line. And
// --version.

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "provenance/provenance_lines.h"
#include "testing/batch_program.h"
#include "testing/command_output.h"

namespace nipt::batch {
namespace {

using ::nipt::testing::Sha256sumOutput;

using testing::ProgramRun;
using testing::ReadBytes;
using testing::RunProgram;
using testing::Split;
using testing::TempDir;

const std::string kShippedTables = NIPT_TABLE_DATA_DIR;
const std::string kInput = "sample\tz_score\tff_lower\tff_upper\tcv\ttable\tgest_weeks\tgest_days\t"
                           "mat_years\tmat_months\nA1\t4.0\t2\t30\t0.5\tT21\t12\t0\t35\t0\n";

// The "#" lines, without "# ", up to the first line that is not one.
std::vector<std::string> CommentLines(const std::string& out, std::string* firstOther) {
  std::vector<std::string> lines;
  for (const std::string& line : Split(out, "\n")) {
    if (line.rfind("#", 0) != 0) {
      *firstOther = line;
      break;
    }
    lines.push_back(line.substr(line.rfind("# ", 0) == 0 ? 2 : 1));
  }
  return lines;
}

// The input's digest is taken as the input is read and written into its
// place once it is known, also when a sample given twice has the input read
// again (its lines taken back), to a file and to standard output. Each is
// sha256sum's line for the file, an escaped name included.
TEST(ProvenanceOutput, TheInputsDigestToAFileAndToStandardOutput) {
  TempDir dir;
  const std::string repeated = kInput + "A1\t1.0\t2\t30\t0.5\tT21\t12\t0\t35\t0\n";
  const struct {
    const char* name;
    const std::string& text;
    int exitCode;
  } cases[] = {{"plain.tsv", kInput, 0}, {"back\\slash.tsv", kInput, 0}, {"repeated.tsv", repeated, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir.Write(c.name, c.text);
    const std::string want = "input: " + Sha256sumOutput(input);
    const ProgramRun toStdout = RunProgram({"--tables", kShippedTables, input});
    ASSERT_EQ(toStdout.exitCode, c.exitCode) << toStdout.err;
    const ProgramRun toFile = RunProgram({"--tables", kShippedTables, "-o", dir.File("out.tsv"), input});
    ASSERT_EQ(toFile.exitCode, c.exitCode) << toFile.err;
    for (const std::string& out : {toStdout.out, ReadBytes(dir.File("out.tsv"))}) {
      std::string header;
      const std::vector<std::string> lines = CommentLines(out, &header);
      ASSERT_GE(lines.size(), 6u) << out;
      EXPECT_EQ(lines[5], want);
    }
  }
}

TEST(ProvenanceOutput, NamesTheRunAndEveryFileWithItsSha256) {
  TempDir dir;
  // The shipped T21 and T13 tables; T18 with one cell changed, a
  // laboratory's own.
  const std::string tables = (dir.path() / "lab tables").string();
  std::filesystem::create_directory(tables);
  for (const char* name : {"T21risk.txt", "T13risk.txt"}) {
    std::filesystem::copy_file(kShippedTables + "/" + name, tables + "/" + name);
  }
  std::string t18 = ReadBytes(kShippedTables + "/T18risk.txt");
  const std::size_t cell = t18.find('\t', t18.find("\r\n20\t")) + 1;
  t18[cell] = t18[cell] == '9' ? '8' : '9';
  std::FILE* f = std::fopen((tables + "/T18risk.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(t18.data(), 1, t18.size(), f);
  std::fclose(f);
  const std::string input = dir.Write("run 42's samples.tsv", kInput);

  const std::time_t before = std::time(nullptr);
  const ProgramRun run = RunProgram({"--tables", tables, input});
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string header;
  const std::vector<std::string> lines = CommentLines(run.out, &header);
  ASSERT_EQ(lines.size(), 9u) << run.out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(nipt_batch \d+\.\d+\.\d+ \(commit \S+\))")))
      << lines[0];
  std::smatch date;
  ASSERT_TRUE(std::regex_match(lines[1], date, std::regex(R"(date: (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ))")))
      << lines[1];
  EXPECT_GE(date[1].str(), provenance::IsoUtc(before));
  EXPECT_LE(date[1].str(), provenance::IsoUtc(after));
  EXPECT_EQ(lines[2], "user: " + provenance::CurrentPlace().user);
  EXPECT_EQ(lines[3], "host: " + provenance::CurrentPlace().host);
  EXPECT_EQ(lines[4], "command: " + provenance::ShellQuote(NIPT_BATCH_EXE) + " --tables '" +
                          tables + "' '" + dir.path().string() + "/run 42'\\''s samples.tsv'");
  EXPECT_EQ(lines[5], "input: " + Sha256sumOutput(input));
  EXPECT_EQ(lines[6], "table shipped: " + Sha256sumOutput(tables + "/T21risk.txt"));
  EXPECT_EQ(lines[7], "table laboratory: " + Sha256sumOutput(tables + "/T18risk.txt"));
  EXPECT_EQ(lines[8], "table shipped: " + Sha256sumOutput(tables + "/T13risk.txt"));
  EXPECT_EQ(header.rfind("sample\t", 0), 0u) << header;
}

TEST(ProvenanceOutput, StandardInputHasNoChecksum) {
  TempDir dir;
  const ProgramRun run =
      RunProgram({"--tables", kShippedTables, "-"}, dir.Write("in.tsv", kInput));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string header;
  const std::vector<std::string> lines = CommentLines(run.out, &header);
  ASSERT_GE(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[5], "input: -");
}

TEST(ProvenanceOutput, NoProvenanceStartsWithTheHeader) {
  TempDir dir;
  const std::string input = dir.Write("in.tsv", kInput);
  const ProgramRun with = RunProgram({"--tables", kShippedTables, input});
  const ProgramRun without = RunProgram({"--no-provenance", "--tables", kShippedTables, input});
  ASSERT_EQ(without.exitCode, 0) << without.err;
  EXPECT_EQ(without.out.rfind("sample\t", 0), 0u) << without.out;
  EXPECT_EQ(without.out.find('#'), std::string::npos);
  // Otherwise the same bytes.
  const std::size_t header = with.out.find("\nsample\t");
  ASSERT_NE(header, std::string::npos);
  EXPECT_EQ(with.out.substr(header + 1), without.out);
}

TEST(ProvenanceOutput, Version) {
  const ProgramRun run = RunProgram({"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Split(run.out, "\n");
  ASSERT_GE(lines.size(), 5u) << run.out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(nipt_batch \d+\.\d+\.\d+ \(commit \S+\))")));
  EXPECT_EQ(lines[1].rfind("build type: ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("compiler: ", 0), 0u);
  EXPECT_EQ(lines[3].rfind("Qt: ", 0), 0u);
  EXPECT_EQ(lines[4], "ExtendedReal: 64-bit significand (x87 80-bit extended precision)");
  for (const char* name : {"T21risk.txt", "T18risk.txt", "T13risk.txt"}) {
    EXPECT_NE(run.out.find("\nshipped table: " + Sha256sumOutput(kShippedTables + "/" + name).substr(0, 64) +
                           "  " + name + "\n"),
              std::string::npos)
        << name;
  }
}

}  // namespace
}  // namespace nipt::batch
