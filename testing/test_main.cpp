// Test entry point. Takes the locale from the environment, as the Qt program
// does, so that the suite run under a comma-decimal locale proves that no
// number text depends on it.

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <locale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  try {
    std::locale::global(std::locale(""));
  } catch (const std::exception&) {
    // an unknown locale name: keep the C++ classic locale, C's is already set
  }
  // The CI run sets this when it runs the suite under de_DE: fail loudly if
  // the locale did not take, instead of passing on a "." locale by accident.
  if (const char* want = std::getenv("NIPT_EXPECT_DECIMAL_MARK")) {
    const char* have = std::localeconv()->decimal_point;
    if (std::strcmp(want, have) != 0) {
      std::cerr << "expected decimal mark '" << want << "' from the locale, got '" << have << "'\n";
      return 2;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
