#pragma once
// The expected texts of FormatDisplayReal and FormatFileReal, for the core
// tests and the fuzz targets alike: built on the C library's printing of a
// long double (glibc prints the exact binary value rounded to nearest, ties
// to even) and plain digit-string rounding, so that the binary-to-decimal
// step of the code under test is judged by an independent one.
//
//   display: 18 significant digits, then P significant digits or D
//            decimals, whichever keeps fewer (half away from zero); the
//            exponent form past P whole digits
//   file:    below 10, 17 decimals, else 18 digits; then D decimals (half
//            away from zero), padded to W; from 2^120 on, W - 8 digits (2 to
//            18) in the form "d.dddE+dddd"
//
//   ExpectedDisplay(99.99995L, 8, 4)  "100.0000"
//   ExpectedFile(2.675L, 6, 2)        "  2.68"
//
// Exact() gives a value's every digit, for checking that the C library's
// first rounding is what the texts assume; too slow for every value.

#include <locale.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace nipt::testing {

// printf in the "C" locale, whatever the process runs in.
template <typename... Args>
std::string PrintC(const char* format, Args... args) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  const locale_t previous = uselocale(c);
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  uselocale(previous);
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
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
inline bool IncrementDigits(std::string& digits) {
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
      if (keep < 18 && d.digits[static_cast<std::size_t>(keep)] >= '5' && IncrementDigits(digits)) {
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
    if (n < 18 && d.digits[static_cast<std::size_t>(n)] >= '5' && IncrementDigits(digits)) {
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
    if (up) IncrementDigits(all);  // a carry out gives one more whole digit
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

// ---------------------------------------------------------------------------
// Every digit, for checking the C library's roundings that the texts above
// rest on: too slow for every value (thousands of digits for the smallest).

// |v| exactly: |v| = 0.digits * 10^exponent, digits without leading or
// trailing zeros (empty for zero).
struct ExactDecimal {
  std::string digits;
  int exponent = 0;
};

inline ExactDecimal Exact(long double v) {
  int binaryExponent = 0;
  std::frexp(v, &binaryExponent);
  // v has at most 64 - binaryExponent binary places, so as many decimal places.
  const int places = std::max(0, 64 - binaryExponent);
  std::string all = PrintC("%.*Lf", places, std::fabs(v));
  const std::size_t point = all.find('.');
  int pointPos = static_cast<int>(all.size());
  if (point != std::string::npos) {
    all.erase(point, 1);
    pointPos = static_cast<int>(point);
  }
  const std::size_t first = all.find_first_not_of('0');
  ExactDecimal r;
  if (first == std::string::npos) return r;
  r.digits = all.substr(first);
  r.exponent = pointPos - static_cast<int>(first);
  while (!r.digits.empty() && r.digits.back() == '0') r.digits.pop_back();
  return r;
}

// The first `keep` digits of 0.digits (keep >= 1, padded with zeros),
// rounded to nearest with ties to even; true when that carried out of the
// first digit, which leaves "1" and keep - 1 zeros.
inline bool RoundToEven(std::string& digits, std::size_t keep) {
  const std::string rest = digits.size() > keep ? digits.substr(keep) : "";
  digits.resize(keep, '0');
  const bool tie = !rest.empty() && rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
  const bool up = !rest.empty() && (rest[0] > '5' || (rest[0] == '5' && (!tie || (digits.back() - '0') % 2 == 1)));
  if (!up) return false;
  std::size_t i = keep;
  while (i-- > 0 && digits[i] == '9') digits[i] = '0';
  if (i != static_cast<std::size_t>(-1)) {
    ++digits[i];
    return false;
  }
  digits[0] = '1';
  return true;
}

// What EighteenDigits should give, from the exact digits.
inline Digits18 ExactEighteenDigits(long double magnitude) {
  const ExactDecimal x = Exact(magnitude);
  Digits18 d{x.digits, x.exponent};
  if (RoundToEven(d.digits, 18)) ++d.E;
  return d;
}

// What "%.17Lf" should give for |v| below 10, from the exact digits.
inline std::string ExactSeventeenDecimals(long double v) {
  const ExactDecimal x = Exact(v);
  // One whole digit: 0.digits * 10^1 with its leading zeros written out.
  std::string digits = x.digits.empty() || x.exponent > 1
                           ? x.digits
                           : std::string(static_cast<std::size_t>(1 - x.exponent), '0') + x.digits;
  if (RoundToEven(digits, 18)) digits += '0';
  const std::size_t whole = digits.size() - 17;
  return (std::signbit(v) ? "-" : "") + digits.substr(0, whole) + "." + digits.substr(whole);
}

}  // namespace nipt::testing
