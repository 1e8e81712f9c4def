// How an action reads a number from a field: a clean text is converted as it
// stands, a faulty one is cleaned with its message, reported with its field
// and flagged, and an earlier fault of the same action is never forgotten.

#include "core/field_number.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "testing/fake_window.h"

namespace nipt {
namespace {

struct ReadRow {
  const char* name;
  std::string text;
  bool faulty;         // shows a message, is reported, sets FormatError
  ExtendedReal value;  // what ReadNumberField gives, when error is nullptr
  const char* error;   // the ConversionError of ReadNumberField, or nullptr
};

const ReadRow kReadRows[] = {
    {"plain", "4.5", false, 4.5L, nullptr},
    {"negative", "-0.25", false, -0.25L, nullptr},
    {"pointOnly", ".", false, 0, nullptr},
    {"minusAlone", "-", false, 0, "'-' is not a valid floating point value"},
    {"empty", "", false, 0, "'' is not a valid floating point value"},
    {"minusLast", "5-", false, 0, "'5-' is not a valid floating point value"},
    {"comma", "1,5", true, 5, nullptr},
    {"twoPoints", "1.2.3", true, 0, nullptr},
    {"space", "4 ", true, 0, nullptr},
    {"letterThenMinus", "a-5", true, 0, "'0-5' is not a valid floating point value"},
    {"longestClean", std::string(254, '0') + "7", false, 7, nullptr},
};

// Each row's text in field of a new window, without and after an earlier
// fault of the same action: check(row, earlier, state, window).
template <typename Check>
void ForEachRead(Field field, Check&& check) {
  for (const bool earlier : {false, true}) {
    for (const ReadRow& row : kReadRows) {
      SCOPED_TRACE(std::string(row.name) + (earlier ? ", after an earlier fault" : ""));
      AppState state;
      state.FormatError = earlier;
      testing::FakeWindow window;
      window.Set(field, row.text);
      check(row, earlier, state, window);
    }
  }
}

TEST(ReadNumberField, CleanTextsAsTheyStandFaultyOnesCleanedReportedAndFlagged) {
  ForEachRead(Field::Edit1, [](const ReadRow& row, bool earlier, AppState& state, testing::FakeWindow& window) {
    ExtendedReal value = -1;
    std::string error;
    try {
      value = ReadNumberField(Field::Edit1, state, window);
    } catch (const ConversionError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, row.error ? row.error : "");
    if (!row.error) {
      EXPECT_EQ(value, row.value);
    }
    EXPECT_EQ(state.FormatError, earlier || row.faulty);
    EXPECT_EQ(window.faultyFields, row.faulty ? std::vector<Field>{Field::Edit1} : std::vector<Field>{});
    EXPECT_EQ(window.messages.empty(), !row.faulty);
  });
}

TEST(ReadNumberFieldUnlessFaulty, ConvertsOnlyATextWithoutFault) {
  ForEachRead(Field::Edit6, [](const ReadRow& row, bool earlier, AppState& state, testing::FakeWindow& window) {
    ExtendedReal value = -1;
    std::string error;
    bool read = false;
    try {
      read = ReadNumberFieldUnlessFaulty(Field::Edit6, state, window, value);
    } catch (const ConversionError& e) {
      error = e.what();
    }
    // A faulty text is never converted, so it raises nothing either.
    EXPECT_EQ(error, row.error && !row.faulty ? row.error : "");
    EXPECT_EQ(read, !row.faulty && !row.error);
    EXPECT_EQ(value, read ? row.value : -1);
    EXPECT_EQ(state.FormatError, earlier || row.faulty);
    EXPECT_EQ(window.faultyFields, row.faulty ? std::vector<Field>{Field::Edit6} : std::vector<Field>{});
  });
}

}  // namespace
}  // namespace nipt
