// The platform files for outputs and provenance, the same promises on
// POSIX and on Windows (these tests also run under wine): file status and
// identity, new files, positioned reads and writes, SHA-256, user, host
// and UTC time. File names are UTF-8, some not ASCII.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_names.h"
#include "platform/file_status.h"
#include "platform/new_file.h"
#include "platform/open_file.h"
#include "platform/positioned_io.h"
#include "platform/sha256.h"
#include "platform/user_and_host.h"
#include "platform/utc_time.h"

namespace nipt::platform {
namespace {

namespace fs = std::filesystem;

std::string Utf8Of(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

class SystemFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("nipt-system-files-" + std::to_string(random()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string Name(const char8_t* name) const { return Utf8Of(folder_ / fs::path(name)); }
  std::string Write(const char8_t* name, const std::string& bytes) const {
    std::ofstream out(folder_ / fs::path(name), std::ios::binary);
    out << bytes;
    return Name(name);
  }
  static std::string Read(const std::string& utf8) {
    std::ifstream in(fs::path(std::u8string(utf8.begin(), utf8.end())), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path folder_;
};

// Two files are two identities, never all zero (Windows' st_ino is 0 for
// every file); every name of one file and its open descriptor are one.
TEST_F(SystemFiles, StatusKindsAndIdentities) {
  const std::string a = Write(u8"a-Größe.tsv", "abc\r\n"), b = Write(u8"b.tsv", "");
  FileStatus sa, sb, sd, sf;
  ASSERT_EQ(StatusOfPath(a, sa), 0);
  ASSERT_EQ(StatusOfPath(b, sb), 0);
  EXPECT_EQ(sa.kind, FileKind::Regular);
  EXPECT_EQ(sa.size, 5u);
  EXPECT_NE(sa.id.index, 0u);
  EXPECT_FALSE(sa.id == sb.id);
  const int fd = OpenForReading(a);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(StatusOfDescriptor(fd, sd), 0);
  ::close(fd);
  EXPECT_TRUE(sd.id == sa.id);
  EXPECT_EQ(sd.modifiedNanoseconds, sa.modifiedNanoseconds);
  ASSERT_EQ(StatusOfPath(Utf8Of(folder_), sf), 0);
  EXPECT_EQ(sf.kind, FileKind::Folder);
  EXPECT_EQ(StatusOfPath(Name(u8"missing"), sf), ENOENT);
  EXPECT_EQ(MayWrite(a), 0);
}

TEST_F(SystemFiles, NewFilesAreNewAndRemovable) {
  const std::string path = Name(u8"neu-日本.tmp");
  const int fd = CreateNewFile(path);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::write(fd, "x\r\n", 3), 3);
  errno = 0;
  EXPECT_EQ(CreateNewFile(path), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(TakeOwnerAndPermissionsOf(fd, path), 0);
  ::close(fd);
  EXPECT_EQ(Read(path), "x\r\n");  // binary: no CR added or taken
  EXPECT_EQ(RemoveFile(path), 0);
  EXPECT_FALSE(fs::exists(folder_ / fs::path(u8"neu-日本.tmp")));
  EXPECT_EQ(RemoveFile(path), ENOENT);
}

TEST_F(SystemFiles, PositionedReadsAndWritesKeepTheOffset) {
  const std::string path = Name(u8"at.tmp");
  const int fd = CreateNewFile(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  EXPECT_EQ(WriteAt(fd, "ab", 2, 3), 2);
  ASSERT_EQ(::write(fd, "!", 1), 1);  // still at the end
  ::close(fd);
  EXPECT_EQ(Read(path), "012ab56789!");
  const int in = OpenForReading(path);
  ASSERT_GE(in, 0);
  char c = 0;
  ASSERT_EQ(::read(in, &c, 1), 1);
  char buffer[4] = {};
  EXPECT_EQ(ReadAt(in, buffer, 3, 4), 3);
  EXPECT_EQ(std::string(buffer, 3), "b56");
  EXPECT_EQ(ReadAt(in, buffer, 4, 11), 0);
  ASSERT_EQ(::read(in, &c, 1), 1);
  EXPECT_EQ(c, '1');
  ::close(in);
}

TEST(Sha256Digest, FipsExampleAndCopies) {
  Sha256Digest digest;
  digest.Update("ab", 2);
  Sha256Digest copy(digest);
  copy.Update("c", 1);
  const auto sum = copy.Finish();
  const unsigned char abc[8] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea};
  EXPECT_EQ(std::memcmp(sum.data(), abc, sizeof abc), 0);
  Sha256Digest empty;
  const auto none = empty.Finish();
  const unsigned char e3[4] = {0xe3, 0xb0, 0xc4, 0x42};
  EXPECT_EQ(std::memcmp(none.data(), e3, sizeof e3), 0);
}

TEST(RunPlace, UserHostAndUtc) {
  EXPECT_FALSE(UserName().empty());
  EXPECT_NE(HostName(), "");
  // Leap days, the last day of a leap year, 2^31 s and a century that is no
  // leap year, every field.
  struct Case {
    std::time_t time;
    int year, mon, mday, hour, min, sec, wday, yday;
  };
  const Case cases[] = {
      {0, 70, 0, 1, 0, 0, 0, 4, 0},
      {951782400, 100, 1, 29, 0, 0, 0, 2, 59},        // 2000-02-29T00:00:00Z
      {1735689599, 124, 11, 31, 23, 59, 59, 2, 365},  // 2024-12-31T23:59:59Z
      {2147483648, 138, 0, 19, 3, 14, 8, 2, 18},      // 2038-01-19T03:14:08Z
      {4107587696, 200, 2, 1, 12, 34, 56, 1, 59},     // 2100-03-01T12:34:56Z
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<long long>(c.time));
    const std::tm utc = UtcOf(c.time);
    EXPECT_EQ(utc.tm_year, c.year);
    EXPECT_EQ(utc.tm_mon, c.mon);
    EXPECT_EQ(utc.tm_mday, c.mday);
    EXPECT_EQ(utc.tm_hour, c.hour);
    EXPECT_EQ(utc.tm_min, c.min);
    EXPECT_EQ(utc.tm_sec, c.sec);
    EXPECT_EQ(utc.tm_wday, c.wday);
    EXPECT_EQ(utc.tm_yday, c.yday);
    EXPECT_EQ(utc.tm_isdst, 0);
  }
}

}  // namespace
}  // namespace nipt::platform
