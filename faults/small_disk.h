#pragma once
// A folder on a small disk for the fault tests: a tmpfs of 64 KiB mounted for
// the test when this process may mount, else a file size limit, which fails
// writes the same way (EFBIG instead of ENOSPC, both "Disk full").

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace nipt::faults {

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
      filled_ = true;
    } else {
      rlimit limit = oldLimit_;
      limit.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(Path("r.txt")) + room);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
  }
  // Leaves room for at most `bytes` in any one file written from now on, by
  // this process or the programs it starts: on the tmpfs its 64 KiB.
  void LimitFiles(std::size_t bytes) {
    if (mounted_) return;
    rlimit limit = oldLimit_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  void Free() {
    if (mounted_) {
      if (filled_) {
        ASSERT_TRUE(std::filesystem::remove(Path("filler")));
      }
      filled_ = false;
    } else {
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &oldLimit_), 0);
    }
  }

 private:
  testing::TempDir folder_;
  bool mounted_ = false;
  bool filled_ = false;
  rlimit oldLimit_{};
  sighandler_t oldHandler_{};
};

}  // namespace nipt::faults
