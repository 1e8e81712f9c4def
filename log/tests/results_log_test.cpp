/*
 * Runs the results log against real files in a scratch folder, with a fake window supplying the
 * checkbox, the label caption and scripted dialog answers. The format test calls the record
 * formatter directly; the other tests walk the log through its life cycle: tick the box, queue a
 * dialog answer, open the file, write records, untick to close. After a step they compare the two
 * flags in the shared state and the file's exact bytes. An answer must be queued before the open
 * that asks for it, and scripted system calls must be installed before the file is opened, because
 * installing them replaces the log. The last group makes sync, truncate and close fail on demand
 * to pin down what is reported and what stays in the file.
 */
#include "log/results_log.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "log/tests/results_log_fixture.h"
#include "platform/file_lock.h"
#include "platform/open_file.h"

namespace nipt::log_tests {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The record line

struct RecordRow {
  const char* name;
  // Unrounded inputs, in the order the formatter takes them; rounding to the printed decimals is
  // part of what a row checks.
  ExtendedReal s1, s2, v, priorPercent, z, posteriorPercent;
  const char* label;
  ExtendedReal gestationalAge, maternalAge;
  // The line without its CR LF, which the formatter does not add; the file tests append it
  // themselves.
  std::string expected;
};

// Widths are minimums, so a long value pushes its line wider and is not cut: 1234.5 takes six
// characters in the five-wide gestational age. Rounding happens at the last printed decimal:
// -29.999 gives -30.00, and 12 + 4/7 = 12.571 gives " 12.6". The exact tie -12345.25 must give
// -12345.3, away from zero, where rounding half to even would give -12345.2. Negative zero keeps
// its sign as -0.000.
TEST(RecordFormat, NineFieldsJoinedByTab) {
  const RecordRow rows[] = {
      {"InitialTexts", 2, 30, 0.5L, 0.5L, 4, 56.71951004463598L, "Table used", 0, 0,
       CaseRecord("worked-a-initial-texts")},
      // N 1: p 100 % and P 100 % are seven characters, one more than the field.
      {"PriorRiskOneInOneGrowsTheField", 2, 30, 0.5L, 100, 4, 100, "Table used", 0, 0,
       CaseRecord("edge-prior-1-field-grows")},
      // Reversed limits, after the widening moved them towards each other.
      {"MovedLimits", 29.999L, 2.001L, 0.5L, 0.5L, 4, 56.7199L, "Table used", 0, 0,
       CaseRecord("edge-limits-reversed")},
      {"NegativeValuesKeepTheirSign", -2.001L, -29.999L, -0.5L, -0.5L, -4, -0.0L, "Table used", 0, 0,
       " -2.00\t-30.00\t-0.500\t-0.500\t-4.000\t-0.000\tTable used\t  0.0\t   0.0"},
      // 12 weeks 4 days, 35 years 6 months, then Edit6 edited by hand.
      {"ManualWithLookupAges", 2, 30, 0.5L, 0.5L, 4, 56.71951004463598L, "manual", 12 + 4 / 7.0L, 35.5L,
       CaseRecord("worked-a-initial-texts", "manual\t 12.6\t  35.5")},
      {"AgesWiderThanTheirFields", 2, 30, 0.5L, 0.5L, 4, 56.71951004463598L, "T18 table", 1234.5L,
       -12345.25L, CaseRecord("worked-a-initial-texts", "T18 table\t1234.5\t-12345.3")},
  };
  for (const RecordRow& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(FormatResultRecord(r.s1, r.s2, r.v, r.priorPercent, r.z, r.posteriorPercent, r.label,
                                 r.gestationalAge, r.maternalAge),
              r.expected);
  }
}

// ---------------------------------------------------------------------------
// The file and its life cycle


TEST_F(ResultsLogTest, FirstComputeAsksCreatesAndAppendsTheRecord) {
  // Ticking sets only the request flag; the dialog and the file wait for the first
  // OpenResultsFile.
  SetBox(true);
  EXPECT_TRUE(window.dialogCalls.empty()) << "ticking alone shows nothing";
  ExpectState(true, false);

  window.dialogAnswers.push_back(Path("results.txt"));
  log().OpenResultsFile();
  ASSERT_EQ(window.dialogCalls.size(), 1u);
  EXPECT_EQ(window.dialogCalls[0].title, "Save results as file, enter filename");
  EXPECT_EQ(window.dialogCalls[0].initialName, "");
  ExpectState(true, true);
  // The file is read back through a separate open while the log still holds it, so bytes left in a
  // buffer inside the program would be missing here.
  EXPECT_EQ(ReadBytes(Path("results.txt")), kHeader) << "the header is on disk before any record";

  WriteInitialRecord();
  EXPECT_EQ(ReadBytes(Path("results.txt")), kHeader + InitialRecord())
      << "the record is on disk when the call returns";

  log().OpenResultsFile();  // the next Compute: no second dialog
  log().WriteResultRecord(2, 30, 0.5L, 100, 4, 100);
  EXPECT_EQ(window.dialogCalls.size(), 1u);
  // Unticking closes the file and clears both flags; the bytes compared below are the finished
  // file.
  SetBox(false);
  ExpectState(false, false);
  EXPECT_EQ(ReadBytes(Path("results.txt")),
            kHeader + InitialRecord() +
                CaseRecord("edge-prior-1-field-grows") + "\r\n");
}

TEST_F(ResultsLogTest, HeaderLinesHaveTheirFixedShape) {
  const std::string title = kResultsTitleLine;
  const std::string suffix = " Post test risk of Trisomy in NIPT";
  // Without this guard a title shorter than the suffix would make the unsigned subtraction below
  // wrap round, and substr would throw.
  ASSERT_GT(title.size(), suffix.size());
  EXPECT_EQ(title.substr(title.size() - suffix.size()), suffix);
  // The range 32 to 126 also rules out CR and LF, so the line ends are not part of the constant.
  // Taking each byte as unsigned makes the message show 128 to 255 rather than a negative number.
  for (unsigned char c : title) EXPECT_TRUE(c >= 32 && c < 127) << "not printable ASCII: " << int(c);
  // The nine column names are 105 characters and the eight single spaces between them make 113,
  // again without a line end.
  EXPECT_EQ(std::string(kResultsColumnLine).size(), 113u);
}

// WriteResultRecord receives only the six numbers. It reads the ages from the shared state and the
// label from the window during the call, so values changed after the file was opened still reach
// the record.
TEST_F(ResultsLogTest, RecordTakesLabelAndAgesAtTheMomentOfWriting) {
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  // A T21 lookup at 12 weeks, 35 years, then Edit6 edited by hand.
  state.GestationalAge = 12;
  state.MaternalAge = 35;
  window.SetLabel11Caption("manual");
  WriteInitialRecord();
  EXPECT_EQ(ReadBytes(Path("r.txt")),
            kHeader + CaseRecord("worked-a-initial-texts", "manual\t 12.0\t  35.0") + "\r\n");
}

TEST_F(ResultsLogTest, TickAndUntickWithoutComputeLeavesTheLogOff) {
  SetBox(true);
  SetBox(false);
  ExpectState(false, false);
  // A dialog here would throw: the fake has no scripted answer.
  Compute();
  // Compute calls both the open and the write; with the request flag off, neither may ask for a
  // name or create anything.
  EXPECT_TRUE(window.dialogCalls.empty());
  EXPECT_TRUE(fs::is_empty(scratch_.path()));
}

TEST_F(ResultsLogTest, ComputeThatStopsEarlyLeavesOnlyTheHeader) {
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();  // then a format error ends Compute: no record
  SetBox(false);
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader);
}

// A new tick starts a new file: accepting the same name again empties it instead of appending. The
// earlier name survives the untick and is offered in the next dialog.
TEST_F(ResultsLogTest, TickingAgainCreatesTheFileAnewWithThePreviousNameOffered) {
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();
  SetBox(false);
  WriteInitialRecord();  // a Compute while Off writes nothing
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord());

  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  ASSERT_EQ(window.dialogCalls.size(), 2u);
  EXPECT_EQ(window.dialogCalls[1].initialName, Path("r.txt"));
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader) << "the old records are gone";
  log().WriteResultRecord(2, 30, 0.5L, 100, 4, 100);
  EXPECT_EQ(ReadBytes(Path("r.txt")),
            kHeader + CaseRecord("edge-prior-1-field-grows") + "\r\n");
}


// The window's save dialog may open in the tables' folder: a results file
// chosen over a table would destroy it, under whichever spelling.
TEST_F(ResultsLogTest, AProtectedFileIsRefusedAndStaysAsItWas) {
  const std::string table = scratch_.Write("T21risk.txt", "a table\r\n");
  log().ProtectFiles({table});
  SetBox(true);
  // The second spelling has an extra "." in the path. It names the same file but differs as text,
  // so comparing the strings alone would let it through. The error quotes the protected path as it
  // was registered, not the spelling chosen.
  for (const std::string& chosen : {table, (scratch_.path() / "." / "T21risk.txt").string()}) {
    window.dialogAnswers.push_back(chosen);
    ExpectRaised<UnusableFileError>(
        [&] { log().OpenResultsFile(); },
        "The chosen file is the prior-risk table '" + table + "': the results are never written over it");
    // The refusal leaves the request standing, so the next open asks for a name again.
    ExpectState(true, false);
    EXPECT_EQ(ReadBytes(table), "a table\r\n");
  }
  // Any other name is used as before.
  window.dialogAnswers.push_back(Path("results.txt"));
  log().OpenResultsFile();
  ExpectState(true, true);
}

// File names are UTF-8 on every system; on Windows the wide calls take them.
TEST_F(ResultsLogTest, NameThatIsNotAsciiIsCreatedUnderThatName) {
  const fs::path file = scratch_.path() / fs::path(u8"Ergebnisse-Größe-é.txt");
  // u8string gives UTF-8 whatever the native path encoding is. Its elements are char8_t, so they
  // are copied one by one into the plain string that the dialog answer holds.
  const std::u8string utf8 = file.u8string();
  SetBox(true);
  window.dialogAnswers.push_back(std::string(utf8.begin(), utf8.end()));
  Compute();
  SetBox(false);
  // Opened through the path object rather than a narrow string, so the check does not depend on
  // how the platform reads narrow file names.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kHeader + InitialRecord());
}

// Another window (or program) that holds the lock keeps the file as it is.
TEST_F(ResultsLogTest, FileLockedByAnotherProgramIsAccessDeniedAndKeepsItsContents) {
  WriteBytes(Path("r.txt"), "someone else's data\r\n");
  // The rival is a second descriptor in this same process. The test therefore needs a lock that
  // belongs to the open file; one owned by the whole process would not conflict here.
  const int other = platform::OpenForWriting(Path("r.txt"));
  ASSERT_GE(other, 0);
  ASSERT_EQ(platform::LockForWriting(other), 0);

  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  ExpectFileError([&] { log().OpenResultsFile(); }, "File access denied");
  ExpectState(true, false);
  // The old contents survive only if the log takes the lock before it empties the file; emptying
  // it on open would destroy them even though the open is then refused.
  EXPECT_EQ(ReadBytes(Path("r.txt")), "someone else's data\r\n");

  ::close(other);
  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader);
}

// Locked against another writer, yet readable by anyone while it logs.
TEST_F(ResultsLogTest, OpenFileIsLockedAgainstOtherWritersUntilClosed) {
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();
  // Opening for writing still succeeds; it is the lock that turns the second writer away.
  // LockForWriting returns 0 or the error number itself, not -1.
  const int other = platform::OpenForWriting(Path("r.txt"));
  ASSERT_GE(other, 0);
  EXPECT_EQ(platform::LockForWriting(other), EWOULDBLOCK);
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord());
  SetBox(false);
  // The descriptor refused above now gets the lock, so unticking released it.
  EXPECT_EQ(platform::LockForWriting(other), 0);
  ::close(other);
}

TEST_F(ResultsLogTest, CancelOnFirstUseIsIoError102AndStaysRequested) {
  SetBox(true);
  // An empty optional stands for a cancelled dialog, as distinct from an accepted empty name.
  window.dialogAnswers.push_back(std::nullopt);
  ExpectFileError([&] { log().OpenResultsFile(); }, "I/O error 102");
  ExpectState(true, false);
  EXPECT_TRUE(fs::is_empty(scratch_.path()));

  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  ASSERT_EQ(window.dialogCalls.size(), 2u) << "the next Compute asks again";
  EXPECT_EQ(window.dialogCalls[1].initialName, "") << "a cancel accepts no name";
  ExpectState(true, true);
}

TEST_F(ResultsLogTest, CancelAfterAnEarlierNameIsIoError102AndLeavesThatFileAlone) {
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();
  SetBox(false);
  // The time stamp catches a file that was emptied and rewritten with the same bytes, which
  // comparing contents alone would miss.
  const auto before = fs::last_write_time(Path("r.txt"));

  SetBox(true);
  window.dialogAnswers.push_back(std::nullopt);
  ExpectFileError([&] { log().OpenResultsFile(); }, "I/O error 102");
  ExpectState(true, false);
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord());
  EXPECT_EQ(fs::last_write_time(Path("r.txt")), before);
  // Requested but not open: the write returns without an error and adds nothing.
  WriteInitialRecord();
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord());

  window.dialogAnswers.push_back(std::nullopt);
  ExpectFileError([&] { log().OpenResultsFile(); }, "I/O error 102");
  EXPECT_EQ(window.dialogCalls.back().initialName, Path("r.txt")) << "the name stays offered";
}

struct CreateFailureRow {
  const char* name;
  std::function<std::string(const std::string& dir)> prepare;  // gives the name to accept
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const CreateFailureRow& row, std::ostream* os) { *os << row.name; }

// Uses WithParamInterface because the fixture already derives from Test; TestWithParam would bring
// in a second Test base.
class CreateFailure : public ResultsLogTest, public ::testing::WithParamInterface<CreateFailureRow> {};

TEST_P(CreateFailure, RaisesTheMappedTextAndStaysRequested) {
  const std::string name = GetParam().prepare(scratch_.path().string());
  SetBox(true);
  window.dialogAnswers.push_back(name);
  ExpectFileError([&] { log().OpenResultsFile(); }, GetParam().expected);
  ExpectState(true, false);

  // This second open is cancelled on purpose; it is there to show which name the dialog offers
  // after the failure.
  window.dialogAnswers.push_back(std::nullopt);
  ExpectFileError([&] { log().OpenResultsFile(); }, "I/O error 102");
  EXPECT_EQ(window.dialogCalls.back().initialName, name)
      << "the name was accepted in the dialog even though the file could not be made";
}

// The last argument turns each row's name into part of the test name, so the names must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, CreateFailure,
    ::testing::Values(
        CreateFailureRow{"MissingFolder", [](const std::string& dir) { return dir + "/gone/r.txt"; },
                         "Invalid filename"},
        CreateFailureRow{"FileUsedAsFolder",
                         [](const std::string& dir) {
                           // A regular file sits where the path needs a folder, so nothing can be
                           // created beneath it.
                           WriteBytes(dir + "/plain", "x");
                           return dir + "/plain/r.txt";
                         },
                         "Invalid filename"},
        CreateFailureRow{"EmptyName", [](const std::string&) { return std::string(); },
                         "Invalid filename"}),
    [](const auto& info) { return std::string(info.param.name); });









// ---------------------------------------------------------------------------
// Failures of the data sync and close, through the log's seam



TEST_F(ResultsLogTest, EveryRecordIsSyncedAndAFailedSyncIsReportedWithTheFileKeptOpen) {
  ScriptedCalls script;
  UseCalls(script.Calls());
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  EXPECT_EQ(script.syncs, 1) << "the header is synced";
  WriteInitialRecord();
  EXPECT_EQ(script.syncs, 2) << "each record is synced";

  // The script's counters are references into counts shared with the installed calls, so setting
  // one now affects the running log. With a single failure the record's own sync fails, while the
  // sync that follows the cut succeeds; the plain error text therefore means that the record is
  // known to be gone.
  script.syncFailures = 1;
  ExpectFileError([&] { WriteInitialRecord(); }, "I/O error 1117");  // EIO
  ExpectState(true, true);
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord())
      << "the record reported failed was cut back out";
  WriteInitialRecord();  // the user repeats the Compute: the record is there once
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord() + InitialRecord());
}

// Where the failed record cannot be cut out again, the user is told that it
// may be in the file; the next record still starts on a line of its own.
TEST_F(ResultsLogTest, RecordThatCannotBeCutOutIsReportedAsMaybeInTheFile) {
  ScriptedCalls script;
  UseCalls(script.Calls());
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();
  const struct {
    const char* name;
    int syncFailures;
    int truncateFailures;
  } cases[] = {
      {"truncate fails", 1, 1},
      {"the sync after the cut fails too", 2, 0},
  };
  // Carried through the cases, since both use the same open file and add to what the previous one
  // left.
  std::string expected = kHeader + InitialRecord();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script.syncFailures = c.syncFailures;
    script.truncateFailures = c.truncateFailures;
    ExpectRaised<RecordMayRemainError>([&] { WriteInitialRecord(); },
                                       "I/O error 1117; the record may still be in the results file");
    ExpectState(true, true);
    // If the truncate fails, the whole record stays and is expected from here on. If only the sync
    // after the cut fails, the file already reads as cut, yet the same error is raised because the
    // cut was not confirmed. The file ends as the header and three records: the first, the one
    // left behind, and the one written below.
    if (c.truncateFailures > 0) expected += InitialRecord();
    EXPECT_EQ(ReadBytes(Path("r.txt")), expected);
  }
  WriteInitialRecord();
  EXPECT_EQ(ReadBytes(Path("r.txt")), expected + InitialRecord());
}



TEST_F(ResultsLogTest, FailedHeaderSyncLeavesTheFileClosed) {
  ScriptedCalls script;
  script.syncFailures = 1;
  UseCalls(script.Calls());
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  ExpectFileError([&] { log().OpenResultsFile(); }, "I/O error 1117");
  ExpectState(true, false);
  // The file did not count as opened, so this write adds nothing. The header written before the
  // failed sync stays in the file.
  WriteInitialRecord();
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader);  // TearDown checks that the descriptor was closed
}




TEST_F(ResultsLogTest, FailedCloseKeepsBothFlagsAndTheNextCloseSucceeds) {
  ScriptedCalls script;
  UseCalls(script.Calls());
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();

  script.syncFailures = 1;
  // The box and its handler are driven separately here, instead of through SetBox, so that the
  // expected error is tied to the handler alone.
  window.SetChecked(CheckBox::CheckBox1, false);
  ExpectFileError([&] { log().CheckBox1Click(); }, "I/O error 1117");
  ExpectState(true, true);
  WriteInitialRecord();  // still counts as open, and still is
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord() + InitialRecord());

  // Closing directly clears only the open flag. The request flag goes when the click handler runs
  // below with the box still unticked.
  log().CloseResultsFile();
  ExpectState(true, false);
  log().CheckBox1Click();
  ExpectState(false, false);
}

TEST_F(ResultsLogTest, CloseThatKeepsFailingSucceedsTheSecondTime) {
  ScriptedCalls script;
  UseCalls(script.Calls());
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();

  // Far more failures than the test can use up, so the second close still meets a failing sync. It
  // must succeed regardless: the first failure is reported, and a repeated one may not hold the
  // file open.
  script.syncFailures = 100;
  ExpectFileError([&] { log().CloseResultsFile(); }, "I/O error 1117");
  ExpectState(true, true);
  log().CloseResultsFile();  // otherwise Exit could never end the program
  ExpectState(true, false);
}

TEST_F(ResultsLogTest, FailingCloseCallKeepsBothFlagsAndTheNextCloseSucceeds) {
  ScriptedCalls script;
  UseCalls(script.Calls());
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();

  // The scripted close really releases the descriptor before it reports EIO. The second
  // CloseResultsFile must therefore succeed without a valid descriptor to close.
  script.closeFailures = 1;
  ExpectFileError([&] { log().CloseResultsFile(); }, "I/O error 1117");
  ExpectState(true, true);
  log().CloseResultsFile();
  ExpectState(true, false);
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord());
}

// The window's close box ends the program without Exit: destroying the log
// must give the file back with every record in it, and must not throw.
TEST_F(ResultsLogTest, DestructorClosesAnOpenFileWithEveryRecordInIt) {
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();
  WriteInitialRecord();
  // Counted while the file is open, so the drop of exactly one below is the log's own descriptor.
  // TearDown then resets a pointer that is already empty.
  const std::size_t whileOpen = OpenDescriptors();
  DestroyLog();
  EXPECT_EQ(OpenDescriptors(), whileOpen - 1);
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord() + InitialRecord());
}

TEST_F(ResultsLogTest, DestructorSwallowsFailures) {
  ScriptedCalls script;
  UseCalls(script.Calls());
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();
  // Both steps of the closing fail in the same destruction. The record was written and synced
  // earlier, so it must still be there, and TearDown checks that the descriptor was released.
  script.syncFailures = 1;
  script.closeFailures = 1;
  DestroyLog();  // a throw here would terminate the test program
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord());
}

}  // namespace
}  // namespace nipt::log_tests
