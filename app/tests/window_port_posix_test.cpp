// The save dialog's first folder where POSIX alone can arrange the case:
// another user, a home and desktop folders of the test's own.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QFile>

#include "app/qt_window_port.h"
#include "testing/temp_dir.h"
#include "testing/without_root.h"
#include "window_fixture.h"

namespace nipt::testing {
namespace {

namespace fs = std::filesystem;

// The save dialog's first folder as a program started in `folder` with
// that home sees it. The environment and folder are put back afterwards.
std::string DialogFolderFrom(const fs::path& folder, const fs::path& home) {
  const fs::path savedFolder = fs::current_path();
  const std::optional<std::string> savedHome =
      getenv("HOME") ? std::optional<std::string>(getenv("HOME")) : std::nullopt;
  const std::optional<std::string> savedConfig =
      getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(getenv("XDG_CONFIG_HOME"))
                                : std::nullopt;
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  std::string seen = "cannot enter " + folder.string();
  if (::chdir(folder.c_str()) == 0) seen = QFile::encodeName(SaveDialogFolder()).toStdString();
  if (::chdir(savedFolder.c_str()) != 0) seen += " (and cannot go back)";
  savedHome ? setenv("HOME", savedHome->c_str(), 1) : unsetenv("HOME");
  if (savedConfig) setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
  return seen;
}

TEST(SaveDialogFolderTest, ReadOnlyFolderGivesTheDocumentsFolderOrHome) {
  TempDir scratch;
  const fs::path root = fs::canonical(scratch.path());
  const fs::path tables = root / "tables";
  const fs::path writable = root / "writable";
  const fs::path withDocuments = root / "home-with-documents";
  const fs::path bare = root / "home-without";
  const fs::path ownDocuments = root / "home-with-papers";
  for (const fs::path& p : {tables, writable, withDocuments / "Documents", bare,
                            ownDocuments / ".config", ownDocuments / "Papers"}) {
    fs::create_directories(p);
  }
  // The desktop's own name for the documents folder.
  std::ofstream(ownDocuments / ".config" / "user-dirs.dirs")
      << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  // Everyone may look into every folder; only "writable" may be written.
  const auto look = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory()) fs::permissions(entry.path(), look);
  }
  fs::permissions(root, look);
  fs::permissions(writable, fs::perms::all);

  struct Row {
    const char* name;
    fs::path folder, home, want;
  };
  const Row rows[] = {
      {"read-only folder: the documents folder", tables, withDocuments, withDocuments / "Documents"},
      {"read-only folder, no documents folder: home", tables, bare, bare},
      {"read-only folder: the documents folder the desktop names", tables, ownDocuments,
       ownDocuments / "Papers"},
      {"a folder that may be written stays", writable, withDocuments, writable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto seen = RunWithoutRoot([&] { return DialogFolderFrom(row.folder, row.home); });
    if (!seen) GTEST_SKIP() << "running as root without the right to change user";
    EXPECT_EQ(*seen, row.want.string());
  }
}


}  // namespace
}  // namespace nipt::testing
