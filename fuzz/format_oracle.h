#pragma once
// The expected texts of FormatDisplayReal and FormatFileReal, built on the
// C library's exact printing of a long double (glibc prints the exact binary
// value, rounded to nearest, ties to even) and plain digit-string rounding,
// so that the binary-to-decimal step of the code under test is checked
// against an independent one. Also the pieces the targets share.

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/c_locale.h"

namespace nipt::fuzz {

// The ten bytes of data as an x87 extended real, when they are a finite
// value: not an infinity or NaN, and not an "unnormal" (no integer bit with
// a non-zero exponent), which the processor refuses as an operand.
// Pseudo-denormals (zero exponent with the integer bit) are values and stay.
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

// printf in the "C" locale, whatever the process runs in.
template <typename... Args>
std::string PrintC(const char* format, Args... args) {
  const locale_t previous = uselocale(CLocale());
  char buffer[128];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  uselocale(previous);
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// A non-zero magnitude as 0.d1...d18 x 10^E, d1 not zero, rounded to nearest.
struct Digits18 {
  std::string digits;
  int E;
};

inline Digits18 EighteenDigits(long double magnitude) {
  const std::string e = PrintC("%.17Le", magnitude);  // d.ddddddddddddddddde+x
  Digits18 d{e.substr(0, 1) + e.substr(2, 17), 0};
  d.E = std::stoi(e.substr(e.find('e') + 1)) + 1;
  return d;
}

// Adds one in the last place of a digit string; true when it carried out.
inline bool Increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

inline std::string PadLeft(std::string text, int width) {
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

inline std::string ExpectedDisplay(long double value, int precision, int decimals) {
  std::string digits;  // kept significant digits, no trailing zeros
  int E = 0;
  if (value != 0) {
    const Digits18 d = EighteenDigits(std::fabs(value));
    E = d.E;
    const int keep = std::min(E + decimals, precision);
    if (keep >= 0) {
      digits = d.digits.substr(0, static_cast<std::size_t>(keep));
      if (keep < 18 && d.digits[static_cast<std::size_t>(keep)] >= '5' && Increment(digits)) {
        digits = "1";
        ++E;
      }
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
    }
  }
  std::string text = std::signbit(value) && !digits.empty() ? "-" : "";
  if (!digits.empty() && E > precision) {
    text += digits[0];
    if (digits.size() > 1) text += "." + digits.substr(1);
    return text + "E" + std::to_string(E - 1);
  }
  std::size_t next = 0;
  if (E <= 0 || digits.empty()) {
    text += '0';
  } else {
    for (int i = 0; i < E; ++i) text += static_cast<std::size_t>(i) < digits.size() ? digits[i] : '0';
    next = std::min(static_cast<std::size_t>(E), digits.size());
  }
  if (decimals > 0) {
    std::string fraction;
    if (E < 0) fraction.append(static_cast<std::size_t>(std::min(-E, decimals)), '0');
    fraction += digits.substr(next);
    fraction.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
    text += "." + fraction;
  }
  return text;
}

inline std::string ExpectedFile(long double value, int width, int decimals) {
  const long double magnitude = std::fabs(value);
  if (magnitude >= 0x1p120L) {
    const int n = std::clamp(width - 8, 2, 18);
    Digits18 d = EighteenDigits(magnitude);
    std::string digits = d.digits.substr(0, static_cast<std::size_t>(n));
    if (n < 18 && d.digits[static_cast<std::size_t>(n)] >= '5' && Increment(digits)) {
      digits.pop_back();
      ++d.E;
    }
    return PadLeft(std::string(std::signbit(value) ? "-" : " ") + digits[0] + "." + digits.substr(1) +
                       "E+" + PrintC("%04d", d.E - 1),
                   width);
  }
  // First rounding, to nearest: 17 decimals below 10, else 18 digits.
  std::string whole, fraction;
  if (magnitude < 10) {
    const std::string f = PrintC("%.17Lf", magnitude);
    whole = f.substr(0, f.find('.'));
    fraction = f.substr(f.find('.') + 1);
  } else {
    const Digits18 d = EighteenDigits(magnitude);
    if (d.E >= 18) {
      whole = d.digits + std::string(static_cast<std::size_t>(d.E - 18), '0');
    } else {
      whole = d.digits.substr(0, static_cast<std::size_t>(d.E));
      fraction = d.digits.substr(static_cast<std::size_t>(d.E));
    }
  }
  // Second rounding, half away from zero, to the decimals asked for.
  if (static_cast<int>(fraction.size()) > decimals) {
    const bool up = fraction[static_cast<std::size_t>(decimals)] >= '5';
    fraction.resize(static_cast<std::size_t>(decimals));
    std::string all = whole + fraction;
    if (up) Increment(all);  // a carry out gives one more whole digit
    whole = all.substr(0, all.size() - fraction.size());
    fraction = all.substr(whole.size());
  }
  fraction.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";
  std::string text = std::signbit(value) ? "-" : "";
  text += whole;
  if (decimals > 0) text += "." + fraction;
  return PadLeft(text, width);
}

}  // namespace nipt::fuzz
