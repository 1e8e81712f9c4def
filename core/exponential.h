#pragma once
// The exponential of an ExtendedReal, correctly rounded (to nearest) in the
// 80-bit format, subnormal results included. It uses integer arithmetic only,
// so its digits depend neither on the C library (glibc's and MinGW's expl
// differ by an ulp on many arguments) nor on the x87 control word.

#include "core/extended_real.h"

namespace nipt {

// +inf for x above ln(max) (about 11356.52), +0 far below the smallest
// subnormal; NaN for NaN.
ExtendedReal CorrectlyRoundedExp(ExtendedReal x);

namespace detail {
// The same value through the multi-word path alone, at least min_bits
// fractional bits: lets the tests check the fast path against it.
ExtendedReal CorrectlyRoundedExpSlow(ExtendedReal x, int min_bits);
// Whether the fast path's tables, written out in the source, are what their
// multi-word derivation gives.
bool FastTablesAreTheirDerivation();
}  // namespace detail

}  // namespace nipt
