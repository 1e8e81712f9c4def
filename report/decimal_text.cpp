#include "report/decimal_text.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace nipt::report {
namespace {

// value = (negative ? -1 : 1) * 0.digits * 10^point, digits without leading
// or trailing zeros; zero has no digits. infinite: +-INF.
struct Decimal {
  bool negative = false;
  bool infinite = false;
  std::string digits;
  std::int64_t point = 0;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<Decimal> Parse(std::string_view text) {
  text = Trim(text);
  Decimal d;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    d.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text == "INF") {
    d.infinite = true;
    return d;
  }
  std::string mantissa;
  std::int64_t pointAt = -1;  // digits before the "."
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      mantissa.push_back(c);
    } else if (c == '.' && pointAt < 0) {
      pointAt = static_cast<std::int64_t>(mantissa.size());
    } else {
      break;
    }
  }
  if (mantissa.empty()) return std::nullopt;
  if (pointAt < 0) pointAt = static_cast<std::int64_t>(mantissa.size());
  std::int64_t exponent = 0;
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negativeExponent = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    // Saturates far beyond any text's digit count, so the order stays right.
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    for (; i < text.size(); ++i) {
      if (!IsDigit(text[i])) return std::nullopt;
      if (exponent < kCap) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  std::size_t first = mantissa.find_first_not_of('0');
  if (first == std::string::npos) return d;  // zero, of either sign
  const std::size_t last = mantissa.find_last_not_of('0');
  d.digits = mantissa.substr(first, last - first + 1);
  d.point = pointAt - static_cast<std::int64_t>(first) + exponent;
  return d;
}

int CompareMagnitudes(const Decimal& a, const Decimal& b) {
  if (a.digits.empty() || b.digits.empty()) {
    return static_cast<int>(!a.digits.empty()) - static_cast<int>(!b.digits.empty());
  }
  if (a.point != b.point) return a.point < b.point ? -1 : 1;
  const int c = a.digits.compare(b.digits);  // no trailing zeros: plain order is numeric
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int Compare(const Decimal& a, const Decimal& b) {
  const bool aZero = !a.infinite && a.digits.empty();
  const bool bZero = !b.infinite && b.digits.empty();
  const int aSign = aZero ? 0 : (a.negative ? -1 : 1);
  const int bSign = bZero ? 0 : (b.negative ? -1 : 1);
  if (aSign != bSign) return aSign < bSign ? -1 : 1;
  if (aSign == 0) return 0;
  int magnitude;
  if (a.infinite || b.infinite) {
    magnitude = static_cast<int>(a.infinite) - static_cast<int>(b.infinite);
  } else {
    magnitude = CompareMagnitudes(a, b);
  }
  return aSign > 0 ? magnitude : -magnitude;
}

}  // namespace

std::optional<int> CompareDecimalTexts(std::string_view a, std::string_view b) {
  const auto x = Parse(a);
  const auto y = Parse(b);
  if (!x || !y) return std::nullopt;
  return Compare(*x, *y);
}

bool IsFiniteDecimalText(std::string_view text) {
  const auto d = Parse(text);
  return d && !d->infinite;
}

bool AtOrAboveThreshold(std::string_view text, std::string_view threshold) {
  if (!IsFiniteDecimalText(threshold)) {
    throw std::invalid_argument("review threshold '" + std::string(threshold) +
                                "' is not a decimal number");
  }
  const auto c = CompareDecimalTexts(text, threshold);
  return c && *c >= 0;
}

}  // namespace nipt::report
