#pragma once
// SHA-256 (FIPS 180-4) from OpenSSL's libcrypto, for the digests written
// beside every file a run read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct SHA256state_st;

namespace nipt::provenance {

class Sha256 {
 public:
  // Raises nipt::Error when libcrypto cannot give SHA-256 (a broken
  // installation).
  Sha256();
  ~Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);

  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest of everything given so far; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();

 private:
  SHA256state_st* context_;
};

// 64 lower-case hexadecimal digits, as sha256sum writes them.
std::string ToHex(const std::array<std::uint8_t, 32>& digest);

std::string Sha256Hex(std::string_view bytes);

// The digest of the whole file behind fd, read with pread from offset 0 so
// that the descriptor's own offset is left where it was: a file can be
// summed before (or while) it is read. Raises nipt::Error naming `name`
// when the system cannot read it.
std::string Sha256HexOfDescriptor(int fd, std::string_view name);

}  // namespace nipt::provenance
