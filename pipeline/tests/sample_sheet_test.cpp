// The LIMS sample sheet: columns by name, other columns ignored and named,
// and every way a sheet is refused rather than read in part.

#include "pipeline/sample_sheet.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/line_reader.h"
#include "testing/temp_dir.h"

namespace nipt::pipeline {
namespace {

using nipt::testing::TempDir;

// The folder comes from the build as a macro, which must expand to a quoted string. File names are
// appended with a leading slash.
const std::string kData = NIPT_PIPELINE_TEST_DATA;

// Turns a refusal into its message, so that a test can compare the whole text. A sheet that is
// accepted gives "no error", which matches none of the expected messages. Only io::InputError is
// caught; an exception of another type leaves the function and fails the test.
std::string ErrorOf(const std::string& path) {
  try {
    SampleSheet::Read(path);
  } catch (const io::InputError& e) {
    return e.what();
  }
  return "no error";
}

TEST(SampleSheet, ExampleSheet) {
  const SampleSheet sheet = SampleSheet::Read(kData + "/samples-veriseq.tsv");
  EXPECT_TRUE(sheet.HasAges());
  EXPECT_EQ(sheet.IgnoredColumns(), std::vector<std::string>{"lims_id"});
  ASSERT_EQ(sheet.Samples().size(), 9u);
  const SheetSample* s01 = sheet.Find("S01");
  // ASSERT rather than EXPECT: Find returns null for an unknown name, and the lines below
  // dereference the pointer.
  ASSERT_NE(s01, nullptr);
  EXPECT_EQ(s01->line, 2);
  EXPECT_EQ(s01->gestWeeks + "|" + s01->gestDays + "|" + s01->matYears + "|" + s01->matMonths, "12|3|35|6");
  // The three places are T21, T18 and T13 in that order; an empty cell stays an empty text.
  EXPECT_EQ(s01->additionalRisk, (std::array<std::string, 3>{"0.5", "", ""}));
  EXPECT_EQ(s01->priorN, (std::array<std::string, 3>{"", "", ""}));
  EXPECT_EQ(sheet.Find("S02")->priorN, (std::array<std::string, 3>{"250", "", ""}));
  const SheetSample* s08 = sheet.Find("S08");
  EXPECT_EQ(s08->ffLower + "|" + s08->ffUpper + "|" + s08->ff, "7.5|10.5|");
  EXPECT_EQ(sheet.Find("S99"), nullptr);
  EXPECT_EQ(sheet.Find("s01"), nullptr);  // names match exactly
  EXPECT_EQ(sheet.Samples().back().name, "S09");
}

TEST(SampleSheet, ColumnsInAnyOrderAndOnlySomeOfThem) {
  TempDir dir;
  // The columns are shuffled and an empty line follows the header. The sample's line ends in CR LF
  // although the header's ends in LF alone, so prior_n_T13 as the last column would read "900"
  // with a carriage return if that were not removed.
  const SampleSheet sheet = SampleSheet::Read(
      dir.Write("s.tsv", "ff\tPatient Name\tsample\tprior_n_T13\n\n7.3\tX\tA\t900\r\n"));
  EXPECT_FALSE(sheet.HasAges());
  EXPECT_EQ(sheet.IgnoredColumns(), std::vector<std::string>{"Patient Name"});
  const SheetSample* a = sheet.Find("A");
  ASSERT_NE(a, nullptr);
  // The empty line is skipped but still counted, so the place in a message matches what an editor
  // shows.
  EXPECT_EQ(a->line, 3);
  EXPECT_EQ(a->ff, "7.3");
  EXPECT_EQ(a->priorN[2], "900");
  EXPECT_EQ(a->gestWeeks, "");
}

TEST(SampleSheet, TheLimsIdentifiersAndTheDateOfCollection) {
  TempDir dir;
  // The patient's identifier contains | and ^, which must come through unchanged; only the tab
  // separates fields.
  const SampleSheet sheet = SampleSheet::Read(dir.Write(
      "s.tsv", "sample\tspecimen_id\tpatient_id\tcollected\nA\tSP-1\tP|7^x\t2024-02-29\nB\t\t\t\n"));
  EXPECT_TRUE(sheet.IgnoredColumns().empty());
  const SheetSample* a = sheet.Find("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->specimenId + "|" + a->patientId + "|" + a->collected, "SP-1|P|7^x|2024-02-29");
  const SheetSample* b = sheet.Find("B");
  // An empty collected cell is accepted. The check for a date applies only to a cell that has
  // text.
  EXPECT_EQ(b->specimenId + b->patientId + b->collected, "");
}

// The header is the first line that is not empty, unlike a batch input's
// first line; a byte order mark and CR LF are read past.
TEST(SampleSheet, TheHeaderIsTheFirstLineNotEmpty) {
  TempDir dir;
  // If the byte order mark were kept, the first column would not be called sample and the sheet
  // would be refused. A carriage return kept at the end of the header would spoil the name ff in
  // the same way.
  const struct {
    const char* name;
    std::string text;
    long line;  // of sample A
  } cases[] = {
      {"a UTF-8 byte order mark", "\xEF\xBB\xBFsample\tff\nA\t7\n", 2},
      {"CR LF", "sample\tff\r\nA\t7\r\n", 2},
      {"empty lines before it", "\n\r\n\nsample\tff\nA\t7\n", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SampleSheet sheet = SampleSheet::Read(dir.Write("s.tsv", c.text));
    const SheetSample* a = sheet.Find("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->line, c.line);
    EXPECT_EQ(a->ff, "7");
    EXPECT_TRUE(sheet.IgnoredColumns().empty());
  }
}

TEST(SampleSheet, RefusedRatherThanReadInPart) {
  TempDir dir;
  const std::string header = "sample\tgest_weeks\n";
  const struct {
    const char* name;
    std::string text, error;  // error after "sample sheet '<path>'"
  } cases[] = {
      {"empty", "", " is empty: no header line"},
      {"only empty lines", "\n\n", " is empty: no header line"},
      {"a header too long", "sample\t" + std::string(io::kMaxLineBytes, 'x') + "\nA\n",
       " line 1: line longer than 65536 bytes"},
      // Its place is its own line.
      {"a header too long after empty lines", "\n\nsample\t" + std::string(io::kMaxLineBytes, 'x') + "\nA\n",
       " line 3: line longer than 65536 bytes"},
      {"a header too long and cut off", "sample\t" + std::string(io::kMaxLineBytes, 'x'),
       " line 1: line longer than 65536 bytes"},
      {"a header cut off", "sample\tff", " line 1: no line end: the file may be cut off"},
      {"no sample column", "name\tgest_weeks\nA\t12\n", " line 1: no column sample"},
      {"a column twice", "sample\tff\tff\nA\t1\t2\n", " line 1: the column ff appears twice"},
      // A misspelt column would leave every sample without its value.
      {"a near name", "sample\tgest_week\nA\t12\n",
       " line 1: column 'gest_week' is none this program reads: did you mean 'gest_weeks'?"},
      {"a name in capitals", "sample\tMat_Years\nA\t35\n",
       " line 1: column 'Mat_Years' is none this program reads: did you mean 'mat_years'?"},
      {"two letters off a long name", "sample\tprior_T21\nA\t200\n",
       " line 1: column 'prior_T21' is none this program reads: did you mean 'prior_n_T21'?"},
      {"too few fields", header + "A\t12\nB\n", " line 3: 1 field, the header has 2"},
      {"too many fields", header + "A\t12\t0\n", " line 2: 3 fields, the header has 2"},
      {"no name", header + "\t12\n", " line 2: no sample name"},
      {"a name twice", header + "A\t12\nB\t13\nA\t14\n", " line 4: sample 'A' is on line 2 already"},
      {"cut short", header + "A\t1", " line 2: no line end: the file may be cut off"},
      {"not a date", "sample\tcollected\nA\t2024-02-30\n",
       " line 2: collected '2024-02-30' is not a date as YYYY-MM-DD"},
      {"a date as another country writes it", "sample\tcollected\nA\t01.03.2024\n",
       " line 2: collected '01.03.2024' is not a date as YYYY-MM-DD"},
      {"a date and time", "sample\tcollected\nA\t2024-03-01T10:00\n",
       " line 2: collected '2024-03-01T10:00' is not a date as YYYY-MM-DD"},
      {"not a leap year", "sample\tcollected\nA\t2100-02-29\n",
       " line 2: collected '2100-02-29' is not a date as YYYY-MM-DD"},
      {"too long", header + "A\t" + std::string(io::kMaxLineBytes, '1') + "\n",
       " line 2: line longer than 65536 bytes"},
      // The sheet is held whole: it is bounded. 60 KB names of 8,000 samples
      // took 490 MB; a sheet of 10^7 lines 8.1 GB.
      {"a field longer than a window field holds", header + "A\t" + std::string(256, '1') + "\n",
       " line 2: a field longer than 255 characters: '" + std::string(200, '1') + "...'"},
      {"a name as long", header + std::string(256, 'S') + "\t12\n",
       " line 2: a field longer than 255 characters: '" + std::string(200, 'S') + "...'"},
      {"more samples than a sheet holds", [&] {
         std::string text = header;
         for (int i = 0; i <= 10'000; ++i) text += "S" + std::to_string(i) + "\t12\n";
         return text;
       }(), " line 10002: more than 10000 samples, the most a sheet holds: split it by run"},
      {"more bytes than a sheet holds", [&] {
         // Built to pass the other limits and break only the one on size: fields of 250 characters
         // are under 255, lines of about 5 KB are under 65536 bytes, and 1,000 samples are under
         // 10,000. Together they come to about 5.0 million bytes, against 4,194,304 allowed.
         std::string text = "sample";
         for (int c = 0; c < 20; ++c) text += "\tnote" + std::to_string(c);
         text += "\n";
         for (int i = 0; i < 1'000; ++i) {
           // Counting from 1000 keeps each name at five characters, so all lines have the same
           // length: 5 + 20 * 251 + 1 = 5,026 bytes. The expected line number is computed from
           // that.
           text += "S" + std::to_string(1000 + i);
           for (int c = 0; c < 20; ++c) text += "\t" + std::string(250, '1');
           text += "\n";
         }
         return text;
       }(), [] {
         // The first line past 4 MiB: a header of 137 bytes, lines of 5,026.
         const long line = 2 + (4L * 1024 * 1024 - 137) / 5026;
         return " line " + std::to_string(line) + ": the sheet is larger than 4 MiB, the most a sheet holds: "
                "split it by run";
       }()},
  };
  for (const auto& c : cases) {
    // The case's name becomes the file's name, so it must not contain characters a file name can't
    // have, such as a slash or a colon.
    const std::string path = dir.Write(std::string(c.name) + ".tsv", c.text);
    EXPECT_EQ(ErrorOf(path), "sample sheet '" + path + "'" + c.error) << c.name;
  }
  // A directory is refused before anything is read as a sheet, so the message has no "sample
  // sheet" in front and no line.
  EXPECT_EQ(ErrorOf(dir.path().string()),
            "cannot read '" + dir.path().string() + "': it is a directory, not a regular file");
}

TEST(SampleSheet, PregnancyDetails) {
  TempDir dir;
  const SampleSheet sheet = SampleSheet::Read(dir.Write(
      "s.tsv", "sample\tpregnancy\tegg_donor_years\tegg_donor_months\nA\t\t29\t4\nB\tsingleton\t\t\n"
               "C\ttwins\t\t\nD\tvanished twin\t\t\n"));
  EXPECT_TRUE(sheet.IgnoredColumns().empty());
  EXPECT_EQ(sheet.Find("A")->eggDonorYears + "/" + sheet.Find("A")->eggDonorMonths, "29/4");
  // An empty cell counts as a singleton, the same as the word written out for B.
  EXPECT_EQ(sheet.Find("A")->pregnancy, Pregnancy::Singleton);
  EXPECT_EQ(sheet.Find("B")->pregnancy, Pregnancy::Singleton);
  EXPECT_EQ(sheet.Find("C")->pregnancy, Pregnancy::Twins);
  EXPECT_EQ(sheet.Find("D")->pregnancy, Pregnancy::VanishedTwin);
  // Any other value fails the sheet: a twin pregnancy must not pass as a singleton one.
  for (const char* other : {"Twins", "twin", "triplets", "singleton "}) {
    const std::string path = dir.Write("bad.tsv", std::string("sample\tpregnancy\nA\tsingleton\nB\t") + other + "\n");
    EXPECT_EQ(ErrorOf(path), "sample sheet '" + path + "' line 3: pregnancy '" + other +
                                 "': write singleton, twins or vanished twin");
  }
}

}  // namespace
}  // namespace nipt::pipeline
