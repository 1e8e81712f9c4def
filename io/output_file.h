#pragma once
// An output file that is either the earlier file, untouched, or the whole new
// output, never a part: the output goes to a temporary file in the target's
// folder, which replaces the target only at Commit, after a sync.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "platform/file_status.h"

namespace nipt::io {

// An output that cannot be written; the text names it and says why.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that a run reads, by what the system knows it as: every name of it
// (links, hard links) has the same device and inode.
struct FileIdentity {
  std::string name;  // for messages
  std::uint64_t device = 0;  // or the volume serial number (Windows)
  std::uint64_t inode = 0;   // or the file index
};
FileIdentity IdentityOf(std::string name, const platform::FileStatus& status);

// Raises OutputError when target, or the file a link at target leads to, is
// one of inputs. A target that does not exist yet is none of them.
void RefuseOutputOverInput(const std::string& target, std::span<const FileIdentity> inputs);

// Whether the names a and b lead to one file: by device and inode where it
// exists, otherwise by the real folder (links resolved) and the own name of
// the file a link would create; a relative name counts from the current
// folder. "res.tsv", "./res.tsv" and "/abs/dir/res.tsv" run from /abs/dir
// are one file, existing or not.
bool SameFile(const std::string& a, const std::string& b);

// The name of the temporary file for a target called name:
// "<name>.nipt_batch-incomplete-XXXXXX", or with a kind such as "report"
// "<name>.nipt_batch-incomplete-report-XXXXXX" (a blank in kind becomes
// "-"), the name cut so that the whole stays a valid file name. A file of
// that name left behind by a killed run says what it is.
std::string IncompleteName(std::string_view name, std::string_view unique,
                           std::string_view kind = {});

// Where a target of "" or "-" goes.
enum class Destination { FileOrStandardOutput, FileOnly };

class OutputFile {
 public:
  // "" or "-": standard output, written as it comes. Otherwise target is
  // refused when it is one of inputs, is not a regular file, or may not be
  // written; a link is followed to the file it names. Then the temporary
  // file is created next to that file, with the target's permission bits
  // (or those a new file gets). SIGTERM, SIGINT and SIGHUP remove it, and
  // on Windows the console's close and Ctrl+C.
  // kind, such as "report", names what the file is in its messages ("the
  // report 'RUN.pdf'") and its temporary file's name; "" for the run's
  // output. With FileOnly, "-" is a file of that name and "" is refused.
  OutputFile(const std::string& target, std::span<const FileIdentity> inputs,
             std::string_view kind = {},
             Destination destination = Destination::FileOrStandardOutput);
  // Without Commit: the temporary file is removed, the target untouched.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsStandardOutput() const { return standardOutput_; }
  // "standard output", or the target as given.
  const std::string& Name() const { return name_; }
  // The temporary file's absolute path; "" for standard output.
  const std::string& TemporaryPath() const { return temporary_; }
  int Descriptor() const { return fd_; }

  // All of bytes, or OutputError.
  void Write(std::string_view bytes);
  // Writes size bytes of the file from, at offset, into standard output
  // when it is a pipe, moved by the system without passing through this
  // process; the bytes moved, fewer (from the first on) where the system
  // cannot, for the caller to Write the rest. Raises OutputError as Write.
  std::uint64_t MoveFromFile(int from, std::uint64_t offset, std::uint64_t size);
  // Writes bytes over those already written at offset, before Complete:
  // for a text known only at the end (an input's digest, taken as it is
  // read) whose place was kept at the start. Not for standard output.
  void WriteAt(std::size_t offset, std::string_view bytes);
  // Cuts the output back to its first size bytes, before Complete, for the
  // rest to be written again. Not for standard output.
  void TruncateTo(std::uint64_t size);
  // Starts the disk on what is written so far, for a sync to come to wait
  // the less; nothing for standard output.
  void StartWriteback();
  // Syncs and closes the temporary file: the output is complete, and only
  // its rename is left. For two files that go into place together: each is
  // completed, then both are committed.
  void Complete();
  // Completes the file when that was not done, renames it over the target,
  // then syncs the folder. After an OutputError the target is untouched,
  // except when only the folder's sync failed (the message says so).
  void Commit();

 private:
  [[noreturn]] void Fail(const std::string& what, int error) const;
  void WriteAll(std::string_view bytes);
  void Discard();

  bool standardOutput_ = false;
  std::string name_;
  std::string kind_;
  std::string subject_;    // for messages: "standard output", "'x'" or "the report 'x'"
  std::string folder_;     // absolute, links resolved
  std::string final_;      // folder_ + "/" + the target's own name
  std::string temporary_;
  int fd_ = -1;
  int slot_ = -1;          // in the table the signal handler removes from
  std::uint64_t written_ = 0, started_ = 0;  // bytes written; of those, sent on to the disk
  bool complete_ = false;
  bool widened_ = false;  // standard output's pipe, for MoveFromFile
};

// platform::OpenClosedStandardDescriptors, remembering whether standard
// output was closed. Called at start-up before any file is opened.
void OpenClosedStandardDescriptors();
// Whether descriptor 1 was closed at start-up: standard output is no place
// for results then, and an OutputFile for it raises OutputError.
bool StandardOutputWasClosed();

// The message text of a failed write's errno: the window's own text of its
// code, with words after the number where it alone says nothing
//   EPIPE: "I/O error 32 (broken pipe: the reading end was closed)"
//   EBADF: "I/O error 9 (bad file descriptor: the file is closed)"
std::string WriteErrorText(int errnoValue, FileAccess access = FileAccess::ReadWrite);

// Replaces the file at path with bytes, whole, through an OutputFile of
// that kind (FileOnly): on any failure, OutputError, no temporary file left
// and the file as it was.
void ReplaceFileWith(const std::string& path, std::string_view bytes, std::string_view kind,
                     std::span<const FileIdentity> inputs = {});

}  // namespace nipt::io
