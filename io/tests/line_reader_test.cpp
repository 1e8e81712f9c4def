// The line reader: line ends, the cut-off last line, lines over the limit
// and over the read buffer, byte order marks, files that are not regular,
// and a file that changes while it is read.

#include "io/line_reader.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace nipt::io {
namespace {

using nipt::testing::TempDir;
using Status = LineReader::Status;

// A line with its own copy of the text, since ReadAll reuses one Line for the whole file. The
// defaulted comparison covers text, number and status, so whole vectors can be compared at once.
struct ReadLine {
  std::string text;
  long number;
  Status status;
  bool operator==(const ReadLine&) const = default;
};

// Reads the file to its end; an InputError from opening or from any Next goes through to the
// caller.
std::vector<ReadLine> ReadAll(const std::string& path) {
  InputFile file(path);
  LineReader reader(file);
  std::vector<ReadLine> lines;
  LineReader::Line line;
  while (reader.Next(line)) lines.push_back({std::string(line.text), line.number, line.status});
  return lines;
}

// Reads the whole file and not just opens it, so an error counts whichever step raises it. Without
// one, the returned text makes the caller's comparison fail readably.
std::string ErrorOf(const std::string& path) {
  try {
    ReadAll(path);
  } catch (const InputError& e) {
    return e.what();
  }
  return "no error";
}

// bytes is a std::string and not a C string, so that a case can hold NUL bytes.
struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<ReadLine> lines;
};

// Numbers start at 1 and empty lines take one too. A last line without LF is still handed out,
// with NoLineEnd as its status, while an empty file or a lone byte order mark gives no line at
// all.
TEST(LineReader, LineEnds) {
  const LineCase cases[] = {
      {"empty file", "", {}},
      {"LF and CR LF", "a\nb\r\n", {{"a", 1, Status::Ok}, {"b", 2, Status::Ok}}},
      {"empty lines count", "\n\r\nx\n", {{"", 1, Status::Ok}, {"", 2, Status::Ok}, {"x", 3, Status::Ok}}},
      {"cut-off last line", "a\t200\nc\t2", {{"a\t200", 1, Status::Ok}, {"c\t2", 2, Status::NoLineEnd}}},
      {"lone CR stays", "a\rb\n", {{"a\rb", 1, Status::Ok}}},
      {"NUL bytes are text", std::string("a\0b\n", 4), {{std::string("a\0b", 3), 1, Status::Ok}}},
      {"UTF-8 byte order mark skipped", "\xEF\xBB\xBFsample\nx\n",
       {{"sample", 1, Status::Ok}, {"x", 2, Status::Ok}}},
      {"only a byte order mark", "\xEF\xBB\xBF", {}},
      {"mark later is text", "x\n\xEF\xBB\xBFy\n", {{"x", 1, Status::Ok}, {"\xEF\xBB\xBFy", 2, Status::Ok}}},
  };
  for (const LineCase& c : cases) {
    // A new folder for each case, so that no case meets the file of the one before.
    TempDir dir;
    EXPECT_EQ(ReadAll(dir.Write("in", c.bytes)), c.lines) << c.name;
  }
}

// The limit applies to the text without its line end: kMaxLineBytes bytes and CR LF are still Ok,
// one byte more is TooLong. Such a line gives only its first kMaxQuotedChars bytes, and the line
// after it must still come whole and with the right number.
TEST(LineReader, LongLinesAreCutAndReadingGoesOn) {
  const std::string limit(kMaxLineBytes, 'x');
  const std::string over(kMaxLineBytes + 1, 'y');
  // Three times 1 MiB and 17 bytes, so the reader has to refill its buffer in the middle of the
  // line and still find the LF that ends it.
  const std::string huge(3 * 1024 * 1024 + 17, '\t');  // over several read buffers
  const std::string head200(kMaxQuotedChars, 'y');
  const LineCase cases[] = {
      {"at the limit", limit + "\n", {{limit, 1, Status::Ok}}},
      {"at the limit with CR LF", limit + "\r\n", {{limit, 1, Status::Ok}}},
      {"one byte over", over + "\nnext\n", {{head200, 1, Status::TooLong}, {"next", 2, Status::Ok}}},
      {"megabytes of TABs", "a\n" + huge + "\nb\n",
       {{"a", 1, Status::Ok}, {std::string(kMaxQuotedChars, '\t'), 2, Status::TooLong}, {"b", 3, Status::Ok}}},
      // The file may be cut off: that matters more than the length.
      {"too long and cut off", over, {{head200, 1, Status::NoLineEnd}}},
      {"a header and a long line without line end", "sample\tz_score\n" + std::string(67000, '1'),
       {{"sample\tz_score", 1, Status::Ok}, {std::string(kMaxQuotedChars, '1'), 2, Status::NoLineEnd}}},
  };
  for (const LineCase& c : cases) {
    TempDir dir;
    EXPECT_EQ(ReadAll(dir.Write("in", c.bytes)), c.lines) << c.name;
  }
}

TEST(LineReader, LinesAcrossTheReadBuffer) {
  // Short lines until well past the 1 MiB buffer, so that some line and some
  // CR LF pair straddle its end.
  std::string bytes;
  std::vector<ReadLine> want;
  for (long i = 1; bytes.size() < 3 * (1 << 20); ++i) {
    std::string text = "sample" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'z');
    bytes += text + (i % 2 ? "\r\n" : "\n");
    want.push_back({text, i, Status::Ok});
  }
  TempDir dir;
  EXPECT_EQ(ReadAll(dir.Write("in", bytes)), want);
}

// FIFOs and devices: line_reader_posix_test.cpp, line_reader_windows_test.cpp.
TEST(LineReader, RefusesWhatIsNotARegularTextFile) {
  TempDir dir;
  const std::string folder = dir.path().string();
  const std::string missing = dir.File("missing");
  // The length is given because the text holds NULs, where a plain C string would end: two bytes
  // of mark and two for each of two letters make 6.
  const std::string utf16le = dir.Write("le.tsv", std::string("\xFF\xFEs\0a\0", 6));
  const std::string utf16be = dir.Write("be.tsv", std::string("\xFE\xFF\0s\0a", 6));
  const struct {
    std::string path, error;
  } cases[] = {
      {folder, "cannot read '" + folder + "': it is a directory, not a regular file"},
      {missing, "cannot read '" + missing + "': File not found"},
      {utf16le, "'" + utf16le + "' is UTF-16 text: save it as UTF-8"},
      {utf16be, "'" + utf16be + "' is UTF-16 text: save it as UTF-8"},
      // The system would end the name at the NUL and open le.tsv.
      {utf16le + std::string(1, '\0') + "/x",
       "cannot read '" + utf16le + "\\x00/x': a file name holds no NUL byte"},
  };
  // Paths are compared inside the message, so a case also checks how the name is quoted, as with
  // the NUL shown as \x00.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.path), c.error);
}

// The file grows from 6 to 12 bytes after its first line was read. The reader must raise an error
// rather than pass off either state as the complete input.
TEST(LineReader, FileChangedWhileRead) {
  TempDir dir;
  const std::string path = dir.Write("in", "a\t200\n");
  InputFile file(path);
  LineReader reader(file);
  LineReader::Line line;
  ASSERT_TRUE(reader.Next(line));
  {
    // The inner block closes the stream, which flushes the new line to the file before reading
    // goes on.
    std::ofstream more(path, std::ios::app);
    more << "b\t200\n";
  }
  std::string error;
  try {
    // Reads on to the end, as the test does not fix which call of Next notices the change. If none
    // does, error stays empty and the comparison fails.
    while (reader.Next(line)) {
    }
  } catch (const InputError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "'" + path + "' changed while it was read: run again once it is complete");
}

// Control bytes and bytes beyond ASCII come out as \x and two hex digits. The cut counts bytes of
// the source, not characters of the result: exactly 200 bytes stay whole, without dots.
TEST(Quote, ShowsEveryByteAndCutsLongTexts) {
  const struct {
    std::string text, quoted;
  } cases[] = {
      {"sample", "sample"},
      {"\xEF\xBB\xBFsample", "\\xEF\\xBB\\xBFsample"},
      {std::string("a\0\t\x7F", 4), "a\\x00\\x09\\x7F"},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(100'000'000, '\t'), [] {
         // Builds the wanted text: 200 TABs of four characters each are 800, and the dots make
         // 803, whatever the length of the source.
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\\x09";
         return s + "...";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.text), c.quoted);
}

}  // namespace
}  // namespace nipt::io
