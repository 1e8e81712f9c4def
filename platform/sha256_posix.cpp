#include "platform/sha256.h"

// libcrypto's own SHA-256 functions, not EVP's: at its first use EVP loads
// the system's OpenSSL configuration and its providers, which cost a run of
// one sample more than all else it does (3 ms and 2 MB of 8 ms and 8 MB),
// for the same digest from the same code. They are marked deprecated since
// OpenSSL 3.0, and declared without the mark at this API level.
#define OPENSSL_API_COMPAT 10101
#include <openssl/sha.h>

#include <stdexcept>

namespace nipt::platform {

struct Sha256Digest::State {
  SHA256_CTX context;
};

namespace {

void Check(int ok) {
  if (ok != 1) throw std::runtime_error("libcrypto could not compute a SHA-256");
}

}  // namespace

Sha256Digest::Sha256Digest() : state_(new State) {
  try {
    Check(SHA256_Init(&state_->context));
  } catch (...) {
    delete state_;
    throw;
  }
}

Sha256Digest::~Sha256Digest() { delete state_; }

Sha256Digest::Sha256Digest(const Sha256Digest& other) : state_(new State(*other.state_)) {}

Sha256Digest& Sha256Digest::operator=(const Sha256Digest& other) {
  *state_ = *other.state_;
  return *this;
}

void Sha256Digest::Update(const void* data, std::size_t size) {
  if (size > 0) Check(SHA256_Update(&state_->context, data, size));
}

std::array<std::uint8_t, 32> Sha256Digest::Finish() {
  std::array<std::uint8_t, 32> digest;
  static_assert(SHA256_DIGEST_LENGTH == 32);
  Check(SHA256_Final(digest.data(), &state_->context));
  return digest;
}

}  // namespace nipt::platform
