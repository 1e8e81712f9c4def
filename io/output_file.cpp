#include "io/output_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/errors.h"
#include "core/quote.h"
#include "platform/file_identity.h"
#include "platform/file_names.h"
#include "platform/file_status.h"
#include "platform/file_sync.h"
#include "platform/new_file.h"
#include "platform/pipe_writes.h"
#include "platform/positioned_io.h"
#include "platform/random_bytes.h"
#include "platform/replace_file.h"
#include "platform/standard_descriptors.h"
#include "platform/termination.h"

namespace nipt::io {

namespace {

constexpr std::string_view kIncompleteMark = ".nipt_batch-incomplete-";
constexpr std::uint64_t kWritebackStep = 8 << 20;
// The longest file name, in bytes, on the systems this runs on (NAME_MAX;
// NTFS's 255 UTF-16 units are never fewer bytes), and room for any path.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxPathBytes = 4096;

std::string ErrorText(int error, FileAccess access) {
  return WriteErrorText(error, access);
}

bool gStandardOutputClosed = false;

// The temporary files that the program's end from outside removes. The
// clean-up only reads flags and removes files, both safe in a signal handler.
struct Pending {
  std::atomic<bool> armed{false};
  bool taken = false;  // under gPendingMutex
  char path[kMaxPathBytes + kMaxNameBytes + 2] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free);
std::array<Pending, 4> gPending;
std::mutex gPendingMutex;

void RemoveIncompleteOutputs() {
  const int savedErrno = errno;
  for (Pending& pending : gPending) {
    if (pending.armed.load()) platform::RemoveFileNow(pending.path);
  }
  errno = savedErrno;
}

int Register(const std::string& path) {
  std::lock_guard lock(gPendingMutex);
  platform::CleanUpOnTermination(RemoveIncompleteOutputs);
  for (std::size_t i = 0; i < gPending.size(); ++i) {
    Pending& pending = gPending[i];
    if (pending.taken || path.size() >= sizeof pending.path) continue;
    pending.taken = true;
    std::memcpy(pending.path, path.c_str(), path.size() + 1);
    pending.armed.store(true);
    return static_cast<int>(i);
  }
  return -1;  // then a signal leaves the file behind, as SIGKILL does
}

void Unregister(int slot) {
  if (slot < 0) return;
  std::lock_guard lock(gPendingMutex);
  gPending[static_cast<std::size_t>(slot)].armed.store(false);
  gPending[static_cast<std::size_t>(slot)].taken = false;
}

using platform::FolderOf;
using platform::OwnNameOf;

// UTF-8 names as std::filesystem takes them on every system (a
// std::string is the ANSI code page's on Windows).
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Follows links at path to a name that is no link; that name may not exist
// yet, and a link to nothing is followed to the file it would create.
std::string FollowLinks(std::string path, const std::string& subject) {
  for (int hops = 0;; ++hops) {
    std::string link;
    const int error = platform::ReadLink(path, link);
    // EINVAL: no link; a name that does not exist is no link either.
    if (error == EINVAL || error == ENOENT || error == ENOTDIR) return path;
    if (error != 0) throw OutputError("cannot create " + subject + ": " + ErrorText(error, FileAccess::Create));
    if (hops == 40) {
      throw OutputError("cannot create " + subject + ": " + ErrorText(ELOOP, FileAccess::Create));
    }
    path = platform::IsAbsolutePath(link) ? link : platform::JoinPath(FolderOf(path), link);
  }
}

const char* KindOf(platform::FileKind kind) {
  switch (kind) {
    case platform::FileKind::Folder: return "a folder";
    case platform::FileKind::Fifo: return "a FIFO";
    case platform::FileKind::Device: return "a device";
    case platform::FileKind::Socket: return "a socket";
    case platform::FileKind::Regular:
    case platform::FileKind::Other: break;
  }
  return "not a regular file";
}

std::string UniqueText() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (!platform::RandomBytes(bytes, sizeof bytes)) {
    // EEXIST makes the caller try again, so any spread will do.
    const auto seed = static_cast<unsigned long>(::clock()) ^ static_cast<unsigned long>(::getpid()) ^
                      static_cast<unsigned long>(::time(nullptr));
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (5 * i));
  }
  std::string text;
  for (unsigned char b : bytes) text += kLetters[b % (sizeof kLetters - 1)];
  return text;
}

}  // namespace

std::string WriteErrorText(int errnoValue, FileAccess access) {
  std::string text = FileErrorText(FileErrorCode(errnoValue, access));
  // The number alone tells a user of a pipe nothing.
  if (errnoValue == EPIPE) text += " (broken pipe: the reading end was closed)";
  if (errnoValue == EBADF) text += " (bad file descriptor: the file is closed)";
  return text;
}

void OpenClosedStandardDescriptors() {
  gStandardOutputClosed = platform::OpenClosedStandardDescriptors().output;
}

FileIdentity IdentityOf(std::string name, const platform::FileStatus& status) {
  return {std::move(name), status.id.volume, status.id.index};
}

void RefuseOutputOverInput(const std::string& target, std::span<const FileIdentity> inputs) {
  const std::optional<platform::FileId> id = platform::FileIdOfPath(target);
  if (!id) return;
  for (const FileIdentity& input : inputs) {
    if (input.device == id->volume && input.inode == id->index) {
      throw OutputError("output '" + target + "' is the input '" + input.name +
                        "' (the same file): the output must go to another file");
    }
  }
}

namespace {

// Where a name leads: the file's device and inode, or for a file that does
// not exist yet its real folder and own name.
struct Place {
  bool exists = false;
  platform::FileId id;
  std::string path;
};

Place PlaceOf(const std::string& name) {
  Place place;
  if (const std::optional<platform::FileId> id = platform::FileIdOfPath(name)) {
    place.exists = true;
    place.id = *id;
    return place;
  }
  std::string final;
  try {
    final = FollowLinks(name, "'" + name + "'");
  } catch (const OutputError&) {
    final = name;  // a loop of links is refused when it is written
  }
  std::string folder;
  std::error_code error;
  const std::filesystem::path path = platform::RealFolder(FolderOf(final), folder) == 0
                                         ? PathOf(folder) / PathOf(OwnNameOf(final))
                                         : std::filesystem::absolute(PathOf(final), error);
  place.path = Utf8Of(path.lexically_normal());
  return place;
}

}  // namespace

bool StandardOutputWasClosed() { return gStandardOutputClosed; }

bool SameFile(const std::string& a, const std::string& b) {
  const Place x = PlaceOf(a), y = PlaceOf(b);
  if (x.exists != y.exists) return false;
  return x.exists ? x.id == y.id : x.path == y.path;
}

std::string IncompleteName(std::string_view name, std::string_view unique, std::string_view kind) {
  std::string mark(kIncompleteMark);
  for (const char c : kind) mark += c == ' ' || c == '/' ? '-' : c;
  if (!kind.empty()) mark += '-';
  const std::size_t room = kMaxNameBytes - mark.size() - unique.size();
  if (name.size() > room) {
    name = name.substr(0, room);
    // Not in the middle of a UTF-8 character.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) {
      name.remove_suffix(1);
    }
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.remove_suffix(1);
  }
  std::string text(name);
  text += mark;
  text += unique;
  return text;
}

OutputFile::OutputFile(const std::string& target, std::span<const FileIdentity> inputs,
                       std::string_view kind, Destination destination)
    : kind_(kind) {
  const std::string article = kind_.empty() ? "" : "the " + kind_ + " ";
  const bool toStandardOutput = destination == Destination::FileOrStandardOutput;
  if (toStandardOutput && (target.empty() || target == "-")) {
    name_ = subject_ = "standard output";
    standardOutput_ = true;
    fd_ = 1;
    // Its place holds /dev/null: results written there would be lost.
    if (gStandardOutputClosed) {
      throw OutputError("cannot write standard output: " + ErrorText(EBADF, FileAccess::ReadWrite));
    }
    return;
  }
  name_ = target;
  subject_ = article + "'" + target + "'";
  if (target.empty()) throw OutputError("cannot write " + article + "'': no file name given");
  if (target.find('\0') != std::string::npos) {
    throw OutputError("cannot write " + article + "'" + Quote(target) +
                      "': a file name holds no NUL byte");
  }
  RefuseOutputOverInput(target, inputs);

  final_ = FollowLinks(target, subject_);
  // final_ is no link: its status is the lstat of it.
  platform::FileStatus earlier;
  bool exists = false;
  if (const int error = platform::StatusOfPath(final_, earlier); error == 0) {
    if (earlier.kind != platform::FileKind::Regular) {
      throw OutputError("cannot write " + subject_ + ": it is " + KindOf(earlier.kind) +
                        ", not a regular file" +
                        (toStandardOutput ? "; for a pipe or device use standard output" : ""));
    }
    if (const int denied = platform::MayWrite(final_); denied != 0) {
      throw OutputError("cannot write " + subject_ + ": " + ErrorText(denied, FileAccess::ReadWrite));
    }
    exists = true;
  } else if (error != ENOENT) {
    throw OutputError("cannot create " + subject_ + ": " + ErrorText(error, FileAccess::Create));
  }
  const std::string own = OwnNameOf(final_);
  std::string folder;
  const int folderError = own.empty() ? ENOENT : platform::RealFolder(FolderOf(final_), folder);
  if (!own.empty() && (folderError == ENOENT || folderError == ENOTDIR)) {
    // The window's "Invalid filename" would not say which part is wrong.
    throw OutputError("cannot create " + subject_ + ": the folder '" + FolderOf(final_) +
                      (folderError == ENOENT ? "' does not exist" : "' is not a folder"));
  }
  if (folderError != 0) throw OutputError("cannot create " + subject_ + ": " + ErrorText(folderError, FileAccess::Create));
  folder_ = folder;
  final_ = platform::JoinPath(folder_, own);

  for (int attempt = 0; fd_ < 0; ++attempt) {
    const std::string path = platform::JoinPath(folder_, IncompleteName(own, UniqueText(), kind_));
    platform::TerminationHeldOff heldOff;
    const int fd = platform::CreateNewFile(path);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      throw OutputError("cannot create a temporary file for " + subject_ + " in '" + folder_ +
                        "': " + ErrorText(errno, FileAccess::Create));
    }
    fd_ = fd;
    temporary_ = path;
    slot_ = Register(path);
  }
  if (exists) {
    // The new file takes the earlier one's place.
    if (const int error = platform::TakeOwnerAndPermissionsOf(fd_, final_); error != 0) {
      Discard();
      throw OutputError("cannot give the new " + subject_ + " the earlier file's permissions: " +
                        ErrorText(error, FileAccess::ReadWrite));
    }
  }
}

OutputFile::~OutputFile() {
  if (!IsStandardOutput()) Discard();
}

void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Closed first: Windows removes no open file.
  if (!temporary_.empty()) platform::RemoveFile(temporary_);
  temporary_.clear();
  Unregister(slot_);
  slot_ = -1;
}

void OutputFile::Fail(const std::string& what, int error) const {
  throw OutputError(what + " " + subject_ + ": " +
                    ErrorText(error, FileAccess::ReadWrite));
}

void OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0) Fail("cannot write", EBADF);
  WriteAll(bytes);
  if (IsStandardOutput()) return;
  // The disk starts on what is written while the run goes on, so that the
  // sync at the end waits only for the rest. Only a start: a failure here
  // shows again, and is reported, at that sync.
  written_ += bytes.size();
  if (written_ - started_ >= kWritebackStep) StartWriteback();
}

void OutputFile::StartWriteback() {
  if (IsStandardOutput() || fd_ < 0 || written_ == started_) return;
  platform::StartWriteback(fd_, started_, written_ - started_);
  started_ = written_;
}

std::uint64_t OutputFile::MoveFromFile(int from, std::uint64_t offset, std::uint64_t size) {
  if (fd_ < 0) Fail("cannot write", EBADF);
  if (!IsStandardOutput()) return 0;
  if (!widened_) platform::WidenPipe(fd_);
  widened_ = true;
  std::uint64_t moved = 0;
  while (moved < size) {
    const unsigned long part = static_cast<unsigned long>(std::min<std::uint64_t>(size - moved, 1 << 30));
    const long long n = platform::MoveToPipe(from, offset + moved, fd_, part);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        platform::WaitUntilWritable(fd_);
        continue;
      }
      // No pipe, or a file the system cannot move from: written instead.
      if (errno == EINVAL || errno == ENOSYS) return moved;
      Fail("cannot write", errno);
    }
    if (n == 0) Fail("cannot write", EIO);  // no progress and no error: do not spin
    moved += static_cast<std::uint64_t>(n);
  }
  return moved;
}

void OutputFile::WriteAt(std::size_t offset, std::string_view bytes) {
  if (fd_ < 0 || IsStandardOutput() || offset + bytes.size() > written_) Fail("cannot write", EBADF);
  while (!bytes.empty()) {
    const long long n = platform::WriteAt(fd_, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", errno);
    }
    if (n == 0) Fail("cannot write", EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::size_t>(n);
  }
}

void OutputFile::TruncateTo(std::uint64_t size) {
  if (fd_ < 0 || IsStandardOutput() || size > written_) Fail("cannot write", EBADF);
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail("cannot write", errno);
  // Writes go on at the descriptor's offset.
  if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) != static_cast<off_t>(size)) Fail("cannot write", errno);
  written_ = size;
  started_ = std::min(started_, written_);
}

void OutputFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // The runtime's count is an unsigned int on Windows.
    const std::size_t part = std::min<std::size_t>(bytes.size(), 1 << 30);
    const auto n = ::write(fd_, bytes.data(), static_cast<unsigned int>(part));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // Standard output left non-blocking by whoever opened it.
        platform::WaitUntilWritable(fd_);
        continue;
      }
      Fail("cannot write", errno);
    }
    if (n == 0) Fail("cannot write", EIO);  // no progress and no error: do not spin
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::Complete() {
  if (IsStandardOutput() || complete_) return;
  if (fd_ < 0) Fail("cannot write", EBADF);
  if (const int error = platform::SyncFile(fd_); error != 0) Fail("cannot write", error);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("cannot write", errno);
  complete_ = true;
}

void OutputFile::Commit() {
  if (IsStandardOutput()) return;
  Complete();
  if (const int error = platform::MoveIntoPlace(temporary_, final_); error != 0) Fail("cannot write", error);
  temporary_.clear();
  Unregister(slot_);
  slot_ = -1;

  // The rename is durable only once the folder is. A folder this process
  // may not read cannot be opened to sync; the file is still complete.
  const int synced = platform::SyncFolder(folder_);
  if (synced > 0) {
    throw OutputError("the " + (kind_.empty() ? std::string("output") : kind_) + " is in '" + name_ +
                      "', but its folder could not be synced, so a crash may lose it: " +
                      ErrorText(synced, FileAccess::ReadWrite));
  }
}

void ReplaceFileWith(const std::string& path, std::string_view bytes, std::string_view kind,
                     std::span<const FileIdentity> inputs) {
  OutputFile out(path, inputs, kind, Destination::FileOnly);
  out.Write(bytes);
  out.Commit();
}

}  // namespace nipt::io
