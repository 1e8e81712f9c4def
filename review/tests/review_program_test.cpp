// nipt_batch --archive and nipt_review as a laboratory uses them, on both
// back ends: a run stored with its report, reviewed, signed, locked, and
// the archive found changed after an edit made with sqlite3 or psql.

#include <pwd.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/tests/archive_backends.h"
#include "provenance/sha256.h"
#include "testing/command_output.h"
#include "testing/temp_dir.h"

namespace nipt::review {
namespace {

using archive::Backend;
using archive::testing::Backing;
using archive::testing::MakeBacking;
using nipt::testing::ShQuoted;
using ::testing::HasSubstr;
using ::testing::Not;

std::string LoginName() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "";
}

struct Ran {
  int exit = -1;
  std::string out, err;
};

// A program with its arguments, and environment assignments before them.
Ran Execute(const std::string& program, const std::vector<std::string>& args, const std::string& environment = "") {
  nipt::testing::TempDir scratch;
  std::string command = "env " + environment + " " + ShQuoted(program);
  for (const std::string& a : args) command += " " + ShQuoted(a);
  command += " >" + ShQuoted(scratch.File("out")) + " 2>" + ShQuoted(scratch.File("err")) + " </dev/null";
  int status = 0;
  nipt::testing::CommandOutput(command, &status);
  Ran r;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = nipt::testing::ReadBytes(scratch.File("out"));
  r.err = nipt::testing::ReadBytes(scratch.File("err"));
  return r;
}

constexpr const char* kInput =
    "sample\tz_score\tff_lower\tff_upper\tcv\tprior_n\n"
    "A1\t0.5\t2\t30\t0.5\t200\n"
    "A2\t9.0\t2\t30\t0.5\t200\n"
    "A3\t4,0\t2\t30\t0.5\t200\n"
    "A4\t1.0\t2\t30\t0.5\t500\n";
constexpr const char* kSettings = "[report]\nhigh_risk_percent = \"50\"\n";

class ReviewProgram : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    backing_ = MakeBacking(GetParam());
    input_ = dir_.Write("run 7", kInput);
    settings_ = dir_.Write("lab.toml", kSettings);
  }
  // The reviewer and the signer: on SQLite the login user is both.
  std::string Reviewer() const { return backing_->Target("alice"); }
  std::string Signer() const { return backing_->Target("bob"); }
  Ran Review(const std::string& target, std::vector<std::string> args) {
    args.insert(args.begin(), {"--archive", target});
    return Execute(NIPT_REVIEW_EXE, args);
  }
  Ran Batch(std::vector<std::string> args, const std::string& environment = "") {
    return Execute(NIPT_BATCH_EXE, args, environment);
  }
  std::unique_ptr<Backing> backing_;
  nipt::testing::TempDir dir_;
  std::string input_, settings_;
};

TEST_P(ReviewProgram, StoredRunIsReviewedSignedLockedAndAmended) {
  const std::string tsv = dir_.File("out.tsv"), pdf = dir_.File("run.pdf");
  const Ran batch = Batch({"--settings", settings_, "-o", tsv, "--report", pdf, "--archive", Reviewer(), input_});
  ASSERT_EQ(batch.exit, 1) << batch.err;  // A3's comma fails, as without --archive
  EXPECT_THAT(batch.err, HasSubstr("stored as run 1 in archive"));

  archive::Archive a = backing_->Open("alice");
  const archive::StoredRun run = a.Run(1);
  EXPECT_EQ(run.name, "run 7");
  EXPECT_EQ(run.settingsText, kSettings);
  EXPECT_EQ(run.reportSha256, provenance::Sha256Hex(nipt::testing::ReadBytes(pdf)));
  EXPECT_EQ(a.ReportPdf(1), nipt::testing::ReadBytes(pdf));
  ASSERT_GE(run.files.size(), 2u);
  EXPECT_EQ(run.files[0].role, "input");
  EXPECT_EQ(run.files[0].sha256, provenance::Sha256Hex(kInput));
  EXPECT_EQ(run.files[1].role, "settings");
  // Every output line, exactly as the TSV has it.
  std::vector<std::string> stored;
  for (const archive::Line& line : a.Lines(1).lines) {
    std::string text;
    for (std::size_t i = 0; i < line.fields.size(); ++i) text += (i ? "\t" : "") + line.fields[i];
    stored.push_back(text);
  }
  std::vector<std::string> written;
  for (const std::string& line : archive::testing::SplitLines(nipt::testing::ReadBytes(tsv))) {
    if (!line.empty() && line[0] != '#') written.push_back(line);
  }
  ASSERT_FALSE(written.empty());
  written.erase(written.begin());
  EXPECT_EQ(stored, written);
  for (const std::string& p : run.provenance) EXPECT_THAT(nipt::testing::ReadBytes(tsv), HasSubstr("# " + p + "\n"));

  const Ran runs = Review(Reviewer(), {"runs"});
  EXPECT_EQ(runs.exit, 0) << runs.err;
  EXPECT_THAT(runs.out, HasSubstr("1\t" + run.created + "\trun 7\t4\t1\t0\t1\topen\n"));

  if (GetParam() == Backend::Sqlite) {
    ASSERT_EQ(Review(Reviewer(), {"signers", "add", LoginName()}).exit, 0);
  }
  const Ran early = Review(Signer(), {"sign", "1"});
  EXPECT_EQ(early.exit, 1);
  EXPECT_THAT(early.err, HasSubstr("run 1 has 2 lines to review without a decision; not signed:"));
  EXPECT_THAT(early.err, HasSubstr("\n2\tA2\t"));
  EXPECT_THAT(early.err, Not(HasSubstr("\tA1\t")));

  const Ran show = Review(Reviewer(), {"show", "1"});
  EXPECT_EQ(show.exit, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr("\tA2\t-\t"));
  EXPECT_THAT(show.out, HasSubstr("highlighted"));
  EXPECT_THAT(show.out, Not(HasSubstr("\tA1\t")));
  EXPECT_THAT(Review(Reviewer(), {"show", "--all", "1"}).out, HasSubstr("\tA1\t"));
  EXPECT_EQ(Review(Reviewer(), {"decide", "1", "A2", "-", "high-risk", "--comment", "refer"}).exit, 0);
  EXPECT_EQ(Review(Reviewer(), {"decide", "1", "A3", "-", "repeat"}).exit, 0);
  const Ran signedRun = Review(Signer(), {"sign", "1"});
  EXPECT_EQ(signedRun.exit, 0) << signedRun.err;
  EXPECT_THAT(signedRun.out, HasSubstr("run 1 signed (version 1)"));
  EXPECT_THAT(Review(Reviewer(), {"runs"}).out, HasSubstr("\tsigned\n"));

  const Ran locked = Review(Reviewer(), {"decide", "1", "A3", "-", "no-call"});
  EXPECT_EQ(locked.exit, 1);
  EXPECT_THAT(locked.err, HasSubstr("run 1 is signed: a change needs an amendment reason"));
  EXPECT_EQ(Review(Reviewer(), {"decide", "1", "A3", "-", "no-call", "--amend", "second draw failed"}).exit, 0);
  EXPECT_THAT(Review(Reviewer(), {"runs"}).out, HasSubstr("\topen\n"));
  EXPECT_EQ(Review(Signer(), {"sign", "1"}).exit, 0);

  const Ran audit = Review(Reviewer(), {"audit", "1"});
  EXPECT_EQ(audit.exit, 0);
  EXPECT_THAT(audit.out, HasSubstr("\tdecide\trun 1 line 3 A3 -\trepeat -> no-call\t"));
  EXPECT_THAT(audit.out, HasSubstr("\tamend\trun 1 version 2\tsecond draw failed\t"));
  const Ran verify = Review(Reviewer(), {"verify"});
  EXPECT_EQ(verify.exit, 0) << verify.err;
  EXPECT_THAT(verify.out, HasSubstr("archive intact: "));
  EXPECT_THAT(verify.out, HasSubstr(", 1 runs, 2 signatures"));

  // The signed report: decisions, comments, and the signature with its digest.
  const std::string signedPdf = dir_.File("signed.pdf");
  const Ran report = Review(Reviewer(), {"report", "1", "-o", signedPdf});
  ASSERT_EQ(report.exit, 0) << report.err;
  int pdfStatus = 0;
  const std::string text = nipt::testing::CommandOutput("pdftotext -layout " + ShQuoted(signedPdf) + " -", &pdfStatus);
  ASSERT_EQ(pdfStatus, 0);
  const std::string digest = a.Signatures(1).back().sha256;
  EXPECT_THAT(text, HasSubstr("Signed by " + a.Signatures(1).back().signer + " on " + a.Signatures(1).back().time +
                              " (version 2, amended)"));
  EXPECT_THAT(text, HasSubstr(digest));
  EXPECT_THAT(text, HasSubstr("high-risk"));
  EXPECT_THAT(text, Not(HasSubstr("Reviewed by")));

  EXPECT_EQ(Review(Reviewer(), {"outcome", "A2", "-", "confirmed"}).exit, 0);
  EXPECT_THAT(Review(Reviewer(), {"quality"}).out, HasSubstr("-\t1\t1\t1\t100.0\n"));
  const std::string plot = dir_.File("quality.pdf");
  const Ran quality = Review(Reviewer(), {"quality", "--plot", plot});
  ASSERT_EQ(quality.exit, 0) << quality.err;
  EXPECT_EQ(quality.err, "");
  const std::string pictures = nipt::testing::CommandOutput("pdftotext " + ShQuoted(plot) + " -", &pdfStatus);
  EXPECT_THAT(pictures, HasSubstr("fetal fraction (%)"));
  EXPECT_THAT(pictures, HasSubstr("T21 Z score"));
  EXPECT_THAT(pictures, HasSubstr("run 1, " + run.created.substr(0, 10)));

  // Changed with the back end's own client: verify names the run.
  const std::string unlock = GetParam() == Backend::Postgres ? "SET session_replication_role = replica; " : "";
  int status = 0;
  const std::string out =
      backing_->Client(unlock + "UPDATE lines SET fields = replace(fields, '\tok\t', '\tOK\t') WHERE line_no = 1", &status);
  ASSERT_EQ(status, 0) << out;
  const Ran changed = Review(Reviewer(), {"verify"});
  EXPECT_EQ(changed.exit, 1);
  EXPECT_THAT(changed.err, HasSubstr("was changed: run 1 was changed"));
}

TEST_P(ReviewProgram, ArchiveThatCannotBeUsedStopsTheRunOrFailsItWithExitTwo) {
  const std::string tsv = dir_.File("out.tsv");
  // Unusable from the start: nothing is computed, nothing written.
  const Ran wrong = Batch({"-o", tsv, "--archive", "postgresql:///nipt?host=/nonexistent", input_});
  EXPECT_EQ(wrong.exit, 2);
  EXPECT_THAT(wrong.err, HasSubstr("cannot connect to archive 'postgresql:///nipt?host=/nonexistent'"));
  EXPECT_FALSE(std::filesystem::exists(tsv));
  // NIPT_ARCHIVE gives the archive when --archive does not.
  const Ran fromEnvironment = Batch({"-o", tsv, input_}, "NIPT_ARCHIVE=" + ShQuoted(Reviewer()));
  EXPECT_EQ(fromEnvironment.exit, 1) << fromEnvironment.err;
  EXPECT_THAT(fromEnvironment.err, HasSubstr("stored as run 1"));
  EXPECT_EQ(Execute(NIPT_REVIEW_EXE, {"runs"}, "NIPT_ARCHIVE=" + ShQuoted(Reviewer())).out.substr(0, 4), "run\t");
}

TEST_P(ReviewProgram, PipelineRunKeepsTheSheetsIdentifiersOfEachSample) {
  const std::string data = NIPT_PIPELINE_TEST_DATA;
  const std::string sheet = dir_.Write(
      "sheet.tsv",
      "sample\tgest_weeks\tgest_days\tmat_years\tmat_months\tpatient_id\tspecimen_id\tcollected\n"
      "S01\t12\t3\t35\t6\tP-1|x\tSP-1\t2026-12-20\n"
      "S02\t13\t0\t38\t0\t\t\t\n");
  const Ran batch = Batch({"--from", "veriseq", "--samples", sheet, "--settings", data + "/lab-veriseq.toml",
                           "--tables", NIPT_TABLE_DATA_DIR, "-o", dir_.File("out.tsv"), "--archive", Reviewer(),
                           data + "/261222_NB551234_0042_AHXXK2BGXY_NIPT_RESULTS.csv"});
  ASSERT_EQ(batch.exit, 1) << batch.err;
  archive::Archive a = backing_->Open("alice");
  const auto ids = a.SampleIds(1);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids.at("S01"), (std::vector<std::pair<std::string, std::string>>{
                               {"patient_id", "P-1|x"}, {"specimen_id", "SP-1"}, {"collected", "2026-12-20"}}));
  EXPECT_EQ(a.Run(1).files.at(1).role, "samples");
  EXPECT_TRUE(a.Verify().intact);
}

TEST_P(ReviewProgram, EveryCommandHasItsHelp) {
  for (const char* command : {"runs", "show", "decide", "sign", "audit", "verify", "outcome", "quality", "signers",
                              "init", "report"}) {
    SCOPED_TRACE(command);
    const Ran help = Execute(NIPT_REVIEW_EXE, {command, "--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_THAT(help.out, HasSubstr(std::string("Usage: nipt_review ") + command));
  }
  const Ran bad = Review(Reviewer(), {"decide", "1", "A1", "-", "maybe"});
  EXPECT_EQ(bad.exit, 2);
  EXPECT_THAT(bad.err, HasSubstr("DECISION: maybe not in {low-risk,high-risk,no-call,repeat}"));
}

TEST(ReviewProgramPostgres, StoreRefusedByTheServerIsExitTwoWithTheOutputWritten) {
  archive::testing::PostgresBacking backing;
  nipt::testing::TempDir dir;
  const std::string input = dir.Write("in.tsv", kInput), tsv = dir.File("out.tsv");
  // mallory may read the archive, not store in it.
  int status = 0;
  ASSERT_EQ(backing.Client("GRANT SELECT ON ALL TABLES IN SCHEMA public TO mallory", &status), "");
  const Ran refused = Execute(NIPT_BATCH_EXE, {"-o", tsv, "--archive", backing.Target("mallory"), input});
  EXPECT_EQ(refused.exit, 2);
  EXPECT_THAT(refused.err, HasSubstr("nipt_batch: the run was not stored in the archive: "));
  EXPECT_THAT(refused.err, HasSubstr("permission denied"));
  EXPECT_THAT(nipt::testing::ReadBytes(tsv), HasSubstr("\nA4\t"));
  EXPECT_TRUE(backing.Open("alice").Runs().empty());
}

TEST(ReviewProgramPostgres, TwoReviewersAtOnce) {
  archive::testing::PostgresBacking backing;
  nipt::testing::TempDir dir;
  const std::string input = dir.Write("in.tsv", kInput);
  ASSERT_EQ(Execute(NIPT_BATCH_EXE, {"-o", dir.File("out.tsv"), "--archive", backing.Target("alice"), input}).exit, 1);
  const auto review = [&](const std::string& user, std::vector<std::string> args) {
    args.insert(args.begin(), {"--archive", backing.Target(user)});
    return Execute(NIPT_REVIEW_EXE, args);
  };
  EXPECT_EQ(review("alice", {"show", "1"}).exit, 0);
  EXPECT_EQ(review("carol", {"show", "1"}).exit, 0);
  EXPECT_EQ(review("alice", {"decide", "1", "A2", "-", "high-risk"}).exit, 0);
  const Ran late = review("carol", {"decide", "1", "A2", "-", "low-risk"});
  EXPECT_EQ(late.exit, 1);
  EXPECT_THAT(late.err, ::testing::MatchesRegex("nipt_review: changed by alice at [-0-9T:]+Z: show the run again\n"));
  EXPECT_EQ(review("carol", {"show", "1"}).exit, 0);
  EXPECT_EQ(review("carol", {"decide", "1", "A2", "-", "low-risk"}).exit, 0);
  EXPECT_EQ(backing.Open("alice").DecisionHistory(1).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReviewProgram, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         archive::testing::BackendName);

}  // namespace
}  // namespace nipt::review
