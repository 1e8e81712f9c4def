#include "io/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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
#include "platform/file_sync.h"
#include "platform/random_bytes.h"
#include "platform/replace_file.h"
#include "platform/standard_descriptors.h"

namespace nipt::io {

namespace {

constexpr std::string_view kIncompleteMark = ".nipt_batch-incomplete-";
constexpr std::uint64_t kWritebackStep = 8 << 20;
constexpr int kTerminatingSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::string ErrorText(int error, FileAccess access) {
  return WriteErrorText(error, access);
}

bool gStandardOutputClosed = false;

// The temporary files that a terminating signal removes. The handler only
// reads flags and calls unlink, both safe in a signal handler.
struct Pending {
  std::atomic<bool> armed{false};
  bool taken = false;  // under gPendingMutex
  char path[PATH_MAX + NAME_MAX + 2] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free);
std::array<Pending, 4> gPending;
std::mutex gPendingMutex;
bool gHandlersInstalled = false;

extern "C" void RemoveIncompleteOutputs(int signal) {
  const int savedErrno = errno;
  for (Pending& pending : gPending) {
    if (pending.armed.load()) ::unlink(pending.path);
  }
  // Ends the program as the signal would have: the parent sees which one.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = savedErrno;
}

// Blocks the terminating signals in this thread while a temporary file is
// created and registered, so that none lands in between.
class TerminatingSignalsBlocked {
 public:
  TerminatingSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kTerminatingSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~TerminatingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

int Register(const std::string& path) {
  std::lock_guard lock(gPendingMutex);
  if (!gHandlersInstalled) {
    for (int s : kTerminatingSignals) {
      struct sigaction old {};
      ::sigaction(s, nullptr, &old);
      // A signal the caller chose to ignore (nohup) stays ignored.
      if (old.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = RemoveIncompleteOutputs;
      sigfillset(&action.sa_mask);
      ::sigaction(s, &action, nullptr);
    }
    gHandlersInstalled = true;
  }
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

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string OwnNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows links at path to a name that is no link; that name may not exist
// yet, and a link to nothing is followed to the file it would create.
std::string FollowLinks(std::string path, const std::string& subject) {
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    if (hops == 40) {
      throw OutputError("cannot create " + subject + ": " + ErrorText(ELOOP, FileAccess::Create));
    }
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) {
      throw OutputError("cannot create " + subject + ": " + ErrorText(errno, FileAccess::Create));
    }
    link.resize(static_cast<std::size_t>(length));
    path = link.starts_with('/') ? link : FolderOf(path) + "/" + link;
  }
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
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

FileIdentity IdentityOf(std::string name, const struct stat& status) {
  return {std::move(name), status.st_dev, status.st_ino};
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
  std::unique_ptr<char, decltype(&std::free)> folder(::realpath(FolderOf(final).c_str(), nullptr),
                                                     &std::free);
  std::error_code error;
  std::filesystem::path path = folder ? std::filesystem::path(folder.get()) / OwnNameOf(final)
                                      : std::filesystem::absolute(final, error);
  place.path = path.lexically_normal().string();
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
  const std::size_t room = NAME_MAX - mark.size() - unique.size();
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
  struct stat earlier {};
  bool exists = false;
  if (::lstat(final_.c_str(), &earlier) == 0) {
    if (!S_ISREG(earlier.st_mode)) {
      throw OutputError("cannot write " + subject_ + ": it is " + KindOf(earlier.st_mode) +
                        ", not a regular file" +
                        (toStandardOutput ? "; for a pipe or device use standard output" : ""));
    }
    if (::faccessat(AT_FDCWD, final_.c_str(), W_OK, AT_EACCESS) != 0) {
      throw OutputError("cannot write " + subject_ + ": " + ErrorText(errno, FileAccess::ReadWrite));
    }
    exists = true;
  } else if (errno != ENOENT) {
    throw OutputError("cannot create " + subject_ + ": " + ErrorText(errno, FileAccess::Create));
  }
  const std::string own = OwnNameOf(final_);
  std::unique_ptr<char, decltype(&std::free)> folder(::realpath(FolderOf(final_).c_str(), nullptr),
                                                     &std::free);
  if (!own.empty() && !folder && (errno == ENOENT || errno == ENOTDIR)) {
    // The window's "Invalid filename" would not say which part is wrong.
    throw OutputError("cannot create " + subject_ + ": the folder '" + FolderOf(final_) +
                      (errno == ENOENT ? "' does not exist" : "' is not a folder"));
  }
  if (own.empty() || !folder) {
    throw OutputError("cannot create " + subject_ + ": " +
                      ErrorText(own.empty() ? ENOENT : errno, FileAccess::Create));
  }
  folder_ = folder.get();
  final_ = (folder_ == "/" ? "" : folder_) + "/" + own;

  for (int attempt = 0; fd_ < 0; ++attempt) {
    const std::string path = (folder_ == "/" ? "" : folder_) + "/" + IncompleteName(own, UniqueText(), kind_);
    TerminatingSignalsBlocked blocked;
    // 0666: the process's umask and the folder's default ACL apply as to
    // any new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    // The new file takes the earlier one's place, so also its owner (where
    // this process may give it) and permission bits; chown first, as it
    // clears set-id bits.
    struct stat now {};
    if (::fstat(fd_, &now) == 0 && (now.st_uid != earlier.st_uid || now.st_gid != earlier.st_gid)) {
      [[maybe_unused]] const int ignored = ::fchown(fd_, earlier.st_uid, earlier.st_gid);
    }
    if (::fchmod(fd_, earlier.st_mode & 07777) != 0) {
      const int error = errno;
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
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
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
  if (written_ - started_ >= kWritebackStep) {
    platform::StartWriteback(fd_, started_, written_ - started_);
    started_ = written_;
  }
}

void OutputFile::WriteAt(std::size_t offset, std::string_view bytes) {
  if (fd_ < 0 || IsStandardOutput() || offset + bytes.size() > written_) Fail("cannot write", EBADF);
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", errno);
    }
    if (n == 0) Fail("cannot write", EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::size_t>(n);
  }
}

void OutputFile::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // Standard output left non-blocking by whoever opened it.
        pollfd wait{fd_, POLLOUT, 0};
        ::poll(&wait, 1, -1);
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
