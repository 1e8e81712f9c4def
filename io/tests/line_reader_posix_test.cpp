// The line reader refuses a FIFO without blocking on it, and a device.

#include "io/line_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace nipt::io {
namespace {

using nipt::testing::TempDir;

std::string ErrorOf(const std::string& path) {
  try {
    InputFile file(path);
  } catch (const InputError& e) {
    return e.what();
  }
  return "no error";
}

TEST(LineReader, RefusesFifosAndDevices) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");  // no writer: opening it must not block
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.File("zero-link");
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  EXPECT_EQ(ErrorOf(fifo), "cannot read '" + fifo + "': it is a FIFO, not a regular file");
  EXPECT_EQ(ErrorOf(zero), "cannot read '" + zero + "': it is a device, not a regular file");
}

}  // namespace
}  // namespace nipt::io
