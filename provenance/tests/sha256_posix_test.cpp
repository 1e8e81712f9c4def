// SHA-256 of files read through a descriptor against sha256sum, and a
// descriptor that cannot be read (POSIX: a folder opens as one).

#include "provenance/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "testing/command_output.h"
#include "testing/temp_dir.h"

namespace nipt::provenance {
namespace {

using ::nipt::testing::Sha256sumOutput;
using nipt::testing::TempDir;

// Lengths round the padding's edges (55, 56, 64 bytes) and past the
// descriptor reader's buffer, with bytes of every value.
TEST(Sha256, DescriptorEqualsSha256sum) {
  TempDir dir;
  for (std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 65535u, 65536u, 65537u, 200001u}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) & 0xff);
    const std::string path = dir.Write("file" + std::to_string(size), bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A descriptor already partly read: the digest is still of the whole
    // file, and the reading goes on where it was.
    char first = 0;
    if (size > 0) {
      ASSERT_EQ(::read(fd, &first, 1), 1);
    }
    const std::string digest = Sha256HexOfDescriptor(fd, path);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), size > 0 ? 1 : 0);
    ::close(fd);
    EXPECT_EQ(digest + "  " + path, Sha256sumOutput(path)) << size << " bytes";
    EXPECT_EQ(digest, Sha256Hex(bytes));
  }
}

TEST(Sha256, UnreadableDescriptorIsAnErrorNamingTheFile) {
  TempDir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  try {
    Sha256HexOfDescriptor(fd, "the folder");
    ADD_FAILURE() << "a folder was summed";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("the folder"), std::string::npos) << e.what();
  }
  ::close(fd);
}

}  // namespace
}  // namespace nipt::provenance
