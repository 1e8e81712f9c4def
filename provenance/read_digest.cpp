#include "provenance/read_digest.h"

namespace nipt::provenance {

namespace {

// A file this short is read at one go or two: a thread would only cost its start.
constexpr std::uint64_t kHashedAlone = 1 << 20;
// The pieces a read is handed on in: the hashing thread is through one
// long before the reading thread has used the lines of a whole read.
constexpr std::size_t kPiece = 512 << 10;

}  // namespace

ReadDigest::ReadDigest(io::InputFile& file) : file_(file) {
  if (file_.Status().kind == platform::FileKind::Regular && file_.Status().size <= kHashedAlone) {
    file_.ObserveReads([this](std::string_view bytes) { sha_.Update(bytes); });
    return;
  }
  thread_ = std::thread([this] { HashTaken(); });
  file_.ObserveReads([this](std::string_view bytes) { Take(bytes); });
}

ReadDigest::~ReadDigest() {
  file_.ObserveReads({});
  StopHashing();
}

void ReadDigest::Take(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  while (!bytes.empty()) {
    changed_.wait(lock, [&] { return taken_ - hashed_ < pieces_.size() || failure_; });
    if (failure_) return;
    const std::string_view piece = bytes.substr(0, kPiece);
    pieces_[taken_ % pieces_.size()].assign(piece);
    bytes.remove_prefix(piece.size());
    ++taken_;
    changed_.notify_all();
  }
}

void ReadDigest::HashTaken() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return hashed_ != taken_ || stopping_; });
    if (hashed_ == taken_) return;
    // The reading thread fills the other pieces meanwhile, never this one.
    const std::string& piece = pieces_[hashed_ % pieces_.size()];
    lock.unlock();
    try {
      sha_.Update(piece);
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      changed_.notify_all();
      return;
    }
    lock.lock();
    ++hashed_;
    changed_.notify_all();
  }
}

void ReadDigest::StopHashing() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::string ReadDigest::Hex() {
  if (hex_.empty()) {
    // What was read: whatever is read from now on is not in the digest.
    file_.ObserveReads({});
    StopHashing();
    if (failure_) std::rethrow_exception(failure_);
    hex_ = ToHex(sha_.Finish());
  }
  return hex_;
}

void ReadDigest::Check(std::string_view before, std::string_view name) {
  if (Hex() != before) {
    throw io::InputError(std::string(name) +
                         " changed while the run read it: the SHA-256 taken before is not that "
                         "of the bytes read; run again once it is complete");
  }
}

}  // namespace nipt::provenance
