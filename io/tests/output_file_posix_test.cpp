// ReplaceFileWith on POSIX: a device is refused, and a folder closed to
// this process keeps the earlier file.

#include "io/output_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "io/tests/replace_message.h"
#include "testing/temp_dir.h"
#include "testing/without_root.h"

namespace nipt::io {
namespace {

namespace fs = std::filesystem;
using nipt::testing::ReadBytes;
using nipt::testing::NamesIn;
using nipt::testing::TempDir;

// The usual mode of a new file, not mkstemp's owner-only one.
TEST(ReplaceFileWith, NewFileHasTheUsualMode) {
  TempDir dir;
  const std::string target = dir.File("run.pdf");
  const mode_t mask = ::umask(022);
  ReplaceFileWith(target, "third", "report");
  ::umask(mask);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, static_cast<fs::perms>(0644));
}

TEST(ReplaceFileWith, DeviceIsRefused) {
  EXPECT_EQ(MessageOf("/dev/null", "bytes"), "cannot write the report '/dev/null': it is a device, not a regular file");
}

TEST(ReplaceFileWith, ReadOnlyFolderIsAnErrorAndKeepsTheOldFile) {
  TempDir dir;
  // The file itself others may write; only the folder is closed to them.
  const std::string target = dir.Write("run.pdf", "old");
  fs::permissions(target, fs::perms(0666));
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const auto message = nipt::testing::RunWithoutRoot([&] { return MessageOf(target, "new"); });
  fs::permissions(dir.path(), fs::perms::owner_all);
  if (!message) GTEST_SKIP() << "cannot give up root";
  EXPECT_EQ(*message, "cannot create a temporary file for the report '" + target + "' in '" +
                          fs::canonical(dir.path()).string() + "': File access denied");
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"run.pdf"});
}

}  // namespace
}  // namespace nipt::io
