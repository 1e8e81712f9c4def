// AppendFileReal's shortcut for the results file's fields, steered to the
// values where it could go wrong: byte 0 gives the decimals (1..3, or 0..7
// now and then), bytes 1-8 a k and byte 9 how many of its bits count, so
// that the value sits at the half-point (k + 1/2) 10^-d; byte 10 picks how
// far from it (in units in the last place, at the first rounding's own tie,
// or 2^-14..2^-66 of the last decimal), bytes 11-12 a signed step count.
//
// The text must be the one the exact roundings give (AppendFileRealExact),
// and that the one built from the C library's digits (testing/format_oracle.h).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/number_text.h"
#include "fuzz/fuzz_check.h"
#include "testing/format_oracle.h"

namespace {

using namespace nipt::fuzz;
using namespace nipt::testing;

long double Nudge(long double v, int steps) {
  for (int i = 0; i < steps; ++i) v = std::nextafter(v, 1e4000L);
  for (int i = 0; i > steps; --i) v = std::nextafter(v, -1e4000L);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 13) return -1;
  const int d = data[0] < 240 ? 1 + data[0] % 3 : data[0] % 8;
  std::uint64_t k;
  std::memcpy(&k, data + 1, 8);
  const int bits = data[9] % 59;  // (2k + 1) 5 stays exact below 2^64
  k = bits == 0 ? 0 : k >> (64 - bits);
  std::int16_t steps;
  std::memcpy(&steps, data + 11, 2);
  steps %= 64;

  const long double c = static_cast<long double>((2 * k + 1) * 5) / std::pow(10.0L, d + 1);
  long double v = c;
  const int kind = data[10] % 4;
  if (kind == 1) {  // the first rounding's tie below the half-point
    const int E = c < 10 ? 0 : static_cast<int>(std::floor(std::log10(c))) + 1;
    v = c - 0.5L * std::pow(10.0L, E == 0 ? -17 : E - 18);
  } else if (kind >= 2) {  // a fraction of the last decimal from it
    const long double offset = std::exp2(-(14 + (data[10] / 4) % 53)) * std::pow(10.0L, -d);
    v = kind == 2 ? c - offset : c + offset;
  }
  v = Nudge(v, steps);
  if (data[10] & 0x80) v = -v;

  for (const int width : {1, 6}) {
    std::string text, exact;
    nipt::AppendFileReal(text, v, width, d);
    nipt::AppendFileRealExact(exact, v, width, d);
    const std::string where = PrintC("%.21Lg", v) + " (" + std::to_string(width) + "," +
                              std::to_string(d) + ") -> " + Quoted(text);
    FUZZ_CHECK(text == exact, where + ", exact roundings " + Quoted(exact));
    const std::string expected = ExpectedFile(v, width, d);
    FUZZ_CHECK(exact == expected, where + ", expected " + Quoted(expected));
  }
  return 0;
}
