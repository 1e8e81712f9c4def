#include "log/results_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "testing/fake_window.h"
#include "testing/temp_dir.h"
#include "testing/within_time.h"
#include "testing/worked_cases.h"
#include "testing/without_root.h"

namespace nipt {
namespace {

namespace fs = std::filesystem;
using testing::FakeWindow;
using testing::ReadBytes;

// The two header lines as the file must hold them.
const std::string kHeader =
    "(c) 2014 H. Lindqvist, Westbrook Clinical Genetics Centre and Northgate University "
    "Medical School Post test risk of Trisomy in NIPT\r\n"
    "lower_limit upper_limit variation_coefficient a_priori_risk_p Observed_Z_score "
    "Ptrisomy_p table$ gest_age mat_age\r\n";

// The record's numbers of a validation case, then the label and ages given.
std::string CaseRecord(std::string_view name, std::string_view labelAndAges = "Table used\t  0.0\t   0.0") {
  return testing::WorkedCases::Get(name).RecordNumbers() + "\t" + std::string(labelAndAges);
}

// The record of a Compute on the initial texts with no lookup before it.
std::string InitialRecord() { return CaseRecord("worked-a-initial-texts") + "\r\n"; }

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

long OpenDescriptors() {
  return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

// Runs action, which must raise an E with exactly this text.
template <typename E>
void ExpectRaised(const std::function<void()>& action, const std::string& text) {
  try {
    action();
    ADD_FAILURE() << "no error, expected \"" << text << "\"";
  } catch (const E& error) {
    EXPECT_EQ(error.what(), text);
  }
}

void ExpectFileError(const std::function<void()>& action, const std::string& text) {
  ExpectRaised<FileError>(action, text);
}

// ---------------------------------------------------------------------------
// The record line

struct RecordRow {
  const char* name;
  ExtendedReal s1, s2, v, priorPercent, z, posteriorPercent;
  const char* label;
  ExtendedReal gestationalAge, maternalAge;
  std::string expected;
};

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

class ResultsLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baselineDescriptors_ = OpenDescriptors();
    log_ = std::make_unique<ResultsLog>(state, window);
  }
  void TearDown() override {
    log_.reset();
    EXPECT_EQ(OpenDescriptors(), baselineDescriptors_) << "a descriptor was left open";
  }

  std::string Path(const std::string& name) const { return scratch_.File(name); }
  ResultsLog& log() { return *log_; }
  void DestroyLog() { log_.reset(); }
  void UseCalls(ResultsFileCalls calls) {
    log_ = std::make_unique<ResultsLog>(state, window, std::move(calls));
  }

  void SetBox(bool ticked) {
    window.SetChecked(CheckBox::CheckBox1, ticked);
    log().CheckBox1Click();
  }
  // What Compute gives the record on the initial texts.
  void WriteInitialRecord() { log().WriteResultRecord(2, 30, 0.5L, 0.5L, 4, 56.71951004463598L); }
  void Compute() {
    log().OpenResultsFile();
    WriteInitialRecord();
  }
  void ExpectState(bool requested, bool open) {
    EXPECT_EQ(state.OutputRequested, requested);
    EXPECT_EQ(state.OutputOpen, open);
  }

  AppState state;
  FakeWindow window;
  testing::TempDir scratch_;

 private:
  long baselineDescriptors_ = 0;
  std::unique_ptr<ResultsLog> log_;
};

TEST_F(ResultsLogTest, FirstComputeAsksCreatesAndAppendsTheRecord) {
  SetBox(true);
  EXPECT_TRUE(window.dialogCalls.empty()) << "ticking alone shows nothing";
  ExpectState(true, false);

  window.dialogAnswers.push_back(Path("results.txt"));
  log().OpenResultsFile();
  ASSERT_EQ(window.dialogCalls.size(), 1u);
  EXPECT_EQ(window.dialogCalls[0].title, "Save results as file, enter filename");
  EXPECT_EQ(window.dialogCalls[0].initialName, "");
  ExpectState(true, true);
  EXPECT_EQ(ReadBytes(Path("results.txt")), kHeader) << "the header is on disk before any record";

  WriteInitialRecord();
  EXPECT_EQ(ReadBytes(Path("results.txt")), kHeader + InitialRecord())
      << "the record is on disk when the call returns";

  log().OpenResultsFile();  // the next Compute: no second dialog
  log().WriteResultRecord(2, 30, 0.5L, 100, 4, 100);
  EXPECT_EQ(window.dialogCalls.size(), 1u);
  SetBox(false);
  ExpectState(false, false);
  EXPECT_EQ(ReadBytes(Path("results.txt")),
            kHeader + InitialRecord() + CaseRecord("edge-prior-1-field-grows") + "\r\n");
}

TEST_F(ResultsLogTest, HeaderLinesHaveTheirFixedShape) {
  const std::string title = kResultsTitleLine;
  const std::string suffix = " Post test risk of Trisomy in NIPT";
  ASSERT_GT(title.size(), suffix.size());
  EXPECT_EQ(title.substr(title.size() - suffix.size()), suffix);
  for (unsigned char c : title) EXPECT_TRUE(c >= 32 && c < 127) << "not printable ASCII: " << int(c);
  EXPECT_EQ(std::string(kResultsColumnLine).size(), 113u);
}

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
            kHeader + "  2.00\t 30.00\t 0.500\t100.000\t 4.000\t100.000\tTable used\t  0.0\t   0.0\r\n");
}

// The window's save dialog may open in the tables' folder: a results file
// chosen over a table would destroy it.
TEST_F(ResultsLogTest, AProtectedFileIsRefusedAndStaysAsItWas) {
  const std::string table = scratch_.Write("T21risk.txt", "a table\r\n");
  const std::string link = Path("other-name.txt");
  ASSERT_EQ(::symlink(table.c_str(), link.c_str()), 0);
  log().ProtectFiles({table});
  SetBox(true);
  for (const std::string& chosen : {table, link}) {
    window.dialogAnswers.push_back(chosen);
    try {
      log().OpenResultsFile();
      ADD_FAILURE() << "no error for " << chosen;
    } catch (const UnusableFileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "The chosen file is the prior-risk table '" + table + "': the results are never written over it");
    }
    ExpectState(true, false);
    EXPECT_EQ(ReadBytes(table), "a table\r\n");
  }
  // Any other name is used as before.
  window.dialogAnswers.push_back(Path("results.txt"));
  log().OpenResultsFile();
  ExpectState(true, true);
}

TEST_F(ResultsLogTest, CancelOnFirstUseIsIoError102AndStaysRequested) {
  SetBox(true);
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
  const auto before = fs::last_write_time(Path("r.txt"));

  SetBox(true);
  window.dialogAnswers.push_back(std::nullopt);
  ExpectFileError([&] { log().OpenResultsFile(); }, "I/O error 102");
  ExpectState(true, false);
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord());
  EXPECT_EQ(fs::last_write_time(Path("r.txt")), before);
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

void PrintTo(const CreateFailureRow& row, std::ostream* os) { *os << row.name; }

class CreateFailure : public ResultsLogTest, public ::testing::WithParamInterface<CreateFailureRow> {};

TEST_P(CreateFailure, RaisesTheMappedTextAndStaysRequested) {
  const std::string name = GetParam().prepare(scratch_.path());
  SetBox(true);
  window.dialogAnswers.push_back(name);
  ExpectFileError([&] { log().OpenResultsFile(); }, GetParam().expected);
  ExpectState(true, false);

  window.dialogAnswers.push_back(std::nullopt);
  ExpectFileError([&] { log().OpenResultsFile(); }, "I/O error 102");
  EXPECT_EQ(window.dialogCalls.back().initialName, name)
      << "the name was accepted in the dialog even though the file could not be made";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CreateFailure,
    ::testing::Values(
        CreateFailureRow{"MissingFolder", [](const std::string& dir) { return dir + "/gone/r.txt"; },
                         "Invalid filename"},
        CreateFailureRow{"FileUsedAsFolder",
                         [](const std::string& dir) {
                           WriteBytes(dir + "/plain", "x");
                           return dir + "/plain/r.txt";
                         },
                         "Invalid filename"},
        CreateFailureRow{"EmptyName", [](const std::string&) { return std::string(); },
                         "Invalid filename"}),
    [](const auto& info) { return std::string(info.param.name); });

// Creating the file as an ordinary user; gives the error text and the flags.
std::optional<std::string> CreateAsOrdinaryUser(const std::string& file) {
  return testing::RunWithoutRoot([&file] {
    AppState state;
    testing::FakeWindow window;
    ResultsLog log(state, window);
    state.OutputRequested = true;
    window.dialogAnswers.push_back(file);
    std::string result = "no error";
    try {
      log.OpenResultsFile();
    } catch (const FileError& e) {
      result = e.what();
    }
    return result + (state.OutputRequested ? " requested" : "") + (state.OutputOpen ? " open" : "");
  });
}

TEST_F(ResultsLogTest, FolderWithoutWriteAccessIsAccessDenied) {
  // Readable and searchable by everyone, writable by no one.
  fs::permissions(scratch_.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const auto result = CreateAsOrdinaryUser(Path("r.txt"));
  if (!result) GTEST_SKIP() << "running as root without the right to change user";
  EXPECT_EQ(*result, "File access denied requested");
  EXPECT_FALSE(fs::exists(Path("r.txt")));

  // The same user in a folder it may write to: the denial above came from
  // the folder's write access, not from elsewhere on the path.
  fs::permissions(scratch_.path(), fs::perms::all);
  EXPECT_EQ(CreateAsOrdinaryUser(Path("r.txt")), "no error requested open");
}

TEST_F(ResultsLogTest, FileLockedByAnotherProgramIsAccessDeniedAndKeepsItsContents) {
  WriteBytes(Path("r.txt"), "someone else's data\r\n");
  const int other = ::open(Path("r.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  ExpectFileError([&] { log().OpenResultsFile(); }, "File access denied");
  ExpectState(true, false);
  EXPECT_EQ(ReadBytes(Path("r.txt")), "someone else's data\r\n");

  ::close(other);
  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader);
}

TEST_F(ResultsLogTest, OpenFileIsLockedAgainstOtherWritersUntilClosed) {
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  const int other = ::open(Path("r.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  SetBox(false);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

// Lets writes past a size fail with EFBIG, as a full disk would, and puts
// everything back afterwards.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  sighandler_t oldHandler_{};
  bool ok_ = false;
};

TEST_F(ResultsLogTest, FullDiskWhileWritingTheHeaderLeavesTheFileClosed) {
  SetBox(true);
  window.dialogAnswers.push_back(Path("full.txt"));
  {
    FileSizeLimit limit(10);  // room for part of the title line only
    ASSERT_TRUE(limit.ok());
    ExpectFileError([&] { log().OpenResultsFile(); }, "Disk full");
  }
  ExpectState(true, false);

  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  EXPECT_EQ(window.dialogCalls.back().initialName, Path("full.txt"));
  ExpectState(true, true);
}

// Creating the file from name in a child process, under a time limit: the
// error text and the flags afterwards.
std::string CreateWithin(const std::string& name) {
  return testing::RunWithin(nipt::testing::kHangLimit, [&name] {
    AppState state;
    testing::FakeWindow window;
    ResultsLog log(state, window);
    state.OutputRequested = true;
    window.dialogAnswers.push_back(name);
    std::string result = "no error";
    try {
      log.OpenResultsFile();
    } catch (const UnusableFileError& e) {
      result = e.what();
    } catch (const FileError& e) {
      result = std::string("FileError: ") + e.what();
    }
    return result + (state.OutputRequested ? " requested" : "") + (state.OutputOpen ? " open" : "");
  });
}

// Only a regular file takes records. A named pipe without a reader once
// held the open, and with it the window, for ever; one with a reader took
// the header, and the first record after the reader left ended the program
// with SIGPIPE.
TEST_F(ResultsLogTest, FileThatIsNotRegularIsRefusedBeforeAnyWrite) {
  const std::string lonelyPipe = Path("no-reader.txt");
  ASSERT_EQ(::mkfifo(lonelyPipe.c_str(), 0600), 0);
  const std::string readPipe = Path("reader.txt");
  ASSERT_EQ(::mkfifo(readPipe.c_str(), 0600), 0);
  const int reader = ::open(readPipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  fs::create_symlink("/dev/zero", Path("zero.txt"));
  fs::create_symlink(lonelyPipe, Path("link-to-pipe.txt"));
  fs::create_directory(Path("folder"));
  const std::string socketName = Path("socket.txt");
  const int sock = ::nipt::testing::BindUnixSocket(socketName);

  const struct {
    const char* name;
    std::string file;
    const char* kind;
  } cases[] = {
      {"named pipe without a reader", lonelyPipe, "a named pipe"},
      {"named pipe with a reader", readPipe, "a named pipe"},
      {"link to a named pipe", Path("link-to-pipe.txt"), "a named pipe"},
      {"link to /dev/zero", Path("zero.txt"), "a character device"},
      {"/dev/null", "/dev/null", "a character device"},
      {"/dev/full", "/dev/full", "a character device"},
      {"folder", Path("folder"), "a folder"},
      {"socket", socketName, "a socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateWithin(c.file),
              std::string("The chosen file is ") + c.kind + ", not a regular file requested");
  }
  char byte;
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing was written into the pipe";
  ::close(reader);
  ::close(sock);
}

TEST_F(ResultsLogTest, RecordThatDoesNotFitIsReportedOnceAndCutOff) {
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  {
    FileSizeLimit limit(kHeader.size() + 10);  // room for part of a record only
    ASSERT_TRUE(limit.ok());
    ExpectFileError([&] { WriteInitialRecord(); }, "Disk full");
  }
  ExpectState(true, true);
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader) << "no torn line is left behind";
  WriteInitialRecord();
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord());
}

// ---------------------------------------------------------------------------
// Failures of fdatasync and close, through the log's seam

std::string PathOf(int fd) {
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

// The counts live on the heap, shared with the calls: the fixture destroys
// the log, which still syncs and closes, after a test's script has gone.
struct ScriptedCalls {
  struct Counts {
    int syncFailures = 0;
    int truncateFailures = 0;
    int closeFailures = 0;
    int syncs = 0;
    std::vector<std::string> syncedFolders;
  };
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
  int& syncFailures = counts->syncFailures;          // next dataSync calls that fail with EIO
  int& truncateFailures = counts->truncateFailures;  // next truncate calls that fail with EIO
  int& closeFailures = counts->closeFailures;  // next close calls that fail with EIO (after closing)
  int& syncs = counts->syncs;
  std::vector<std::string>& syncedFolders = counts->syncedFolders;

  ResultsFileCalls Calls() {
    ResultsFileCalls calls;
    calls.dataSync = [c = counts](int fd) {
      ++c->syncs;
      if (c->syncFailures > 0) {
        --c->syncFailures;
        errno = EIO;
        return -1;
      }
      return ::fdatasync(fd);
    };
    calls.truncate = [c = counts](int fd, off_t length) {
      if (c->truncateFailures > 0) {
        --c->truncateFailures;
        errno = EIO;
        return -1;
      }
      return ::ftruncate(fd, length);
    };
    calls.syncFolder = [c = counts](int fd) {
      c->syncedFolders.push_back(PathOf(fd));
      return ::fsync(fd);
    };
    calls.close = [c = counts](int fd) {
      const int result = ::close(fd);
      if (c->closeFailures > 0) {
        --c->closeFailures;
        errno = EIO;
        return -1;
      }
      return result;
    };
    return calls;
  }
};

TEST_F(ResultsLogTest, EveryRecordIsSyncedAndAFailedSyncIsReportedWithTheFileKeptOpen) {
  ScriptedCalls script;
  UseCalls(script.Calls());
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  EXPECT_EQ(script.syncs, 1) << "the header is synced";
  WriteInitialRecord();
  EXPECT_EQ(script.syncs, 2) << "each record is synced";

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
  std::string expected = kHeader + InitialRecord();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script.syncFailures = c.syncFailures;
    script.truncateFailures = c.truncateFailures;
    ExpectRaised<RecordMayRemainError>([&] { WriteInitialRecord(); },
                                       "I/O error 1117; the record may still be in the results file");
    ExpectState(true, true);
    if (c.truncateFailures > 0) expected += InitialRecord();
    EXPECT_EQ(ReadBytes(Path("r.txt")), expected);
  }
  WriteInitialRecord();
  EXPECT_EQ(ReadBytes(Path("r.txt")), expected + InitialRecord());
}

TEST_F(ResultsLogTest, TornRecordThatCannotBeCutOutIsReportedAsMaybeInTheFile) {
  ScriptedCalls script;
  UseCalls(script.Calls());
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  {
    FileSizeLimit limit(kHeader.size() + 10);
    ASSERT_TRUE(limit.ok());
    script.truncateFailures = 1;
    ExpectRaised<RecordMayRemainError>([&] { WriteInitialRecord(); },
                                       "Disk full; the record may still be in the results file");
  }
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord().substr(0, 10));
}

// The folder to sync is the one whose entry names the file: through a
// symbolic link, the target's folder; a link's own folder gains nothing.
TEST_F(ResultsLogTest, FolderSyncedIsTheOneThatHoldsTheFilesRealName) {
  fs::create_directory(Path("links"));
  fs::create_directory(Path("data"));
  WriteBytes(Path("data/old.txt"), "earlier\r\n");
  fs::create_symlink(Path("data/old.txt"), Path("links/existing.txt"));
  fs::create_symlink("../data/new.txt", Path("links/dangling.txt"));  // relative, no file yet
  const struct {
    const char* name;
    std::string chosen;
    std::string file;
  } cases[] = {
      {"plain name", Path("links/plain.txt"), Path("links/plain.txt")},
      {"link to an existing file", Path("links/existing.txt"), Path("data/old.txt")},
      {"link to a file not yet there", Path("links/dangling.txt"), Path("data/new.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCalls script;
    UseCalls(script.Calls());
    SetBox(true);
    window.dialogAnswers.push_back(c.chosen);
    Compute();
    SetBox(false);
    EXPECT_EQ(script.syncedFolders,
              std::vector<std::string>{fs::canonical(fs::path(c.file).parent_path()).string()});
    EXPECT_EQ(ReadBytes(c.file), kHeader + InitialRecord());
  }
}

TEST_F(ResultsLogTest, FailedHeaderSyncLeavesTheFileClosed) {
  ScriptedCalls script;
  script.syncFailures = 1;
  UseCalls(script.Calls());
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  ExpectFileError([&] { log().OpenResultsFile(); }, "I/O error 1117");
  ExpectState(true, false);
  WriteInitialRecord();
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader);  // TearDown checks that the descriptor was closed
}

// Linux keeps writing to a file whose name is gone, so without a check these
// records would be reported written and never be found.
TEST_F(ResultsLogTest, FileThatLostItsNameReportsEachRecordAsInvalidFilename) {
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();
  ASSERT_TRUE(fs::remove(Path("r.txt")));
  ExpectFileError([&] { WriteInitialRecord(); }, "Invalid filename");
  ExpectState(true, true);
  ExpectFileError([&] { WriteInitialRecord(); }, "Invalid filename");
  SetBox(false);
  ExpectState(false, false);
  EXPECT_FALSE(fs::exists(Path("r.txt")));
}

TEST_F(ResultsLogTest, RenamedFileStillHasANameAndKeepsLogging) {
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();
  fs::rename(Path("r.txt"), Path("moved.txt"));
  WriteInitialRecord();
  SetBox(false);
  EXPECT_EQ(ReadBytes(Path("moved.txt")), kHeader + InitialRecord() + InitialRecord());
}

TEST_F(ResultsLogTest, FileRemovedWhileTheHeaderIsWrittenLeavesTheLogRequested) {
  ResultsFileCalls calls;
  const std::string name = Path("r.txt");
  calls.dataSync = [name](int fd) {
    ::unlink(name.c_str());  // another program removes it between write and check
    return ::fdatasync(fd);
  };
  UseCalls(calls);
  SetBox(true);
  window.dialogAnswers.push_back(name);
  ExpectFileError([&] { log().OpenResultsFile(); }, "Invalid filename");
  ExpectState(true, false);  // TearDown checks that the descriptor was closed
}

TEST_F(ResultsLogTest, FailedCloseKeepsBothFlagsAndTheNextCloseSucceeds) {
  ScriptedCalls script;
  UseCalls(script.Calls());
  SetBox(true);
  window.dialogAnswers.push_back(Path("r.txt"));
  Compute();

  script.syncFailures = 1;
  window.SetChecked(CheckBox::CheckBox1, false);
  ExpectFileError([&] { log().CheckBox1Click(); }, "I/O error 1117");
  ExpectState(true, true);
  WriteInitialRecord();  // still counts as open, and still is
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord() + InitialRecord());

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
  const long whileOpen = OpenDescriptors();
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
  script.syncFailures = 1;
  script.closeFailures = 1;
  DestroyLog();  // a throw here would terminate the test program
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader + InitialRecord());
}

}  // namespace
}  // namespace nipt
