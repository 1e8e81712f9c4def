#pragma once
// A Python argument as the text typed into a field.
//
//   str   -> the text itself: each character one unit, as the window holds
//            it (Latin-1; any other character is '?'), or its UTF-8 bytes,
//            as nipt_batch reads a file
//   int   -> its decimal digits ("-12"); also anything with __index__
//   float -> the digits of repr(), written without an exponent, so 0.45 is
//            "0.45", 4.0 is "4.0" and 1e-05 is "0.00001"
// A bool, a NaN, an infinity, a number whose text is longer than a field
// holds and any other type are refused: none of them is a number a person
// would type.

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace nipt::python {

enum class TextBytes { Window, Utf8 };

// Raises TypeError or ValueError naming `name`.
std::string FieldTextOf(pybind11::handle value, std::string_view name, TextBytes bytes);

// repr()'s digits of a finite double, without an exponent: "0.45", "4.0",
// "-0.0", "0.00001", "10000000000000000.0".
std::string PositionalRepr(double value);

}  // namespace nipt::python
