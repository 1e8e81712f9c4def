// WisecondorX sample names from Windows paths: backslash folders and drives.

#include <gtest/gtest.h>

#include "pipeline/pipeline_readers.h"

namespace nipt::pipeline {
namespace {

TEST(WisecondorSampleName, WindowsPaths) {
  EXPECT_EQ(WisecondorTable::SampleName("pipeline\\tests\\data\\S11_statistics.txt"), "S11");
  EXPECT_EQ(WisecondorTable::SampleName("C:\\runs\\7\\AB-12_chr_statistics.txt"), "AB-12");
  EXPECT_EQ(WisecondorTable::SampleName("C:S13_statistics.txt"), "S13");
  EXPECT_EQ(WisecondorTable::SampleName("D:/runs\\S14_statistics.txt"), "S14");
}

}  // namespace
}  // namespace nipt::pipeline
