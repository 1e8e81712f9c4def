#include "core/field_number.h"
#include "core/number_text.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/extended_real.h"
#include "core/tests/file_real_boundaries.h"
#include "testing/fake_window.h"
#include "testing/format_oracle.h"

namespace nipt {
namespace {

using testing::ExpectedDisplay;
using testing::ExpectedFile;
using testing::PrintC;

// ---------------------------------------------------------------------------
// Helpers independent of the code under test.

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

std::string Show(ExtendedReal v) { return PrintC("%.*Lg", 25, v); }

bool SameBits(ExtendedReal a, ExtendedReal b) { return a == b && std::signbit(a) == std::signbit(b); }

std::string ConversionMessage(const std::function<void()>& call) {
  try {
    call();
  } catch (const ConversionError& e) {
    return e.what();
  }
  return "(no ConversionError)";
}

// ---------------------------------------------------------------------------
// CleanField

struct CleanRow {
  const char* name;
  std::string text;
  const char* cleaned;
  int messages;
};

TEST(CleanField, KeepsNumberCharactersAndReportsEveryOther) {
  const CleanRow rows[] = {
      {"empty", "", "", 0},
      {"plain", "4.0", "4.0", 0},
      {"threeLetters", "abc", "0", 3},
      {"comma", "1,5", "05", 1},
      {"letterInside", "12a34", "034", 1},
      {"trailingSpace", "4.0 ", "0", 1},
      {"leadingSpace", " 4", "04", 1},
      {"plusSign", "+5", "05", 1},
      {"exponent", "1e5", "05", 1},
      {"twoPoints", "1.2.3", "0", 1},
      {"letterThenPoints", "1.5x.2", "0", 2},
      {"pointsBeforeFaultStillCount", "1.x.", "0", 2},
      {"minusFirst", "-5", "-5", 0},
      {"minusLast", "5-", "5-", 0},
      {"minusAfterFault", "a-5", "0-5", 1},
      {"latin1Degree", "1\xB0" "5", "05", 1},
      {"tab", "\t7", "07", 1},
      {"onlyPoints", "..", "0", 1},
      {"faultsThenPoints", "x1.2.3y4", "0", 3},
  };
  for (const CleanRow& row : rows) {
    SCOPED_TRACE(row.name);
    AppState state;
    testing::FakeWindow window;
    EXPECT_EQ(CleanField(row.text, state, window), row.cleaned);
    EXPECT_EQ(window.messages, std::vector<std::string>(row.messages, "format error in datafield"));
    EXPECT_EQ(state.FormatError, row.messages > 0);
  }
}

TEST(CleanField, NeverClearsFormatError) {
  AppState state;
  state.FormatError = true;
  testing::FakeWindow window;
  EXPECT_EQ(CleanField("4", state, window), "4");
  EXPECT_TRUE(state.FormatError);
  EXPECT_TRUE(window.messages.empty());
}

TEST(CleanField, CleansOnlyTheFirst255Characters) {
  AppState state;
  testing::FakeWindow window;
  // 255 digits, then a letter that would give a message and reset to "0".
  const std::string text = std::string(255, '7') + "x" + std::string(44, '1');
  ASSERT_EQ(text.size(), 300u);
  EXPECT_EQ(CleanField(text, state, window), std::string(255, '7'));
  EXPECT_TRUE(window.messages.empty());
  EXPECT_FALSE(state.FormatError);
  // The same through a field: the window cuts as it reads.
  window.Set(Field::Edit4, std::string(254, '1') + ".5" + std::string(44, 'z'));
  EXPECT_EQ(CleanField(window.ReadField(Field::Edit4), state, window), std::string(254, '1') + ".");
  EXPECT_TRUE(window.messages.empty());
}

struct CleanParseRow {
  const char* name;
  std::string text;
  ExtendedReal value;
  const char* error;  // nullptr when accepted
};

TEST(CleanField, ThenParseReal) {
  const CleanParseRow rows[] = {
      {"empty", "", 0, "'' is not a valid floating point value"},
      {"threeLetters", "abc", 0, nullptr},
      {"comma", "1,5", 5, nullptr},
      {"letterInside", "12a34", 34, nullptr},
      {"trailingSpace", "4.0 ", 0, nullptr},
      {"leadingSpace", " 4", 4, nullptr},
      {"plusSign", "+5", 5, nullptr},
      {"exponent", "1e5", 5, nullptr},
      {"twoPoints", "1.2.3", 0, nullptr},
      {"minusFirst", "-5", -5, nullptr},
      {"minusLast", "5-", 0, "'5-' is not a valid floating point value"},
      {"minusAfterFault", "a-5", 0, "'0-5' is not a valid floating point value"},
  };
  for (const CleanParseRow& row : rows) {
    SCOPED_TRACE(row.name);
    AppState state;
    testing::FakeWindow window;
    const FieldText cleaned = CleanField(row.text, state, window);
    if (row.error) {
      EXPECT_EQ(ConversionMessage([&] { ParseReal(cleaned); }), row.error);
    } else {
      EXPECT_TRUE(SameBits(ParseReal(cleaned), row.value)) << Show(ParseReal(cleaned));
    }
  }
}

// ---------------------------------------------------------------------------
// ParseReal

struct RealRow {
  const char* name;
  const char* text;
  ExtendedReal value;  // compared bit for bit, sign of zero included
};

TEST(ParseReal, AcceptsAndGivesTheNearestValue) {
  // The expected values are long double literals, rounded by the compiler.
  const RealRow rows[] = {
      {"integer", "200", 200.0L},
      {"negative", "-5", -5.0L},
      {"pointOnly", ".", 0.0L},
      {"trailingPoint", "5.", 5.0L},
      {"leadingPoint", ".5", 0.5L},
      {"negativeLeadingPoint", "-.5", -0.5L},
      {"leadingZeros", "007", 7.0L},
      {"zero", "0", 0.0L},
      {"zeroPointZero", "0.000", 0.0L},
      {"negativeZero", "-0", -0.0L},
      {"negativePointOnly", "-.", -0.0L},
      {"negativeZeroFraction", "-000.000", -0.0L},
      {"everyday", "56.7195", 56.7195L},
      {"small", "0.005", 0.005L},
      {"tieBelow", "99.99995", 99.99995L},
      {"fileTie", "2.675", 2.675L},
      {"nineteenDigits", "1234567890123456789", 1234567890123456789.0L},
      {"nineteenDigitsLeadingZeros", "0001234567890123456789", 1234567890123456789.0L},
      {"twentyDigits", "12345678901234567891", 12345678901234567891.0L},
      {"maxFastFraction", "0.123456789012345678901234567", 0.123456789012345678901234567L},
      {"longFraction", "0.1234567890123456789012345678", 0.1234567890123456789012345678L},
      {"trailingZerosBeyond27", "1.50000000000000000000000000000000", 1.5L},
      {"manyIntegerZeros", "1000000000000000000000000000000000000000", 1e39L},
      {"hugeInteger", "123456789012345678901234567890123456789012345", 123456789012345678901234567890123456789012345.0L},
      {"tinyFraction", "0.000000000000000000000000000000000000001", 1e-39L},
      {"tinyLong", "-0.00000000000000000000000000000000000000123456789012345678901",
       -0.00000000000000000000000000000000000000123456789012345678901L},
  };
  for (const RealRow& row : rows) {
    SCOPED_TRACE(row.name);
    const ExtendedReal got = ParseReal(row.text);
    EXPECT_TRUE(SameBits(got, row.value)) << Show(got) << " vs " << Show(row.value);
  }
}

TEST(ParseReal, RejectsWithTheTextItWasGiven) {
  const char* const texts[] = {"", "-", "--1", "5-", "1-2", "0-5", "1.2.3", "..", "-..", "+5", " 4", "4 ", "1e5", "x"};
  for (const char* text : texts) {
    EXPECT_EQ(ConversionMessage([&] { ParseReal(text); }),
              std::string("'") + text + "' is not a valid floating point value");
  }
}

TEST(ParseReal, DigitsAt255Characters) {
  // The longest cleaned text: 255 characters, far beyond 19 digits.
  const std::string text = "0." + std::string(252, '0') + "7";
  ASSERT_EQ(text.size(), 255u);
  EXPECT_TRUE(SameBits(ParseReal(text), strtold_l(text.c_str(), nullptr, CLocale())));
  EXPECT_EQ(std::fpclassify(ParseReal(text)), FP_NORMAL);
}

// ---------------------------------------------------------------------------
// ParseInteger

TEST(ParseInteger, Accepts) {
  struct Row {
    const char* text;
    std::int32_t value;
  };
  const Row rows[] = {
      {"200", 200},          {"+7", 7},           {"  12", 12},          {"0", 0},
      {"-0", 0},             {"007", 7},          {"$1F", 31},           {"x1F", 31},
      {"X1f", 31},           {"0x1F", 31},        {"0X1f", 31},          {"$0000000001F", 31},
      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"00000000002147483647", INT_MAX},
      {"$FFFFFFFF", -1},     {"$80000000", INT_MIN}, {"$7FFFFFFF", INT_MAX}, {"  $10", 16},
  };
  for (const Row& row : rows) EXPECT_EQ(ParseInteger(row.text), row.value) << row.text;
}

TEST(ParseInteger, RejectsWithTheWholeToken) {
  const char* const texts[] = {
      "",     "   ",  "12 ",  "1.5",  "-$1F", "+$1F",        "-0x1F",       "$",
      "0x",   "x",    "+",    "-",    "1-",   "--1",         "+-1",         "$1G",
      "1F",   "$ 1",  " 1 2", "\t1",  "2147483648", "-2147483649", "99999999999999999999", "$100000000",
      "0x123456789", "$-1",
  };
  for (const char* text : texts) {
    EXPECT_EQ(ConversionMessage([&] { ParseInteger(text); }),
              std::string("'") + text + "' is not a valid integer value");
  }
}

// ---------------------------------------------------------------------------
// FormatDisplayReal and FormatFileReal: the worked examples

struct DisplayRow {
  const char* number;  // read with ParseReal
  const char* p6d0;
  const char* p8d4;
};

TEST(FormatDisplayReal, Examples) {
  const DisplayRow rows[] = {
      {"0", "0", "0.0000"},
      {"200", "200", "200.0000"},
      {"199.5", "200", "199.5000"},
      {"2.5", "3", "2.5000"},
      {"0.5", "1", "0.5000"},
      {"0.49", "0", "0.4900"},
      {"-0.4", "0", "-0.4000"},
      {"-0.5", "-1", "-0.5000"},
      {"0.00004", "0", "0.0000"},
      {"0.00005", "0", "0.0001"},
      {"-0.00004", "0", "0.0000"},
      {"-0.00005", "0", "-0.0001"},
      {"56.72051234", "57", "56.7205"},
      {"99.99994", "100", "99.9999"},
      {"99.99995", "100", "100.0000"},
      {"12345.678", "12346", "12345.6780"},
      {"999999.4", "999999", "999999.4000"},
      {"999999.5", "1E6", "999999.5000"},
      {"1234567", "1.23457E6", "1234567.0000"},
      {"12345678.9", "1.23457E7", "12345679.0000"},
      {"99999999.5", "1E8", "1E8"},
      {"123456789", "1.23457E8", "1.2345679E8"},
      // Risk used of 1 in 1000000 and 1 in 999999; signs of zero.
      {"1000000", "1E6", "1000000.0000"},
      {"999999", "999999", "999999.0000"},
      {"-0", "0", "0.0000"},
      {"-0.000001", "0", "0.0000"},
  };
  for (const DisplayRow& row : rows) {
    SCOPED_TRACE(row.number);
    const ExtendedReal v = ParseReal(row.number);
    EXPECT_EQ(FormatDisplayReal(v, 6, 0), row.p6d0);
    EXPECT_EQ(FormatDisplayReal(v, 8, 4), row.p8d4);
  }
}

TEST(FormatDisplayReal, OtherPrecisionsAndDecimals) {
  struct Row {
    ExtendedReal value;
    int precision, decimals;
    const char* text;
  };
  const Row rows[] = {
      {1.0L / 3, 18, 18, "0.333333333333333333"},
      {2.0L / 3, 18, 18, "0.666666666666666667"},
      {1e-20L, 18, 18, "0.000000000000000000"},
      {123.0L, 2, 0, "1.2E2"},
      {0.0625L, 2, 3, "0.063"},
      {-0.0625L, 18, 2, "-0.06"},
      {5e-19L, 18, 18, "0.000000000000000001"},
      {1e300L, 6, 0, "1E300"},
      {-1.5e-300L, 6, 4, "0.0000"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FormatDisplayReal(row.value, row.precision, row.decimals), row.text)
        << Show(row.value) << " P" << row.precision << " D" << row.decimals;
  }
}

TEST(FormatFileReal, Examples) {
  struct Row {
    const char* name;
    ExtendedReal value;
    int width, decimals;
    const char* text;
  };
  const Row rows[] = {
      {"2", ParseReal("2"), 6, 2, "  2.00"},
      {"30", ParseReal("30"), 6, 2, " 30.00"},
      {"2.675", ParseReal("2.675"), 6, 2, "  2.68"},
      {"1.005", ParseReal("1.005"), 6, 2, "  1.01"},
      {"0.125", ParseReal("0.125"), 6, 2, "  0.13"},
      {"-0.001", ParseReal("-0.001"), 6, 2, " -0.00"},
      {"1234.5", ParseReal("1234.5"), 6, 2, "1234.50"},
      {"99999.999", ParseReal("99999.999"), 6, 2, "100000.00"},
      {"0.5", ParseReal("0.5"), 6, 3, " 0.500"},
      {"-1.23456", ParseReal("-1.23456"), 6, 3, "-1.235"},
      {"negativeZero", -0.0L, 6, 3, "-0.000"},
      {"1000000", ParseReal("1000000"), 6, 3, "1000000.000"},
      {"12", ParseReal("12"), 5, 1, " 12.0"},
      {"12+1/7", Add(12, Div(1, 7)), 5, 1, " 12.1"},
      {"0.05", ParseReal("0.05"), 5, 1, "  0.1"},
      {"9.95", ParseReal("9.95"), 6, 1, "  10.0"},
      {"35+1/12", Add(35, Div(1, 12)), 6, 1, "  35.1"},
      {"2e36", ParseReal("2" + std::string(36, '0')), 6, 3, " 2.0E+0036"},
      {"-5e40", ParseReal("-5" + std::string(40, '0')), 6, 3, "-5.0E+0040"},
      // Negative values that show as zero on screen keep their sign here.
      {"-0.00004", ParseReal("-0.00004"), 6, 3, "-0.000"},
      {"zero", 0.0L, 6, 1, "   0.0"},
      {"noDecimals", ParseReal("2.5"), 1, 0, "3"},
      {"wide", ParseReal("-2.5"), 10, 4, "   -2.5000"},
      {"exponentWidth20", 0x1p120L, 20, 0, " 1.32922799578E+0036"},
      {"justBelow2To120", std::nextafter(0x1p120L, 0.0L), 6, 0, "1329227995784915870000000000000000000"},
      {"largest", std::numeric_limits<ExtendedReal>::max(), 6, 3, " 1.2E+4932"},
      {"manyDecimals", ParseReal("0.1"), 1, 20, "0.10000000000000000000"},
      {"tinyNegative", -std::numeric_limits<ExtendedReal>::denorm_min(), 6, 2, " -0.00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatFileReal(row.value, row.width, row.decimals), row.text);
  }
}

TEST(FormatFileReal, OneRoundingStraightToDecimalsWouldDiffer) {
  // What the two roundings are there for: the stored values lie below the ties.
  EXPECT_EQ(PrintC("%.*Lf", 2, ParseReal("2.675")), "2.67");
  EXPECT_EQ(FormatFileReal(ParseReal("2.675"), 6, 2), "  2.68");
  EXPECT_EQ(PrintC("%.*Lf", 1, ParseReal("9.95")), "9.9");
  EXPECT_EQ(FormatFileReal(ParseReal("9.95"), 6, 1), "  10.0");
}

// ---------------------------------------------------------------------------
// Differential tests against the reference built on glibc's printing
// (testing/format_oracle.h, the fuzz targets' too)

TEST(NumberTextReference, AgreesWithTheWorkedExamples) {
  // The reference itself must meet the examples before it judges anything.
  EXPECT_EQ(ExpectedDisplay(ParseReal("99.99995"), 8, 4), "100.0000");
  EXPECT_EQ(ExpectedDisplay(ParseReal("999999.5"), 6, 0), "1E6");
  EXPECT_EQ(ExpectedDisplay(ParseReal("-0.00004"), 8, 4), "0.0000");
  EXPECT_EQ(ExpectedDisplay(ParseReal("123456789"), 8, 4), "1.2345679E8");
  EXPECT_EQ(ExpectedFile(ParseReal("2.675"), 6, 2), "  2.68");
  EXPECT_EQ(ExpectedFile(ParseReal("9.95"), 6, 1), "  10.0");
  EXPECT_EQ(ExpectedFile(ParseReal("99999.999"), 6, 2), "100000.00");
  EXPECT_EQ(ExpectedFile(-0.0L, 6, 3), "-0.000");
  EXPECT_EQ(ExpectedFile(ParseReal("-5" + std::string(40, '0')), 6, 3), "-5.0E+0040");
}

// Values spread over every magnitude, with a weight on the ones that matter:
// everyday numbers, decimal ties and the values next to them, exact binary
// ties, 19-digit integers ending in 5, powers of ten, 10 and 2^120.
std::vector<ExtendedReal> TestValues(std::size_t count) {
  std::mt19937_64 random(20240611);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto nudge = [&](ExtendedReal v) {
    const int steps = uniform(-3, 3);
    for (int i = 0; i < std::abs(steps); ++i) v = std::nextafter(v, steps < 0 ? 0.0L : 1e4000L);
    return v;
  };
  auto decimalText = [&](int wholeDigits, int fractionDigits, bool endInFive) {
    std::string text;
    for (int i = 0; i < wholeDigits; ++i) text += static_cast<char>('0' + uniform(i == 0 ? 1 : 0, 9));
    if (text.empty()) text = "0";
    text += '.';
    for (int i = 0; i < fractionDigits; ++i) text += static_cast<char>('0' + uniform(0, 9));
    if (endInFive) text += '5';
    return text;
  };
  std::vector<ExtendedReal> values;
  values.reserve(count);
  while (values.size() < count) {
    ExtendedReal v = 0;
    switch (uniform(0, 11)) {
      case 0:
      case 1:  // everyday magnitudes
        v = strtold_l(decimalText(uniform(0, 7), uniform(0, 8), false).c_str(), nullptr, CLocale());
        break;
      case 2:
      case 3:  // decimal ties, and the stored values around them
        v = nudge(strtold_l(decimalText(uniform(0, 9), uniform(0, 8), true).c_str(), nullptr, CLocale()));
        break;
      case 4: {  // exact binary ties and short binary fractions
        v = std::ldexp(static_cast<ExtendedReal>(random() >> uniform(1, 63)), -uniform(0, 20));
        break;
      }
      case 5: {  // 19-digit integers: ties at the 18th digit
        const std::uint64_t n = 1000000000000000000ULL + random() % 8000000000000000000ULL;
        v = nudge(static_cast<ExtendedReal>(n - n % 10 + (uniform(0, 1) ? 5 : uniform(0, 9))));
        if (uniform(0, 1)) v = std::ldexp(v, -uniform(0, 70));
        break;
      }
      case 6:  // around powers of ten
        v = nudge(strtold_l(("1e" + std::to_string(uniform(-40, 45))).c_str(), nullptr, CLocale()));
        break;
      case 7:  // around 10 and 2^120
        v = nudge(uniform(0, 1) ? 10.0L : std::ldexp(1.0L, 120));
        break;
      case 8:  // random bits, moderate exponents
        v = std::ldexp(static_cast<ExtendedReal>(random() | (1ULL << 63)), uniform(-130, 100) - 63);
        break;
      case 9:  // random bits, large magnitudes
        v = std::ldexp(static_cast<ExtendedReal>(random() | (1ULL << 63)), uniform(100, 500));
        break;
      case 10:  // random bits, small magnitudes
        v = std::ldexp(static_cast<ExtendedReal>(random() | (1ULL << 63)), uniform(-600, -130));
        break;
      case 11:  // rarely: the whole range, subnormals included (slow to print)
        if (uniform(0, 40) != 0) continue;
        v = std::ldexp(static_cast<ExtendedReal>(random() >> uniform(0, 63)), uniform(-16445, 16320));
        if (std::isinf(v)) continue;
        break;
    }
    values.push_back(uniform(0, 1) ? -v : v);
  }
  return values;
}

// The reference takes its first rounding from the C library: it must be the
// exact value's, to nearest with ties to even, 18 digits and (below 10) 17
// decimals. Around ties and over every magnitude.
TEST(NumberTextReference, FirstRoundingIsTheExactValuesToNearestEven) {
  std::vector<ExtendedReal> values = {ParseReal("1234567890123456785"), ParseReal("1234567890123456775"),
                                      1.0L / 3, ParseReal("9.999999999999999995"), std::nextafter(10.0L, 0.0L),
                                      ParseReal("0.000000000000000005"),
                                      std::numeric_limits<ExtendedReal>::denorm_min(),
                                      std::numeric_limits<ExtendedReal>::max()};
  for (const ExtendedReal v : TestValues(20000)) values.push_back(v);
  int failures = 0;
  for (const ExtendedReal v : values) {
    if (v == 0) continue;
    const ExtendedReal a = std::fabs(v);
    const testing::Digits18 got = testing::EighteenDigits(a), want = testing::ExactEighteenDigits(a);
    bool wrong = got.digits != want.digits || got.E != want.E;
    if (a < 10) wrong |= PrintC("%.17Lf", v) != testing::ExactSeventeenDecimals(v);
    if (wrong && ++failures <= 20) {
      ADD_FAILURE() << Show(v) << ": " << got.digits << "E" << got.E << " exact " << want.digits << "E" << want.E
                    << "; " << PrintC("%.17Lf", v) << " exact " << testing::ExactSeventeenDecimals(v);
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(NumberTextDifferential, FormatDisplayRealMatchesReference) {
  std::mt19937 random(7);
  int failures = 0;
  for (const ExtendedReal v : TestValues(200000)) {
    const int P = std::uniform_int_distribution<int>(2, 18)(random);
    const int D = std::uniform_int_distribution<int>(0, 18)(random);
    for (const auto& [p, d] : {std::pair{6, 0}, std::pair{8, 4}, std::pair{P, D}}) {
      const std::string want = ExpectedDisplay(v, p, d);
      const std::string got = FormatDisplayReal(v, p, d);
      if (got != want && ++failures <= 20) {
        ADD_FAILURE() << Show(v) << " P" << p << " D" << d << ": got \"" << got << "\" want \"" << want << "\"";
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(NumberTextDifferential, FormatFileRealMatchesReference) {
  std::mt19937 random(8);
  int failures = 0;
  for (const ExtendedReal v : TestValues(200000)) {
    const int W = std::uniform_int_distribution<int>(1, 30)(random);
    const int D = std::uniform_int_distribution<int>(0, 22)(random);
    for (const auto& [w, d] : {std::pair{6, 2}, std::pair{6, 3}, std::pair{5, 1}, std::pair{W, D}}) {
      const std::string want = ExpectedFile(v, w, d);
      const std::string got = FormatFileReal(v, w, d);
      if (got != want && ++failures <= 20) {
        ADD_FAILURE() << Show(v) << " W" << w << " D" << d << ": got \"" << got << "\" want \"" << want << "\"";
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// The shortcut for the results file's fields, against the exact roundings.
// The farthest stored values below a half-point that the first rounding
// still lifts onto it, for 1, 2 and 3 decimals: rounding the value half up
// at once would give one less in the last decimal. A fallback margin
// narrower than 2^-38, 2^-35 or 2^-31 of the last decimal misses them.
TEST(FileRealShortcut, FallsBackWhereTheFirstRoundingReachesAHalf) {
  struct Row {
    ExtendedReal value;
    int decimals;
    const char* text;
    const char* negative;
    const char* oneRounding;
  };
  const Row rows[] = {
      {0xc.5b9466666666621p+13L, 1, "101234.6", "-101234.6", "101234.5"},  // 2^-37.57 below the half
      {0xc.38dba3d70a3d6c4p+13L, 2, "100123.46", "-100123.46", "100123.45"},  // 2^-34.23
      {0xc.3562c3958106208p+13L, 3, "100012.346", "-100012.346", "100012.345"},  // 2^-30.90
      {ParseReal("2.675"), 2, "  2.68", " -2.68", "  2.67"},  // 2^-60 below
      {ParseReal("3.1415"), 3, " 3.142", "-3.142", " 3.141"},
      {ParseReal("0.0015"), 3, " 0.002", "-0.002", " 0.001"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Show(row.value));
    EXPECT_EQ(PrintC("%6.*Lf", row.decimals, row.value), row.oneRounding);
    EXPECT_EQ(ExpectedFile(row.value, 6, row.decimals), row.text);
    EXPECT_EQ(FormatFileReal(row.value, 6, row.decimals), row.text);
    EXPECT_EQ(FormatFileReal(-row.value, 6, row.decimals), row.negative);
  }
}

// A seeded sample of the values around every boundary (the full run of 10^8
// is the file_real_differential benchmark); one in a hundred also against
// the independent reference, which judges the exact path itself.
TEST(FileRealShortcut, AgreesWithTheExactRoundingsAroundEveryBoundary) {
  testing::FileRealBoundaries values(20240611);
  int failures = 0;
  for (int n = 0; n < 1000000; ++n) {
    const testing::BoundaryValue b = values.Next();
    std::string got, exact;
    AppendFileReal(got, b.value, b.width, b.decimals);
    AppendFileRealExact(exact, b.value, b.width, b.decimals);
    const bool wrong = got != exact || (n % 100 == 0 && got != ExpectedFile(b.value, b.width, b.decimals));
    if (wrong && ++failures <= 20) {
      ADD_FAILURE() << Show(b.value) << " W" << b.width << " D" << b.decimals << ": got \"" << got
                    << "\" exact \"" << exact << "\" reference \""
                    << ExpectedFile(b.value, b.width, b.decimals) << "\"";
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(NumberTextDifferential, ParseRealMatchesCLibrary) {
  std::mt19937_64 random(9);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int failures = 0;
  for (int n = 0; n < 200000; ++n) {
    std::string text;
    if (uniform(0, 1)) text += '-';
    text.append(static_cast<std::size_t>(uniform(0, 3) == 0 ? uniform(1, 30) : 0), '0');
    // Mostly short texts, some at the 19-digit and 27-place limits, a few long ones.
    const int length = uniform(0, 9) == 0 ? uniform(20, 200) : uniform(1, 30);
    const int pointAt = uniform(0, length);
    for (int i = 0; i < length; ++i) {
      if (i == pointAt) text += '.';
      text += static_cast<char>('0' + (uniform(0, 4) == 0 ? 0 : uniform(0, 9)));
    }
    if (pointAt == length && uniform(0, 1)) text += '.';
    const ExtendedReal want = strtold_l(text.c_str(), nullptr, CLocale());
    const ExtendedReal got = ParseReal(text);
    if (!SameBits(got, want) && ++failures <= 20) {
      ADD_FAILURE() << text << ": got " << Show(got) << " want " << Show(want);
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace nipt
