// The digest of a file as it is read: the same as the file's own, whether
// the bytes are hashed as they are read (a short file) or on a thread of
// their own (a file of several reads), and then read to the end or not.

#include "provenance/read_digest.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace nipt::provenance {
namespace {

using nipt::testing::TempDir;

// Bytes that differ from one read to the next.
std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 4099) & 0xff);
  return bytes;
}

TEST(ReadDigest, IsTheDigestOfTheBytesRead) {
  TempDir dir;
  const std::size_t sizes[] = {0, 1, 100000, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, (5 << 20) + 17};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = Bytes(size);
    const std::string path = dir.Write("input.bin", bytes);
    // Read in pieces of another size than the reads', and the reads of
    // the line reader, which keeps what it reads over.
    for (const bool byLines : {false, true}) {
      io::InputFile file(path);
      ReadDigest digest(file);
      if (byLines) {
        io::LineReader reader(file);
        io::LineReader::Line line;
        while (reader.Next(line)) {
        }
      } else {
        std::string buffer(300007, '\0');
        while (file.Read(buffer.data(), buffer.size()) > 0) {
        }
      }
      EXPECT_EQ(digest.Hex(), Sha256Hex(bytes));
      EXPECT_NO_THROW(digest.Check(Sha256Hex(bytes), "'input.bin'"));
      EXPECT_THROW(digest.Check(Sha256Hex(bytes + "x"), "'input.bin'"), io::InputError);
    }
  }
}

// A digest taken before the end is that of what was read so far; a digest
// never asked for leaves nothing behind.
TEST(ReadDigest, OfTheBytesReadSoFar) {
  TempDir dir;
  const std::string bytes = Bytes(3 << 20);
  const std::string path = dir.Write("input.bin", bytes);
  {
    io::InputFile file(path);
    ReadDigest digest(file);
    std::string buffer(1 << 20, '\0');
    ASSERT_EQ(file.Read(buffer.data(), buffer.size()), buffer.size());
    EXPECT_EQ(digest.Hex(), Sha256Hex(bytes.substr(0, buffer.size())));
    file.Read(buffer.data(), buffer.size());
    EXPECT_EQ(digest.Hex(), Sha256Hex(bytes.substr(0, buffer.size())));
  }
  {
    io::InputFile file(path);
    ReadDigest digest(file);
    std::string buffer(1 << 20, '\0');
    file.Read(buffer.data(), buffer.size());
  }
}

}  // namespace
}  // namespace nipt::provenance
