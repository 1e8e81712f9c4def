// The disk fills up while records are written. On a real small file system
// (a tmpfs mounted for the test, when this process may mount) or else by a
// file size limit, which fails writes the same way (EFBIG instead of ENOSPC,
// both "Disk full").

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "faults/fault_support.h"

namespace nipt::faults {
namespace {

// A folder on a disk that the test can fill up and free again.
class SmallDisk {
 public:
  SmallDisk() {
    mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       "size=64k,mode=0700") == 0;
    if (!mounted_) {
      oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
      ::getrlimit(RLIMIT_FSIZE, &oldLimit_);
    }
    std::cout << "[ disk     ] " << (mounted_ ? "tmpfs of 64 KiB" : "file size limit (cannot mount)")
              << std::endl;
    ::testing::Test::RecordProperty("disk", mounted_ ? "tmpfs" : "RLIMIT_FSIZE");
  }
  ~SmallDisk() {
    if (mounted_) {
      ::umount2(folder_.path().c_str(), MNT_DETACH);
    } else {
      ::setrlimit(RLIMIT_FSIZE, &oldLimit_);
      ::signal(SIGXFSZ, oldHandler_);
    }
  }

  std::string Path(const std::string& name) const { return folder_.File(name); }

  // Leaves room for at most `room` more bytes in the results file: on the
  // tmpfs whatever is left of the file's last page.
  void Fill(std::size_t room) {
    if (mounted_) {
      const int fd = ::open(Path("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      const std::string block(4096, 'x');
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      EXPECT_EQ(errno, ENOSPC);
      ::close(fd);
    } else {
      rlimit limit = oldLimit_;
      limit.rlim_cur = static_cast<rlim_t>(fs::file_size(Path("r.txt")) + room);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
  }
  void Free() {
    if (mounted_) ASSERT_TRUE(fs::remove(Path("filler")));
    else ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &oldLimit_), 0);
  }

 private:
  TempDir folder_;
  bool mounted_ = false;
  rlimit oldLimit_{};
  sighandler_t oldHandler_{};
};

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
