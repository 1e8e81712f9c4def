// SHA-256 against the FIPS 180-4 examples, for bytes and for files read
// through a descriptor (on Windows too, where it is BCrypt's).

#include "provenance/sha256.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/open_file.h"
#include "testing/temp_dir.h"

namespace nipt::provenance {
namespace {

using nipt::testing::TempDir;

TEST(Sha256, FipsExamples) {
  struct Case { std::string message, digest; };
  const Case cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.substr(0, 20);
  }
}

// The same bytes given in pieces of every size across the block boundary.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>((i * 37 + 11) & 0xff);
  const std::string whole = Sha256Hex(message);
  for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u}) {
    Sha256 sha;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      sha.Update(std::string_view(message).substr(at, piece));
    }
    EXPECT_EQ(ToHex(sha.Finish()), whole) << "pieces of " << piece;
  }
}

// A descriptor already partly read: the digest is still of the whole
// file, and the reading goes on where it was.
TEST(Sha256, DescriptorDigestIsOfTheWholeFile) {
  TempDir dir;
  const std::string path = dir.Write("abc.txt", "abc");
  const int fd = platform::OpenForReading(path);
  ASSERT_GE(fd, 0);
  char first = 0;
  ASSERT_EQ(::read(fd, &first, 1), 1);
  EXPECT_EQ(Sha256HexOfDescriptor(fd, path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  char next = 0;
  EXPECT_EQ(::read(fd, &next, 1), 1);
  EXPECT_EQ(next, 'b');
  ::close(fd);
}

// A copy goes on from where the original was; the original is not spent.
TEST(Sha256, CopyGoesOnFromTheSameBytes) {
  Sha256 first;
  first.Update("ab");
  Sha256 copy = first;
  copy.Update("c");
  first.Update("c");
  EXPECT_EQ(ToHex(copy.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ToHex(first.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 assigned;
  assigned.Update("unrelated");
  Sha256 source;
  source.Update("abc");
  assigned = source;
  EXPECT_EQ(ToHex(assigned.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace nipt::provenance
