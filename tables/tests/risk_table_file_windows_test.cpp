// The table files where Windows differs: a folder cannot be opened as a
// file at all, and devices have names of their own.

#include "tables/risk_table_file.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tables/tests/risk_table_test_support.h"

namespace nipt::table_tests {
namespace {

TEST(LoadRiskTable, FolderOrDeviceIsRefusedAsNotRegular) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "folder.txt");
  const struct {
    std::string file;
    const char* kind;
  } cases[] = {{dir.File("folder.txt"), "a folder"}, {"NUL", "a character device"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(LoadResult(c.file), NotRegular(c.file, c.kind));
  }
}

}  // namespace
}  // namespace nipt::table_tests
