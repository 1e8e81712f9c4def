#pragma once
// FieldText: a field's text as the actions hold it. Eight-bit characters, at
// most 255 of them: a longer text is cut to its first 255 when it is read.
// The window maps each character it holds to one byte (characters outside
// Latin-1 become '?'), so that every character is one unit here.

#include <cstddef>
#include <string>
#include <string_view>

namespace nipt {

using FieldText = std::string;

inline constexpr std::size_t kFieldTextMax = 255;

inline FieldText ToFieldText(std::string_view text) {
  return FieldText(text.substr(0, kFieldTextMax));
}

}  // namespace nipt
