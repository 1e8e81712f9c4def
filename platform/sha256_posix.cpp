#include "platform/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace nipt::platform {

struct Sha256Digest::State {
  EVP_MD_CTX* context = nullptr;
};

namespace {

// Fetched once: an implicit fetch at every digest costs more than hashing
// a short text.
const EVP_MD* Algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!algorithm) throw std::runtime_error("libcrypto gives no SHA-256");
  return algorithm;
}

void Check(int ok) {
  if (ok != 1) throw std::runtime_error("libcrypto could not compute a SHA-256");
}

}  // namespace

Sha256Digest::Sha256Digest() : state_(new State) {
  state_->context = EVP_MD_CTX_new();
  try {
    if (!state_->context) Check(0);
    Check(EVP_DigestInit_ex2(state_->context, Algorithm(), nullptr));
  } catch (...) {
    EVP_MD_CTX_free(state_->context);
    delete state_;
    throw;
  }
}

Sha256Digest::~Sha256Digest() {
  EVP_MD_CTX_free(state_->context);
  delete state_;
}

Sha256Digest::Sha256Digest(const Sha256Digest& other) : state_(new State) {
  state_->context = EVP_MD_CTX_new();
  if (!state_->context || EVP_MD_CTX_copy_ex(state_->context, other.state_->context) != 1) {
    EVP_MD_CTX_free(state_->context);
    delete state_;
    Check(0);
  }
}

Sha256Digest& Sha256Digest::operator=(const Sha256Digest& other) {
  if (this != &other) Check(EVP_MD_CTX_copy_ex(state_->context, other.state_->context));
  return *this;
}

void Sha256Digest::Update(const void* data, std::size_t size) {
  if (size > 0) Check(EVP_DigestUpdate(state_->context, data, size));
}

std::array<std::uint8_t, 32> Sha256Digest::Finish() {
  std::array<std::uint8_t, 32> digest;
  unsigned int length = 0;
  Check(EVP_DigestFinal_ex(state_->context, digest.data(), &length));
  if (length != digest.size()) throw std::runtime_error("libcrypto gave a SHA-256 of another length");
  return digest;
}

}  // namespace nipt::platform
