// The line reader on Windows refuses the null device, as it does a device
// on POSIX: it is no file of samples.

#include "io/line_reader.h"

#include <string>

#include <gtest/gtest.h>

namespace nipt::io {
namespace {

TEST(LineReader, RefusesTheNullDevice) {
  try {
    InputFile file("NUL");
    ADD_FAILURE() << "NUL was read";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read 'NUL': it is a device, not a regular file");
  }
}

}  // namespace
}  // namespace nipt::io
