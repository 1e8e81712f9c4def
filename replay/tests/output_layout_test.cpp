// A line's columns are each written by the field rule, whether every text
// stands as it is (written in one piece) or one of them does not.

#include "replay/output_layout.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "replay/tsv_field.h"

namespace nipt::replay {
namespace {

TEST(OutputLayout, InputColumnsAreTheFieldRulesTextsWhereverOneIsNotPlain) {
  const std::array<std::string, 7> plain = {"RUN42_S0000001", "T21", "-1.234", "3.5", "18.2", "0.512", "1433"};
  for (const char* odd : {"", "-S", "A\tB", "=1+1", "1,5", "\xC2\x85"}) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {  // at == size: none odd
      std::array<std::string, 7> texts = plain;
      if (at < texts.size()) texts[at] = odd;
      std::string expected = "earlier";
      for (std::size_t i = 0; i < texts.size(); ++i) {
        expected += TsvField(texts[i], i < 2 ? TsvText::Free : TsvText::Number) + '\t';
      }
      SampleRequest request;
      request.zScore = texts[2];
      request.ffLower = texts[3];
      request.ffUpper = texts[4];
      request.cv = texts[5];
      request.priorN = "not this one";
      std::string out = "earlier";
      AppendInputColumns(out, texts[0], texts[1], request, texts[6]);
      EXPECT_EQ(out, expected) << at << " '" << odd << "'";
    }
  }
}

TEST(OutputLayout, ComputedEndWritesItsFlagsByTheFieldRule) {
  for (const char* flags : {"", "discordant: Z 4.1 with posterior 0.2%", "=HYPERLINK(1)", "a\nb"}) {
    std::string out = "x";
    AppendComputedEnd(out, "200", "0.5000", "56.7195", flags);
    EXPECT_EQ(out, "x\t200\t0.5000\t56.7195\tok\t" + TsvField(flags) + "\n") << flags;
  }
}

}  // namespace
}  // namespace nipt::replay
