#include "core/field_number.h"

#include <algorithm>
#include <array>
#include <utility>

namespace nipt {
namespace {

constexpr bool IsNumberCharacter(char c) { return c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// What CleanField gives back unchanged, without a message: at most 255
// characters, all of them "-", "." or digits, at most one ".". Nearly every
// text read is so, and then neither the state nor the window is touched.
// Looked up, without a branch a character: 1 for ".", 2 for any other
// character but "-" and the digits.
constexpr std::array<unsigned char, 256> kCleanClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c == '.' ? 1 : IsNumberCharacter(static_cast<char>(c)) ? 0 : 2;
  }
  return table;
}();

bool IsClean(const FieldText& text) {
  if (text.size() > kFieldTextMax) return false;
  unsigned points = 0, other = 0;
  for (const char c : text) {
    const unsigned kind = kCleanClass[static_cast<unsigned char>(c)];
    points += kind & 1;
    other |= kind & 2;
  }
  return other == 0 && points <= 1;
}

}  // namespace

FieldText CleanField(const FieldText& text, AppState& state, MessagePort& messages) {
  if (IsClean(text)) return text;
  FieldText result;
  int points = 0;
  const std::size_t length = std::min(text.size(), kFieldTextMax);
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (IsNumberCharacter(c)) {
      result += c;
      if (c == '.') ++points;
    } else {
      messages.ShowMessage(kFormatErrorMessage);
      state.FormatError = true;
      result = "0";
    }
  }
  if (points > 1) {
    messages.ShowMessage(kFormatErrorMessage);
    state.FormatError = true;
    result = "0";
  }
  return result;
}

ExtendedReal ReadNumberField(Field field, AppState& state, WindowPort& window) {
  const FieldText text = window.ReadField(field);
  // A clean text is converted as it stands: CleanField would neither change
  // it nor touch FormatError.
  if (IsClean(text)) return ParseReal(text);
  // FormatError tells of any fault since the action began; whether this
  // field had one is seen with it cleared.
  const bool earlier = std::exchange(state.FormatError, false);
  const FieldText cleaned = CleanField(text, state, window);
  if (state.FormatError) window.ReportFaultyField(field);
  state.FormatError = state.FormatError || earlier;
  return ParseReal(cleaned);
}

bool ReadNumberFieldUnlessFaulty(Field field, AppState& state, WindowPort& window, ExtendedReal& value) {
  const FieldText text = window.ReadField(field);
  if (IsClean(text)) {
    value = ParseReal(text);
    return true;
  }
  const bool earlier = std::exchange(state.FormatError, false);
  const FieldText cleaned = CleanField(text, state, window);
  const bool faulty = state.FormatError;
  if (faulty) window.ReportFaultyField(field);
  state.FormatError = faulty || earlier;
  if (faulty) return false;
  value = ParseReal(cleaned);
  return true;
}

}  // namespace nipt
