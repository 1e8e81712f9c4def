#pragma once
// The two modal boxes: the message box for the program's own messages and
// the error box for every error that ends an action. Both are captioned with
// the application title, centred on the screen with their frame, at least
// as wide as their whole caption needs, and return when the user has closed
// them.

#include <QString>

namespace nipt {

// The text the error box shows: a "." is appended when the text is not
// empty and its last character comes after "." in character-code order.
//   "File not found" -> "File not found."   "I/O error 102" -> "I/O error 102."
//   "done." -> "done."   "a-" -> "a-"   "" -> ""
QString ErrorBoxText(const QString& errorText);

// What Ctrl+C in a box puts on the clipboard: its caption, its text and its
// button, each between rules of 27 "-".
QString BoxAsText(const QString& caption, const QString& text);

// Centred on the screen, the text unchanged, no icon, one "OK" button that
// Enter and Esc also press.
void ShowMessageBox(const QString& text);

// The error icon, ErrorBoxText(errorText) and one OK button.
void ShowErrorBox(const QString& errorText);

}  // namespace nipt
