#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace nipt::platform {

struct Sha256Digest::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

void Check(NTSTATUS status) {
  if (status < 0) throw std::runtime_error("BCrypt could not compute a SHA-256");
}

// Opened once: opening the provider costs more than hashing a short text.
BCRYPT_ALG_HANDLE Algorithm() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE{};
    return opened;
  }();
  if (!algorithm) throw std::runtime_error("BCrypt gives no SHA-256");
  return algorithm;
}

}  // namespace

// The hash object's memory is BCrypt's own (a null buffer, Windows 7 on).
Sha256Digest::Sha256Digest() : state_(new State) {
  try {
    Check(BCryptCreateHash(Algorithm(), &state_->hash, nullptr, 0, nullptr, 0, 0));
  } catch (...) {
    delete state_;
    throw;
  }
}

Sha256Digest::~Sha256Digest() {
  if (state_->hash) BCryptDestroyHash(state_->hash);
  delete state_;
}

Sha256Digest::Sha256Digest(const Sha256Digest& other) : state_(new State) {
  if (BCryptDuplicateHash(other.state_->hash, &state_->hash, nullptr, 0, 0) < 0) {
    delete state_;
    Check(-1);
  }
}

Sha256Digest& Sha256Digest::operator=(const Sha256Digest& other) {
  if (this == &other) return *this;
  BCRYPT_HASH_HANDLE copy = nullptr;
  Check(BCryptDuplicateHash(other.state_->hash, &copy, nullptr, 0, 0));
  if (state_->hash) BCryptDestroyHash(state_->hash);
  state_->hash = copy;
  return *this;
}

void Sha256Digest::Update(const void* data, std::size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  // ULONG lengths: a larger piece goes in parts.
  while (size > 0) {
    const ULONG part = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    Check(BCryptHashData(state_->hash, bytes, part, 0));
    bytes += part;
    size -= part;
  }
}

std::array<std::uint8_t, 32> Sha256Digest::Finish() {
  std::array<std::uint8_t, 32> digest;
  Check(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  return digest;
}

}  // namespace nipt::platform
