// Every byte that must not reach a field raw is found wherever it stands in
// a text, and a number field's plain number is written as it stands. The
// cases of each rule: batch/tests/output_fields_test.cpp.

#include "replay/tsv_field.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace nipt::replay {
namespace {

std::string Hex(unsigned char b) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", b);
  return text;
}

TEST(TsvField, AnEscapedByteIsFoundAtEveryPlaceOfTextsOfEveryLength) {
  std::string escaped;
  for (int b = 0; b < 0x20; ++b) escaped += static_cast<char>(b);
  escaped += '\x7F';
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const char b : escaped) {
        std::string text(length, '7');
        text[at] = b;
        const std::string expected = std::string(at, '7') + Hex(static_cast<unsigned char>(b)) +
                                     std::string(length - at - 1, '7');
        for (TsvText kind : {TsvText::Free, TsvText::Number}) {
          // A TAB or CR first starts a formula as well.
          const bool quoted = at == 0 && (b == '\t' || b == '\r');
          EXPECT_EQ(TsvField(text, kind), (quoted ? "'" : "") + expected)
              << length << " " << at << " " << static_cast<int>(b);
        }
      }
      // A C1 control, two bytes in UTF-8, and 0xC2 starting another
      // character, which stays.
      if (at + 1 < length) {
        std::string text(length, '7');
        text[at] = '\xC2';
        text[at + 1] = '\x9F';
        EXPECT_EQ(TsvField(text), std::string(at, '7') + "\\xC2\\x9F" + std::string(length - at - 2, '7'));
        text[at + 1] = '\xA0';
        EXPECT_EQ(TsvField(text), text);
      }
    }
  }
}

TEST(TsvField, NumberFieldsKeepNumbersAndQuoteWhatIsNone) {
  const struct {
    const char* text;
    const char* number;  // in a number field
    const char* free;    // in a free one
  } cases[] = {
      {"4.20", "4.20", "4.20"},
      {"-4.20", "-4.20", "'-4.20"},
      {"-", "-", "'-"},
      {"-.", "-.", "'-."},
      {"--4", "'--4", "'--4"},
      {"-4-", "'-4-", "'-4-"},
      {"4-", "4-", "4-"},
      {"-4e-3", "-4e-3", "'-4e-3"},
      {"-4,2", "'-4,2", "'-4,2"},
      {"-4 ", "'-4 ", "'-4 "},
      {"=4", "'=4", "'=4"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TsvField(c.text, TsvText::Number), c.number) << c.text;
    EXPECT_EQ(TsvField(c.text, TsvText::Free), c.free) << c.text;
  }
}

}  // namespace
}  // namespace nipt::replay
