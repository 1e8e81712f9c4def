// The results log where Windows differs: its locks are mandatory and its
// file names ignore case and take either slash.

#include "log/results_log.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "log/tests/results_log_fixture.h"

namespace nipt::log_tests {
namespace {

// Another program's hold on the file, by the Win32 calls it would use.
class OtherProgramsHandle {
 public:
  OtherProgramsHandle(const std::string& file, DWORD share) {
    handle_ = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~OtherProgramsHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

TEST_F(ResultsLogTest, FileHeldByAnotherProgramIsAccessDeniedAndKeepsItsContents) {
  const struct {
    const char* name;
    DWORD share;
    bool lockWholeFile;
  } cases[] = {
      {"whole file locked", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {"open without shared writing", FILE_SHARE_READ, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path("r.txt"), "someone else's data\r\n");
    {
      OtherProgramsHandle other(Path("r.txt"), c.share);
      ASSERT_NE(other.get(), INVALID_HANDLE_VALUE);
      OVERLAPPED whole{};
      if (c.lockWholeFile) {
        ASSERT_TRUE(LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
      }
      SetBox(true);
      window.dialogAnswers.push_back(Path("r.txt"));
      ExpectFileError([&] { log().OpenResultsFile(); }, "File access denied");
      ExpectState(true, false);
    }
    EXPECT_EQ(ReadBytes(Path("r.txt")), "someone else's data\r\n");
  }
  window.dialogAnswers.push_back(Path("r.txt"));
  log().OpenResultsFile();
  EXPECT_EQ(ReadBytes(Path("r.txt")), kHeader);
}

// Windows cannot open a folder as a file at all: the user is told it is a
// folder, not that access was denied.
TEST_F(ResultsLogTest, FolderOrDeviceIsRefusedBeforeAnyWrite) {
  CreateDirectoryA(Path("folder").c_str(), nullptr);
  const struct {
    std::string file;
    const char* kind;
  } cases[] = {{Path("folder"), "a folder"}, {"NUL", "a character device"}};
  SetBox(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    window.dialogAnswers.push_back(c.file);
    ExpectRaised<UnusableFileError>([&] { log().OpenResultsFile(); },
                                    std::string("The chosen file is ") + c.kind + ", not a regular file");
    ExpectState(true, false);
  }
}

TEST_F(ResultsLogTest, AProtectedFileUnderAnotherSpellingIsRefused) {
  const std::string table = scratch_.Write("T21risk.txt", "a table\r\n");
  log().ProtectFiles({table});
  std::string upper = table;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string slashes = table;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  SetBox(true);
  for (const std::string& chosen : {upper, slashes}) {
    SCOPED_TRACE(chosen);
    window.dialogAnswers.push_back(chosen);
    ExpectRaised<UnusableFileError>(
        [&] { log().OpenResultsFile(); },
        "The chosen file is the prior-risk table '" + table + "': the results are never written over it");
    EXPECT_EQ(ReadBytes(table), "a table\r\n");
  }
}

}  // namespace
}  // namespace nipt::log_tests
