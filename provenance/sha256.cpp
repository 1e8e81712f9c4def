#include "provenance/sha256.h"

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "core/errors.h"
#include "platform/positioned_io.h"

namespace nipt::provenance {

namespace {

// The system library's failure as this program's error.
template <typename Step>
auto AsError(Step step) {
  try {
    return step();
  } catch (const std::runtime_error& e) {
    throw Error(e.what());
  }
}

}  // namespace

Sha256::Sha256() : digest_(AsError([] { return platform::Sha256Digest(); })) {}

void Sha256::Update(const void* data, std::size_t size) {
  AsError([&] { digest_.Update(data, size); });
}

std::array<std::uint8_t, 32> Sha256::Finish() {
  return AsError([&] { return digest_.Finish(); });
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
  std::uint64_t offset = 0;
  for (;;) {
    const long long got = platform::ReadAt(fd, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error("cannot read " + std::string(name) + " for its SHA-256: " +
                  FileErrorText(FileErrorCode(errno, FileAccess::ReadWrite)));
    }
    if (got == 0) break;
    sha.Update(buffer.data(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
  return ToHex(sha.Finish());
}

}  // namespace nipt::provenance
