// Quoted CSV fields, TAB fields and header columns by name.

#include "pipeline/csv.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/pipeline_sample.h"

namespace nipt::pipeline {
namespace {

std::vector<std::string> Split(std::string_view line) {
  static std::vector<std::string_view> fields;  // reused, as the readers do
  static std::string unquoted;
  SplitCsv(line, fields, unquoted);
  return std::vector<std::string>(fields.begin(), fields.end());
}

TEST(SplitCsv, QuotesCommasAndEmptyFields) {
  const struct {
    std::string line;
    std::vector<std::string> fields;
  } cases[] = {
      {R"("a","b","c")", {"a", "b", "c"}},
      {"a,b,c", {"a", "b", "c"}},
      {R"("b,c","d")", {"b,c", "d"}},
      {R"("say ""hi""",x)", {"say \"hi\"", "x"}},
      {R"("""")", {"\""}},
      {R"("")", {""}},
      {"", {""}},
      {",", {"", ""}},
      {R"(,"",)", {"", "", ""}},
      {R"("# Software version: 1.1.1; Configuration file version: 2",,,,,)",
       {"# Software version: 1.1.1; Configuration file version: 2", "", "", "", "", ""}},
      {R"("8%","<1%","NA")", {"8%", "<1%", "NA"}},
      {"a\tb,c", {"a\tb", "c"}},
      {R"("""a""","b""""c",d,"e""")", {"\"a\"", "b\"\"c", "d", "e\""}},
      {R"(" spaces kept ", x )", {" spaces kept ", " x "}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.line), c.fields) << c.line;
  // A long line after a short one: nothing of the earlier fields stays.
  EXPECT_EQ(Split(R"("long field","x","y","z")").size(), 4u);
  EXPECT_EQ(Split("q"), std::vector<std::string>{"q"});
}

TEST(SplitCsv, BrokenQuotingFailsTheLine) {
  const struct {
    std::string line, error;
  } cases[] = {
      {R"("a","b)", "the quote opened at character 5 is not closed at the line end"},
      {R"(")", "the quote opened at character 1 is not closed at the line end"},
      {R"("a""")" "\"", "the quote opened at character 1 is not closed at the line end"},
      {R"("a"b,c)", "text after the closing quote at character 4"},
      {R"(a"b",c)", "a quote inside a field without quotes at character 2"},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> fields;
    std::string unquoted;
    try {
      SplitCsv(c.line, fields, unquoted);
      ADD_FAILURE() << c.line << ": no error";
    } catch (const LineError& e) {
      EXPECT_EQ(e.what(), c.error) << c.line;
    }
  }
}

TEST(SplitTabs, FieldsAsTheyStand) {
  std::vector<std::string_view> fields;
  SplitTabs("a\t\t\"b\" \t", fields);
  EXPECT_EQ(fields, (std::vector<std::string_view>{"a", "", "\"b\" ", ""}));
  SplitTabs("", fields);
  EXPECT_EQ(fields, std::vector<std::string_view>{""});
}

TEST(FindColumns, ByNameInAnyOrder) {
  EXPECT_EQ(FindColumns({"x", "zscore", "chr"}, {"chr", "zscore", "ff"}), (std::vector<int>{2, 1, -1}));
  EXPECT_EQ(FindColumns({"x", "x", "chr"}, {"chr"}), std::vector<int>{2});  // unused twice: no harm
  try {
    FindColumns({"chr", "zscore", "chr"}, {"chr", "zscore"});
    ADD_FAILURE() << "no error";
  } catch (const LineError& e) {
    EXPECT_STREQ(e.what(), "the column chr appears twice");
  }
}

}  // namespace
}  // namespace nipt::pipeline
