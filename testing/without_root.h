#pragma once
// Root ignores permission bits, and CI runs as root. To see what an ordinary
// user meets, the attempt runs in a child process that has given up root
// (user and group 65534); without root it simply runs here.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace nipt::testing {

// The text the attempt gives, or nothing when root could not be given up.
inline std::optional<std::string> RunWithoutRoot(const std::function<std::string()>& attempt) {
  if (::geteuid() != 0) return attempt();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string result = "\x01" "cannot drop root";
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
      try {
        result = attempt();
      } catch (const std::exception& e) {
        result = std::string("unexpected error: ") + e.what();
      }
    }
    if (::write(pipeFds[1], result.data(), result.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (result == "\x01" "cannot drop root") return std::nullopt;
  return result;
}

}  // namespace nipt::testing
