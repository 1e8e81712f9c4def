#include "provenance/sha256.h"

// libcrypto's own SHA-256 functions, not EVP's: at its first use EVP loads
// the system's OpenSSL configuration and its providers, which cost a run of
// one sample more than all else it does (3 ms and 2 MB of 8 ms and 8 MB),
// for the same digest from the same code. They are marked deprecated since
// OpenSSL 3.0, and declared without the mark at this API level.
#define OPENSSL_API_COMPAT 10101
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/errors.h"

namespace nipt::provenance {

namespace {

void Check(int ok) {
  if (ok != 1) throw Error("libcrypto could not compute a SHA-256");
}

}  // namespace

Sha256::Sha256() : context_(new SHA256_CTX) {
  try {
    Check(SHA256_Init(context_));
  } catch (...) {
    delete context_;
    throw;
  }
}

Sha256::~Sha256() { delete context_; }

Sha256::Sha256(const Sha256& other) : context_(new SHA256_CTX(*other.context_)) {}

Sha256& Sha256::operator=(const Sha256& other) {
  *context_ = *other.context_;
  return *this;
}

void Sha256::Update(const void* data, std::size_t size) {
  if (size > 0) Check(SHA256_Update(context_, data, size));
}

std::array<std::uint8_t, 32> Sha256::Finish() {
  std::array<std::uint8_t, 32> digest;
  static_assert(SHA256_DIGEST_LENGTH == 32);
  Check(SHA256_Final(digest.data(), context_));
  return digest;
}

std::string ToHex(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes);
  return ToHex(sha.Finish());
}

std::string Sha256HexOfDescriptor(int fd, std::string_view name) {
  std::vector<char> buffer(1 << 16);
  Sha256 sha;
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error("cannot read " + std::string(name) + " for its SHA-256: " +
                  FileErrorText(FileErrorCode(errno, FileAccess::ReadWrite)));
    }
    if (got == 0) break;
    sha.Update(buffer.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  return ToHex(sha.Finish());
}

}  // namespace nipt::provenance
