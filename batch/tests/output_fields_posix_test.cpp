// Output fields of file names with a TAB or LF (names Windows does not
// allow): the WisecondorX sample named by its file, and the validation
// report's case file.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/tests/output_fields.h"
#include "testing/batch_program.h"

namespace nipt::batch {
namespace {

using testing::ProgramRun;
using testing::ReadBytes;
using testing::TempDir;

// A file name holding LF and TABs forged a whole line for another sample;
// the provenance line naming the file stays one line too.
TEST(OutputFields, WisecondorxForm) {
  TempDir dir;
  const std::string forged = "S11\nS99\tT21\t9.9\t2\t30\t0.5\t200\t\t\t\t\t\t\t\t\t\t\t\t99.9999\tok\t";
  const std::string file = dir.Write(forged + "_statistics.txt", ReadBytes(kData + "/S11_statistics.txt"));
  const std::string s11 = dir.Write("S11_statistics.txt", ReadBytes(kData + "/S11_statistics.txt"));
  const ProgramRun run = testing::RunProgram({"--from", "wisecondorx", "--samples",
                                              kData + "/samples-wisecondorx.tsv", "--settings",
                                              kData + "/lab.toml", "--tables", kTables, s11, file});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  auto rows = Rows(run.out);
  ASSERT_EQ(rows.size(), 6u) << run.out;
  EXPECT_EQ(Column(rows, kStatus)[0], "ok");
  rows.erase(rows.begin(), rows.begin() + 3);
  for (const auto& row : rows) {
    EXPECT_EQ(row[kSample],
              "S11\\x0AS99\\x09T21\\x099.9\\x092\\x0930\\x090.5\\x09200\\x09\\x09\\x09\\x09\\x09\\x09\\x09"
              "\\x09\\x09\\x09\\x09\\x0999.9999\\x09ok\\x09");
    EXPECT_EQ(row[kStatus], "not in the sample sheet");
  }
}

// The validation report: its source column names the cases file, whose
// name may hold a TAB, and its detail quotes what the window showed.
TEST(OutputFields, ValidationReport) {
  TempDir dir;
  const std::string cases = dir.Write(
      "lab\tcases\n.tsv",
      "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\tstatus\n"
      "=case\t\x02\t2\t30\t0.5\t200\tok\n");
  const ProgramRun run = testing::RunProgram({"--validate", "--tables", kTables, "--cases", cases});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const auto rows = Rows(run.out);
  ASSERT_FALSE(rows.empty());
  const auto& last = rows.back();
  ASSERT_EQ(last.size(), 4u);
  EXPECT_EQ(last[0], "fail");
  EXPECT_EQ(last[1], "'=case");
  EXPECT_EQ(last[2], dir.File("lab\\x09cases\\x0A.tsv") + ":2");
  EXPECT_EQ(last[3], "status: expected 'ok', actual 'format error in datafield'");
}

}  // namespace
}  // namespace nipt::batch
