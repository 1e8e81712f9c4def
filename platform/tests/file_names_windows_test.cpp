// File names on Windows: '\' and '/' both separate, a drive begins a name.

#include <string>

#include <gtest/gtest.h>

#include "platform/file_names.h"

namespace nipt::platform {
namespace {

TEST(FileNames, WindowsFoldersAndOwnNames) {
  struct Case { std::string path, folder, own; };
  const Case cases[] = {
      {"S11_statistics.txt", ".", "S11_statistics.txt"},
      {"pipeline\\tests\\data\\S11_statistics.txt", "pipeline\\tests\\data", "S11_statistics.txt"},
      {"pipeline/tests\\data/S11.txt", "pipeline/tests\\data", "S11.txt"},
      {"C:\\runs\\S11.txt", "C:\\runs", "S11.txt"},
      {"C:\\S11.txt", "C:\\", "S11.txt"},
      {"C:S11.txt", "C:", "S11.txt"},
      {"\\S11.txt", "\\", "S11.txt"},
      {"\\\\server\\share\\S11.txt", "\\\\server\\share", "S11.txt"},
      {"runs\\", "runs", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(OwnNameOf(c.path), c.own) << c.path;
  }
  EXPECT_EQ(JoinPath("C:\\", "a"), "C:\\a");
  EXPECT_EQ(JoinPath("C:", "a"), "C:a");
  EXPECT_EQ(JoinPath("C:\\runs", "a"), "C:\\runs\\a");
  EXPECT_EQ(JoinPath("C:/runs/", "a"), "C:/runs/a");
  EXPECT_EQ(JoinPath("", "a"), "a");
  struct Absolute { std::string path; bool absolute; };
  const Absolute absolute[] = {{"C:\\runs", true}, {"c:/runs", true}, {"\\\\server\\share", true},
                               {"C:runs", false}, {"\\runs", false}, {"runs\\a", false}};
  for (const Absolute& a : absolute) EXPECT_EQ(IsAbsolutePath(a.path), a.absolute) << a.path;
}

// The real folder is absolute, has no separator at its end unless it is a
// drive's root, and a missing folder or a file is told apart.
TEST(FileNames, WindowsRealFolder) {
  std::string real;
  ASSERT_EQ(RealFolder("C:\\windows\\", real), 0);
  EXPECT_TRUE(real == "C:\\windows" || real == "C:\\Windows") << real;
  ASSERT_EQ(RealFolder("C:/", real), 0);
  EXPECT_EQ(real, "C:\\");
  EXPECT_EQ(RealFolder("C:\\no such folder here", real), ENOENT);
  EXPECT_EQ(RealFolder("C:\\windows\\win.ini", real), ENOTDIR);
  std::string target;
  EXPECT_EQ(ReadLink("C:\\windows", target), EINVAL);
}

}  // namespace
}  // namespace nipt::platform
