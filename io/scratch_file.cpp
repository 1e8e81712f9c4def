/*
 * Keeps bytes in a temporary file through positioned reads and writes, with size_ as the one
 * record of where the written part ends. Append writes at that end and moves it, TruncateTo pulls
 * it back, and WriteAt changes only bytes before it. Failures become InputError carrying what_,
 * and interrupted calls are repeated. CopyReads feeds such a file from an input's reads.
 */
#include "io/scratch_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "io/line_reader.h"
#include "platform/positioned_io.h"
#include "platform/scratch_file.h"

namespace nipt::io {

namespace {

std::string ErrnoText(int error) { return FileErrorText(FileErrorCode(error, FileAccess::ReadWrite)); }

}  // namespace

ScratchFile::ScratchFile(std::string_view what) : what_(what) {
  std::string folder;
  fd_ = platform::CreateScratchFile(folder);
  if (fd_ < 0) {
    throw InputError("cannot make a temporary file for " + what_ + " in '" + folder + "': " + ErrnoText(errno));
  }
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ScratchFile::Append(const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    // A write may take only part: if 6 of 10 bytes go, size_ grows by 6 and the next turn writes
    // the other 4 there. After a throw, size_ still counts what was written.
    const long long n = platform::WriteAt(fd_, at, size, size_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so it is reported as a full disk.
      throw InputError("cannot write the temporary file for " + what_ + ": " + ErrnoText(n < 0 ? errno : ENOSPC));
    }
    at += n;
    size -= static_cast<std::size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
}

void ScratchFile::ReadAt(std::uint64_t offset, void* bytes, std::size_t size) const {
  char* at = static_cast<char*>(bytes);
  while (size > 0) {
    const long long n = platform::ReadAt(fd_, at, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw InputError("cannot read the temporary file for " + what_ + ": " +
                       (n < 0 ? ErrnoText(errno) : std::string("it is shorter than written")));
    }
    at += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
}

void ScratchFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  // Keeps size_ true without updating it: with 10 bytes held, 2 bytes at offset 8 pass and 3 are
  // refused.
  if (offset + bytes.size() > size_) {
    throw InputError("cannot write the temporary file for " + what_ + ": beyond what it holds");
  }
  while (!bytes.empty()) {
    const long long n = platform::WriteAt(fd_, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw InputError("cannot write the temporary file for " + what_ + ": " + ErrnoText(n < 0 ? errno : ENOSPC));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

void ScratchFile::TruncateTo(std::uint64_t size) {
  if (size > size_) throw InputError("cannot cut back the temporary file for " + what_ + ": it is shorter");
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw InputError("cannot cut back the temporary file for " + what_ + ": " + ErrnoText(errno));
  }
  // Set only once the cut succeeded, as the next Append writes at size_.
  size_ = size;
}

void CopyReads(InputFile& file, ScratchFile& copy) {
  // A line end may be CR LF: two bytes more than the longest line keep every
  // line that is not too long whole.
  constexpr std::size_t kKept = kMaxLineBytes + 2;
  // inLine lives in the closure because a line may span several reads. copy is held by reference
  // and must outlive the observer.
  file.ObserveReads([&copy, inLine = std::size_t{0}](std::string_view bytes) mutable {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      const std::size_t length = end == std::string_view::npos ? bytes.size() : end;
      // With kKept - 3 bytes already seen, a piece of 10 adds 3; later pieces add none until the
      // line end, which is still copied.
      if (inLine < kKept) copy.Append(bytes.data(), std::min(length, kKept - inLine));
      inLine += length;
      if (end == std::string_view::npos) return;
      copy.Append("\n");
      inLine = 0;
      bytes.remove_prefix(end + 1);
    }
  });
}

}  // namespace nipt::io
