#pragma once
// Reading and writing at an offset without moving the descriptor's own
// offset: pread and pwrite on POSIX; on Windows, where there are none, the
// offset is put back after the transfer.

#include <cstddef>
#include <cstdint>

namespace nipt::platform {

// The bytes transferred (0 at the end of the file), or -1 with errno set.
long long ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset);
long long WriteAt(int fd, const void* bytes, std::size_t size, std::uint64_t offset);
// Whether ReadAt leaves the descriptor's own offset alone throughout, so
// that another thread may read the descriptor meanwhile: not on Windows.
bool ReadAtKeepsOffset();

}  // namespace nipt::platform
