#pragma once
// The results file: requested by ticking "output to file", created at the
// next Compute, one tab-separated record per completed Compute, closed by
// unticking or Exit.
//
// States, by the two flags of AppState:
//   Off       (!OutputRequested, !OutputOpen)  box unticked
//   Requested ( OutputRequested, !OutputOpen)  box ticked, no file yet
//   Logging   ( OutputRequested,  OutputOpen)  file created, header written
//
// Durability: the header and every record are written with one write() each
// and synced (fdatasync) before the call returns, so a record that was not
// reported as failed survives a crash or power cut; closing loses nothing,
// and neither does ending the program without closing. A file that lost its
// name while open (its folder removed) takes writes nobody will find again:
// the header or record is reported failed with "Invalid filename".
//
// The file holds only records reported written: a record whose write or
// sync fails is cut back out (truncated to the length before it, synced)
// before the error is raised. Where even that fails, the error says so:
// "I/O error 1117; the record may still be in the results file". After a
// new file is created, the folder that holds its real name is synced, the
// target's folder when the name is a symbolic link.
//
// Only a regular file is used. The chosen name is opened without waiting
// (a named pipe without a reader would hold the open for ever) and checked
// before anything is written; anything else raises UnusableFileError, for
// example "The chosen file is a named pipe, not a regular file", and the log
// stays in Requested. A broken pipe or any other failed write is the
// FileError of that write (the program ignores SIGPIPE).
//
// A cancelled save dialog raises "I/O error 102" and leaves the log in
// Requested, also when a name was accepted in an earlier use: nothing is
// logged without a file the user chose for it, and the earlier file is not
// touched (the name stays filled in for the next dialog).
//
// The file is created without truncating, locked without waiting
// (platform/file_lock.h) and only then emptied: a file that another program
// holds locked gives "File access denied" and keeps its contents.

#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <sys/types.h>

#include "core/app_state.h"
#include "core/results_log_port.h"
#include "core/window_port.h"
#include "log/file_calls.h"

namespace nipt {

inline constexpr const char* kSaveDialogTitle = "Save results as file, enter filename";
// Line 1 and line 2 of every results file, each ending in CR LF.
inline constexpr const char* kResultsTitleLine =
    "(c) 2014 H. Lindqvist, Westbrook Clinical Genetics Centre and Northgate University "
    "Medical School Post test risk of Trisomy in NIPT";
inline constexpr const char* kResultsColumnLine =
    "lower_limit upper_limit variation_coefficient a_priori_risk_p Observed_Z_score "
    "Ptrisomy_p table$ gest_age mat_age";

// One record line without its line end: nine fields joined by TAB, the reals
// in the file number format, width and decimals:
//   s1 (6,2) s2 (6,2) V (6,3) p% (6,3) Z (6,3) P% (6,3) label  gest (5,1) mat (6,1)
//   2, 30, 0.5, 0.5, 4, 56.7195..., "Table used", 0, 0 ->
//   "  2.00\t 30.00\t 0.500\t 0.500\t 4.000\t56.720\tTable used\t  0.0\t   0.0"
// A value wider than its field is written in full: p% 100 -> "100.000".
std::string FormatResultRecord(ExtendedReal lowerShift, ExtendedReal upperShift,
                               ExtendedReal variationCoefficient,
                               ExtendedReal priorRiskPercent, ExtendedReal zScore,
                               ExtendedReal posteriorPercent, const std::string& tableLabel,
                               ExtendedReal gestationalAge, ExtendedReal maternalAge);
// The same record, appended to out.
void AppendResultRecord(std::string& out, ExtendedReal lowerShift, ExtendedReal upperShift,
                        ExtendedReal variationCoefficient, ExtendedReal priorRiskPercent,
                        ExtendedReal zScore, ExtendedReal posteriorPercent,
                        std::string_view tableLabel, ExtendedReal gestationalAge,
                        ExtendedReal maternalAge);

// A record whose write or sync failed and that could not be cut back out of
// the file: the failure's text, then that the record may be there.
class RecordMayRemainError : public FileError {
 public:
  explicit RecordMayRemainError(int code);
};

class ResultsLog final : public ResultsLogPort {
 public:
  ResultsLog(AppState& state, WindowPort& window);
  ResultsLog(AppState& state, WindowPort& window, ResultsFileCalls calls);
  // Closes an open file (sync, then close) and never throws; AppState is not
  // touched, since it may already be gone.
  ~ResultsLog() override;
  ResultsLog(const ResultsLog&) = delete;
  ResultsLog& operator=(const ResultsLog&) = delete;

  // Requested only: shows the save dialog, creates the file and writes the
  // header, then sets OutputOpen. Raises FileError: 102 on cancel, the
  // mapped code when the file cannot be created or the header not written;
  // UnusableFileError when the name is not a regular file; the log then
  // stays in Requested.
  void OpenResultsFile() override;
  // Files the results must never be written over (the prior-risk tables):
  // a chosen file that is one of them, by device and inode, is refused with
  // UnusableFileError before anything is written, and stays as it was.
  void ProtectFiles(std::vector<std::string> paths) { protected_ = std::move(paths); }
  // Logging only: appends one record with Label11's caption and the ages of
  // AppState. A failed write or sync, or a file that no longer has a name,
  // raises FileError after the whole record was tried; the file stays open.
  // A record whose write or sync failed is cut off again first, so the file
  // holds only the records reported written and the next one starts on a
  // line of its own; RecordMayRemainError when that cut fails.
  void WriteResultRecord(ExtendedReal lowerShift, ExtendedReal upperShift,
                         ExtendedReal variationCoefficient, ExtendedReal priorRiskPercent,
                         ExtendedReal zScore, ExtendedReal posteriorPercent) override;
  // Closes the file when one is open; raises FileError when that fails,
  // and then both flags stay as they were. The close after a failed one
  // always succeeds: what could not be synced is given up.
  void CloseResultsFile();
  // The handler of "output to file": reads CheckBox1 from the window.
  void CheckBox1Click();

 private:
  // 0 when the data reached the disk or the file system has no way to
  // sync it, else the errno.
  int SyncError(int fd);
  // Truncates the open file to goodSize_ and syncs that; false on failure.
  bool CutBackToGoodSize();
  // Raises the error of a failed record write or sync, after cutting the
  // record back out of the file.
  [[noreturn]] void FailRecord(int error, off_t recordSize);
  void SyncFolderOf(const std::string& name);

  AppState& state_;
  WindowPort& window_;
  ResultsFileCalls calls_;
  int fd_ = -1;
  bool closeFailed_ = false;
  off_t goodSize_ = 0;  // bytes of the file written and reported as written
  std::string lastAcceptedName_;
  std::vector<std::string> protected_;
};

}  // namespace nipt
