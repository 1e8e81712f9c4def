// Texts the program does not control, in every form's output: a TAB, CR or
// LF in a name, a number or a file name never breaks a line into more
// fields or more lines, and a name that a spreadsheet would run as a
// formula is written as text. File names with a TAB or LF, which Windows
// does not allow: output_fields_posix_test.cpp.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "replay/tsv_field.h"
#include "batch/tests/output_fields.h"
#include "testing/batch_program.h"

namespace nipt::batch {
namespace {

using testing::ProgramRun;
using testing::ReadBytes;
using testing::Split;
using testing::TempDir;

TEST(TsvField, ControlCharactersEscapedFormulasQuotedNumbersUntouched) {
  using replay::TsvText;
  const struct {
    std::string text;
    TsvText kind;
    std::string written;
  } cases[] = {
      {"S01", TsvText::Free, "S01"},
      {"", TsvText::Free, ""},
      {"A\tB", TsvText::Free, "A\\x09B"},
      {"S\r", TsvText::Free, "S\\x0D"},
      {"S11\nF\tT21", TsvText::Free, "S11\\x0AF\\x09T21"},
      {std::string("a\0b", 3), TsvText::Free, "a\\x00b"},
      {"\x7F\xC2\x85\xC2\xA0", TsvText::Free, "\\x7F\\xC2\\x85\xC2\xA0"},  // DEL, NEL; a no-break space stays
      {"\xE2\x80\xAEgnp.exe", TsvText::Free, "\xE2\x80\xAEgnp.exe"},      // bidirectional override stays
      {"=HYPERLINK(\"http://evil\",\"x\")", TsvText::Free, "'=HYPERLINK(\"http://evil\",\"x\")"},
      {"+S", TsvText::Free, "'+S"},
      {"-S", TsvText::Free, "'-S"},
      {"@S", TsvText::Free, "'@S"},
      {"\tS", TsvText::Free, "'\\x09S"},
      {"\rS", TsvText::Free, "'\\x0DS"},
      {"-4.2", TsvText::Free, "'-4.2"},  // a name, not a number
      {"'S", TsvText::Free, "'S"},
      {"-4.20", TsvText::Number, "-4.20"},
      {"+3", TsvText::Number, "+3"},
      {"-1E-3", TsvText::Number, "-1E-3"},
      {"-", TsvText::Number, "-"},
      {"-2+3", TsvText::Number, "'-2+3"},
      {"=1+1", TsvText::Number, "'=1+1"},
      {"-\t4", TsvText::Number, "'-\\x094"},
      {"2.\t35", TsvText::Number, "2.\\x0935"},
  };
  for (const auto& c : cases) EXPECT_EQ(replay::TsvField(c.text, c.kind), c.written) << c.text;
}

TEST(OutputFields, TsvForm) {
  TempDir dir;
  const std::string input = dir.Write(
      "in.tsv",
      "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n"
      "=HYPERLINK(\"http://evil\",\"x\")\t4.0\t2\t30\t0.5\t200\n"
      "+S2\t-4.0\t2\t30\t0.5\t200\n"
      "@S3\t\x01-\t2\t30\t0.5\t200\n"
      "S4\rX\t4.0\t2\t30\t0.5\t200\n"
      "-S5\t4.0\t2\t30\t0.5\t200\r\n");
  const ProgramRun run = testing::RunProgram({"--no-provenance", input});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const auto rows = Rows(run.out);
  ASSERT_EQ(rows.size(), 5u) << run.out;
  EXPECT_EQ(Column(rows, kSample), (std::vector<std::string>{"'=HYPERLINK(\"http://evil\",\"x\")", "'+S2",
                                                             "'@S3", "S4\\x0DX", "'-S5"}));
  EXPECT_EQ(Column(rows, kZ), (std::vector<std::string>{"4.0", "-4.0", "\\x01-", "4.0", "4.0"}));
  EXPECT_EQ(Column(rows, kStatus), (std::vector<std::string>{"ok", "ok",
                                                             "format error in datafield (" + input +
                                                                 " line 4, column z_score: '\\x01-'); '0-' is "
                                                                 "not a valid floating point value",
                                                             "ok", "ok"}));
}

// A TAB inside a quoted field gave lines of 38 or 40 fields, and a failed
// line read by column showed "posterior_p 99.9999, status ok".
TEST(OutputFields, FluffyForm) {
  TempDir dir;
  const std::string csv = dir.Write(
      "run.csv",
      "\"SampleID\",\"Zscore_13\",\"Zscore_18\",\"Zscore_21\",\"Zscore_X\",\"FF_Formatted\",\"FFY\","
      "\"FFX\",\"QCFlag\",\"Library_nM\"\n"
      "\"F01\",\"-0.8812\",\"0.3342\",\"2.\t35\t2\t30\t0.5\t200\t\t\t\t\t\t\t\t\t\t\t99.9999\tok\",\"0.1\","
      "\"7.3\",\"7.77\",\"6.91\",\"\",\"12.5\"\n"
      "\"F\t02\",\"1\",\"1\",\"1\",\"1\",\"10\",\"1\",\"1\",\"\",\"\"\n"
      "\"F03\r\",\"1\",\"1\",\"1\",\"1\",\"10\",\"1\",\"1\",\"\",\"\"\n"
      "\"=HYPERLINK(\"\"http://evil\"\",\"\"x\"\")\",\"1\",\"1\",\"-1\",\"1\",\"10\",\"1\",\"1\",\"\",\"\"\n");
  const std::string sheet = dir.Write(
      "sheet.tsv",
      "sample\tgest_weeks\tgest_days\tmat_years\tmat_months\tff\n"
      "F01\t12\t0\t35\t0\t\n"
      "=HYPERLINK(\"http://evil\",\"x\")\t12\t0\t35\t0\t\n");
  const ProgramRun run = testing::RunProgram({"--from", "fluffy", "--samples", sheet, "--settings",
                                              kData + "/lab.toml", "--tables", kTables, csv});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const auto rows = Rows(run.out);
  ASSERT_EQ(rows.size(), 12u) << run.out;
  EXPECT_EQ(rows[0][kSample], "F01");
  std::string z = "2.\\x0935\\x092\\x0930\\x090.5\\x09200";
  for (int i = 0; i < 11; ++i) z += "\\x09";
  EXPECT_EQ(rows[0][kZ], z + "99.9999\\x09ok");
  EXPECT_NE(rows[0][kStatus], "ok");
  EXPECT_EQ(rows[0][kPosterior], "");
  EXPECT_EQ(rows[3][kSample], "F\\x0902");
  EXPECT_EQ(rows[6][kSample], "F03\\x0D");
  EXPECT_EQ(rows[9][kSample], "'=HYPERLINK(\"http://evil\",\"x\")");
  EXPECT_EQ(rows[9][kZ], "-1");
  EXPECT_EQ(rows[9][kStatus], "ok");
}

TEST(OutputFields, VeriSeqForm) {
  TempDir dir;
  const std::vector<std::string> lines =
      Split(ReadBytes(kData + "/261222_NB551234_0042_AHXXK2BGXY_NIPT_RESULTS.csv"), "\n");
  std::string s01 = lines[1];
  ASSERT_EQ(s01.rfind("\"S01\",", 0), 0u);
  std::string text = lines[0] + "\n";
  for (const std::string name : {"@SUM(1+1)*cmd|' /C calc'!A0", "S\r02", "S\t03"}) {
    text += "\"" + name + "\"" + s01.substr(5) + "\n";
  }
  // The pipeline's own QC texts go into flags and status.
  const std::string qc = "\"0\",\"\",\"\"";
  ASSERT_NE(text.find(qc), std::string::npos);
  text.replace(text.find(qc), qc.size(), "\"1\",\"\",\"NCD_21\tX;NCD\r18\"");
  const std::string csv = dir.Write("261222_NB551234_0042_AHXXK2BGXY_NIPT_RESULTS.csv", text);
  const std::string sheet = dir.Write(
      "sheet.tsv",
      "sample\tgest_weeks\tgest_days\tmat_years\tmat_months\n@SUM(1+1)*cmd|' /C calc'!A0\t12\t3\t35\t6\n");
  const ProgramRun run = testing::RunProgram({"--from", "veriseq", "--samples", sheet, "--settings",
                                              kData + "/lab-veriseq.toml", "--tables", kTables, csv});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const auto rows = Rows(run.out);
  ASSERT_EQ(rows.size(), 9u) << run.out;
  EXPECT_EQ(rows[0][kSample], "'@SUM(1+1)*cmd|' /C calc'!A0");
  EXPECT_EQ(rows[0][kStatus], "ok");
  EXPECT_EQ(rows[3][kSample], "S\\x0D02");
  EXPECT_EQ(rows[6][kSample], "S\\x0903");
}

}  // namespace
}  // namespace nipt::batch
