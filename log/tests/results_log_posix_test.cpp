// The results log where POSIX alone can arrange the case: symbolic links,
// named pipes, sockets and devices, a size limit in place of a full disk,
// another user, a file removed or renamed while it is open.

#include "log/results_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/tests/results_log_fixture.h"
#include "testing/unix_socket.h"
#include "testing/within_time.h"
#include "testing/without_root.h"

namespace nipt::log_tests {
namespace {

namespace fs = std::filesystem;

// A table reached through a symbolic link is the table all the same.
TEST_F(ResultsLogTest, AProtectedFileBehindALinkIsRefused) {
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

}  // namespace
}  // namespace nipt::log_tests
