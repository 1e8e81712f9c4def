#pragma once
// A temporary file that no one else sees, and that goes with its
// descriptor, also when the program is killed (platform/scratch_file.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/line_reader.h"

namespace nipt::io {

class ScratchFile {
 public:
  // what: what the file holds, for messages ("the run's sample names").
  // Raises InputError when none can be made.
  explicit ScratchFile(std::string_view what);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  int Descriptor() const { return fd_; }
  std::uint64_t Size() const { return size_; }
  // Appends bytes; raises InputError when they cannot all be written.
  void Append(const void* bytes, std::size_t size);
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  // size bytes at offset, all of them (the file holds them): raises
  // InputError otherwise.
  void ReadAt(std::uint64_t offset, void* bytes, std::size_t size) const;
  // Writes bytes over those already written at offset (a text known only
  // later, whose place was kept); raises InputError when it cannot.
  void WriteAt(std::uint64_t offset, std::string_view bytes);
  // Cuts the file back to its first size bytes, for what was written after
  // them to be written again; raises InputError when it cannot.
  void TruncateTo(std::uint64_t size);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string what_;
};

// Copies every byte read from file into copy, as it is read, until
// file.ObserveReads is set again; of a line longer than kMaxLineBytes only
// so much that the copy's line is still too long (so that its status is
// the same), which keeps an endless line of standard input off the disk.
void CopyReads(InputFile& file, ScratchFile& copy);

}  // namespace nipt::io
