#include "log/results_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "core/errors.h"
#include "core/number_text.h"
#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "platform/file_status.h"
#include "platform/open_file.h"

namespace nipt {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// 0 or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // no progress and no error: do not spin
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Some file systems cannot sync and say so with EINVAL (or EROFS for a
// folder); that is not a failure of the log.
bool IsSyncUnsupported(int error) { return error == EINVAL || error == EROFS; }

// A file whose last name was removed (its folder deleted, say) still takes
// writes on Linux, but nobody can ever find them: ENOENT, "Invalid filename".
// 0 while the file still has a name, else the errno.
int LostNameError(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  return info.st_nlink == 0 ? ENOENT : 0;
}

constexpr const char* kChosenFile = "The chosen file";

}  // namespace

void AppendResultRecord(std::string& out, ExtendedReal lowerShift, ExtendedReal upperShift,
                        ExtendedReal variationCoefficient, ExtendedReal priorRiskPercent,
                        ExtendedReal zScore, ExtendedReal posteriorPercent,
                        std::string_view tableLabel, ExtendedReal gestationalAge,
                        ExtendedReal maternalAge) {
  AppendFileReal(out, lowerShift, 6, 2);
  out += '\t';
  AppendFileReal(out, upperShift, 6, 2);
  out += '\t';
  AppendFileReal(out, variationCoefficient, 6, 3);
  out += '\t';
  AppendFileReal(out, priorRiskPercent, 6, 3);
  out += '\t';
  AppendFileReal(out, zScore, 6, 3);
  out += '\t';
  AppendFileReal(out, posteriorPercent, 6, 3);
  out += '\t';
  out += tableLabel;
  out += '\t';
  AppendFileReal(out, gestationalAge, 5, 1);
  out += '\t';
  AppendFileReal(out, maternalAge, 6, 1);
}

std::string FormatResultRecord(ExtendedReal lowerShift, ExtendedReal upperShift,
                               ExtendedReal variationCoefficient,
                               ExtendedReal priorRiskPercent, ExtendedReal zScore,
                               ExtendedReal posteriorPercent, const std::string& tableLabel,
                               ExtendedReal gestationalAge, ExtendedReal maternalAge) {
  std::string record;
  AppendResultRecord(record, lowerShift, upperShift, variationCoefficient, priorRiskPercent,
                     zScore, posteriorPercent, tableLabel, gestationalAge, maternalAge);
  return record;
}

RecordMayRemainError::RecordMayRemainError(int code)
    : FileError(code, FileErrorText(code) + "; the record may still be in the results file") {}

ResultsLog::ResultsLog(AppState& state, WindowPort& window)
    : ResultsLog(state, window, ResultsFileCalls{}) {}

ResultsLog::ResultsLog(AppState& state, WindowPort& window, ResultsFileCalls calls)
    : state_(state), window_(window), calls_(std::move(calls)) {}

ResultsLog::~ResultsLog() {
  if (fd_ < 0) return;
  // Every record was synced when written; this only gives the file back.
  try {
    SyncError(fd_);
    calls_.close(fd_);
  } catch (...) {
  }
}

int ResultsLog::SyncError(int fd) {
  if (calls_.dataSync(fd) == 0) return 0;
  const int error = errno;
  return IsSyncUnsupported(error) ? 0 : error;
}

// Makes the new directory entry durable, so that a synced file is also
// found again after a crash. A folder we may not open for reading cannot be
// synced, but the file itself is still there: that is not an error. For a
// symbolic link, the entry to make durable is in the target's folder.
void ResultsLog::SyncFolderOf(const std::string& name) {
  const int error = calls_.syncFolder(platform::FolderOfRealName(name));
  if (error > 0 && !IsSyncUnsupported(error)) ThrowFileError(error, FileAccess::Create);
}

void ResultsLog::OpenResultsFile() {
  if (!state_.OutputRequested || state_.OutputOpen) return;

  const std::optional<std::string> name = window_.ShowSaveDialog(kSaveDialogTitle, lastAcceptedName_);
  if (!name) throw FileError(102);
  lastAcceptedName_ = *name;

  // Not truncated: the file is emptied only once we hold its lock, so a
  // file that another program is writing keeps its contents. Without
  // waiting: a named pipe without a reader would hold the open, and the
  // window, for ever.
  const int fd = platform::OpenForWriting(*name);
  if (fd < 0) {
    const int error = errno;
    // A pipe without a reader, a socket or a folder cannot be opened for
    // writing at all; say what it is rather than the errno.
    platform::FileStatus status;
    if (platform::StatusOfPath(*name, status) == 0 && status.kind != platform::FileKind::Regular) {
      throw NotRegularFileError(kChosenFile, status.mode);
    }
    ThrowFileError(error, FileAccess::Create);
  }
  const auto fail = [fd](int error, FileAccess access) {
    ::close(fd);
    ThrowFileError(error, access);
  };

  struct stat info {};
  if (::fstat(fd, &info) != 0) fail(errno, FileAccess::Create);
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw NotRegularFileError(kChosenFile, info.st_mode);
  }
  const std::optional<platform::FileId> chosen = platform::FileIdOfDescriptor(fd);
  if (!chosen) fail(EBADF, FileAccess::Create);
  for (const std::string& path : protected_) {
    if (platform::FileIdOfPath(path) == chosen) {
      ::close(fd);
      throw UnusableFileError("The chosen file is the prior-risk table '" + path +
                              "': the results are never written over it");
    }
  }

  if (const int error = platform::LockForWriting(fd)) fail(error, FileAccess::Create);

  if (::ftruncate(fd, 0) != 0) fail(errno, FileAccess::Create);
  try {
    SyncFolderOf(*name);
  } catch (...) {
    ::close(fd);
    throw;
  }

  std::string header;
  header += kResultsTitleLine;
  header += kLineEnd;
  header += kResultsColumnLine;
  header += kLineEnd;
  if (const int error = WriteAll(fd, header)) fail(error, FileAccess::ReadWrite);
  if (const int error = SyncError(fd)) fail(error, FileAccess::ReadWrite);
  if (const int error = LostNameError(fd)) fail(error, FileAccess::ReadWrite);

  fd_ = fd;
  closeFailed_ = false;
  goodSize_ = static_cast<off_t>(header.size());
  state_.OutputOpen = true;
}

bool ResultsLog::CutBackToGoodSize() {
  if (calls_.truncate(fd_, goodSize_) != 0) return false;
  if (::lseek(fd_, goodSize_, SEEK_SET) != goodSize_) return false;
  return SyncError(fd_) == 0;
}

void ResultsLog::FailRecord(int error, off_t recordSize) {
  if (CutBackToGoodSize()) ThrowFileError(error, FileAccess::ReadWrite);
  // The record, or part of it, may be in the file; the next one goes after
  // it, and a later cut keeps it, as the user has been told.
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  goodSize_ = end >= goodSize_ ? end : goodSize_ + recordSize;
  throw RecordMayRemainError(FileErrorCode(error, FileAccess::ReadWrite));
}

void ResultsLog::WriteResultRecord(ExtendedReal lowerShift, ExtendedReal upperShift,
                                   ExtendedReal variationCoefficient,
                                   ExtendedReal priorRiskPercent, ExtendedReal zScore,
                                   ExtendedReal posteriorPercent) {
  if (!state_.OutputOpen) return;
  // A close that failed in close() itself has already let go of the
  // descriptor; the file still counts as open until the next close.
  if (fd_ < 0) ThrowFileError(EBADF, FileAccess::ReadWrite);

  std::string record =
      FormatResultRecord(lowerShift, upperShift, variationCoefficient, priorRiskPercent, zScore,
                         posteriorPercent, window_.Label11Caption(), state_.GestationalAge,
                         state_.MaternalAge);
  record += kLineEnd;
  const auto size = static_cast<off_t>(record.size());

  if (const int error = WriteAll(fd_, record)) FailRecord(error, size);
  // Not yet on disk: a failed sync must not leave it there for a repeated
  // Compute to write a second time.
  if (const int error = SyncError(fd_)) FailRecord(error, size);
  goodSize_ += size;
  if (const int error = LostNameError(fd_)) ThrowFileError(error, FileAccess::ReadWrite);
}

void ResultsLog::CloseResultsFile() {
  if (!state_.OutputOpen) return;
  if (fd_ >= 0) {
    const int syncError = SyncError(fd_);
    if (syncError != 0 && !closeFailed_) {
      closeFailed_ = true;
      ThrowFileError(syncError, FileAccess::ReadWrite);
    }
    // Linux releases the descriptor even when close() fails, so it is
    // never closed twice; EINTR there loses nothing, the data is synced.
    const int fd = std::exchange(fd_, -1);
    const int closeError = calls_.close(fd) == 0 ? 0 : errno;
    if (closeError != 0 && closeError != EINTR && !closeFailed_) {
      closeFailed_ = true;
      ThrowFileError(closeError, FileAccess::ReadWrite);
    }
  }
  closeFailed_ = false;
  state_.OutputOpen = false;
}

void ResultsLog::CheckBox1Click() {
  if (window_.IsChecked(CheckBox::CheckBox1)) {
    state_.OutputRequested = true;
  } else {
    CloseResultsFile();
    state_.OutputRequested = false;
  }
}

}  // namespace nipt
