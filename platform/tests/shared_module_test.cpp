// The running program's folder and modules loaded from a path (these tests
// also run under wine).

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/shared_module.h"

namespace nipt::platform {
namespace {

namespace fs = std::filesystem;

TEST(SharedModule, ProgramFolderHoldsTheRunningProgram) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.back() == '/' || folder.back() == '\\') << folder;
  EXPECT_TRUE(fs::path(folder).is_absolute()) << folder;
  // Not the working folder's idea of it: the test's own file is there.
  EXPECT_TRUE(fs::exists(fs::u8path(folder + "platform_tests")) ||
              fs::exists(fs::u8path(folder + "platform_tests.exe")))
      << folder;
}

TEST(SharedModule, AModuleThatIsNotThereIsNotLoadedAndWhyNamesIt) {
  const std::string path = ProgramFolder() + "no_such_module" + kModuleSuffix;
  std::string why;
  EXPECT_EQ(LoadModule(path, why), nullptr);
  EXPECT_NE(why.find("no_such_module"), std::string::npos) << why;
}

TEST(SharedModule, AFileThatIsNoModuleIsNotLoaded) {
  const fs::path file = fs::temp_directory_path() / (std::string("nipt_not_a_module") + kModuleSuffix);
  std::ofstream(file) << "not a module\n";
  std::string why;
  const std::u8string name = file.u8string();
  EXPECT_EQ(LoadModule(std::string(name.begin(), name.end()), why), nullptr);
  EXPECT_FALSE(why.empty());
  fs::remove(file);
}

}  // namespace
}  // namespace nipt::platform
