#include "report/decimal_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace nipt::report {
namespace {

struct OrderCase {
  const char* name;
  const char* a;
  const char* b;
  int order;
};

class DecimalOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DecimalOrder, ComparesTheNumbersTheTextsWrite) {
  const OrderCase& c = GetParam();
  EXPECT_EQ(CompareDecimalTexts(c.a, c.b), c.order) << c.a << " vs " << c.b;
  EXPECT_EQ(CompareDecimalTexts(c.b, c.a), -c.order) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DecimalOrder,
    ::testing::Values(
        OrderCase{"Same", "56.7195", "56.7195", 0},
        OrderCase{"TrailingZeros", "0.0010", "0.001", 0},
        OrderCase{"WholeAgainstDecimals", "50", "50.0000", 0},
        OrderCase{"LastDigit", "56.7194", "56.7195", -1},
        // A double holds neither; 0.1 + 0.2 style rounding must not decide.
        OrderCase{"BeyondDouble", "1.00000000000000000001", "1", 1},
        OrderCase{"SignedZeros", "-0.0000", "0", 0},
        OrderCase{"Negative", "-436.1684", "0.0000", -1},
        OrderCase{"NegativesByMagnitude", "-2", "-1.5", -1},
        OrderCase{"LeadingZerosAndPoint", "007", ".7E1", 0},
        OrderCase{"ExponentForm", "1.23457E6", "1234570", 0},
        OrderCase{"ExponentAgainstFixed", "1.23457E6", "999999.9999", 1},
        OrderCase{"NegativeExponent", "3.2e-05", "0.000032", 0},
        OrderCase{"RoundedUpToHundred", "100.0000", "99.99995", 1},
        OrderCase{"Spaces", "  2.00", "2", 0},
        OrderCase{"Infinity", "INF", "1E4000", 1},
        OrderCase{"MinusInfinity", "-INF", "-1E4000", -1},
        OrderCase{"HugeExponents", "1E99999999999999999999", "1E9999999999", 1}),
    [](const auto& info) { return info.param.name; });

TEST(DecimalText, TextsThatAreNoNumberGiveNoOrder) {
  for (const char* text : {"", "NAN", ".", "-", "1,5", "1.2.3", "1E", "E5", "12a", "1 2"}) {
    EXPECT_FALSE(CompareDecimalTexts(text, "1").has_value()) << "'" << text << "'";
    EXPECT_FALSE(IsFiniteDecimalText(text)) << "'" << text << "'";
  }
  EXPECT_FALSE(IsFiniteDecimalText("INF"));
  EXPECT_TRUE(IsFiniteDecimalText("-0.5e3"));
}

TEST(DecimalText, ThresholdIsReachedAtItsOwnValue) {
  EXPECT_TRUE(AtOrAboveThreshold("1.0000", "1"));
  EXPECT_TRUE(AtOrAboveThreshold("1.1933", "1.1933"));
  EXPECT_FALSE(AtOrAboveThreshold("1.1933", "1.19331"));
  EXPECT_FALSE(AtOrAboveThreshold("0.9999", "1"));
  EXPECT_TRUE(AtOrAboveThreshold("INF", "99"));
  // A failed line's empty posterior and a NAN are never highlighted, even
  // with a threshold of 0.
  EXPECT_FALSE(AtOrAboveThreshold("", "0"));
  EXPECT_FALSE(AtOrAboveThreshold("NAN", "0"));
  EXPECT_TRUE(AtOrAboveThreshold("0.0000", "0"));
}

TEST(DecimalText, ThresholdThatIsNoNumberIsRefused) {
  for (const char* threshold : {"", "1,5", "high", "INF"}) {
    try {
      AtOrAboveThreshold("50", threshold);
      ADD_FAILURE() << "accepted '" << threshold << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("review threshold '") + threshold + "' is not a decimal number");
    }
  }
}

}  // namespace
}  // namespace nipt::report
