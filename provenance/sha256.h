#pragma once
// SHA-256 (FIPS 180-4), written out here so that the program needs no
// cryptography library for the digests it writes beside every file it read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nipt::provenance {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest of everything given so far; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes
};

namespace detail {
// The compression function over count 64-byte blocks: on the processor's SHA
// extensions where it has them and mayUseShaExtensions, else in plain C++.
// Both ways give the same state; tests hold them against each other.
void Sha256Blocks(std::array<std::uint32_t, 8>& state, const std::uint8_t* blocks,
                  std::size_t count, bool mayUseShaExtensions);
}  // namespace detail

// 64 lower-case hexadecimal digits, as sha256sum writes them.
std::string ToHex(const std::array<std::uint8_t, 32>& digest);

std::string Sha256Hex(std::string_view bytes);

// The digest of the whole file behind fd, read with pread from offset 0 so
// that the descriptor's own offset is left where it was: a file can be
// summed before (or while) it is read. Raises nipt::Error naming `name`
// when the system cannot read it.
std::string Sha256HexOfDescriptor(int fd, std::string_view name);

}  // namespace nipt::provenance
