#include "provenance/read_digest.h"

namespace nipt::provenance {

namespace {

// A file this short is read at one go or two: a thread would only cost its start.
constexpr std::uint64_t kHashedAlone = 1 << 20;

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
  changed_.wait(lock, [&] { return taken_.empty() || failure_; });
  taken_.assign(bytes);
  changed_.notify_all();
}

void ReadDigest::HashTaken() {
  std::string bytes;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !taken_.empty() || stopping_; });
    if (taken_.empty()) return;
    bytes.swap(taken_);
    taken_.clear();
    changed_.notify_all();
    lock.unlock();
    try {
      sha_.Update(bytes);
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      changed_.notify_all();
      return;
    }
    lock.lock();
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
