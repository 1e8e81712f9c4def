// The copy of what is read (standard input, read twice): read again, its
// lines are the original's, statuses and quoted texts too, although a line
// too long is kept only as far as it is too long.

#include "io/scratch_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace nipt::io {
namespace {

using nipt::testing::TempDir;

struct ReadLine {
  std::string text;
  long number;
  LineReader::Status status;
  bool operator==(const ReadLine&) const = default;
};

std::vector<ReadLine> ReadAll(InputFile& file) {
  LineReader reader(file);
  std::vector<ReadLine> lines;
  LineReader::Line line;
  while (reader.Next(line)) lines.push_back({std::string(line.text), line.number, line.status});
  return lines;
}

TEST(CopyReads, TheCopyReadsAsTheOriginal) {
  const std::string limit(kMaxLineBytes, 'x');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"short lines, CR LF, a byte order mark", "\xEF\xBB\xBFsample\r\na\n\nb\r\n"},
      {"at the limit, with CR LF", limit + "\r\n" + limit + "\nnext\n"},
      {"one byte over, then two", limit + "y\n" + limit + "yy\r\nnext\n"},
      {"megabytes in one line", "a\n" + std::string(3 << 20, '\t') + "\nb\n"},
      {"a last line too long and cut off", "a\n" + std::string(200000, 'z')},
      {"a lone CR at the limit", limit + "\r" + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.Write("in", c.bytes);
    InputFile original(path);
    ScratchFile copy("a test");
    CopyReads(original, copy);
    const std::vector<ReadLine> want = ReadAll(original);
    original.ObserveReads(nullptr);
    // What a line too long keeps: its limit, its CR and its LF at most.
    EXPECT_LE(copy.Size(), c.bytes.size());
    EXPECT_LE(copy.Size(), 3 * (kMaxLineBytes + 3) + 64);
    std::string bytes(copy.Size(), '\0');
    copy.ReadAt(0, bytes.data(), bytes.size());
    InputFile again(dir.Write("copy", bytes));
    EXPECT_EQ(ReadAll(again), want);
  }
}

}  // namespace
}  // namespace nipt::io
