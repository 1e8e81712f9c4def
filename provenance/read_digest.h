#pragma once
// The SHA-256 of a file taken from the bytes the run reads, as it reads
// them, through the one descriptor it reads them from: the digest a run
// names is that of what it computed from, also when the file is replaced
// or written while the run goes on.
//
// For a file of more than one read, the bytes are hashed on a thread of
// their own, a little behind: the reading thread, which every computing
// thread waits for, then only copies them. At most 1 MiB of them is held.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "io/line_reader.h"
#include "provenance/sha256.h"

namespace nipt::provenance {

class ReadDigest {
 public:
  // Takes every byte read from file from now on, until destroyed.
  explicit ReadDigest(io::InputFile& file);
  ~ReadDigest();
  ReadDigest(const ReadDigest&) = delete;
  ReadDigest& operator=(const ReadDigest&) = delete;

  // The digest of the bytes read so far, once the file is read to its end;
  // the bytes read after the first call are not in it. Raises nipt::Error
  // when libcrypto failed.
  std::string Hex();
  // The same, checked against the digest taken of the file before it was
  // read (and already written into the provenance): raises io::InputError
  // naming the file when they differ.
  void Check(std::string_view before, std::string_view name);

 private:
  void Take(std::string_view bytes);  // on the reading thread
  void HashTaken();                   // the hashing thread
  void StopHashing();

  io::InputFile& file_;
  Sha256 sha_;
  std::string hex_;  // once taken
  // The hashing thread's, when there is one.
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<std::string, 2> pieces_;        // of the bytes read, each up to kPiece
  std::uint64_t taken_ = 0, hashed_ = 0;     // pieces filled, pieces hashed
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace nipt::provenance
