// The platform files' promises, the same on POSIX and on Windows (these
// tests also run under wine). File names are UTF-8, some not ASCII.

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/binary_streams.h"
#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "platform/file_status.h"
#include "platform/folder_access.h"
#include "platform/file_sync.h"
#include "platform/open_file.h"
#include "platform/random_bytes.h"
#include "platform/replace_file.h"

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif
#if __has_include(<io.h>)
#include <io.h>
#endif

namespace nipt::platform {
namespace {

namespace fs = std::filesystem;

std::string Utf8Of(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path Named(const fs::path& folder, const char8_t* name) { return folder / fs::path(name); }

struct PlatformFiles : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    std::random_device r;
    dir = fs::temp_directory_path() / ("nipt-platform-" + std::to_string(r()) + "-" + std::to_string(r()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  void Write(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
  }
  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(PlatformFiles, TwoFilesAreTwoAndOneFileUnderTwoNamesIsOne) {
  const fs::path a = Named(dir, u8"Probe_Müller_ß.tsv"), b = Named(dir, u8"結果.tsv"),
                 link = Named(dir, u8"zweiter Name.tsv");
  Write(a, "a\n");
  Write(b, "b\n");
  fs::create_hard_link(a, link);
  const auto ia = FileIdOfPath(Utf8Of(a)), ib = FileIdOfPath(Utf8Of(b)), il = FileIdOfPath(Utf8Of(link));
  ASSERT_TRUE(ia && ib && il);
  EXPECT_NE(*ia, *ib);  // st_ino is 0 for every file on Windows
  EXPECT_EQ(*ia, *il);
  EXPECT_FALSE(FileIdOfPath(Utf8Of(dir / "missing.tsv")));
  const auto folder = FileIdOfPath(Utf8Of(dir));
  ASSERT_TRUE(folder);
  EXPECT_NE(*folder, *ia);
}

TEST_F(PlatformFiles, AnOpenDescriptorHasItsFilesIdentity) {
  const fs::path a = dir / "open.tsv", b = dir / "other.tsv";
  Write(a, "x");
  Write(b, "y");
  std::FILE* f = std::fopen(Utf8Of(a).c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const auto id = FileIdOfDescriptor(fileno(f));
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, *FileIdOfPath(Utf8Of(a)));
  EXPECT_NE(*id, *FileIdOfPath(Utf8Of(b)));
  std::fclose(f);
  EXPECT_FALSE(FileIdOfDescriptor(-1));
}

TEST_F(PlatformFiles, MoveIntoPlaceTakesTheTargetsPlace) {
  const fs::path from = Named(dir, u8"neu-Ärzte.tmp"), to = Named(dir, u8"Ergebnis-Ärzte.tsv");
  Write(from, "new\r\n");
  Write(to, "old, longer content\n");
  ASSERT_EQ(MoveIntoPlace(Utf8Of(from), Utf8Of(to)), 0);
  EXPECT_EQ(Read(to), "new\r\n");
  EXPECT_FALSE(fs::exists(from));
  // Onto a target that does not exist yet, too.
  Write(from, "again");
  ASSERT_EQ(MoveIntoPlace(Utf8Of(from), Utf8Of(dir / "fresh.tsv")), 0);
  EXPECT_EQ(Read(dir / "fresh.tsv"), "again");
  EXPECT_EQ(MoveIntoPlace(Utf8Of(dir / "gone.tmp"), Utf8Of(to)), ENOENT);
  EXPECT_EQ(Read(to), "new\r\n");
}

TEST_F(PlatformFiles, FilesAreWrittenAndReadInBinaryMode) {
  UseBinaryFiles();
  const fs::path p = dir / "lines.tsv";
  // fopen without "b" takes the runtime's default mode.
  std::FILE* f = std::fopen(Utf8Of(p).c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("a\r\nb\n", f);
  std::fclose(f);
  EXPECT_EQ(Read(p), "a\r\nb\n");
  const int fd = ::open(Utf8Of(p).c_str(), O_RDONLY | kBinaryOpenFlag);
  ASSERT_GE(fd, 0);
  char buffer[16];
  const auto n = ::read(fd, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "a\r\nb\n");
  ::close(fd);
  // What a program writes through a descriptor is written as it is, and synced.
  const int out = ::open(Utf8Of(dir / "written.tsv").c_str(), O_WRONLY | O_CREAT | O_TRUNC | kBinaryOpenFlag, 0666);
  ASSERT_GE(out, 0);
  ASSERT_EQ(::write(out, "c\n", 2), 2);
  EXPECT_EQ(SyncFile(out), 0);
  ::close(out);
  EXPECT_EQ(Read(dir / "written.tsv"), "c\n");
  EXPECT_EQ(SyncFolder(Utf8Of(dir)), 0);
}

TEST_F(PlatformFiles, OpenForReadingByUtf8NameInBinaryMode) {
  const fs::path p = Named(dir, u8"Proben_Ärztin_結果.tsv");
  Write(p, "x\r\n");
  const int fd = OpenForReading(Utf8Of(p));
  ASSERT_GE(fd, 0);
  char buffer[8];
  EXPECT_EQ(::read(fd, buffer, sizeof buffer), 3);
  ::close(fd);
  errno = 0;
  EXPECT_EQ(OpenForReading(Utf8Of(dir / "missing.tsv")), -1);
  EXPECT_EQ(errno, ENOENT);
  // A folder: opened where the system allows it (the caller then finds it
  // is no regular file), else EISDIR, never "access denied".
  const int folder = OpenForReading(Utf8Of(dir));
  if (folder >= 0) ::close(folder);
  else EXPECT_EQ(errno, EISDIR);
}

TEST_F(PlatformFiles, OpenForWritingCreatesButNeverTruncates) {
  const fs::path p = Named(dir, u8"Ergebnisse_Ärztin.txt");
  Write(p, "earlier\r\n");
  const int fd = OpenForWriting(Utf8Of(p));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Read(p), "earlier\r\n");
  ASSERT_EQ(::write(fd, "E", 1), 1);
  ::close(fd);
  EXPECT_EQ(Read(p), "Earlier\r\n");
  const int fresh = OpenForWriting(Utf8Of(dir / "fresh.txt"));
  ASSERT_GE(fresh, 0);
  ASSERT_EQ(::write(fresh, "a\n", 2), 2);  // in binary mode: no CR added
  ::close(fresh);
  EXPECT_EQ(Read(dir / "fresh.txt"), "a\n");
  errno = 0;
  EXPECT_EQ(OpenForWriting(Utf8Of(dir / "gone" / "r.txt")), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(OpenForWriting(Utf8Of(dir)), -1);
  EXPECT_EQ(errno, EISDIR);
}

TEST_F(PlatformFiles, TheWriteLockIsHeldByOneDescriptorAtATime) {
  const fs::path p = Named(dir, u8"gesperrt-ß.txt");
  Write(p, "records\r\n");
  const int first = OpenForWriting(Utf8Of(p)), second = OpenForWriting(Utf8Of(p));
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(LockForWriting(first), 0);
  EXPECT_EQ(LockForWriting(second), EWOULDBLOCK);
  // The lock keeps other writers out, not readers.
  EXPECT_EQ(Read(p), "records\r\n");
  ASSERT_EQ(::write(first, "R", 1), 1);
  ::close(first);
  EXPECT_EQ(LockForWriting(second), 0);
  ::close(second);
  EXPECT_EQ(Read(p), "Records\r\n");
}

// The mode is what FileKindText names the kind by, on both systems.
TEST_F(PlatformFiles, StatusOfPathModeTellsFilesFromFolders) {
  const fs::path p = Named(dir, u8"Tabelle-ü.txt");
  Write(p, "x");
  FileStatus file, folder, missing;
  ASSERT_EQ(StatusOfPath(Utf8Of(p), file), 0);
  ASSERT_EQ(StatusOfPath(Utf8Of(dir), folder), 0);
  EXPECT_TRUE(S_ISREG(file.mode));
  EXPECT_TRUE(S_ISDIR(folder.mode));
  EXPECT_EQ(file.kind, FileKind::Regular);
  EXPECT_EQ(folder.kind, FileKind::Folder);
  EXPECT_NE(StatusOfPath(Utf8Of(dir / "missing.txt"), missing), 0);
}

TEST_F(PlatformFiles, FolderOfRealNameHoldsTheFile) {
  const fs::path p = dir / "r.txt";
  Write(p, "x");
  EXPECT_TRUE(fs::equivalent(fs::path(FolderOfRealName(Utf8Of(p))), dir));
  EXPECT_EQ(FolderOfRealName("r-alone.txt"), ".");
}

TEST_F(PlatformFiles, MayCreateFilesInAFolderThatTakesThem) {
  const fs::path folder = Named(dir, u8"Ergebnisse-Ärztin");
  fs::create_directory(folder);
  EXPECT_TRUE(MayCreateFilesIn(Utf8Of(folder)));
  EXPECT_TRUE(fs::is_empty(folder)) << "the probe leaves nothing behind";
  EXPECT_FALSE(MayCreateFilesIn(Utf8Of(dir / "missing")));
}

TEST(RandomBytes, TwoDrawsDiffer) {
  unsigned char a[16] = {}, b[16] = {};
  ASSERT_TRUE(RandomBytes(a, sizeof a));
  ASSERT_TRUE(RandomBytes(b, sizeof b));
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), sizeof a), std::string(reinterpret_cast<char*>(b), sizeof b));
}

}  // namespace
}  // namespace nipt::platform
