#pragma once
// SHA-256 (FIPS 180-4) from the system: libcrypto on POSIX; on Windows,
// where Debian has no OpenSSL for MinGW, BCrypt. Failures raise
// std::runtime_error naming the library.

#include <array>
#include <cstddef>
#include <cstdint>

namespace nipt::platform {

class Sha256Digest {
 public:
  Sha256Digest();
  ~Sha256Digest();
  Sha256Digest(const Sha256Digest& other);
  Sha256Digest& operator=(const Sha256Digest& other);

  void Update(const void* data, std::size_t size);
  // The digest of everything given so far; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();

 private:
  struct State;
  State* state_;
};

}  // namespace nipt::platform
