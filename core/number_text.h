#pragma once
// Reading and writing numbers as text. "." is the only decimal mark, there
// are no thousands separators, and nothing here depends on the locale.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "core/extended_real.h"
#include "core/field_text.h"
#include "core/window_port.h"

namespace nipt {

inline constexpr const char* kFormatErrorMessage = "format error in datafield";

// Keeps "-", "." and digits. Every other character shows the message
// "format error in datafield" (the call waits until it is closed), sets
// state.FormatError and replaces the result so far by "0"; more than one "."
// shows the message once more at the end and gives "0". Never fails.
//   "1,5" -> "05" (one message)   "1.2.3" -> "0" (one message)   "" -> ""
FieldText CleanField(const FieldText& text, AppState& state, MessagePort& messages);

// An optional leading "-", then digits with at most one "." anywhere among
// them. The nearest ExtendedReal to the decimal number; "." is 0, "-0" and
// "-." are negative zero.
// Raises ConversionError "'%s' is not a valid floating point value".
ExtendedReal ParseReal(const FieldText& cleaned);

// Leading spaces, then a decimal integer with optional sign, or a
// hexadecimal one with prefix "$", "x", "X", "0x" or "0X" (at most eight
// significant digits, two's complement: "$FFFFFFFF" -> -1).
// Raises ConversionError "'%s' is not a valid integer value".
std::int32_t ParseInteger(std::string_view token);

// The text shown in a result field: at most precision (2..18) significant
// digits, decimals (0..18) decimals, rounded half away from zero from the
// 18-digit form; exponent form when the whole part has more digits than the
// precision.   200 (6,0) -> "200"   999999.5 (6,0) -> "1E6"
//              -0.00004 (8,4) -> "0.0000"   99.99995 (8,4) -> "100.0000"
std::string FormatDisplayReal(ExtendedReal value, int precision, int decimals);

// The text written into the results file: fixed form with exactly decimals
// decimals, right-aligned in width characters and never cut; rounded first
// at the 17th decimal (below 10) or 18th significant digit, then half away
// from zero; negative zero and small negatives keep their "-". Magnitudes of
// 2^120 or more use the exponent form " 2.0E+0036".
//   2.675 (6,2) -> "  2.68"   -0.001 (6,2) -> " -0.00"   1234.5 (6,2) -> "1234.50"
std::string FormatFileReal(ExtendedReal value, int width, int decimals);

}  // namespace nipt
