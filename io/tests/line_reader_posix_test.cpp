// The line reader refuses a FIFO without blocking on it, and a device; a
// second reading of a file beside the first, through its descriptor.

#include "io/line_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace nipt::io {
namespace {

using nipt::testing::TempDir;

std::string ErrorOf(const std::string& path) {
  try {
    InputFile file(path);
  } catch (const InputError& e) {
    return e.what();
  }
  return "no error";
}

TEST(LineReader, RefusesFifosAndDevices) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");  // no writer: opening it must not block
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.File("zero-link");
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  EXPECT_EQ(ErrorOf(fifo), "cannot read '" + fifo + "': it is a FIFO, not a regular file");
  EXPECT_EQ(ErrorOf(zero), "cannot read '" + zero + "': it is a device, not a regular file");
}

// Two readings of one file at once, line by line in turn, as the computing
// reading and the one beside it: each gets every line and every byte, from
// the start, across the read buffer's end; a reading begun beside one that
// is through still starts at the first byte.
TEST(LineReader, TwoReadingsOfOneFileAtOnce) {
  ASSERT_TRUE(InputFile::ReadsBesideOthers());
  std::string bytes = "\xEF\xBB\xBF";
  std::vector<std::string> want;
  for (long i = 1; bytes.size() < 3 * (1 << 20); ++i) {
    want.push_back("sample" + std::to_string(i) + "\t" + std::string(static_cast<std::size_t>(i % 89), 'z'));
    bytes += want.back() + "\n";
  }
  TempDir dir;
  InputFile file(dir.Write("in", bytes));
  const std::unique_ptr<InputFile> beside = file.ReadingBeside();
  std::string seen, seenBeside;
  file.ObserveReads([&](std::string_view read) { seen += read; });
  beside->ObserveReads([&](std::string_view read) { seenBeside += read; });
  LineReader first(file), second(*beside);
  LineReader::Line a, b;
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_TRUE(first.Next(a));
    ASSERT_EQ(a.text, want[i]);
    ASSERT_EQ(a.number, static_cast<long>(i + 1));
    // The other one reads twice as fast, then waits for the first.
    if (i < want.size() / 2) {
      for (std::size_t j = 2 * i; j < 2 * i + 2; ++j) {
        ASSERT_TRUE(second.Next(b));
        ASSERT_EQ(b.text, want[j]);
        ASSERT_EQ(b.number, static_cast<long>(j + 1));
      }
    }
  }
  for (std::size_t j = want.size() / 2 * 2; j < want.size(); ++j) {
    ASSERT_TRUE(second.Next(b));
    ASSERT_EQ(b.text, want[j]);
  }
  EXPECT_FALSE(first.Next(a));
  EXPECT_FALSE(second.Next(b));
  EXPECT_TRUE(seen == bytes);
  EXPECT_TRUE(seenBeside == bytes);

  const std::unique_ptr<InputFile> later = file.ReadingBeside();
  LineReader third(*later);
  ASSERT_TRUE(third.Next(b));
  EXPECT_EQ(b.text, want[0]);
  EXPECT_EQ(b.number, 1);
}

}  // namespace
}  // namespace nipt::io
