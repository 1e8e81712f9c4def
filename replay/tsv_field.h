#pragma once
// The one rule for a text written into a field of a tab-separated output:
// every such text comes from an input the program does not control, and no
// text may break its line into more fields or more lines, nor run as a
// formula when the file is opened in a spreadsheet.

#include <array>
#include <string>
#include <string_view>

namespace nipt::replay {

enum class TsvText {
  Free,    // a name, a status, a flag: anything
  Number,  // a field that holds a number when the input is right
};

// Appends text as one field:
// - a control character (U+0000 to U+001F, U+007F to U+009F) becomes \xNN
//   for each of its bytes, so that TAB, CR and LF never reach the file raw:
//     "A\tB" -> "A\x09B"    "S\r" -> "S\x0D"    "\xC2\x85" -> "\xC2\x85" as text
// - a free text, or a number field's text that is no number, that begins
//   with '=', '+', '-', '@', TAB or CR gets a leading '\'':
//     "=HYPERLINK(..)" -> "'=HYPERLINK(..)"    "-S1" -> "'-S1"    "-2+3" -> "'-2+3"
// - in a number field, a number's text (signs, digits, points, exponents)
//   is never touched:  "-4.20" -> "-4.20"    "+3" -> "+3"    "-1E-3" -> "-1E-3"
// Other bytes, UTF-8 and a bidirectional control among them, stay as given.
void AppendTsvField(std::string& out, std::string_view text, TsvText kind = TsvText::Free);

namespace tsv_detail {

// By byte, looked up without a branch: 1 for a byte that is not written as
// it stands or that starts a C1 control in UTF-8 (0xC2), 2 for one that is
// neither a digit nor a point, 4 for one that starts a formula.
inline constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[b] = static_cast<unsigned char>(((b < 0x20 || b == 0x7F || b == 0xC2) ? 1 : 0) |
                                          ((b < '0' || b > '9') && b != '.' ? 2 : 0) |
                                          (b == '=' || b == '+' || b == '-' || b == '@' ? 4 : 0));
  }
  return table;
}();

inline unsigned ClassesOf(std::string_view text) {
  unsigned any = 0;
  for (const char c : text) any |= kByteClass[static_cast<unsigned char>(c)];
  return any;
}

bool WrittenAsItStandsOtherwise(std::string_view text, TsvText kind);

}  // namespace tsv_detail

// True when AppendTsvField appends text exactly as it stands, nothing
// escaped and no quote, as for nearly every field of a line; false for every
// other text and for a few more (a 0xC2 that starts no control, which stays).
inline bool WrittenAsItStands(std::string_view text, TsvText kind = TsvText::Free) {
  using namespace tsv_detail;
  // A number field's digits and points after an optional '-'; a free text
  // with nothing to escape and no formula's first character.
  const bool plain =
      kind == TsvText::Number
          ? (ClassesOf(text.substr(!text.empty() && text[0] == '-' ? 1 : 0)) & 2) == 0
          : (ClassesOf(text) & 1) == 0 && (text.empty() || (kByteClass[static_cast<unsigned char>(text[0])] & 4) == 0);
  return plain || WrittenAsItStandsOtherwise(text, kind);
}

// The same as a string.
std::string TsvField(std::string_view text, TsvText kind = TsvText::Free);

}  // namespace nipt::replay
