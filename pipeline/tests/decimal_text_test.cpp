// Numbers from the pipelines' files and the settings: exponent forms written
// out exactly, texts that hold no value, exact decimal sums, and the text of
// a computed value that reads back as the same value.

#include "pipeline/decimal_text.h"

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/number_text.h"

namespace nipt::pipeline {
namespace {

TEST(ReadFileNumber, ExponentFormsAreWrittenOutWithoutRounding) {
  const struct {
    const char* raw;
    const char* text;
  } cases[] = {
      {"6.189684400650153E-4", "0.0006189684400650153"},
      {"3.2e-05", "0.000032"},
      {"7.02E-8", "0.0000000702"},
      {"3.019246228672481e-05", "0.00003019246228672481"},
      {"1E3", "1000"},
      {"1e+3", "1000"},
      {"1.5E2", "150"},
      {"1.50e1", "15.0"},
      {"-2.5e-1", "-0.25"},
      {"-1.5E1", "-15"},
      {"00.5e1", "5"},
      {"5.e0", "5"},
      {".5e1", "5"},
      {"0e0", "0"},
      {"123e-3", "0.123"},
      // No exponent: as it stands, for the window's own rules to judge.
      {"16.291170671998824", "16.291170671998824"},
      {"-3.1", "-3.1"},
      {"4,0", "4,0"},
      {"+5", "+5"},
      {"1e", "1e"},
      {"e5", "e5"},
      {"1.2.3e4", "1.2.3e4"},
      {"1e5x", "1e5x"},
  };
  for (const auto& c : cases) {
    const FileNumber n = ReadFileNumber(c.raw);
    EXPECT_TRUE(n.usable) << c.raw;
    EXPECT_EQ(n.text, c.text) << c.raw;
  }
}

TEST(ReadFileNumber, TextsWithoutAValue) {
  for (const char* raw : {"", "NA", "na", "nan", "NaN", "-nan", "inf", "-inf", "Infinity"}) {
    const FileNumber n = ReadFileNumber(raw);
    EXPECT_FALSE(n.usable) << raw;
    EXPECT_EQ(n.why, "'" + std::string(raw) + "'");
  }
}

TEST(ReadFileNumber, NothingLongerThanAFieldHolds) {
  // 255 characters reach the window whole; more would be cut to another number.
  EXPECT_TRUE(ReadFileNumber("1e254").usable);
  EXPECT_EQ(ReadFileNumber("1e254").text.size(), 255u);
  EXPECT_TRUE(ReadFileNumber("1e-253").usable);
  EXPECT_EQ(ReadFileNumber("1e-253").text.size(), 255u);
  for (const std::string& raw : {std::string("1e255"), std::string("1e-254"), std::string("0.1e-253"),
                                std::string("1e99999999999999999999"), std::string("1e-99999999999999999999"),
                                std::string(256, '7')}) {
    const FileNumber n = ReadFileNumber(raw);
    EXPECT_FALSE(n.usable) << raw;
    EXPECT_NE(n.why.find("longer than a field holds"), std::string::npos) << n.why;
  }
}

TEST(DecimalArithmetic, ExactSumsDifferencesAndComparisons) {
  const struct {
    const char *a, *b, *sum, *difference;
    int compare;
  } cases[] = {
      {"7.3", "2", "9.3", "5.3", 1},
      {"8", "2", "10", "6", 1},
      {"2", "2", "4", "0", 0},
      {"2.0", "2", "4.0", "0.0", 0},
      {"0.1", "0.2", "0.3", "-0.1", -1},
      {"3.99", "4", "7.99", "-0.01", -1},
      {"1.25", "0.5", "1.75", "0.75", 1},
      {".5", "5.", "5.5", "-4.5", -1},
      {"007", "1", "8", "6", 1},
      {"-0.5", "2", "1.5", "-2.5", -1},
      {"-0", "0", "0", "0", 0},
      {"99.99", "0.01", "100.00", "99.98", 1},
      {"0.30000000000000000001", "0.3", "0.60000000000000000001", "0.00000000000000000001", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecimalAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(DecimalSubtract(c.a, c.b), c.difference) << c.a << " - " << c.b;
    EXPECT_EQ(DecimalCompare(c.a, c.b), c.compare) << c.a << " <=> " << c.b;
    EXPECT_EQ(DecimalCompare(c.b, c.a), -c.compare) << c.b << " <=> " << c.a;
  }
  for (const char* bad : {"", "-", ".", "1e3", "4,0", "+2", " 2", "1.2.3"}) {
    EXPECT_THROW(DecimalAdd(bad, "1"), std::invalid_argument) << bad;
    EXPECT_FALSE(IsPlainDecimal(bad)) << bad;
  }
}

TEST(RoundTripText, ComputedValuesReachTheFieldUnchanged) {
  // Expected texts from pipeline/tests/expected_cv.py (exact rationals, each
  // step rounded to 64 bits) and from the texts the values were read from.
  const struct {
    ExtendedReal value;
    const char* text;
  } cases[] = {
      {Div(Mul(100, ParseReal("0.0006189684400650153")), ParseReal("0.2501301523467464")),
       "0.24745854678366073094"},
      {Div(Mul(100, ParseReal("0.00075")), ParseReal("0.3")), "0.25"},
      {Div(Mul(100, ParseReal("0.0000000702")), ParseReal("0.2")), "0.000035099999999999999997"},
      {ParseReal("0.45"), "0.45"},
      {ParseReal("100"), "100"},
      {ParseReal("123456789012345678901234"), "123456789012345678900000"},
      {ParseReal("-2.5"), "-2.5"},
      {ParseReal("0"), "0"},
      {ParseReal("-0"), "-0"},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundTripText(c.value), c.text);

  std::mt19937_64 random(12);
  std::uniform_real_distribution<double> exponent(-40, 40);
  for (int i = 0; i < 20000; ++i) {
    const ExtendedReal v =
        std::pow(10.0L, static_cast<ExtendedReal>(exponent(random))) * (1 + 1e-19L * (i % 7));
    const std::string text = RoundTripText(v);
    ASSERT_EQ(ParseReal(text), v) << text;
    std::string digits;
    for (const char c : text) if (c >= '0' && c <= '9') digits += c;
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    ASSERT_LE(digits.size(), 21u) << text;  // enough for any 64-bit significand
  }
  EXPECT_THROW(RoundTripText(ParseReal("1" + std::string(300, '0'))), std::length_error);
}

}  // namespace
}  // namespace nipt::pipeline
