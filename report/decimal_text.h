#pragma once
// Exact comparison of number texts, for the review threshold: a posterior
// text such as "56.7195" is held against a threshold text such as "50" digit
// by digit, never through a binary floating-point value, so that a result
// exactly at the threshold is always at it.

#include <optional>
#include <string_view>

namespace nipt::report {

// Orders two decimal texts by the numbers they write: <0, 0 or >0. A text is
// an optional sign, digits with at most one ".", at least one digit, and an
// optional exponent ("E6", "e-05"); spaces around it are ignored. "INF" and
// "-INF" (a result field's texts for an overflow) sort above and below every
// number. Anything else, "NAN" and "" included, gives nothing.
//   "56.7195" vs "56.7195" -> 0    "0.0010" vs "0.001" -> 0    "-0" vs "0" -> 0
//   "1.23457E6" vs "1234570" -> 0  "100.0000" vs "99.99995" -> >0
std::optional<int> CompareDecimalTexts(std::string_view a, std::string_view b);

// True when the text is a number at or above the threshold; a text that is
// not a number (a failed line's empty posterior, "NAN") is never at it.
// The threshold must be a finite decimal text: std::invalid_argument if not.
bool AtOrAboveThreshold(std::string_view text, std::string_view threshold);

// True when the text is a finite decimal text as CompareDecimalTexts reads it.
bool IsFiniteDecimalText(std::string_view text);

}  // namespace nipt::report
