/*
 * Checks when ErrorBoxText ends a message with a full stop: the last character's code must lie
 * above that of the dot, 0x2E. So "a/" (0x2F) gains one, while "value -" (0x2D) and an empty text
 * stay as they are.
 */
#include "app/message_boxes.h"

#include <gtest/gtest.h>

namespace nipt {
namespace {

struct ErrorTextRow {
  const char* name;
  const char* error;
  const char* shown;
};

TEST(ErrorBoxTextTest, FullStopAfterACharacterBeyondTheDot) {
  const ErrorTextRow rows[] = {
      {"letter", "File not found", "File not found."},
      {"digit", "I/O error 102", "I/O error 102."},
      {"quote comes before the dot", "bad 'x'", "bad 'x'"},
      {"conversion error", "'4,0' is not a valid floating point value",
       "'4,0' is not a valid floating point value."},
      {"already a full stop", "done.", "done."},
      {"minus comes before the dot", "value -", "value -"},
      {"comma comes before the dot", "a,", "a,"},
      {"blank comes before the dot", "a ", "a "},
      {"exclamation mark comes before the dot", "stop!", "stop!"},
      {"slash is the next code after the dot", "a/", "a/."},
      {"one character", "x", "x."},
      {"empty stays empty", "", ""},
      {"Latin-1 letter", "caf\xE9", "caf\xE9."},
  };
  for (const auto& row : rows) {
    // Latin-1 both ways keeps one byte per character, so the byte 0xE9 is compared as it was
    // written.
    EXPECT_EQ(ErrorBoxText(QString::fromLatin1(row.error)).toLatin1().toStdString(), row.shown)
        << row.name;
  }
}

}  // namespace
}  // namespace nipt
