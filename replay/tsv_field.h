#pragma once
// The one rule for a text written into a field of a tab-separated output:
// every such text comes from an input the program does not control, and no
// text may break its line into more fields or more lines, nor run as a
// formula when the file is opened in a spreadsheet.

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

// True when AppendTsvField appends text exactly as it stands, nothing
// escaped and no quote, as for nearly every field of a line; false for every
// other text and for a few more (a 0xC2 that starts no control, which stays).
bool WrittenAsItStands(std::string_view text, TsvText kind = TsvText::Free);

// The same as a string.
std::string TsvField(std::string_view text, TsvText kind = TsvText::Free);

}  // namespace nipt::replay
