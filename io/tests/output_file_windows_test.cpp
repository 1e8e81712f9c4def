// ReplaceFileWith on Windows: the null device is refused, and an existing
// file is replaced (rename does not replace on Windows), by UTF-8 names.

#include "io/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "io/tests/replace_message.h"
#include "testing/temp_dir.h"

namespace nipt::io {
namespace {

namespace fs = std::filesystem;
using nipt::testing::NamesIn;
using nipt::testing::TempDir;

std::string BytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReplaceFileWith, NullDeviceIsRefused) {
  EXPECT_EQ(MessageOf("NUL", "bytes"), "cannot write the report 'NUL': it is a device, not a regular file");
}

TEST(ReplaceFileWith, ReplacesAnExistingFileByItsUtf8Name) {
  TempDir dir;
  const fs::path file = dir.path() / fs::path(u8"Bericht-Größe-日本.pdf");
  { std::ofstream(file, std::ios::binary) << "earlier, and longer than the new bytes"; }
  const std::u8string name = file.u8string();
  const std::string utf8(name.begin(), name.end());
  EXPECT_EQ(MessageOf(utf8, "new\r\n"), "written");
  EXPECT_EQ(BytesOf(file), "new\r\n");
  EXPECT_EQ(MessageOf(utf8, "newer"), "written");
  EXPECT_EQ(BytesOf(file), "newer");
  EXPECT_EQ(NamesIn(dir.path()).size(), 1u);
}

}  // namespace
}  // namespace nipt::io
