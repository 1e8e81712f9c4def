#include <cerrno>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/extended_real.h"

namespace nipt {
namespace {

TEST(FileErrorTexts, CodesGiveTheirTexts) {
  struct Row { int code; const char* text; };
  const Row rows[] = {
      {2, "File not found"}, {3, "Invalid filename"}, {4, "Too many open files"},
      {5, "File access denied"}, {101, "Disk full"}, {102, "I/O error 102"}, {1117, "I/O error 1117"},
  };
  for (const Row& row : rows) EXPECT_EQ(FileError(row.code).what(), std::string(row.text)) << row.code;
}

TEST(FileErrorTexts, ErrnoTableDependsOnWhatWasDone) {
  EXPECT_EQ(FileErrorCode(ENOENT, FileAccess::Open), 2);
  EXPECT_EQ(FileErrorCode(ENOENT, FileAccess::Create), 3);
  EXPECT_EQ(FileErrorCode(ENOTDIR, FileAccess::Create), 3);
  EXPECT_EQ(FileErrorCode(EACCES, FileAccess::Open), 5);
  EXPECT_EQ(FileErrorCode(EWOULDBLOCK, FileAccess::Create), 5);
  EXPECT_EQ(FileErrorCode(ENOSPC, FileAccess::ReadWrite), 101);
  EXPECT_EQ(FileErrorCode(EMFILE, FileAccess::Open), 4);
  // EIO must not read as "File access denied", though it is 5 on Linux.
  EXPECT_EQ(FileErrorCode(EIO, FileAccess::ReadWrite), 1117);
  EXPECT_EQ(FileErrorCode(EXDEV, FileAccess::ReadWrite), EXDEV);
}

TEST(ExtendedRealRules, DivisionFaults) {
  try { Div(1, 0); FAIL(); } catch (const MathError& e) { EXPECT_STREQ(e.what(), "Floating point division by zero"); }
  try { Div(-3, 0); FAIL(); } catch (const MathError& e) { EXPECT_STREQ(e.what(), "Floating point division by zero"); }
  try { Div(0, 0); FAIL(); } catch (const MathError& e) { EXPECT_STREQ(e.what(), "Invalid floating point operation"); }
  try { Div(0, -0.0L); FAIL(); } catch (const MathError& e) { EXPECT_STREQ(e.what(), "Invalid floating point operation"); }
}

TEST(ExtendedRealRules, OverflowIsAnErrorUnderflowIsNot) {
  const ExtendedReal big = std::numeric_limits<ExtendedReal>::max();
  try { Mul(big, 2); FAIL(); } catch (const MathError& e) { EXPECT_STREQ(e.what(), "Floating point overflow"); }
  try { Add(big, big); FAIL(); } catch (const MathError& e) { EXPECT_STREQ(e.what(), "Floating point overflow"); }
  try { Exp(20000); FAIL(); } catch (const MathError& e) { EXPECT_STREQ(e.what(), "Floating point overflow"); }
  try { Div(big, 0.5L); FAIL(); } catch (const MathError& e) { EXPECT_STREQ(e.what(), "Floating point overflow"); }
  EXPECT_EQ(Exp(-20000), 0.0L);
  const ExtendedReal tiny = std::numeric_limits<ExtendedReal>::denorm_min();
  EXPECT_EQ(Mul(tiny, 0.25L), 0.0L);
  EXPECT_EQ(Div(tiny, 1.5L), tiny);  // nearest tiny value, no error
  try { Sqrt(-1); FAIL(); } catch (const MathError& e) { EXPECT_STREQ(e.what(), "Invalid floating point operation"); }
}

TEST(ExtendedRealRules, IsTheX87Format) {
  EXPECT_EQ(std::numeric_limits<ExtendedReal>::digits, 64);
  // 2^64 - 1 is exact in a 64-bit significand and not in a 53-bit one.
  const ExtendedReal v = 18446744073709551615.0L;
  EXPECT_EQ(static_cast<unsigned long long>(v - 1), 18446744073709551614ULL);
}

TEST(CheckedSubtract, OverflowRaises) {
  EXPECT_EQ(CheckedSubtract(12, 10), 2);
  EXPECT_EQ(CheckedSubtract(-2147483647 - 1, -1), -2147483647);
  EXPECT_THROW(CheckedSubtract(2147483647, -1), IntegerOverflowError);
  EXPECT_THROW(CheckedSubtract(-2147483647 - 1, 1), IntegerOverflowError);
  try { CheckedSubtract(0, -2147483647 - 1); FAIL(); } catch (const Error& e) { EXPECT_STREQ(e.what(), "Integer overflow"); }
}

}  // namespace
}  // namespace nipt
