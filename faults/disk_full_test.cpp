// The disk fills up while records are written. On a real small file system
// (a tmpfs mounted for the test, when this process may mount) or else by a
// file size limit, which fails writes the same way (EFBIG instead of ENOSPC,
// both "Disk full").

#include <string>

#include <gtest/gtest.h>

#include "faults/fault_support.h"
#include "faults/small_disk.h"

namespace nipt::faults {
namespace {

TEST(DiskFull, EveryRecordReportedWrittenIsInTheFileWholeAndTheFailureIsDiskFull) {
  SmallDisk disk;
  Session session;
  session.RequestFile(disk.Path("r.txt"));
  ASSERT_EQ(session.Compute(0), "");
  disk.Fill(2000);

  int written = 1;
  std::string error;
  for (; written < 5000; ++written) {
    error = session.Compute(written);
    if (!error.empty()) break;
  }
  ASSERT_EQ(error, "Disk full") << "after " << written << " records";
  EXPECT_TRUE(session.state.OutputOpen) << "the file stays open";

  auto lines = RecordLines(ReadBytes(disk.Path("r.txt")));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(written));
  for (int i = 0; i < written; ++i) ExpectSessionRecord(lines[i], i);

  // Still full: the same failure, and the file as it was.
  EXPECT_EQ(session.Compute(written + 1), "Disk full");
  EXPECT_EQ(RecordLines(ReadBytes(disk.Path("r.txt"))).size(), static_cast<std::size_t>(written));

  // Room again: the next record starts on a line of its own.
  disk.Free();
  EXPECT_EQ(session.Compute(written + 2), "");
  session.window.SetChecked(CheckBox::CheckBox1, false);
  session.log.CheckBox1Click();
  lines = RecordLines(ReadBytes(disk.Path("r.txt")));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(written) + 1);
  for (int i = 0; i < written; ++i) ExpectSessionRecord(lines[i], i);
  ExpectSessionRecord(lines.back(), written + 2);
}

TEST(DiskFull, FullBeforeTheHeaderLeavesNoFileOpenAndTheNextComputeAsksAgain) {
  SmallDisk disk;
  {
    std::ofstream(disk.Path("r.txt")) << "";
  }
  disk.Fill(0);
  Session session;
  session.RequestFile(disk.Path("r.txt"));
  EXPECT_EQ(session.Compute(0), "Disk full");
  EXPECT_FALSE(session.state.OutputOpen);
  EXPECT_EQ(session.window.Text(Field::Edit5), "NC") << "Compute stopped at its first step";

  disk.Free();
  session.window.dialogAnswers.push_back(disk.Path("r.txt"));
  EXPECT_EQ(session.Compute(1), "");
  EXPECT_EQ(session.window.dialogCalls.size(), 2u);
  const auto lines = RecordLines(ReadBytes(disk.Path("r.txt")));
  ASSERT_EQ(lines.size(), 1u);
  ExpectSessionRecord(lines[0], 1);
}

}  // namespace
}  // namespace nipt::faults
