#include "report/atomic_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "testing/temp_dir.h"
#include "testing/without_root.h"

namespace nipt::report {
namespace {

namespace fs = std::filesystem;
using nipt::testing::ReadBytes;
using nipt::testing::TempDir;

std::size_t EntriesIn(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(AtomicFile, WritesAndReplacesWholeFiles) {
  TempDir dir;
  const std::string target = dir.File("run.pdf");
  WriteFileAtomically(target, "first", "the report");
  EXPECT_EQ(ReadBytes(target), "first");
  dir.Write("run.pdf", "an older, longer report");
  WriteFileAtomically(target, "second", "the report");
  EXPECT_EQ(ReadBytes(target), "second");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);  // no temporary file beside it
  // The usual mode of a new file, not mkstemp's owner-only one.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            static_cast<fs::perms>(0666 & ~mask));
}

TEST(AtomicFile, MissingFolderIsAnErrorThatNamesIt) {
  TempDir dir;
  const std::string target = dir.File("no-such-folder/run.pdf");
  try {
    WriteFileAtomically(target, "bytes", "the report");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write the report " + target +
                                         ": cannot create a temporary file in " +
                                         dir.File("no-such-folder") + ": No such file or directory");
  }
  EXPECT_EQ(EntriesIn(dir.path()), 0u);
}

TEST(AtomicFile, TargetThatIsAFolderLeavesNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir.File("run.pdf"));
  EXPECT_THROW(WriteFileAtomically(dir.File("run.pdf"), "bytes", "the report"), std::runtime_error);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
  EXPECT_TRUE(fs::is_directory(dir.File("run.pdf")));
}

TEST(AtomicFile, ReadOnlyFolderIsAnErrorAndKeepsTheOldFile) {
  TempDir dir;
  const std::string target = dir.Write("run.pdf", "old");
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const auto message = nipt::testing::RunWithoutRoot([&] {
    try {
      WriteFileAtomically(target, "new", "the report");
      return std::string("written");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
  });
  fs::permissions(dir.path(), fs::perms::owner_all);
  if (!message) GTEST_SKIP() << "cannot give up root";
  EXPECT_EQ(*message, "cannot write the report " + target + ": cannot create a temporary file in " +
                          dir.path().string() + ": Permission denied");
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace nipt::report
