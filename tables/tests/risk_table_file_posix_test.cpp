// The table files where POSIX alone can arrange the case: named pipes,
// sockets, devices, files in /proc, another user.

#include "tables/risk_table_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tables/prior_risk.h"
#include "tables/tests/risk_table_test_support.h"
#include "testing/unix_socket.h"
#include "testing/within_time.h"
#include "testing/without_root.h"

namespace nipt::table_tests {
namespace {

using testing::CurrentDirectory;
using testing::ReadBytes;
using testing::TempDir;

// In a child process under a time limit: these once waited for ever.
std::string LoadWithin(const std::string& name) {
  return testing::RunWithin(nipt::testing::kHangLimit, [&name] { return LoadResult(name); });
}

// Each is refused before a byte is read and without waiting; a named pipe
// without a writer once held the open for ever, /dev/zero the read.
TEST(LoadRiskTable, FileThatIsNotRegularIsRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.File("fifo.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string fullFifo = dir.File("full-fifo.txt");
  ASSERT_EQ(::mkfifo(fullFifo.c_str(), 0600), 0);
  // O_RDWR opens a pipe without waiting for a reader; it then holds a whole
  // table that a reader would take for a file.
  const int writer = ::open(fullFifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, kSmallTable.data(), kSmallTable.size()),
            static_cast<ssize_t>(kSmallTable.size()));
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.txt");
  std::filesystem::create_symlink(fifo, dir.path() / "link-to-fifo.txt");
  std::filesystem::create_directory(dir.path() / "folder.txt");
  const std::string socketName = dir.File("socket.txt");
  const int sock = ::nipt::testing::BindUnixSocket(socketName);
  // A name of more than 200 characters that still leads to the pipe.
  std::filesystem::create_directory(dir.path() / "sub");
  std::string longName = dir.File("sub");
  while (longName.size() < 300) longName += "/../sub";
  longName += "/../fifo.txt";

  const struct {
    const char* name;
    std::string file;
    std::string expected;
  } cases[] = {
      {"named pipe without a writer", fifo, NotRegular(fifo, "a named pipe")},
      {"named pipe holding a table", fullFifo, NotRegular(fullFifo, "a named pipe")},
      {"link to a named pipe", dir.File("link-to-fifo.txt"),
       NotRegular(dir.File("link-to-fifo.txt"), "a named pipe")},
      {"link to /dev/zero", dir.File("zero.txt"), NotRegular(dir.File("zero.txt"), "a character device")},
      {"/dev/null", "/dev/null", NotRegular("/dev/null", "a character device")},
      {"folder", dir.File("folder.txt"), NotRegular(dir.File("folder.txt"), "a folder")},
      {"socket", socketName, NotRegular(socketName, "a socket")},
      {"long name keeps its last 200 characters", longName,
       "'..." + longName.substr(longName.size() - 197) + "' is a named pipe, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadWithin(c.file), c.expected);
  }
  ::close(writer);
  ::close(sock);
}

std::optional<long long> BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    long long value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

// A file in /proc says it is empty and yet reads on for megabytes, as a
// file that grows while it is read does: reading stops at the limit.
TEST(LoadRiskTable, FileThatReadsOnPastTheLimitIsRefused) {
  const std::string growing = "/proc/kallsyms";  // the kernel's symbols, one a line
  struct stat info {};
  if (::stat(growing.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > static_cast<off_t>(kTableFileLimit) ||
      ReadBytes(growing).size() < 2 * kTableFileLimit) {
    GTEST_SKIP() << growing << " does not read on past the limit here";
  }
  const std::string result = testing::RunWithin(nipt::testing::kHangLimit, [&growing] {
    const auto before = BytesReadSoFar();
    RiskTable table;
    std::string text = Raised<UnusableFileError>([&] { LoadRiskTable(growing, table, 3, 3); });
    const auto after = BytesReadSoFar();
    // The read of /proc/self/io itself counts too, a few hundred bytes.
    if (!before || !after) return text + " (bytes read unknown)";
    if (*after - *before > static_cast<long long>(kTableFileLimit) + 4096) {
      text += " after reading " + std::to_string(*after - *before) + " bytes";
    }
    return text;
  });
  EXPECT_EQ(result, TooLarge(growing));
}

TEST(LoadRiskTable, UnreadableFileIsAccessDenied) {
  TempDir dir;
  const std::string file = dir.Write("T21risk.txt", kHeader + "c\t10\t12\r\n30\t900\t1000\r\n35\t400\t450");
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const auto result = testing::RunWithoutRoot([&] {
    RiskTable table;
    return Raised<FileError>([&] { LoadRiskTable(file, table, 3, 3); });
  });
  if (!result) GTEST_SKIP() << "running as root without the right to change user";
  EXPECT_EQ(*result, "File access denied");
}


// A start-up that used to wait for ever stops as for a missing file.
TEST_F(StartupTables, SpecialFileStopsTheLoadsAsAMissingOneDoes) {
  dir.Write("T18risk.txt", t18.bytes);
  dir.Write("T13risk.txt", t13.bytes);
  ASSERT_EQ(::mkfifo("T21risk.txt", 0600), 0);
  const auto loadAll = [this] {
    std::string text = Raised<TableLoadError>([&] { LoadStartupTables(state); });
    for (const RiskTable* t : {&state.T21Table, &state.T18Table, &state.T13Table}) {
      text += Difference(*t, RiskTable{}) == "" ? " zero" : " filled";
    }
    return text;
  };
  EXPECT_EQ(testing::RunWithin(nipt::testing::kHangLimit, loadAll),
            "table file 'T21risk.txt' is a named pipe, not a regular file zero zero zero");

  std::filesystem::remove("T21risk.txt");
  dir.Write("T21risk.txt", t21.bytes);
  std::filesystem::remove("T13risk.txt");
  std::filesystem::create_symlink("/dev/zero", "T13risk.txt");
  EXPECT_EQ(testing::RunWithin(nipt::testing::kHangLimit, loadAll),
            "table file 'T13risk.txt' is a character device, not a regular file filled filled zero");
}


}  // namespace
}  // namespace nipt::table_tests
