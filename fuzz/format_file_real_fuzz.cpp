// FormatFileReal on every finite 80-bit value: bytes 0-9 are the value,
// bytes 10 and 11, when present, give a width (1..40) and decimals (0..39)
// besides the four the results file uses (6,2 6,3 5,1 6,1).
//
// The text must be exactly the one built from the C library's digits
// (testing/format_oracle.h), never be shorter than its width, carry "-" exactly for
// values with the sign bit, and read back within half a unit of its last
// decimal of the 17-decimal or 18-digit form, which itself is within half a
// unit of the value.

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core/number_text.h"
#include "fuzz/c_locale.h"
#include "fuzz/extended_bytes.h"
#include "fuzz/fuzz_check.h"
#include "testing/format_oracle.h"

namespace {

using namespace nipt::fuzz;
using namespace nipt::testing;

std::string Describe(long double value, int width, int decimals) {
  return PrintC("%.21Lg", value) + " (" + std::to_string(width) + "," + std::to_string(decimals) + ")";
}

void Check(long double value, int width, int decimals) {
  const std::string text = nipt::FormatFileReal(value, width, decimals);
  const std::string where = Describe(value, width, decimals) + " -> " + Quoted(text);
  FUZZ_CHECK(text == ExpectedFile(value, width, decimals),
             where + ", expected " + Quoted(ExpectedFile(value, width, decimals)));
  FUZZ_CHECK(text.size() >= static_cast<std::size_t>(width), where + ": shorter than its width");
  FUZZ_CHECK((text.find('-') != std::string::npos) == std::signbit(value), where + ": sign");

  char* end = nullptr;
  const long double back = strtold_l(text.c_str(), &end, CLocale());
  FUZZ_CHECK(*end == '\0', where + ": does not read back whole");
  const long double magnitude = std::fabs(value);
  if (magnitude == 0 || std::isinf(back)) return;
  const int E = EighteenDigits(magnitude).E;
  long double bound;
  if (magnitude >= 0x1p120L) {
    const int n = std::clamp(width - 8, 2, 18);
    bound = 0.5L * std::pow(10.0L, E - n) + 0.5L * std::pow(10.0L, E - 18);
  } else {
    const int first = magnitude < 10 ? 17 : 18 - E;  // decimals of the first rounding
    bound = 0.5L * std::pow(10.0L, -first) + (decimals < first ? 0.5L * std::pow(10.0L, -decimals) : 0);
  }
  FUZZ_CHECK(std::fabs(back - value) <= bound * (1 + 0x1p-60L) + magnitude * 0x1p-62L,
             where + ": reads back too far off");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return -1;
  const auto value = FiniteExtended(data);
  if (!value) return -1;
  Check(*value, 6, 2);
  Check(*value, 6, 3);
  Check(*value, 5, 1);
  Check(*value, 6, 1);
  if (size >= 12) Check(*value, 1 + data[10] % 40, data[11] % 40);
  return 0;
}
