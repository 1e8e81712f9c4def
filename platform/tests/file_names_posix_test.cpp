// File names on POSIX: '/' alone separates; a backslash is part of a name.

#include <string>

#include <gtest/gtest.h>

#include "platform/file_names.h"

namespace nipt::platform {
namespace {

TEST(FileNames, PosixFoldersAndOwnNames) {
  struct Case { std::string path, folder, own; };
  const Case cases[] = {
      {"S11_statistics.txt", ".", "S11_statistics.txt"},
      {"data/S11_statistics.txt", "data", "S11_statistics.txt"},
      {"/S11.txt", "/", "S11.txt"},
      {"/runs/a/b.tsv", "/runs/a", "b.tsv"},
      {"runs/", "runs", ""},
      {"pipeline\\tests\\S11.txt", ".", "pipeline\\tests\\S11.txt"},
      {"C:x.tsv", ".", "C:x.tsv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(OwnNameOf(c.path), c.own) << c.path;
  }
  EXPECT_EQ(JoinPath("/", "a"), "/a");
  EXPECT_EQ(JoinPath("/runs", "a"), "/runs/a");
  EXPECT_EQ(JoinPath("runs/", "a"), "runs/a");
  EXPECT_EQ(JoinPath("", "a"), "a");
  EXPECT_TRUE(IsAbsolutePath("/runs"));
  EXPECT_FALSE(IsAbsolutePath("runs/a"));
  EXPECT_FALSE(IsAbsolutePath("C:\\runs"));
}

}  // namespace
}  // namespace nipt::platform
