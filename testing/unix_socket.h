#pragma once
// A Unix socket for tests of files that are no regular file (POSIX only).

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace nipt::testing {

// A Unix socket bound at path, for tests of files that are no regular
// file; gives its descriptor, which the caller closes.
inline int BindUnixSocket(const std::string& path) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) throw std::runtime_error("socket failed");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    ::close(sock);
    throw std::runtime_error("socket path too long: " + path);
  }
  path.copy(address.sun_path, path.size());
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    throw std::runtime_error("cannot bind " + path);
  }
  return sock;
}

}  // namespace nipt::testing
