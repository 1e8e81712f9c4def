#pragma once
// Ten bytes of fuzz data as an x87 extended real.

#include <cstdint>
#include <cstring>
#include <optional>

namespace nipt::fuzz {

// The value, when the bytes are a finite one: not an infinity or NaN, and
// not an "unnormal" (no integer bit with a non-zero exponent), which the
// processor refuses as an operand. Pseudo-denormals (zero exponent with the
// integer bit) are values and stay.
inline std::optional<long double> FiniteExtended(const std::uint8_t* data) {
  std::uint64_t significand;
  std::uint16_t signExponent;
  std::memcpy(&significand, data, 8);
  std::memcpy(&signExponent, data + 8, 2);
  const unsigned exponent = signExponent & 0x7FFF;
  if (exponent == 0x7FFF) return std::nullopt;
  if (exponent != 0 && (significand >> 63) == 0) return std::nullopt;
  long double value = 0;
  std::memcpy(&value, data, 10);
  return value;
}

}  // namespace nipt::fuzz
