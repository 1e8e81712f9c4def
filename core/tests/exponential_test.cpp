#include "core/exponential.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/x87_control.h"

namespace nipt {
namespace {

bool SameBits(ExtendedReal a, ExtendedReal b) { return std::memcmp(&a, &b, 10) == 0; }

// The arguments the computation gives the exponential: -(a/2)a for the
// tail's two branches, -Z^2/2 for the density (far into the subnormals and
// to zero), tiny ones near 1, and the rest of the domain.
struct ArgumentClass {
  const char* name;
  std::function<ExtendedReal(std::mt19937_64&)> draw;
};

ExtendedReal Uniform(std::mt19937_64& g, ExtendedReal lo, ExtendedReal hi) {
  // 64 random bits, so the arguments use the whole significand.
  return lo + (hi - lo) * (static_cast<ExtendedReal>(g()) * 0x1p-64L);
}

std::vector<ArgumentClass> ArgumentClasses() {
  auto tail = [](ExtendedReal lo, ExtendedReal hi) {
    return [lo, hi](std::mt19937_64& g) {
      const ExtendedReal a = Uniform(g, lo, hi);
      return (a * -0.5L) * a;
    };
  };
  auto density = [](ExtendedReal lo, ExtendedReal hi) {
    return [lo, hi](std::mt19937_64& g) {
      const ExtendedReal z = Uniform(g, lo, hi);
      return (-z * z) / 2;
    };
  };
  return {
      {"tail, rational branch", tail(0, 7.07106781186547L)},
      {"tail, fraction branch", tail(7.07106781186547L, 37)},
      {"density, everyday Z", density(0, 10)},
      {"density, extreme Z", density(10, 150.9L)},
      {"density, Z near 0", [](std::mt19937_64& g) {
         const ExtendedReal z = std::ldexp(Uniform(g, 1, 2), -static_cast<int>(g() % 40));
         return (-z * z) / 2;
       }},
      {"subnormal results", [](std::mt19937_64& g) { return Uniform(g, -11400, -11355); }},
      {"whole domain", [](std::mt19937_64& g) { return Uniform(g, -11400, 11357); }},
  };
}

TEST(CorrectlyRoundedExp, FastPathAgreesWithTheMultiWordPath) {
  // Two ways in the same code: 128-bit with a table, and the plain series
  // at 256 bits with its own bound.
  std::mt19937_64 g(26);
  for (const ArgumentClass& c : ArgumentClasses()) {
    int failures = 0;
    for (int i = 0; i < 3000; ++i) {
      const ExtendedReal x = c.draw(g);
      const ExtendedReal fast = CorrectlyRoundedExp(x), slow = detail::CorrectlyRoundedExpSlow(x, 256);
      if (!SameBits(fast, slow) && ++failures <= 5)
        ADD_FAILURE() << c.name << ": exp(" << static_cast<double>(x) << ") differs";
    }
  }
}

// The tables are written out in the source; a digit changed there would
// move results by far less than the agreement above could see at once.
TEST(CorrectlyRoundedExp, FastPathTablesAreTheirDerivation) {
  EXPECT_TRUE(detail::FastTablesAreTheirDerivation());
}

TEST(CorrectlyRoundedExp, MorePrecisionGivesTheSameResult) {
  std::mt19937_64 g(62);
  for (const ArgumentClass& c : ArgumentClasses()) {
    for (int i = 0; i < 40; ++i) {
      const ExtendedReal x = c.draw(g);
      EXPECT_TRUE(SameBits(detail::CorrectlyRoundedExpSlow(x, 256),
                           detail::CorrectlyRoundedExpSlow(x, 2048)))
          << c.name << ": " << static_cast<double>(x);
    }
  }
}

TEST(CorrectlyRoundedExp, EdgesOfTheDomain) {
  const ExtendedReal inf = std::numeric_limits<ExtendedReal>::infinity();
  const ExtendedReal smallest = std::numeric_limits<ExtendedReal>::denorm_min();
  struct Row {
    ExtendedReal x, want;
  } rows[] = {
      {0.0L, 1},
      {-0.0L, 1},
      {0x1p-67L, 1},
      {-0x1p-67L, 1},
      // 1 - 2^-64 is the neighbour below 1: exp(-2^-64) rounds to it.
      {-0x1p-64L, 1 - 0x1p-64L},
      {1, 2.718281828459045235360287471352662498L},
      {-1, 0.367879441171442321595523770161460867L},
      {11357, inf},
      {-11400.01L, 0},
      {-inf, 0},
      {inf, inf},
  };
  for (const Row& r : rows) {
    EXPECT_TRUE(SameBits(CorrectlyRoundedExp(r.x), r.want)) << static_cast<double>(r.x);
  }
  // ln of the largest finite value is 11356.5234...
  EXPECT_TRUE(std::isfinite(CorrectlyRoundedExp(11356.52L)));
  EXPECT_TRUE(std::isinf(CorrectlyRoundedExp(11356.53L)));
  EXPECT_TRUE(std::isnan(CorrectlyRoundedExp(std::numeric_limits<ExtendedReal>::quiet_NaN())));
  // The last arguments that give the smallest subnormal and those that give 0.
  const ExtendedReal lnSmallest = -11398.80538430830061L;  // ln 2^-16445
  EXPECT_TRUE(SameBits(CorrectlyRoundedExp(lnSmallest), smallest));
  // e^-0.70 < 1/2 < e^-0.69: half the smallest subnormal lies between.
  EXPECT_TRUE(SameBits(CorrectlyRoundedExp(lnSmallest - 0.70L), 0.0L));
  EXPECT_TRUE(SameBits(CorrectlyRoundedExp(lnSmallest - 0.69L), smallest));
}

TEST(CorrectlyRoundedExp, IsMonotonic) {
  // Neighbouring arguments near where the fast path hands over.
  for (ExtendedReal start : {-1024.0L, -700.5L, -1e-10L, 0.3465735902799726547L, 1023.0L}) {
    ExtendedReal x = start, previous = CorrectlyRoundedExp(x);
    for (int i = 0; i < 2000; ++i) {
      x = std::nextafter(x, std::numeric_limits<ExtendedReal>::infinity());
      const ExtendedReal y = CorrectlyRoundedExp(x);
      ASSERT_GE(y, previous) << static_cast<double>(x);
      previous = y;
    }
  }
}

// ---------------------------------------------------------------------------
// The x87 control word

TEST(ExtendedPrecisionScope, SetsSixtyFourBitsAndGivesTheCallersWordBack) {
  std::uint16_t inside = 0, after = 0;
  ExtendedReal sum = 0;
  std::thread t([&] {
    WriteX87ControlWord(0x027F);  // as CreateThread leaves it
    {
      const ExtendedPrecisionScope scope;
      inside = ReadX87ControlWord();
      volatile ExtendedReal tiny = 0x1p-62L;
      sum = 1 + tiny;
    }
    after = ReadX87ControlWord();
  });
  t.join();
  EXPECT_EQ(inside, 0x037F);
  EXPECT_EQ(after, 0x027F);
  EXPECT_NE(sum, 1);
}

TEST(CorrectlyRoundedExp, DoesNotDependOnTheControlWord) {
  std::vector<ExtendedReal> xs;
  std::mt19937_64 g(5);
  for (const ArgumentClass& c : ArgumentClasses())
    for (int i = 0; i < 200; ++i) xs.push_back(c.draw(g));
  std::vector<ExtendedReal> here, there(xs.size());
  for (ExtendedReal x : xs) here.push_back(CorrectlyRoundedExp(x));
  std::thread t([&] {
    WriteX87ControlWord(0x027F);
    for (std::size_t i = 0; i < xs.size(); ++i) there[i] = CorrectlyRoundedExp(xs[i]);
    WriteX87ControlWord(kExtendedControlWord);
  });
  t.join();
  for (std::size_t i = 0; i < xs.size(); ++i)
    EXPECT_TRUE(SameBits(here[i], there[i])) << static_cast<double>(xs[i]);
}

}  // namespace
}  // namespace nipt
