// The results folder is removed, or made read-only, while the file is open.

#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "faults/fault_support.h"

namespace nipt::faults {
namespace {

struct RemovalRow {
  const char* name;
  std::function<void(const std::string& folder)> remove;
};

void PrintTo(const RemovalRow& row, std::ostream* os) { *os << row.name; }

class FolderRemoved : public ::testing::TestWithParam<RemovalRow> {};

// Writes would still succeed into the nameless file; each record must be
// reported failed instead of written.
TEST_P(FolderRemoved, LaterRecordsAreReportedAsInvalidFilename) {
  TempDir scratch;
  const std::string folder = scratch.File("results");
  fs::create_directory(folder);
  Session session;
  session.RequestFile(folder + "/r.txt");
  ASSERT_EQ(session.Compute(0), "");
  ASSERT_EQ(session.Compute(1), "");
  const auto lines = RecordLines(ReadBytes(folder + "/r.txt"));
  ASSERT_EQ(lines.size(), 2u);
  ExpectSessionRecord(lines[0], 0);
  ExpectSessionRecord(lines[1], 1);

  GetParam().remove(folder);
  EXPECT_EQ(session.Compute(2), "Invalid filename");
  EXPECT_EQ(session.Compute(3), "Invalid filename");
  EXPECT_TRUE(session.state.OutputOpen) << "the file stays open until unticked";

  session.window.SetChecked(CheckBox::CheckBox1, false);
  session.log.CheckBox1Click();
  EXPECT_FALSE(session.state.OutputOpen);
  EXPECT_FALSE(session.state.OutputRequested);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FolderRemoved,
    ::testing::Values(
        RemovalRow{"Removed", [](const std::string& folder) { fs::remove_all(folder); }},
        RemovalRow{"RemovedAndMadeAgain",
                   [](const std::string& folder) {
                     fs::remove_all(folder);
                     fs::create_directory(folder);
                   }},
        RemovalRow{"OnlyTheFileRemoved",
                   [](const std::string& folder) { fs::remove(folder + "/r.txt"); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadOnlyRow {
  const char* name;
  bool folder;
  bool file;
};

void PrintTo(const ReadOnlyRow& row, std::ostream* os) { *os << row.name; }

class MadeReadOnly : public ::testing::TestWithParam<ReadOnlyRow> {};

// Write access was checked when the file was created; the open file keeps it.
TEST_P(MadeReadOnly, EveryRecordGoesIntoTheOpenFileWithoutError) {
  TempDir scratch;
  const std::string folder = scratch.File("results");
  fs::create_directory(folder);
  Session session;
  session.RequestFile(folder + "/r.txt");
  ASSERT_EQ(session.Compute(0), "");

  const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  if (GetParam().file) fs::permissions(folder + "/r.txt", fs::perms::owner_read | fs::perms::group_read);
  if (GetParam().folder) fs::permissions(folder, readOnly);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(session.Compute(i), "") << "Compute " << i;
  session.window.SetChecked(CheckBox::CheckBox1, false);
  session.log.CheckBox1Click();
  EXPECT_FALSE(session.state.OutputOpen);

  const auto lines = RecordLines(ReadBytes(folder + "/r.txt"));
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 5; ++i) ExpectSessionRecord(lines[i], i);
}

INSTANTIATE_TEST_SUITE_P(Rows, MadeReadOnly,
                         ::testing::Values(ReadOnlyRow{"Folder", true, false},
                                           ReadOnlyRow{"File", false, true},
                                           ReadOnlyRow{"FolderAndFile", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nipt::faults
