#include "replay/tsv_field.h"

namespace nipt::replay {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Signs, digits, points and exponents only, a sign only at the start or
// after the exponent's letter: what a spreadsheet takes for a number (or a
// sign alone, text), never for a formula. "-2+3" is a formula.
bool IsNumberText(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool sign = c == '-' || c == '+';
    if (sign ? i != 0 && text[i - 1] != 'e' && text[i - 1] != 'E'
             : !IsDigit(c) && c != '.' && c != 'e' && c != 'E') {
      return false;
    }
  }
  return true;
}

// A spreadsheet reads a field that begins so as a formula.
bool StartsAFormula(char c) {
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// At text[i]: a C1 control character, U+0080 to U+009F, in UTF-8.
bool IsC1At(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

bool HasByteToCheck(std::string_view text) { return (tsv_detail::ClassesOf(text) & 1) != 0; }

void AppendHex(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

bool tsv_detail::WrittenAsItStandsOtherwise(std::string_view text, TsvText kind) {
  return !HasByteToCheck(text) && (text.empty() || !StartsAFormula(text.front()) ||
                                   (kind == TsvText::Number && IsNumberText(text)));
}

void AppendTsvField(std::string& out, std::string_view text, TsvText kind) {
  if (WrittenAsItStands(text, kind)) {
    out += text;
    return;
  }
  const bool plain = !HasByteToCheck(text);
  if (!text.empty() && StartsAFormula(text.front()) &&
      !(kind == TsvText::Number && IsNumberText(text))) {
    out += '\'';
  }
  if (plain) {
    out += text;
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (IsControlByte(b)) {
      AppendHex(out, b);
    } else if (IsC1At(text, i)) {
      AppendHex(out, b);
      AppendHex(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
}

std::string TsvField(std::string_view text, TsvText kind) {
  std::string out;
  AppendTsvField(out, text, kind);
  return out;
}

}  // namespace nipt::replay
