/*
 * Checks how the text of a risk table becomes cells, from single characters up to the start-up
 * load of three tables. Bytes from a file, from memory or from a ChunkedSource are read through
 * TableTextReader; SkipLine passes over a line, ReadTableToken cuts the text at separators, and
 * LoadRiskTable stores the values in a RiskTable. Most load tests compare both the error text and
 * the cells, because a load that fails midway leaves the values stored before the failure in
 * place. LoadStartupTables takes T21, T18 and T13 in that order and stops at the first failure.
 */
#include "tables/risk_table_file.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tables/tests/risk_table_test_support.h"
#include "testing/open_descriptors.h"

namespace nipt::table_tests {
namespace {

// One text with the shape it is loaded as. The corner counts towards the shape but is not stored,
// so a full load of 3 by 3 stores 8 values. For a failing case, stored lists the values taken
// before the bad token.
struct LoadCase {
  const char* name;
  std::string bytes;
  int rows;
  int columns;
  std::vector<std::int32_t> stored;  // the values expected in the table, in file order
  std::string error;                 // "" when the load succeeds
};

// The cases that load come first, then those that end in an error. Line breaks mean nothing once
// the two header lines are passed: the loader takes one token for the corner, unconverted, and
// then fills the cells row by row. A misplaced separator therefore shifts or stops the load and is
// not noticed as a broken line.
std::vector<LoadCase> LoadCases() {
  const std::string usual = kHeader + "corner\t10\t12\r\n30\t900\t1000\r\n35\t400\t450\r\n";
  // Two cases traced: without header lines the first two grid lines are skipped instead, 35 passes
  // as the corner, 400 and 450 become the first two cells and the third meets the end. The token
  // of 254 zeros and "12" has 256 characters, so its final 2 is dropped and the cell holds 1.
  return {
      {"usual layout", usual, 3, 3, kSmall, ""},
      {"end of file right after the last value",
       kHeader + "corner\t10\t12\r\n30\t900\t1000\r\n35\t400\t450", 3, 3, kSmall, ""},
      {"lines and values after the last value", usual + "\r\n\t\r\n40\t1\t2\r\nx, y", 3, 3, kSmall, ""},
      {"one value per line",
       kHeader + "corner\r\n10\r\n12\r\n30\r\n900\r\n1000\r\n35\r\n400\r\n450\r\n", 3, 3, kSmall, ""},
      {"all on one line", kHeader + "corner\t10\t12\t30\t900\t1000\t35\t400\t450\r\n", 3, 3, kSmall, ""},
      {"spaces and commas as separators", kHeader + "corner 10,12\r\n30 900,1000\r\n35,400 450", 3, 3,
       kSmall, ""},
      {"empty corner", kHeader + "\t10\t12\r\n30\t900\t1000\r\n35\t400\t450\r\n", 3, 3, kSmall, ""},
      {"LF inside a header line does not end it",
       "title\nstill the title\r\nsecond\r\ncorner\t10\t12\r\n30\t900\t1000\r\n35\t400\t450\r\n", 3, 3,
       kSmall, ""},
      {"header lines ending in CR alone", "title\rsecond\rcorner\t10\t12\r\n30\t900\t1000\r\n35\t400\t450",
       3, 3, kSmall, ""},
      {"code 26 after the last value", usual + kEof + "999\t999\r\n", 3, 3, kSmall, ""},
      {"code 26 directly after the last value",
       kHeader + "corner\t10\t12\r\n30\t900\t1000\r\n35\t400\t450" + kEof + "7", 3, 3, kSmall, ""},
      {"one value too many per line shifts the later rows",
       kHeader + "corner\t10\t12\t14\r\n30\t900\t1000\t1100\r\n35\t400\t450\t500\r\n", 3, 3,
       {10, 12, 14, 30, 900, 1000, 1100, 35}, ""},
      {"CR alone joins the tokens around it", "t\rs\rcorner\t8\r9\t5\t6", 2, 2, {89, 5, 6}, ""},
      {"a token of 256 characters keeps its first 255",
       kHeader + "corner\t10\t" + std::string(254, '0') + "12\t30\t900\t1000\t35\t400\t450", 3, 3,
       {10, 1, 30, 900, 1000, 35, 400, 450}, ""},

      {"comma and space enclose an empty token", kHeader + "corner\t10, 12\r\n30\t900\t1000\r\n", 3, 3,
       {10}, IntegerMessage("")},
      {"TAB before CR LF gives an empty token",
       kHeader + "corner\t10\t12\t\r\n30\t900\t1000\r\n35\t400\t450\r\n", 3, 3, {10, 12},
       IntegerMessage("")},
      {"blank line in the grid gives an empty token",
       kHeader + "corner\t10\t12\r\n\r\n30\t900\t1000\r\n35\t400\t450\r\n", 3, 3, {10, 12},
       IntegerMessage("")},
      {"lines ending in LF alone", "title\nsecond\ncorner\t10\t12\n30\t900\t1000\n35\t400\t450\n", 3, 3,
       {}, IntegerMessage(kEof)},
      {"no header lines: two grid lines skipped",
       "corner\t10\t12\r\n30\t900\t1000\r\n35\t400\t450\r\n", 3, 3, {400, 450}, IntegerMessage(kEof)},
      {"lines ending in CR alone join the last and first tokens",
       "t\rs\rcorner\t10\t12\r30\t900\t1000\r35\t400\t450\r", 3, 3, {10, 1230, 900, 100035, 400, 450},
       IntegerMessage(kEof)},
      {"code 26 before the last value ends the file",
       kHeader + "corner\t10\t12\r\n30\t900\t1000\r\n35\t400" + kEof + "\t450\r\n", 3, 3,
       {10, 12, 30, 900, 1000, 35, 400}, IntegerMessage(kEof)},
      {"one value too few per line", kHeader + "corner\t10\r\n30\t900\r\n35\t400\r\n", 3, 3,
       {10, 30, 900, 35, 400}, IntegerMessage(kEof)},
      {"a bad value keeps the cells before it",
       kHeader + "corner\t10\t12\r\n30\t9x0\t1000\r\n35\t400\t450\r\n", 3, 3, {10, 12, 30},
       IntegerMessage("9x0")},
      {"a long bad token is cut in the message", kHeader + "corner\t" + std::string(300, 'a') + "\t12",
       3, 3, {}, IntegerMessage(std::string(255, 'a'))},
      {"empty file", "", 3, 3, {}, IntegerMessage(kEof)},
  };
}

// Every case read from a file on disk, from memory, and from a source that
// hands out one or three bytes at a time must give the same table and error.
TEST(LoadRiskTable, FileFormatCases) {
  TempDir dir;
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    const RiskTable expected = Grid(c.columns, c.stored);
    // Raised gives this text when nothing is thrown, so one comparison serves both the loads that
    // succeed and those that fail.
    const std::string expectedError = c.error.empty() ? "<no error>" : c.error;
    // The same file name is used again for each case, so the ways to load must run before the next
    // case overwrites it.
    const std::string file = dir.Write("table.txt", c.bytes);

    // These lambdas refer to the current case and file by reference and must not outlive this pass
    // of the loop. Each one builds its own reader, since a reader that has been used stands
    // somewhere inside the text.
    std::vector<std::pair<std::string, std::function<void(RiskTable&)>>> ways = {
        {"file", [&](RiskTable& t) { LoadRiskTable(file, t, c.rows, c.columns); }},
        {"memory",
         [&](RiskTable& t) {
           TableTextReader reader(c.bytes);
           LoadRiskTable(reader, t, c.rows, c.columns);
         }},
    };
    // Small chunks place the end of a read inside tokens and between CR and LF, where a reader
    // that looks only at the bytes in hand would go wrong.
    for (std::size_t chunk : {1, 3}) {
      // The chunk size is captured by value because the lambda runs after this loop has ended,
      // when a reference to its variable would dangle.
      ways.push_back({"chunks of " + std::to_string(chunk), [&, chunk](RiskTable& t) {
                        ChunkedSource source(c.bytes, chunk);
                        TableTextReader reader(source);
                        LoadRiskTable(reader, t, c.rows, c.columns);
                      }});
    }
    for (const auto& [way, load] : ways) {
      SCOPED_TRACE(way);
      // A new table for each way, so that cells left by the way before cannot hide a value that
      // was not stored.
      RiskTable table;
      EXPECT_EQ(Raised<ConversionError>([&] { load(table); }), expectedError);
      // Compared after a failure too: "9x0" as the fourth value must leave 10, 12 and 30 in place
      // and the rest zero.
      EXPECT_EQ(Difference(table, expected), "");
    }
  }
}

// The closing TAB matters: it completes 450, so the loader has its last value without another
// read. Without it the reader would have to ask whether more digits follow, and would meet the
// failure.
TEST(LoadRiskTable, NothingAfterTheLastTokenIsRead) {
  // The source fails on any read past the separator after the last value.
  ChunkedSource source(kHeader + "c\t10\t12\r\n30\t900\t1000\r\n35\t400\t450\t", 4, true);
  TableTextReader reader(source);
  RiskTable table;
  LoadRiskTable(reader, table, 3, 3);
  EXPECT_EQ(Difference(table, Grid(3, kSmall)), "");
}

// Here the text breaks off after 900 with no separator. The token is still open when the read
// fails, so 900 is not stored although all its digits have arrived, and only 10, 12 and 30 remain.
TEST(LoadRiskTable, ReadFailureMidFileKeepsTheCellsBefore) {
  ChunkedSource source(kHeader + "c\t10\t12\r\n30\t900", 5, true);
  TableTextReader reader(source);
  RiskTable table;
  EXPECT_EQ(Raised<FileError>([&] { LoadRiskTable(reader, table, 3, 3); }), "I/O error 1117");
  EXPECT_EQ(Difference(table, Grid(3, {10, 12, 30})), "");
}

TEST(LoadRiskTable, OpenAndReadFailures) {
  TempDir dir;
  RiskTable table;
  EXPECT_EQ(Raised<FileError>([&] { LoadRiskTable(dir.File("absent.txt"), table, 3, 3); }),
            "File not found");
  // A file that cannot be opened leaves the table as it was constructed.
  EXPECT_EQ(Difference(table, RiskTable{}), "");
}

// ---- files that are not regular, or too large ----


TEST(LoadRiskTable, FileLargerThanTheLimitIsRefused) {
  TempDir dir;
  ASSERT_EQ(kTableFileLimit, 1024u * 1024u);
  // The table behind a first header line that fills the file to the limit,
  // its last value ending at the end of the file, so that the reader asks
  // for more at the limit: the limit itself is allowed.
  const std::string atLimit =
      kSmallTable.substr(kHeader.find('\r'), kSmallTable.size() - 2 - kHeader.find('\r'));
  // The run of x only lengthens the first header line, whose content is skipped. The offset used
  // for atLimit is found in kHeader but applied to kSmallTable, so the table must begin with that
  // header. It must also be shorter than the limit, or the unsigned subtraction would wrap.
  const std::string exact =
      dir.Write("exact.txt", std::string(kTableFileLimit - atLimit.size(), 'x') + atLimit);
  ASSERT_EQ(std::filesystem::file_size(exact), kTableFileLimit);
  RiskTable table;
  LoadRiskTable(exact, table, 3, 3);
  EXPECT_EQ(Difference(table, Grid(3, kSmall)), "");

  // One byte more is refused, though the table is whole in its first lines.
  const std::string over =
      dir.Write("over.txt", kSmallTable + std::string(kTableFileLimit + 1 - kSmallTable.size(), '\n'));
  EXPECT_EQ(LoadResult(over), TooLarge(over));
}

using testing::OpenDescriptors;

TEST(LoadRiskTable, FileIsClosedAfterSuccessAndFailure) {
  TempDir dir;
  const std::string good = dir.Write("good.txt", kHeader + "c\t10\t12\r\n30\t900\t1000\r\n35\t400\t450");
  const std::string bad = dir.Write("bad.txt", kHeader + "c\t10\tx\r\n");
  // Counted after both files are written, so that only the loads can change the number.
  const std::size_t before = OpenDescriptors();
  // Both ends of a load are repeated: a normal return, and an exception thrown while the file is
  // open. A descriptor left open by either would add up over the rounds.
  for (int i = 0; i < 3; ++i) {
    RiskTable table;
    LoadRiskTable(good, table, 3, 3);
    EXPECT_EQ(Raised<ConversionError>([&] { LoadRiskTable(bad, table, 3, 3); }), IntegerMessage("x"));
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// Names are UTF-8 on every system, also in a folder whose name is not ASCII.
TEST(LoadRiskTable, NameThatIsNotAsciiLoads) {
  TempDir dir;
  // A path built from a u8 literal is read as UTF-8 on every system, whereas a plain narrow string
  // would be taken in the system's own encoding.
  const std::filesystem::path folder = dir.path() / std::filesystem::path(u8"Tabellen-äöü");
  std::filesystem::create_directory(folder);
  const std::filesystem::path file = folder / std::filesystem::path(u8"T21-ßé.txt");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the load opens the file.
  std::ofstream(file, std::ios::binary) << kSmallTable;
  const std::u8string name = file.u8string();
  RiskTable table;
  // In C++20 u8string() returns char8_t characters, which do not convert to std::string; the bytes
  // are copied one by one and stay UTF-8.
  LoadRiskTable(std::string(name.begin(), name.end()), table, 3, 3);
  EXPECT_EQ(Difference(table, Grid(3, kSmall)), "");
}

// One row too many, one column too many and no rows at all: the T18 table below uses 26 rows and
// 11 columns. Empty text alone would end in a ConversionError, so the exception expected here
// comes from the shape.
TEST(LoadRiskTable, ShapeOutsideTheGridIsRefused) {
  TableTextReader reader("");
  RiskTable table;
  EXPECT_THROW(LoadRiskTable(reader, table, 27, 9), std::invalid_argument);
  EXPECT_THROW(LoadRiskTable(reader, table, 26, 12), std::invalid_argument);
  EXPECT_THROW(LoadRiskTable(reader, table, 0, 9), std::invalid_argument);
}

// ---- the character rules and the token reader ----

struct TokenCase {
  const char* name;
  std::string text;
  std::vector<std::string> tokens;  // the tokens read in turn
};

// The end of the text is itself a token, kEof, and comes back however often it is asked for. CR LF
// separates once, while a CR without LF vanishes and joins its neighbours. Characters beyond the
// 255th are consumed with their token: after 256 x and a comma the next token is "y", not the
// leftover x.
TEST(ReadTableToken, Cases) {
  const TokenCase cases[] = {
      {"TAB ends a token", "12\t7", {"12", "7", kEof}},
      {"CR LF is one separator", "8\r\n9", {"8", "9", kEof}},
      {"CR joins", "8\r9\t", {"89", kEof}},
      {"comma and space enclose an empty token", "8, 9", {"8", "", "9", kEof}},
      {"TAB alone is an empty token", "\t", {"", kEof}},
      {"the end stays the end", "7", {"7", kEof, kEof}},
      {"code 26 is never passed", "a" + kEof + " b", {"a", kEof, kEof}},
      {"code 26 alone", kEof + "x", {kEof, kEof}},
      {"CR at the end ends the token", "8\r", {"8", kEof}},
      {"other bytes belong to the token", "\xe9;-+$1F\tz", {"\xe9;-+$1F", "z"}},
      {"256 characters keep 255", std::string(256, 'x') + ",y", {std::string(255, 'x'), "y"}},
      {"255 characters at the end", std::string(255, 'x'), {std::string(255, 'x'), kEof}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // With chunks of 2, "8\r\n9" arrives as "8\r" and "\n9", so the CR must be judged before the
    // LF is there. 4096 hands over each of these texts whole.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
      ChunkedSource source(c.text, chunk);
      TableTextReader reader(source);
      for (const std::string& expected : c.tokens) EXPECT_EQ(ReadTableToken(reader), expected);
    }
  }
}

struct SkipCase {
  const char* name;
  std::string text;
  std::string rest;  // what the characters after the skip read as, up to the end
};

// A line ends at CR, and one LF directly after it belongs to the same ending. Anything further is
// left for the next read: "ab\r\n\ncd" leaves "\ncd".
TEST(TableTextReader, SkipLineCases) {
  const SkipCase cases[] = {
      {"CR LF", "ab\r\ncd", "cd"},
      {"CR alone", "ab\rcd", "cd"},
      {"LF alone does not end the line", "ab\ncd\r\nef", "ef"},
      {"only one LF after the CR", "ab\r\n\ncd", "\ncd"},
      {"a second CR is the next line", "ab\r\r\ncd", "\r\ncd"},
      {"no CR: the whole text", "ab\ncd", ""},
      {"code 26 stops the skip", "ab" + kEof + "\r\ncd", ""},
      {"code 26 right after the CR", "ab\r" + kEof + "\ncd", ""},
      {"empty text", "", ""},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
      ChunkedSource source(c.text, chunk);
      TableTextReader reader(source);
      reader.SkipLine();
      std::string rest;
      while (!reader.AtEof()) rest.push_back(reader.ReadChar());
      EXPECT_EQ(rest, c.rest);
      // Past the end ReadChar keeps giving code 26, also where the text simply ran out and held no
      // such character.
      EXPECT_EQ(reader.ReadChar(), '\x1a');
    }
  }
}

// ---- the start-up loads ----


TEST_F(StartupTables, LoadsAllThree) {
  dir.Write("T21risk.txt", t21.bytes);
  dir.Write("T18risk.txt", t18.bytes);
  dir.Write("T13risk.txt", t13.bytes);
  LoadStartupTables(state);
  EXPECT_EQ(Difference(state.T21Table, t21.expected), "");
  EXPECT_EQ(Difference(state.T18Table, t18.expected), "");
  EXPECT_EQ(Difference(state.T13Table, t13.expected), "");
}

TEST_F(StartupTables, MissingT21LeavesAllZero) {
  // The other two files are present and good, so their zero tables show that the loads stopped at
  // T21.
  dir.Write("T18risk.txt", t18.bytes);
  dir.Write("T13risk.txt", t13.bytes);
  EXPECT_EQ(Raised<TableLoadError>([&] { LoadStartupTables(state); }), "table file 'T21risk.txt': File not found");
  // Difference looks at the cells and not at unusable, which is already set here; the reason needs
  // its own checks below.
  EXPECT_EQ(Difference(state.T21Table, RiskTable{}), "");
  EXPECT_EQ(Difference(state.T18Table, RiskTable{}), "");
  EXPECT_EQ(Difference(state.T13Table, RiskTable{}), "");
  // None of them is searched: the failing one says why, the others that they were never loaded.
  EXPECT_EQ(state.T21Table.unusable, "table file 'T21risk.txt': File not found");
  EXPECT_EQ(state.T18Table.unusable, "table file 'T18risk.txt' was not loaded: the start-up stopped at 'T21risk.txt'");
  EXPECT_EQ(state.T13Table.unusable, "table file 'T13risk.txt' was not loaded: the start-up stopped at 'T21risk.txt'");
}

TEST_F(StartupTables, MissingT13KeepsTheFirstTwo) {
  dir.Write("T21risk.txt", t21.bytes);
  dir.Write("T18risk.txt", t18.bytes);
  EXPECT_EQ(Raised<TableLoadError>([&] { LoadStartupTables(state); }), "table file 'T13risk.txt': File not found");
  EXPECT_EQ(Difference(state.T21Table, t21.expected), "");
  EXPECT_EQ(Difference(state.T18Table, t18.expected), "");
  EXPECT_EQ(Difference(state.T13Table, RiskTable{}), "");
  // Joining the two texts checks both at once: the result is empty only if neither table was
  // marked.
  EXPECT_EQ(state.T21Table.unusable + state.T18Table.unusable, "");
}

TEST_F(StartupTables, BadT18StopsThereWithItsCellsSoFar) {
  dir.Write("T21risk.txt", t21.bytes);
  // T18 with 10 values per grid line instead of 11 runs out of tokens.
  std::string t18Short = kHeader + "c\t10\t11\t12\t13\t14\t15\t16\t18\t20\t40\r\n";
  for (int age = 20; age <= 44; ++age) t18Short += std::to_string(age) + "\t1\t2\t3\t4\t5\t6\t7\t8\t9\r\n";
  dir.Write("T18risk.txt", t18Short);
  dir.Write("T13risk.txt", t13.bytes);
  // The text ran out on the last line: the start-up says which file and line.
  EXPECT_EQ(Raised<TableLoadError>([&] { LoadStartupTables(state); }),
            "table file 'T18risk.txt' line 29: " + IntegerMessage(kEof));
  EXPECT_EQ(state.T18Table.unusable, "table file 'T18risk.txt' line 29: " + IntegerMessage(kEof));
  EXPECT_EQ(state.T13Table.unusable, "table file 'T13risk.txt' was not loaded: the start-up stopped at 'T18risk.txt'");
  EXPECT_EQ(Difference(state.T21Table, t21.expected), "");
  EXPECT_EQ(state.T18Table.at(1, 11), 40);
  EXPECT_EQ(state.T18Table.at(2, 1), 20);
  EXPECT_EQ(state.T18Table.at(2, 11), 21);  // the next line's age, shifted in
  // The load broke off in row 24, so the last row was not reached.
  EXPECT_EQ(state.T18Table.at(26, 1), 0);
  EXPECT_EQ(Difference(state.T13Table, RiskTable{}), "");
}

// The line a bad token stands on, as an editor counts lines.
TEST_F(StartupTables, TheErrorNamesTheFileAndTheLine) {
  dir.Write("T21risk.txt", t21.bytes);
  std::string bad = t18.bytes;
  // The third grid line (file line 5) gets a cell that is no number.
  std::size_t at = 0;
  for (int lf = 0; lf < 4; ++lf) at = bad.find('\n', at) + 1;
  // The letter goes in right after the line's first TAB, so the age before it still converts and
  // the error falls on the cell that follows.
  bad.insert(bad.find('\t', at) + 1, "q");
  dir.Write("T18risk.txt", bad);
  dir.Write("T13risk.txt", t13.bytes);
  const std::string text = Raised<TableLoadError>([&] { LoadStartupTables(state); });
  // Cut at the first colon, because the rest of the message depends on the digits that stood in
  // that cell.
  EXPECT_EQ(text.substr(0, text.find(':')), "table file 'T18risk.txt' line 5");
  EXPECT_NE(text.find("is not a valid integer value"), std::string::npos) << text;
}

}  // namespace
}  // namespace nipt::table_tests
