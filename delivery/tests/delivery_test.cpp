// Delivery: every text escaped so that no field can break a message, every
// number the run's own text, statuses from the amendment, and a clear
// refusal of what cannot be delivered.


#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "delivery/codes.h"
#include "delivery/export.h"
#include "delivery/fhir_bundle.h"
#include "delivery/hl7_message.h"
#include "delivery/tests/fixture.h"
#include "platform/file_status.h"
#include "testing/temp_dir.h"

namespace nipt::delivery {
namespace {

using testing::FixtureLims;
using testing::FixtureRun;

constexpr const char* kNow = "2026-12-24T16:00:00+01:00";

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == at) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

TEST(Hl7Escape, NoTextCanEndAFieldComponentOrSegment) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"plain text 1.5 %", "plain text 1.5 %"},
      {"a|b", "a\\F\\b"},
      {"a^b~c&d", "a\\S\\b\\R\\c\\T\\d"},
      {"C:\\dir", "C:\\E\\dir"},
      {"\\F\\", "\\E\\F\\E\\"},  // an escape written out stays text
      {"one\rtwo\nthree\r\n", "one\\X0D\\two\\X0A\\three\\X0D\\\\X0A\\"},
      {std::string("tab\tnul\0del\x7F", 12), "tab\\X09\\nul\\X00\\del\\X7F\\"},
      {"Äß €", "Äß €"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hl7Escape(c.text), c.escaped) << c.text;
}

TEST(Numbers, TheRunsOwnTextChangedOnlyInForm) {
  const struct {
    const char* text;
    const char* decimal;  // nullptr: not a number
    const char* json;
  } cases[] = {
      {"56.7195", "56.7195", "56.7195"},
      {"  0.0", "0.0", "0.0"},  // a record field's width
      {"0.0000000000000000000001234", "0.0000000000000000000001234", "0.0000000000000000000001234"},
      {"12345678901234567890.123456789", "12345678901234567890.123456789", "12345678901234567890.123456789"},
      {"+007.50", "+007.50", "7.50"},
      {"-.5", "-.5", "-0.5"},
      {"5.", "5.", "5"},
      {"-0", "-0", "-0"},
      {"NA", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"1e5", nullptr, nullptr},
      {"8,5", nullptr, nullptr},
      {"1.2.3", nullptr, nullptr},
      {".", nullptr, nullptr},
      {"+", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto d = DecimalText(c.text);
    if (!c.decimal) {
      EXPECT_FALSE(d) << c.text;
      continue;
    }
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(*d, c.decimal);
    EXPECT_EQ(JsonNumberText(*d), c.json) << c.text;
  }
}

TEST(Times, Hl7FormAndRefusals) {
  EXPECT_EQ(Hl7Time("2026-12-24T15:03:12Z", "t"), "20261224150312+0000");
  EXPECT_EQ(Hl7Time("2026-12-24T15:03:12.123456+01:00", "t"), "20261224150312.1234+0100");
  EXPECT_EQ(Hl7Time("2026-01-02T03:04:05-05:30", "t"), "20260102030405-0530");
  EXPECT_EQ(Hl7Date("2026-12-20"), "20261220");
  for (const char* bad : {"2026-12-24 15:03:12Z", "2026-12-24T15:03:12", "2026-13-24T15:03:12Z",
                          "2026-12-24T15:03Z", "2026-12-24T15:03:12+0100", "yesterday"}) {
    try {
      Hl7Time(bad, "the time of sign-off");
      ADD_FAILURE() << bad;
    } catch (const ExportError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("the time of sign-off '") + bad +
                                           "' is not a time as YYYY-MM-DDTHH:MM:SS with its zone");
    }
  }
}

TEST(Hl7Messages, OneMessagePerSampleInTheOrderOfAnOruR01) {
  const std::string text = Hl7Messages(FixtureRun(), FixtureLims(), kNow);
  ASSERT_EQ(text.back(), '\r');
  EXPECT_EQ(text.find('\n'), std::string::npos);
  std::vector<std::string> segments = Split(text.substr(0, text.size() - 1), '\r');
  std::string order;
  for (const std::string& s : segments) order += s.substr(0, 3) + " ";
  EXPECT_EQ(order,
            // S01: T21 with its comment, T18, T13 with its flags
            "MSH PID ORC OBR NTE OBX NTE OBX OBX OBX OBX OBX OBX OBX OBX OBX OBX OBX OBX NTE OBX OBX "
            "OBX OBX OBX SPM "
            // the hostile sample: a no-call with a comment, a failed line to repeat
            "MSH PID ORC OBR NTE OBX NTE NTE OBX OBX OBX OBX OBX OBX NTE NTE SPM ");

  EXPECT_EQ(segments[0],
            "MSH|^~\\&|NIPT|GENLAB|LIS|HOSP|20261224160000+0100||ORU^R01^ORU_R01|12.2.1|P|2.5.1||||||UNICODE UTF-8");
  EXPECT_EQ(segments[1], "PID|1||P-0042");
  EXPECT_EQ(segments[2], "ORC|RE||SP-1||CM");
  EXPECT_EQ(segments[3],
            "OBR|1||SP-1|73967-2^Noninvasive prenatal fetal aneuploidy panel - Plasma cell-free DNA^LN|||20261220"
            "|||||||||||||||20261224150312+0000|||C|||||||alice");
  EXPECT_EQ(segments[5],
            "OBX|1|NM|73970-6^Fetal Trisomy 21 risk [Likelihood] based on Plasma cell-free DNA by Dosage of "
            "chromosome-specific cfDNA^LN|1|56.7195|%^percent^UCUM||H|||C|||||alice|||20261224150312+0000");
  EXPECT_EQ(segments[6], "NTE|1|L|Reviewer's comment: confirm by amniocentesis");
  EXPECT_EQ(segments[7], "OBX|2|SN|FFR^Fetal DNA fraction range^L|1|^10^-^14|%^percent^UCUM|||||C|||||alice|||20261224150312+0000");
  EXPECT_EQ(segments[8], "OBX|3|NM|ZSC^Observed Z score^L|1|6.20||||||C|||||alice|||20261224150312+0000");
  EXPECT_EQ(segments[9], "OBX|4|SN|PRI^A priori risk (1 in N)^L|1|^1^:^250||||||C|||||alice|||20261224150312+0000");
  // T18 is the laboratory's own code, unflagged (no decision), final; its
  // posterior kept to the last digit.
  EXPECT_EQ(segments[12],
            "OBX|7|NM|T18R^Fetal trisomy 18 risk based on plasma cell-free DNA^L|2|0.0000000000000000000001234"
            "|%^percent^UCUM|||||F|||||alice|||20261224150312+0000");
  EXPECT_EQ(segments[18].substr(0, 58), "OBX|13|NM|73969-8^Fetal Trisomy 13 risk [Likelihood] based");
  EXPECT_NE(segments[18].find("|3|0.0012|%^percent^UCUM||N|||F|"), std::string::npos);
  EXPECT_EQ(segments[19], "NTE|1|L|Flags: QCWarning: NCD_13; fetal fraction below 4");
  EXPECT_EQ(segments[25], "SPM|1|SP-1||PLAS^Plasma^HL70487|||||||||||||20261220");

  // Without the sheet's identifiers the sample name is the specimen id,
  // escaped wherever it stands.
  const std::string hostile = "S\\F\\1\\S\\\\R\\\\E\\\\T\\\\X0D\\\\X0A\\Äß €";
  EXPECT_EQ(segments[26].substr(segments[26].size() - 50), "|ORU^R01^ORU_R01|12.2.2|P|2.5.1||||||UNICODE UTF-8");
  EXPECT_EQ(segments[27], "PID|1");
  EXPECT_EQ(segments[29], "OBR|1||" + hostile + "|73967-2^Noninvasive prenatal fetal aneuploidy panel - Plasma "
                          "cell-free DNA^LN||||||||||||||||||20261224150312+0000|||F|||||||alice");
  EXPECT_EQ(segments[30], "NTE|1|L|Sample " + hostile + ", run 12 (run42)");
  EXPECT_NE(segments[35].find("|1|+007.50||||||F|"), std::string::npos) << segments[35];
  EXPECT_EQ(segments[32], "NTE|1|L|Decision: no-call");
  EXPECT_EQ(segments[33], "NTE|2|L|Reviewer's comment: call back \\F\\ see \\S\\ notes \\R\\ \\T\\ \\E\\ "
                          "done\\X0D\\\\X0A\\second line é");
  // The failed line: no value, no flag, and why, with the decision to repeat.
  EXPECT_EQ(segments[39], "OBX|7|NM|T18R^Fetal trisomy 18 risk based on plasma cell-free DNA^L|2||%^percent^UCUM"
                          "|||||F|||||alice|||20261224150312+0000");
  EXPECT_EQ(segments[40], "NTE|1|L|Decision: repeat");
  EXPECT_EQ(segments[41], "NTE|2|L|Not computed: no usable Z score: 'NA'");
  EXPECT_EQ(segments[42], "SPM|1|" + hostile + "||PLAS^Plasma^HL70487");
}

TEST(FhirBundle, NumbersAreTheRunsTextsAndStatusesFollowTheAmendment) {
  const std::string json = FhirBundle(FixtureRun(), FixtureLims(), kNow);
  const auto has = [&](const std::string& text) { return json.find(text) != std::string::npos; };
  EXPECT_TRUE(has("\"value\": 0.0000000000000000000001234,")) << json;
  EXPECT_TRUE(has("\"value\": 56.7195,"));
  EXPECT_TRUE(has("\"value\": 6.20\n"));
  EXPECT_TRUE(has("\"value\": 7.50\n"));  // " +007.50" in JSON's form
  EXPECT_FALSE(std::regex_search(json, std::regex("\"value\": [-0-9.]*[eE]")));  // nothing through a double
  EXPECT_TRUE(has("\"timestamp\": \"2026-12-24T16:00:00+01:00\""));
  EXPECT_TRUE(has("\"code\": \"73970-6\""));
  EXPECT_TRUE(has("\"system\": \"urn:oid:1.2.3.4\",\n              \"code\": \"T18R\""));
  EXPECT_TRUE(has("\"text\": \"Reviewer's comment: call back | see ^ notes ~ & \\\\ done\\r\\nsecond line é\""));
  EXPECT_TRUE(has("\"text\": \"no usable Z score: 'NA'\""));
  // One report and one observation corrected: S01's and its T21.
  std::size_t corrected = 0;
  for (std::size_t at = json.find("\"corrected\""); at != std::string::npos; at = json.find("\"corrected\"", at + 1)) {
    ++corrected;
  }
  EXPECT_EQ(corrected, 2u);
  // The same signed run gives the same bytes.
  EXPECT_EQ(FhirBundle(FixtureRun(), FixtureLims(), kNow), json);
}

TEST(Delivery, WhatCannotBeDeliveredIsRefusedNamingIt) {
  const auto errorOf = [](const SignedRun& run) {
    std::string h, f;
    try {
      Hl7Messages(run, FixtureLims(), kNow);
      h = "no error";
    } catch (const ExportError& e) {
      h = e.what();
    }
    try {
      FhirBundle(run, FixtureLims(), kNow);
      f = "no error";
    } catch (const ExportError& e) {
      f = e.what();
    }
    EXPECT_EQ(h, f);
    return h;
  };
  SignedRun r = FixtureRun();
  r.samples[0].lines[1].trisomy = "";
  EXPECT_EQ(errorOf(r), "run 12 sample 'S01': no trisomy '' in the column chromosome: a line is delivered under the code of its trisomy");
  r = FixtureRun();
  r.samples[0].lines[0].posteriorP = "";
  EXPECT_EQ(errorOf(r), "run 12 sample 'S01' T21: posterior_p '' is not a number");
  r = FixtureRun();
  r.samples[1].name = "S\xC3";
  EXPECT_EQ(errorOf(r), "run 12 sample 'S\\xC3': the sample name 'S\\xC3' is not UTF-8");
  r = FixtureRun();
  r.samples[0].lines[2].comment = "\xFF";
  EXPECT_EQ(errorOf(r), "run 12 sample 'S01' T13: '\\xFF' is not UTF-8");
  r = FixtureRun();
  r.samples[0].patientId = "\xFF";
  EXPECT_EQ(errorOf(r), "run 12 sample 'S01': patient_id '\\xFF' is not UTF-8");
  r = FixtureRun();
  r.signer = "\xFF";
  EXPECT_EQ(errorOf(r), "run 12: the signer '\\xFF' is not UTF-8");
  r = FixtureRun();
  r.signedAt = "24.12.2026";
  EXPECT_EQ(errorOf(r), "run 12: the time of sign-off '24.12.2026' is not a time as YYYY-MM-DDTHH:MM:SS with its zone");
  r = FixtureRun();
  r.signer = "";
  EXPECT_EQ(errorOf(r), "run 12 has no signer");
  r = FixtureRun();
  r.samples.clear();
  EXPECT_EQ(errorOf(r), "run 12 has no lines to deliver");
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WriteExports, BothFilesWholeOrEarlierFilesAsTheyWere) {
  nipt::testing::TempDir dir;
  const std::string hl7 = dir.Write("run.hl7", "old messages"), fhir = dir.Write("run.json", "old bundle");
  WriteExports(FixtureRun(), FixtureLims(), {hl7, fhir}, kNow, {});
  EXPECT_EQ(Contents(hl7), Hl7Messages(FixtureRun(), FixtureLims(), kNow));
  EXPECT_EQ(Contents(fhir), FhirBundle(FixtureRun(), FixtureLims(), kNow));

  // A run that cannot be delivered touches neither file.
  dir.Write("run.hl7", "old messages");
  dir.Write("run.json", "old bundle");
  SignedRun bad = FixtureRun();
  bad.samples[1].lines[0].posteriorP = "n/a";
  EXPECT_THROW(WriteExports(bad, FixtureLims(), {hl7, fhir}, kNow, {}), ExportError);
  EXPECT_EQ(Contents(hl7), "old messages");
  EXPECT_EQ(Contents(fhir), "old bundle");

  // Nor does a target that is the other one, or the archive read from.
  const auto errorOf = [&](const ExportTargets& t, std::span<const io::FileIdentity> inputs) {
    try {
      WriteExports(FixtureRun(), FixtureLims(), t, kNow, inputs);
    } catch (const io::OutputError& e) {
      return std::string(e.what());
    } catch (const ExportError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  const std::string fresh = dir.File("new.out");
  EXPECT_EQ(errorOf({fresh, dir.path().string() + "/./new.out"}, {}),
            "the HL7 messages and the FHIR bundle would be the same file '" + dir.path().string() + "/./new.out'");
  EXPECT_EQ(errorOf({hl7, hl7}, {}), "the HL7 messages and the FHIR bundle would be the same file '" + hl7 + "'");
  const std::string archive = dir.Write("runs.sqlite", "archive");
  platform::FileStatus st;
  ASSERT_EQ(platform::StatusOfPath(archive, st), 0);
  const io::FileIdentity read[] = {io::IdentityOf(archive, st)};
  EXPECT_NE(errorOf({hl7, archive}, read).find("runs.sqlite"), std::string::npos);
  EXPECT_EQ(Contents(archive), "archive");
  EXPECT_EQ(Contents(hl7), "old messages");
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(errorOf({"", ""}, {}), "nothing to export: give --hl7 FILE, --fhir FILE or both");
  // Only the files: no temporary file is left beside them.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 3u);
}

}  // namespace
}  // namespace nipt::delivery
