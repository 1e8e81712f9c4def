#pragma once
// SHA-256 (FIPS 180-4) from the system's library (platform/sha256.h), for
// the digests written beside every file a run read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sha256.h"

namespace nipt::provenance {

class Sha256 {
 public:
  // Raises nipt::Error when the system's library cannot give SHA-256 (a
  // broken installation).
  Sha256();

  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest of everything given so far; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();

 private:
  platform::Sha256Digest digest_;
};

// 64 lower-case hexadecimal digits, as sha256sum writes them.
std::string ToHex(const std::array<std::uint8_t, 32>& digest);

std::string Sha256Hex(std::string_view bytes);

// The digest of the whole file behind fd, read from offset 0 so
// that the descriptor's own offset is left where it was: a file can be
// summed before (or while) it is read. Raises nipt::Error naming `name`
// when the system cannot read it.
std::string Sha256HexOfDescriptor(int fd, std::string_view name);

}  // namespace nipt::provenance
