// FormatDisplayReal on every finite 80-bit value: bytes 0-9 are the value,
// bytes 10 and 11, when present, give a precision (2..18) and decimals
// (0..18) besides the two the window uses (6, 0 and 8, 4).
//
// The text must be exactly the one built from the C library's 18 digits
// (testing/format_oracle.h), keep at most P significant digits and exactly D
// decimals in fixed form, carry no sign without a digit, and read back
// within the rounding it promises.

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

std::string Describe(long double value, int precision, int decimals) {
  return PrintC("%.21Lg", value) + " (" + std::to_string(precision) + "," +
         std::to_string(decimals) + ")";
}

void Check(long double value, int precision, int decimals) {
  const std::string text = nipt::FormatDisplayReal(value, precision, decimals);
  const std::string where = Describe(value, precision, decimals) + " -> " + Quoted(text);
  FUZZ_CHECK(text == ExpectedDisplay(value, precision, decimals),
             where + ", expected " + Quoted(ExpectedDisplay(value, precision, decimals)));

  const std::size_t e = text.find('E');
  const std::string mantissa = text.substr(0, e);
  std::string digits;
  for (const char c : mantissa)
    if (c >= '0' && c <= '9') digits += c;
  const auto first = digits.find_first_not_of('0');
  const std::size_t significant =
      first == std::string::npos ? 0 : digits.find_last_not_of('0') + 1 - first;
  FUZZ_CHECK(significant <= static_cast<std::size_t>(precision), where + ": too many digits");
  FUZZ_CHECK(text[0] != '-' || (significant > 0 && std::signbit(value)), where + ": stray sign");
  if (e == std::string::npos) {
    const std::size_t point = text.find('.');
    FUZZ_CHECK(decimals == 0 ? point == std::string::npos
                             : point != std::string::npos &&
                                   text.size() - point - 1 == static_cast<std::size_t>(decimals),
               where + ": not exactly the decimals asked for");
  }

  // Back from text: within half a unit of the last kept digit of the
  // 18-digit form, plus the half unit of that form itself.
  char* end = nullptr;
  const long double back = strtold_l(text.c_str(), &end, CLocale());
  FUZZ_CHECK(*end == '\0', where + ": does not read back whole");
  if (value == 0 || std::isinf(back)) return;  // a text past the largest value
  const int E = EighteenDigits(std::fabs(value)).E;
  const int keep = std::min(E + decimals, precision);
  const long double bound = 0.5L * std::pow(10.0L, E - keep) + 0.5L * std::pow(10.0L, E - 18);
  FUZZ_CHECK(std::fabs(back - value) <= bound * (1 + 0x1p-60L) + std::fabs(value) * 0x1p-62L,
             where + ": reads back too far off");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return -1;
  const auto value = FiniteExtended(data);
  if (!value) return -1;
  Check(*value, 6, 0);
  Check(*value, 8, 4);
  if (size >= 12) Check(*value, 2 + data[10] % 17, data[11] % 19);
  return 0;
}
