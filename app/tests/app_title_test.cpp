/*
 * Checks, from one table of paths and expected titles, how ApplicationTitleFromPath makes a
 * caption of a program path: the directory goes, the rest is cut at its first dot, and letters
 * after the first character are lowered.
 */
#include "app/app_title.h"

#include <gtest/gtest.h>

namespace nipt {
namespace {

struct TitleRow {
  const char* name;
  const char* programFile;
  const char* title;
};

TEST(ApplicationTitleTest, FromProgramFileName) {
  const TitleRow rows[] = {
      {"upper-case name with extension", "CALC.EXE", "Calc"},
      {"the program's own file", "/home/lab/build/app/NiptRisk", "Niptrisk"},
      {"first letter kept as it is", "calc.exe", "calc"},
      {"Windows path in Qt's spelling", "C:/PROGRAM FILES/NIPT/CALC.EXE", "Calc"},
      {"no dot", "NIPTRISK", "Niptrisk"},
      {"cut before the first dot", "/opt/My.Prog.v2.EXE", "My"},
      {"dot in a directory name only", "/opt/risk.d/CALC", "Calc"},
      {"name starting with a dot", "/tmp/.HIDDEN", ""},
      {"empty", "", ""},
      {"trailing slash", "/opt/bin/", ""},
      {"one character", "/X.EXE", "X"},
      {"digits and marks untouched", "/bin/T21-RISK_2.exe", "T21-risk_2"},
      {"non-ASCII letters lowered too", "/bin/\xC3\x84RZTE\xC3\x96.EXE", "\xC3\x84rzte\xC3\xB6"},
  };
  // Paths are decoded as UTF-8 and titles compared as UTF-8 bytes, so the pair C3 96 has to come
  // back as C3 B6.
  for (const auto& row : rows) {
    EXPECT_EQ(ApplicationTitleFromPath(QString::fromUtf8(row.programFile)).toStdString(),
              row.title)
        << row.name;
  }
}

}  // namespace
}  // namespace nipt
